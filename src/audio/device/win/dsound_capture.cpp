/*
 * Records mono 16-bit sound from a DirectSound device into a looping buffer and hands it out one
 * block at a time. SelDevInternal picks the device and stores its position and GUID, InitCapture
 * opens it and sizes the buffer, StartCapture sets it running, and FillBuffer copies out what has
 * arrived. readOffset_ is the reader's own place in the ring: it moves on by the bytes copied and
 * goes back to 0 on starting. Selecting a device leaves an open buffer alone, so a new choice
 * takes hold at the next InitCapture.
 */
#include "audio/device/win/dsound_capture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "audio/device/win/com_util.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_list.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"

namespace {

// Lock failures are logged the first time and then once every 1000 (any DirectSound microphone).
std::atomic<uint32_t> g_lock_failures{0};
constexpr uint32_t kLockFailureLogEvery = 1000;

// 44100 Hz on Windows Vista without service pack and older, and on 5.2; else 48000 Hz.
uint32_t CaptureRate(const WindowsVersion& v) {
  // The service pack matters for 6.0 alone: a 5.1 workstation gets 44100 with any pack, 6.0 gets
  // 44100 without a pack but 48000 with pack 1, and 6.1 gets 48000.
  const bool upToVista = v.major < 6 || (v.major == 6 && v.minor == 0 && v.servicePackMajor == 0 &&
                                         v.servicePackMinor == 0);
  // 5.2 gets 44100 whether or not it is a workstation, while a 6.0 server gets 48000.
  const bool v52 = v.major == 5 && v.minor == 2;
  return (v.workstation && upToVista) || v52 ? 44100 : 48000;
}

}  // namespace

CDSIn::CDSIn() : CWinInCap("DSIn"), rate_(CaptureRate(OsVersion())) {
  AddTrace(kTraceDirectSound);
  KELD_LOG(kKeldInfo, "DeviceManager IsDSoundCap\n");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.captureManager = 3;
  AVScopePtr<CParStrmType> type;
  // GetOutputType builds the type from rate_, which is why the rate is set in the initializer
  // list, before this body runs.
  if (GetOutputType(0, 0, &type) == 0) CAudCapBase::SetOutputType(0, type.get());
}

CDSIn::~CDSIn() {
  // Once this body ends, virtual calls no longer reach this class and its members are destroyed,
  // so base work that relies on the overrides has to be ended here, before the buffer is released.
  BeforeStopParser();
  UninitCapture();
}

int32_t CDSIn::SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) {
  enumerator_ = enumerator;
  return 0;
}

// Zero devices counts as a failure, and then *count is left as it was. A null count is accepted
// and just tests whether there is a device.
int32_t CDSIn::GetDevCnt(uint32_t* count) {
  const uint32_t n = enumerator_ ? enumerator_->GetRecordingDeviceNum() : 0;
  if (n > 0) {
    if (count) *count = n;
    KELD_LOG(kKeldInfo, "[INFO] CDSIn -- GetDevCnt %u.\n", n);
    return 0;
  }
  if (enumerator_) KELD_LOG(kKeldInfo, "[ERROR] CDSIn -- GetDevCnt Error.\n");
  AddTrace(kTraceDevCount);
  return -1;
}

int32_t CDSIn::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  char scratch[kDeviceTextBytes];
  // A caller that wants no id passes null; the scratch buffer then takes it, so the enumerator is
  // handed a real buffer and its true size either way.
  const int32_t r =
      enumerator_ ? enumerator_->GetRecordingDeviceName(index, name, nameSize, id ? id : scratch,
                                                        id ? idSize : sizeof(scratch))
                  : -1;
  if (r != 0) AddTrace(kTraceDevName);
  return r;
}

int32_t CDSIn::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  const int32_t r =
      enumerator_ ? enumerator_->GetCurrentRecordingDeviceName(name, nameSize, id, idSize) : -1;
  if (r != 0) AddTrace(kTraceDeviceInfo);
  return r;
}

