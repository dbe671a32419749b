/*
 * Plays sound through a looping DirectSound buffer that is filled ahead of the play cursor. SelDev
 * stores the device, InitDevice opens it with sizes from ComputeSizes, and StartDevice sets it
 * playing; after that CanWriteFrame tells whether there is room and WriteToDevice copies at
 * writeOffset_. Queued compares writeOffset_ with the play cursor, and both CanWriteFrame and
 * DSOSyncPositions rest on it. Half the buffer is the most that may be queued, because a larger
 * distance could not be told from a play cursor that has overtaken the writer.
 */
#include "audio/device/win/dsound_render.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/device/win/com_util.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_list.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr uint32_t kBufferSeconds = 2;
constexpr uint32_t kThresholdMs = 50;
// Position notify is needed for the notification interface and volume control for SetVolume.
// Global focus keeps the sound audible when another program's window is in front, and the position
// flag asks for a more accurate play cursor.
constexpr DWORD kBufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                               DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;

}  // namespace

std::unique_ptr<CAudRndBase> CDSOut::Create() {
  AVScopePtr<IDirectSound8> probe;
  if (FAILED(DirectSoundCreate8(nullptr, ComOut(&probe), nullptr)) || !probe) return nullptr;
  // The probe only shows that DirectSound works; InitDevice creates its own object for the
  // selected device.
  probe.reset();
  return std::make_unique<CDSOut>();
}

CDSOut::CDSOut() : CWinOut("DSOut") {
  KELD_LOG(kKeldInfo, "DeviceManager IsDSoundRnd\n");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.renderManager = 3;
  AddTrace(kTraceDirectSound);
  ComputeSizes();
}

CDSOut::~CDSOut() {
  // The stop calls come first, while this class's overrides can still be reached and the buffer
  // still exists.
  BeforeStopParser();
  StopParser();
  UninitDevice();
}

// For 44100 Hz stereo 16-bit, a second is 176400 bytes, so the buffer is 352800, the queue limit
// 176400 and the threshold 8820, which exceeds the 3528 bytes of a 20 ms frame. The threshold is
// at least one frame, so passing it means a frame fits. Without an input type, buffer size and
// limit are 0.
void CDSOut::ComputeSizes() {
  const CPCMStrmType* t = InputType();
  const uint32_t perSecond = t ? t->GetAudioFormatPtr()->sampleRate * t->BlockAlign() : 0;
  bufferBytes_ = perSecond * kBufferSeconds;
  queueLimit_ = bufferBytes_ / 2;
  writeThreshold_ = std::max(perSecond * kThresholdMs / 1000, InputFrameBytes());
}

int32_t CDSOut::GetDevCnt(uint32_t* count) {
  const uint32_t n = enumerator_ ? enumerator_->GetPlayoutDeviceNum() : 0;
  if (n > 0) {
    if (count) *count = n;
    KELD_LOG(kKeldInfo, "[INFO] CDSOut -- GetDevCnt %u.\n", n);
    return 0;
  }
  if (enumerator_) KELD_LOG(kKeldWarning, "[ERROR] CDSOut -- GetDevCnt Error.\n");
  AddTrace(kTraceDevCount);
  return -1;
}

int32_t CDSOut::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                           uint32_t idSize) {
  char scratch[kDeviceTextBytes];
  if (!enumerator_) {
    AddTrace(kTraceDevName);
    return -1;
  }
  return enumerator_->GetPlayoutDeviceName(index, name, nameSize, id ? id : scratch,
                                           id ? idSize : sizeof(scratch));
}

// The position is in DirectSound's list, not the enumerator's; -1, nothing selected, comes out as
// 4294967295.
int32_t CDSOut::GetSelDev(uint32_t* index) {
  if (!index) return -1;
  *index = static_cast<uint32_t>(dsIndex_);
  return 0;
}

int32_t CDSOut::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  if (!enumerator_ || enumerator_->GetCurrentPlayoutDeviceName(name, nameSize, id, idSize) != 0) {
    AddTrace(kTraceDeviceInfo);
    return -1;
  }
  return 0;
}

int32_t CDSOut::SetDeviceList(const DeviceListEntry* entries, int32_t count) {
  if (!enumerator_) {
    KELD_LOG(kKeldInfo, "[Info] m_pDeviceEnumerator is null\n");
    return -1;
  }
  return enumerator_->SetDeviceList(entries, count);
}