int32_t CDSIn::SetDeviceList(const DeviceListEntry* entries, int32_t count) {
  if (!enumerator_) {
    KELD_LOG(kKeldInfo, "[Info] m_pDeviceEnumerator is null\n");
    return -1;
  }
  return enumerator_->SetDeviceList(entries, count);
}

int32_t CDSIn::GetSelDev(uint32_t* index) {
  // With nothing selected dsIndex_ is -1, which the caller sees as 4294967295.
  if (!index) return -1;
  *index = static_cast<uint32_t>(dsIndex_);
  return 0;
}

int32_t CDSIn::OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) {
  if (!enumerator_) {
    AddTrace(kTraceMixer);
    return -1;
  }
  return enumerator_->OpenMixer(eCapture, mixer, caps);
}

int32_t CDSIn::GetCurrentDeviceId(std::wstring* id) {
  // The list is built afresh, so a position stored by an earlier selection may now be past its
  // end: position 2 in a list of two devices fails here.
  const std::vector<DsDevice> list = EnumerateDsDevices(true);
  int32_t position = dsIndex_;
  if (position >= static_cast<int32_t>(list.size())) {
    AddTrace(kTraceDeviceId);
    return -1;
  }
  // Without a selection, the system's default capture device is turned into a real GUID and looked
  // up, since the list holds no entry that stands for the default.
  if (position < 0) {
    GUID guid{};
    if (FAILED(GetDeviceID(&DSDEVID_DefaultCapture, &guid))) {
      AddTrace(kTraceDsDefaultGuid | kTraceDeviceId);
      return -1;
    }
    position = FindDsDevice(list, guid);
    if (position < 0) {
      AddTrace(kTraceDsDefaultIndex | kTraceDeviceId);
      return -1;
    }
  }
  if (!id) return -1;
  *id = list[static_cast<size_t>(position)].module;
  return 0;
}

int32_t CDSIn::GetAllDeviceIds(std::vector<std::wstring>* ids) {
  const std::vector<DsDevice> list = EnumerateDsDevices(true);
  if (!ids || list.empty()) {
    AddTrace(kTraceDeviceId);
    return -1;
  }
  ids->clear();
  // The order is that of the DirectSound list, so an entry's place here is comparable with
  // GetSelDev, not with the enumerator's numbering.
  for (const DsDevice& d : list) ids->push_back(d.module);
  return 0;
}