// Only dsIndex_ and guid_ change here, so a buffer that is already open stays on its device until
// the next InitDevice.
int32_t CDSOut::SelDev(int32_t index) {
  if (!enumerator_ || enumerator_->SelectPlayoutDevice(index) != 0) {
    AddTrace(kTraceSelect);
    return -1;
  }
  GUID wanted{};
  uint32_t size = sizeof(wanted);
  if (enumerator_->GetCurrentPlayoutDeviceId(kDeviceIdDirectSound, &wanted, &size) != 0) {
    return -1;
  }
  const std::vector<DsDevice> list = EnumerateDsDevices(false);
  dsIndex_ = 0;
  std::wstring name;
  if (!list.empty()) {
    char utf8[kDeviceTextBytes] = "", id[kDeviceTextBytes] = "";
    enumerator_->GetCurrentPlayoutDeviceName(utf8, sizeof(utf8), id, sizeof(id));
    Utf8ToWide(utf8, &name);
  }
  // An empty list gives no match, so the empty name it leaves on older systems does no harm.
  const int32_t match = MatchDsDevice(list, OsMajorVersion() < 6, name, wanted);
  if (match >= 0) {
    dsIndex_ = match;
    guid_ = list[static_cast<size_t>(match)].guid;
  }
  return 0;
}

int32_t CDSOut::SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) {
  enumerator_ = enumerator;
  // Selects with -1 at once, so that dsIndex_ and guid_ come from the new enumerator. The result
  // is ignored: setting the enumerator succeeds even when no device can be selected. The pointer
  // is not owned.
  SelDev(-1);
  return 0;
}

// This is the one format offered; InitDevice opens the buffer with the format that InputType holds
// at that time.
int32_t CDSOut::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index > 0) return keld::kNoMoreItems;
  AVScopePtr<CPCMStrmType> type;
  if (!out || CPCMStrmType::CreatePCM(&type, 44100, 2, 16, kFrame20msUnits) != 0) {
    KELD_LOG(kKeldWarning, "[WARNING] CDSOut::GetInputType: Out of memory\n");
    AddTrace(kTraceType);
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

int32_t CDSOut::SetVolumeDB(float db) {
  // The value is kept even without a buffer, and InitDevice applies it on opening.
  volumeDb_ = db;
  ScopedLock hold(lock_);
  if (!buffer_) return 0;
  // DirectSound counts in hundredths of a decibel, from -10000 to 0: -6.5 dB becomes -650, and a
  // positive value is refused.
  const HRESULT hr = buffer_->SetVolume(static_cast<LONG>(db * 100.0f));
  if (FAILED(hr)) AddTrace(kTraceVolume);
  return hr;
}

int32_t CDSOut::GetVolumeDB(float* db) {
  if (db) *db = volumeDb_;
  return 0;
}

// Finds the Core Audio endpoint whose id the enumerator gives for the current device. The steps
// are chained with || so that each runs only if those before it succeeded. This is the device's
// master volume, shared with other programs, whereas SetVolumeDB changes this buffer alone.
int32_t CDSOut::EndpointVolume(AVScopePtr<IAudioEndpointVolume>* out) {
  char name[kDeviceTextBytes] = "", id[kDeviceTextBytes] = "";
  std::wstring wide;
  AVScopePtr<IMMDeviceEnumerator> enumerator;
  AVScopePtr<IMMDevice> device;
  if (!enumerator_ ||
      enumerator_->GetCurrentPlayoutDeviceName(name, sizeof(name), id, sizeof(id)) != 0 ||
      !Utf8ToWide(id, &wide) || FAILED(CoreAudioSystem().CreateEnumerator(ComOut(&enumerator))) ||
      !enumerator || FAILED(enumerator->GetDevice(wide.c_str(), ComOut(&device))) || !device ||
      FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                              ComOut(out))) ||
      !*out) {
    return -1;
  }
  return 0;
}

int32_t CDSOut::GetAudioEndpointVolume(float* volume) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (!volume || EndpointVolume(&endpoint) != 0 ||
      FAILED(endpoint->GetMasterVolumeLevelScalar(volume))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] GetMasterVolumeLevelScalar Failed\n");
    return -1;
  }
  return 0;
}

int32_t CDSOut::SetAudioEndpointVolume(float volume) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (EndpointVolume(&endpoint) != 0 ||
      FAILED(endpoint->SetMasterVolumeLevelScalar(volume, nullptr))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] SetMasterVolumeLevelScalar Failed\n");
    return -1;
  }
  return 0;
}

uint32_t CDSOut::GetDeviceBufferBytes() {
  // The sizes are worked out again on each request, so the answer follows the current input type
  // even before the device is opened.
  ComputeSizes();
  return queueLimit_;
}

int32_t CDSOut::InitDevice() {
  ComputeSizes();
  ScopedLock hold(lock_);
  KELD_LOG(kKeldInfo, "[INFO] DSOut -- InitDevice index %d.\n", dsIndex_);
  if (!enumerator_) {
    AddTrace(kTraceInit);
    return -1;
  }
  if (dsIndex_ < 0) {
    uint32_t size = sizeof(guid_);
    if (enumerator_->GetCurrentPlayoutDeviceId(kDeviceIdDirectSound, &guid_, &size) != 0) {
      GetDeviceID(&DSDEVID_DefaultPlayback, &guid_);
    }
  }
  buffer_.reset();
  ds_.reset();
  const CPCMStrmType* t = InputType();
  if (!t) return -1;
  const AudioFormat* f = t->GetAudioFormatPtr();
  HRESULT hr = DirectSoundCreate8(&guid_, ComOut(&ds_), nullptr);
  if (SUCCEEDED(hr) && ds_) {
    // DirectSound requires a cooperative level with a window before a buffer can play. There may
    // be no foreground window at the moment, so the desktop's stands in.
    HWND window = GetForegroundWindow();
    hr = ds_->SetCooperativeLevel(window ? window : GetDesktopWindow(), DSSCL_NORMAL);
  }
  AVScopePtr<IDirectSoundBuffer> first;
  AVScopePtr<IDirectSoundNotify> notify;
  if (SUCCEEDED(hr)) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(f->channels);
    wave.nSamplesPerSec = f->sampleRate;
    wave.wBitsPerSample = static_cast<WORD>(f->bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = kBufferFlags;
    description.dwBufferBytes = bufferBytes_;
    description.lpwfxFormat = &wave;
    hr = ds_->CreateSoundBuffer(&description, ComOut(&first), nullptr);
  }
  // CreateSoundBuffer returns the older interface; the version 8 interface and the notification
  // interface are both reached from it.
  if (SUCCEEDED(hr)) hr = first->QueryInterface(IID_IDirectSoundBuffer8, ComOut(&buffer_));
  if (SUCCEEDED(hr)) hr = buffer_->QueryInterface(IID_IDirectSoundNotify, ComOut(&notify));
  if (SUCCEEDED(hr)) {
    const uint32_t frame = InputFrameBytes();
    // With 352800 bytes and frames of 3528 there are 100 marks, one for each 20 ms. They are set
    // before Play because DirectSound refuses them on a playing buffer.
    const uint32_t positions = frame ? bufferBytes_ / frame : 0;
    std::vector<DSBPOSITIONNOTIFY> marks(positions);
    for (uint32_t i = 0; i < positions; ++i) {
      marks[i].dwOffset = i * frame;
      marks[i].hEventNotify = static_cast<HANDLE>(WakeEvent()->NativeHandle());
    }
    hr = notify->SetNotificationPositions(positions, marks.data());
  }
  if (FAILED(hr)) {
    AddTrace(kTraceInit);
    // Both are dropped on failure, so UninitDevice finds ds_ empty and does not end a timer period
    // that was not begun.
    buffer_.reset();
    ds_.reset();
    return hr;
  }
  // Write offset and play cursor start together at 0, so Queued begins with nothing queued.
  writeOffset_ = 0;
  playCursor_ = writeCursor_ = 0;
  buffer_->SetCurrentPosition(0);
  if (FAILED(buffer_->SetVolume(static_cast<LONG>(volumeDb_ * 100.0f)))) AddTrace(kTraceVolume);
  // Asks Windows for a timer resolution of 1 ms; UninitDevice must end it with the same value.
  timeBeginPeriod(1);
  return 0;
}

void CDSOut::UseBufferForTest(IDirectSoundBuffer8* buffer) {
  ComputeSizes();
  ScopedLock hold(lock_);
  // ds_ stays unset here, so UninitDevice leaves the timer period alone.
  buffer_ = ComRetain(buffer);
  writeOffset_ = 0;
  playCursor_ = writeCursor_ = 0;
}

int32_t CDSOut::UninitDevice() {
  ScopedLock hold(lock_);
  const bool open = static_cast<bool>(ds_);
  buffer_.reset();
  ds_.reset();
  if (open) timeEndPeriod(1);
  return 0;
}

int32_t CDSOut::StartDevice() {
  HRESULT hr = 0;
  {
    ScopedLock hold(lock_);
    if (buffer_) hr = buffer_->Play(0, 0, DSBPLAY_LOOPING);
  }
  // Signals after the lock is released, so that whoever waits on the event can go on without
  // waiting for the first position mark.
  WakeEvent()->Signal();
  return hr;
}

int32_t CDSOut::StopDevice() {
  ScopedLock hold(lock_);
  if (buffer_) buffer_->Stop();
  return 0;
}