// There is one pin with one type, so index 1 ends a caller's walk through the types. A null out is
// reported in the same way as a failed allocation.
int32_t CDSIn::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  AVScopePtr<CPCMStrmType> type;
  if (!out || CPCMStrmType::CreatePCM(&type, rate_, 1, 16, kFrame20msUnits) != 0) {
    KELD_LOG(kKeldInfo,
             "[WARNING][CWinWasapiCapture]::GetOutputType: Out of memory allocating stream type\n");
    AddTrace(kTraceType);
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

int32_t CDSIn::CheckType(CParStrmType* type) {
  if (!type) return 0;
  const AudioFormat* f = type->GetAudioFormatPtr();
  // Rate and channel count are compared but not the sample width; a null type is accepted above.
  return f->sampleRate == rate_ && f->channels == 1 ? 0 : -1;
}

int32_t CDSIn::SetOutputFormat(uint32_t rate, uint32_t channels) {
  // Nothing is stored here: the format is fixed at construction, and this only tells whether the
  // request equals it.
  return rate == rate_ && channels == 1 ? 0 : -1;
}

// The enumerator makes the choice by its own numbering, then its GUID or name is looked up in
// DirectSound's list, whose order may differ. A null index is passed on as -1.
int32_t CDSIn::SelDevInternal(int32_t* index) {
  const int32_t asked = index ? *index : -1;
  GUID wanted{};
  uint32_t size = sizeof(wanted);
  if (!enumerator_ || enumerator_->SelectRecordingDevice(asked) != 0 ||
      enumerator_->GetCurrentRecordingDeviceId(kDeviceIdDirectSound, &wanted, &size) != 0) {
    AddTrace(kTraceSelect);
    return -1;
  }
  const std::vector<DsDevice> list = EnumerateDsDevices(true);
  dsIndex_ = 0;
  if (list.empty()) return 0;
  char utf8[kDeviceTextBytes] = "", id[kDeviceTextBytes] = "";
  enumerator_->GetCurrentRecordingDeviceName(utf8, sizeof(utf8), id, sizeof(id));
  std::wstring name;
  Utf8ToWide(utf8, &name);
  // Before major version 6 the match is by device name, from there on by GUID, so the name fetched
  // above matters only on the older systems.
  const int32_t match = MatchDsDevice(list, OsMajorVersion() < 6, name, wanted);
  if (match >= 0) {
    dsIndex_ = match;
    guid_ = list[static_cast<size_t>(match)].guid;
  }
  return 0;
}

int32_t CDSIn::InitCapture() {
  const CPCMStrmType* t = OutputType();
  if (!t) return -1;
  // This is one second of sound: at 48000 Hz mono 16-bit 96000 bytes, with 20 ms frames of 1920
  // bytes and so 50 notify positions. At 44100 Hz it is 88200 bytes, frames of 1764 and again 50.
  bufferBytes_ = t->RateNumerator() * kMediaUnitsPerSecond / t->RateDenominator() * t->BlockAlign();
  const uint32_t frame = t->BytesPerFrameDuration();
  notifyCount_ = frame ? bufferBytes_ / frame : 0;
  KELD_LOG(kKeldInfo, "[INFO] DSIn -- InitCapture index %d.\n", dsIndex_);
  if (!enumerator_) {
    AddTrace(kTraceInit);
    return -1;
  }
  // A selected device already has its GUID in guid_. Only without one is the enumerator asked,
  // with the system's default capture device as the fallback.
  if (dsIndex_ < 0) {
    uint32_t size = sizeof(guid_);
    if (enumerator_->GetCurrentRecordingDeviceId(kDeviceIdDirectSound, &guid_, &size) != 0) {
      GetDeviceID(&DSDEVID_DefaultCapture, &guid_);
    }
  }
  // The old buffer goes before the object that created it, and both go before the device is opened
  // again.
  buffer_.reset();
  capture_.reset();
  HRESULT hr = DirectSoundCaptureCreate8(&guid_, ComOut(&capture_), nullptr);
  if (!capture_) {
    readOffset_ = 0;
    if (FAILED(hr)) AddTrace(kTraceInit);
    return hr;
  }
  if (SUCCEEDED(hr)) {
    const AudioFormat* f = t->GetAudioFormatPtr();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(f->channels);
    wave.nSamplesPerSec = f->sampleRate;
    wave.wBitsPerSample = static_cast<WORD>(f->bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(wave.wBitsPerSample * wave.nChannels / 8);
    wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
    DSCBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwBufferBytes = bufferBytes_;
    description.lpwfxFormat = &wave;
    AVScopePtr<IDirectSoundCaptureBuffer> first;
    hr = capture_->CreateCaptureBuffer(&description, ComOut(&first), nullptr);
    if (first) {
      // S_OK is zero and failures have the top bit set, so ORing keeps an earlier failure visible.
      // The combined number may mix several codes; test it for failure rather than for one value.
      hr |= first->QueryInterface(IID_IDirectSoundCaptureBuffer8, ComOut(&buffer_));
      AVScopePtr<IDirectSoundNotify> notify;
      if (buffer_) hr |= buffer_->QueryInterface(IID_IDirectSoundNotify, ComOut(&notify));
      if (notify) {
        std::vector<DSBPOSITIONNOTIFY> marks(notifyCount_);
        // The marks lie at 0, 1920, 3840 and so on, and share one event, so a wake-up does not say
        // which was passed; FillBuffer asks for the cursor itself. DirectSound accepts them only
        // while the buffer is stopped, hence before StartCapture.
        for (uint32_t i = 0; i < notifyCount_; ++i) {
          marks[i].dwOffset = i * frame;
          marks[i].hEventNotify = static_cast<HANDLE>(GetWakeEvent()->NativeHandle());
        }
        hr |= notify->SetNotificationPositions(notifyCount_, marks.data());
      }
    }
  }
  uint32_t volume = 0;
  if (GetVolLinear(&volume) == 0) {
    // The linear volume is scaled from 0..65535 to percent, rounding down: 32768 gives 50.
    const uint32_t percent = volume * 100 / 65535;
    KELD_LOG(kKeldInfo, "Current Hardware Vol = %u \n", percent);
    if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
      stat->facts.captureHardwareVolume = percent;
    }
    KELD_LOG(kKeldInfo, "[Info][DSoundCapture][MicCfg]capture vol = %u\n", volume);
  }
  // Opening the microphone un-mutes it in the system.
  SetMute(false);
  readOffset_ = 0;
  if (hr != 0) AddTrace(kTraceInit);
  return hr;
}

int32_t CDSIn::StartCapture() {
  readOffset_ = 0;
  if (!buffer_) {
    AddTrace(kTraceStart);
    return -1;
  }
  // Without the looping flag, capture would stop at the end of the buffer, after one second.
  return buffer_->Start(DSCBSTART_LOOPING);
}

int32_t CDSIn::StopCapture() {
  // The buffer is kept, so StartCapture can run again without InitCapture.
  if (buffer_) buffer_->Stop();
  return 0;
}

int32_t CDSIn::UninitCapture() {
  buffer_.reset();
  capture_.reset();
  return 0;
}

// Copies a whole block or nothing: 0 means that too little has arrived or that a DirectSound call
// failed, and no negative value is returned. data must have room for bytes.
int32_t CDSIn::FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                          uint64_t* position) {
  if (position) *position = 0;
  if (buffered) *buffered = 0;
  if (!buffer_ || bufferBytes_ == 0) return 0;
  DWORD capturePosition = 0, readPosition = 0;
  if (FAILED(buffer_->GetCurrentPosition(&capturePosition, &readPosition))) return 0;
  // Adding the buffer size first keeps the unsigned sum from going below zero. With 96000 bytes,
  // offset 94080 and read position 3840, 5760 bytes are waiting; equal positions count as empty.
  const uint32_t available = (bufferBytes_ - readOffset_ + readPosition) % bufferBytes_;
  if (available < bytes) return 0;
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  // A block that crosses the end of the ring comes back as two parts, the second one starting at
  // the beginning of the buffer.
  if (FAILED(buffer_->Lock(readOffset_, bytes, &part1, &size1, &part2, &size2, 0))) {
    const uint32_t failures = g_lock_failures.fetch_add(1);
    if (failures % kLockFailureLogEvery == 0) {
      KELD_LOG(kKeldInfo, "[ERROR] DSIn -- Lock Buffer Failed %u!!!\n",
               failures == 0 ? 0u : kLockFailureLogEvery);
    }
    return 0;
  }
  const DWORD first = std::min<DWORD>(size1, bytes);
  std::memcpy(data, part1, first);
  const DWORD second = part2 ? std::min<DWORD>(size2, bytes - first) : 0;
  if (second) std::memcpy(data + first, part2, second);
  const uint32_t copied = first + second;
  if (copied != bytes) KELD_LOG(kKeldInfo, "[WARNING] DSIn -- nSizeCopied != nLen\n");
  readOffset_ = (readOffset_ + copied) % bufferBytes_;
  // Unlock takes the pointers and sizes as Lock returned them. The memory may be used only until
  // then, so both copies come first.
  buffer_->Unlock(part1, size1, part2, size2);
  // The cursor is read again after readOffset_ has moved, so the block just taken is not counted.
  // This count runs to the capture cursor, which is ahead of the read position used above.
  if (SUCCEEDED(buffer_->GetCurrentPosition(&capturePosition, &readPosition)) && buffered) {
    *buffered = (bufferBytes_ - readOffset_ + capturePosition) % bufferBytes_;
  }
  return static_cast<int32_t>(copied);
}