// Copies at writeOffset_ without testing for room, so ask CanWriteFrame first. No buffer gives -1
// with nothing written, but a failed lock gives -1 with all bytes reported as written.
int32_t CDSOut::WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) {
  *written = 0;
  if (bytes == 0) return 0;
  if (!buffer_) return -1;
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  HRESULT hr = buffer_->Lock(writeOffset_, bytes, &part1, &size1, &part2, &size2, 0);
  if (hr == DSERR_BUFFERLOST) {
    KELD_LOG(kKeldWarning, "[WARNING] DSOut -- Buffer Lost !!!!\n");
    // The buffer's memory was taken away: restore it, play on, and write again.
    if (SUCCEEDED(buffer_->Restore())) {
      // A lost buffer is no longer playing, so Play is needed as well as Restore. If Restore
      // fails, hr still holds the first error and the failure branch below is taken.
      buffer_->Play(0, 0, DSBPLAY_LOOPING);
      hr = buffer_->Lock(writeOffset_, bytes, &part1, &size1, &part2, &size2, 0);
    }
  }
  if (FAILED(hr)) {
    KELD_LOG(kKeldWarning, "[WARNING] DSOut -- LockBuffer failed !!!!\n");
    *written = bytes;  // the render clock keeps its pace
    return -1;
  }
  const DWORD first = std::min<DWORD>(size1, bytes);
  std::memcpy(part1, data, first);
  const DWORD second = part2 ? std::min<DWORD>(size2, bytes - first) : 0;
  if (second) std::memcpy(part2, data + first, second);
  buffer_->Unlock(part1, size1, part2, size2);
  // At offset 351036 a frame of 3528 bytes is split into 1764 at the end and 1764 at the start,
  // and the new offset is 1764.
  writeOffset_ = (writeOffset_ + first + second) % bufferBytes_;
  *written = first + second;
  return 0;
}

// Returns the signed distance from the play cursor to the write offset; a negative value means
// that playback has run past the written data. Callers hold lock_. If the cursor can't be read,
// the last known one is used.
int32_t CDSOut::Queued() {
  if (!buffer_) return 0;
  DWORD play = 0, write = 0;
  if (FAILED(buffer_->GetCurrentPosition(&play, &write))) {
    KELD_LOG(kKeldWarning, "[WARNING] DSOut -- GetCurrentPosition Failed!!!\n");
  } else {
    playCursor_ = play;
    writeCursor_ = write;
  }
  auto queued = static_cast<int32_t>(writeOffset_) - static_cast<int32_t>(playCursor_);
  const auto limit = static_cast<int32_t>(queueLimit_);
  // Folds the difference into plus or minus half the buffer. Write offset 3528 and play cursor
  // 349272 give -345744, which becomes 7056 queued; 350000 and 1000 give 349000, which becomes
  // -3800, an underrun.
  if (queued < -limit) queued += static_cast<int32_t>(bufferBytes_);
  if (queued > limit) queued -= static_cast<int32_t>(bufferBytes_);
  return queued;
}

uint32_t CDSOut::DSOSyncPositions() {
  ScopedLock hold(lock_);
  // An underrun is reported as 0, since a negative count would turn into a huge unsigned one.
  return static_cast<uint32_t>(std::max(0, Queued()));
}

bool CDSOut::CanWriteFrame() {
  ScopedLock hold(lock_);
  if (!buffer_) return false;
  // With the sizes for 44100 Hz stereo, writing goes on while fewer than 167580 bytes are queued.
  // The comparison is signed because Queued may be negative, which only adds room.
  return static_cast<int32_t>(queueLimit_) - Queued() > static_cast<int32_t>(writeThreshold_);
}

int32_t CDSOut::OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) {
  if (!enumerator_) {
    AddTrace(kTraceMixer);
    return -1;
  }
  return enumerator_->OpenMixer(eRender, mixer, caps);
}

int32_t CDSOut::GetCurrentDeviceId(std::wstring* id) {
  const std::vector<DsDevice> list = EnumerateDsDevices(false);
  int32_t position = dsIndex_;
  // No selection means the system's default playback device. The list is new, so the range check
  // below also catches a stored position whose device has since gone.
  if (position < 0) {
    GUID guid{};
    position =
        SUCCEEDED(GetDeviceID(&DSDEVID_DefaultPlayback, &guid)) ? FindDsDevice(list, guid) : -1;
  }
  if (!id || position < 0 || static_cast<size_t>(position) >= list.size()) {
    AddTrace(kTraceDeviceId);
    return -1;
  }
  *id = list[static_cast<size_t>(position)].module;
  return 0;
}

int32_t CDSOut::GetAllDeviceIds(std::vector<std::wstring>* ids) {
  const std::vector<DsDevice> list = EnumerateDsDevices(false);
  if (!ids || list.empty()) {
    AddTrace(kTraceDeviceId);
    return -1;
  }
  ids->clear();
  for (const DsDevice& d : list) ids->push_back(d.module);
  return 0;
}
