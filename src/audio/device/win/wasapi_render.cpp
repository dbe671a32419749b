/*
 * Plays 16-bit PCM through one shared WASAPI stream, opened from the endpoint that is selected at
 * that moment. SelDev picks the endpoint and hands the base the matching input type, and
 * InitDevice turns both into a client, a writer and a clock. From then on CanWriteFrame gates
 * WriteToDevice, whose running byte total minus the clock's position gives the queue length.
 * InitDevice must come before StartDevice, and UninitDevice balances it. The stream pointers,
 * format and byte counts belong to the device lock, while the volume, the initialised flag and the
 * change event are atomics.
 */
#include "audio/device/win/wasapi_render.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/device/win/device_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"

namespace {

// DeviceFormat and InitDevice both cap with these two limits. They must agree, or the graph would
// deliver a rate or channel count other than the one the stream was opened with.
constexpr uint32_t kMaxDeviceRate = 48000;
constexpr uint32_t kMaxDeviceChannels = 2;
constexpr REFERENCE_TIME kBufferUnits = 10000000;  // one second
// Lets the engine convert from a stream format that differs from its mix format. Without the flags
// a shared stream with a lowered rate or channel count would be refused by Initialize.
constexpr DWORD kConvertFlags =
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
constexpr uint32_t kJack35mm = 1;

// Any value other than kDataFlowRender reads as "Capture".
const char* FlowName(int32_t dataFlow) {
  return dataFlow == kDataFlowRender ? "Render" : "Capture";
}

// Swaps the new value in and compares the old one, so the log gets a line when the state changes
// and not at each report.
void ReportChange(StatWord<bool>* field, bool value) {
  if (field->exchange(value) == value) return;
  KELD_LOG(kKeldInfo, "%s,  %s\n", "CKELDEngineStat::OnReportJackInfo", value ? "Y" : "N");
}

}  // namespace

// SelDev repeats the constructor's selection because it also sets the base's input type, clears
// the device flag and reports the jack. Its result is not passed on, so a device comes back even
// if the selection failed.
std::unique_ptr<CAudRndBase> CWinWasapiRender::Create() {
  if (!WasapiAvailable(CoreAudioSystem().Version())) return nullptr;
  auto device = std::make_unique<CWinWasapiRender>();
  device->SelDev(-1);
  return device;
}

CWinWasapiRender::CWinWasapiRender()
    : CWinOut("WinWasapiRender"), CWindwosCoreAudioBase("Render", eRender) {
  SelectDevice(eRender, -1);
  AddTrace(kTraceWasapi);
  // Change reports can arrive from here on, even before the constructor returns. By now the
  // members have their initial values, and changeEvent_ is still null, which DeviceChanged
  // tolerates.
  CWin32DeviceNotification::Create(&notification_, this);
  KELD_LOG(kKeldInfo, "DeviceManager Is CoreAudioRnd\n");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.renderManager = 1;
}

CWinWasapiRender::~CWinWasapiRender() {
  // Unregistered first: no change report may reach a half-destroyed device.
  CWin32DeviceNotification::Destroy(&notification_);
  // The parser is stopped here and not left to the base destructors, because by then virtual calls
  // no longer reach this class and the stream members are gone.
  BeforeStopParser();
  StopParser();
  if (client_) {
    client_->Stop();
    client_->Reset();
    KELD_LOG(kKeldInfo, "[Info] Stopdevice\n");
  }
  // Releases the stream under the lock and gives back the timer resolution if a stream was open.
  UninitDevice();
  KELD_LOG(kKeldInfo, "[Info] Uninitdevice\n");
}

int32_t CWinWasapiRender::GetDevCnt(uint32_t* count) {
  const int32_t r = GetDeviceCount(eRender, count);
  if (r != 0) AddTrace(kTraceDevCount);
  return r;
}

int32_t CWinWasapiRender::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                     uint32_t idSize) {
  const int32_t r = GetDeviceName(eRender, index, name, nameSize, id, idSize);
  if (r != 0) AddTrace(kTraceDevName);
  return r;
}

int32_t CWinWasapiRender::GetSelDev(uint32_t* index) {
  if (!index) return -1;
  *index = static_cast<uint32_t>(SelectedIndex());
  return 0;
}

int32_t CWinWasapiRender::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                               uint32_t idSize) {
  if (!CopyDeviceText(SelectedName(), name, nameSize) ||
      !CopyDeviceText(SelectedId(), id, idSize)) {
    KELD_LOG(kKeldWarning, "[Warning][CoreRender] GetCurrentDeviceInfo, Name or Id is Unusable\n");
    AddTrace(kTraceDeviceInfo);
    return -1;
  }
  return 0;
}

// Fills in 48000 Hz mono before anything can fail, so GetInputType and CheckType can ignore the
// result and still have a usable format when no endpoint answers. Otherwise the device's own
// format is read anew and capped: 96000 Hz with 6 channels becomes 48000 Hz with 2.
int32_t CWinWasapiRender::DeviceFormat(uint32_t* rate, uint32_t* channels) {
  *rate = 48000;
  *channels = 1;
  AVScopePtr<IMMDevice> device;
  if (GetSelectedMMDevice(eRender, &device) != 0) {
    KELD_LOG(kKeldWarning, "[ERROR] CWinWasapiRender::WWCGetFormat: Cannot get device\n");
    AddTrace(kTraceFormat);
    return -1;
  }
  CoTaskPtr<WAVEFORMATEX> format;
  if (LoadFormat(device.get(), &format) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR] CWinWasapiRender::WWCGetFormat: Cannot get device format\n");
    AddTrace(kTraceFormat);
    return -1;
  }
  *rate = format->nSamplesPerSec;
  *channels = format->nChannels;
  if (*rate > kMaxDeviceRate) {
    KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiRender::GetOutputType: Change SR %u->%u\n", *rate,
             kMaxDeviceRate);
    *rate = kMaxDeviceRate;
  }
  if (*channels > kMaxDeviceChannels) {
    KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiRender::GetOutputType: Change CH %u->%u\n", *channels,
             kMaxDeviceChannels);
    *channels = kMaxDeviceChannels;
  }
  return 0;
}

// There is one pin with one type: 16-bit PCM at the capped device rate and channels, in 20 ms
// frames. Index 1 and above end the enumeration, and a failure to create the type is reported as
// out of memory.
int32_t CWinWasapiRender::GetInputType(uint32_t pin, uint32_t index,
                                       AVScopePtr<CParStrmType>* out) {
  if (pin != 0) {
    AddTrace(kTraceFormat);
    return keld::kInvalidArgument;
  }
  if (index > 0) return keld::kNoMoreItems;
  if (!out) return keld::kNullPointer;
  uint32_t rate = 0, channels = 0;
  DeviceFormat(&rate, &channels);
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, rate, channels, 16, kFrame20msUnits) != 0) {
    KELD_LOG(kKeldWarning, "[WARNING] CWinWasapiRender::GetInputType: Out of memory\n");
    AddTrace(kTraceType);
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

// A null type is accepted. The rate must equal the capped device rate, since nothing in this class
// resamples.
int32_t CWinWasapiRender::CheckType(CParStrmType* type) {
  if (!type) return 0;
  uint32_t rate = 0, channels = 0;
  DeviceFormat(&rate, &channels);
  const AudioFormat* f = type->GetAudioFormatPtr();
  // The PCM test comes first, so the format pointer is not read for a type of another kind.
  if (!type->IsAudioPcm() || f->bitsPerSample != 16 || f->sampleRate != rate) {
    AddTrace(kTraceFormat);
    return -1;
  }
  // A mono stream on a stereo device is written to both channels.
  const bool upmixable = f->channels == 1 && channels == 2;
  return f->channels == channels || upmixable ? 0 : -1;
}

// The order matters: the type offered by GetInputType is built from the endpoint just selected, so
// the selection has to precede it. The type is refreshed and the jack reported even when the
// selection failed, and the caller still gets the selection's own result.
int32_t CWinWasapiRender::SelDev(int32_t index) {
  KELD_LOG(kKeldInfo, "[INFO] WinWasapiRender -- SelDev index %d.\n", index);
  const int32_t result = SelectDevice(eRender, index);
  KELD_LOG(kKeldInfo, "[INFO] WinWasapiRender -- Real index %d.\n", SelectedIndex());
  AVScopePtr<CParStrmType> type;
  if (GetInputType(0, 0, &type) == 0) CAudRndBase::SetInputType(0, type.get());
  if (result != 0) AddTrace(kTraceSelect);
  uint32_t count = 0;
  // The change flag is cleared only while at least one render endpoint exists; with none, it keeps
  // its value.
  if (GetDeviceCount(eRender, &count) == 0 && count > 0) SetDeviceFlag(0);
  ReportJackInfo();
  return result;
}

// For 48000 Hz stereo, a 20 ms frame is 3840 bytes and 25 of them make 96000. The answer is in
// bytes of the input type, not of the device format, and is 0 until an input type is set.
uint32_t CWinWasapiRender::GetDeviceBufferBytes() {
  const CPCMStrmType* t = InputType();
  return t ? t->BytesPerFrameDuration() * 25 : 0;  // half a second
}

// The caller holds the device lock. The services go before the client they came from, and clearing
// initialised_ makes OnVolLinear fall back to storing the volume.
void CWinWasapiRender::ReleaseStream() {
  clock_.reset();
  render_.reset();
  client_.reset();
  format_.reset();
  initialised_.store(false);
}

int32_t CWinWasapiRender::InitDevice() {
  ScopedLock hold(DeviceLock());
  // Every failed step leaves through here, so a half-opened stream is let go at once. With client_
  // and format_ empty, a later UninitDevice sees nothing open and does not end a timer period that
  // was never begun.
  const auto fail = [this](const char* text, HRESULT hr) {
    KELD_LOG(kKeldWarning, "%s %lX.\n", text, static_cast<unsigned long>(hr));
    ReleaseStream();
    AddTrace(kTraceInit);
    return -1;
  };
  AVScopePtr<IMMDevice> device;
  if (GetSelectedMMDevice(eRender, &device) != 0) {
    return fail("[ERROR] CWinWasapiRender::InitDevice Cannot get selected device", E_FAIL);
  }
  HRESULT hr =
      device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, ComOut(&client_));
  if (FAILED(hr) || !client_) return fail("[ERROR] CWinWasapiRender::InitDevice Activate", hr);
  if (LoadFormat(device.get(), &format_) != 0) {
    return fail("[ERROR] CWinWasapiRender::InitDevice Load Format failed", E_FAIL);
  }
  WAVEFORMATEX* f = format_.get();
  DWORD flags = 0;
  // A device beyond either limit gets a lowered format and the conversion flags; one within both
  // limits is opened with its format as loaded.
  if (f->nSamplesPerSec > kMaxDeviceRate || f->nChannels > kMaxDeviceChannels) {
    if (f->nSamplesPerSec > kMaxDeviceRate) {
      KELD_LOG(kKeldInfo,
               "[WARNING] CWinWasapiRender::InitDevice Device SampleRate > 48000 [%lu]\n",
               static_cast<unsigned long>(f->nSamplesPerSec));
      f->nSamplesPerSec = kMaxDeviceRate;
    }
    if (f->nChannels > kMaxDeviceChannels) {
      KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiRender::InitDevice Device Channel > 2 [%u]\n",
               f->nChannels);
      f->nChannels = kMaxDeviceChannels;
    }
    // The format becomes plain PCM with no extension, as an extensible tail would still describe
    // the old layout. Block size and byte rate follow from the new values and must be recomputed
    // together: 2 channels of 16 bits give 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->cbSize = 0;
    f->nBlockAlign = static_cast<WORD>(f->nChannels * f->wBitsPerSample / 8);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    flags = kConvertFlags;
  }
  const CPCMStrmType* input = InputType();
  const uint32_t inChannels = input ? input->GetAudioFormatPtr()->channels : 2;
  inputFrameBytes_ = InputFrameBytes();
  // The frames one input block takes up in the device: 640 bytes of 16-bit mono are 320 frames.
  // Upmixing widens a frame but does not change this count.
  frameDeviceFrames_ = inChannels ? inputFrameBytes_ / inChannels / 2 : 0;
  // CheckType lets the channel counts differ in one case, mono input on a stereo device.
  upmix_ = inChannels != f->nChannels;
  if (upmix_) AddStatus(kDevStatusRenderUpmix);
  // The fill limit CanWriteFrame works with, in device frames. At 48000 Hz stereo, 96000 bytes
  // give 24000 frames, half of the one-second buffer; mono input on a stereo device has 48000
  // bytes and gets 12000.
  queueFrames_ = f->nChannels ? GetDeviceBufferBytes() / f->nChannels / 2 : 0;
  // Shared mode takes a period of 0 and leaves the pace to the engine. NOPERSIST keeps the
  // session's volume and mute from being remembered by Windows for the next run.
  hr =
      client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                          flags | AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                          kBufferUnits, 0, f, nullptr);
  if (FAILED(hr)) {
    return fail("[Error][CWinWasapiRnder][InitRender]: IAudioClient::Initialize Failed,", hr);
  }
  // An event-driven client cannot be started until it has its event, so this has to succeed before
  // StartDevice.
  hr = client_->SetEventHandle(static_cast<HANDLE>(WakeEvent()->NativeHandle()));
  if (FAILED(hr)) return fail("[ERROR] CWinWasapiRender::InitDevice SetEventHandle", hr);
  hr = client_->GetService(__uuidof(IAudioRenderClient), ComOut(&render_));
  if (FAILED(hr) || !render_) return fail("[ERROR] CWinWasapiRender::InitDevice RenderClient", hr);
  hr = client_->GetService(__uuidof(IAudioClock), ComOut(&clock_));
  if (FAILED(hr) || !clock_) return fail("[ERROR] CWinWasapiRender::InitDevice AudioClock", hr);
  UINT64 frequency = 0;
  // If this call fails the frequency stays 0, which PlayedBytes takes as "no position", and the
  // queue length then reads as 0.
  clock_->GetFrequency(&frequency);
  clockFrequency_ = frequency;
  // For 16-bit stereo at 48000 Hz the expected figure is 192000. A different one is only logged
  // and the opening goes on.
  if (frequency != uint64_t{f->nChannels} * f->nSamplesPerSec * 2) {
    // The position is converted with the clock's own frequency.
    KELD_LOG(kKeldInfo,
             "[ERROR] CWinWasapiRender::InitDevice nBytesPerSecond differs [%llu, ch=%u, sr=%lu]\n",
             static_cast<unsigned long long>(frequency), f->nChannels,
             static_cast<unsigned long>(f->nSamplesPerSec));
  }
  // A new client's clock starts at 0, so the written total has to start there too.
  bytesWritten_ = 0;
  // Must be set before OnVolLinear, which would otherwise store the volume again without applying
  // it to the new stream. OnVolLinear also takes the device lock that this method still holds, so
  // the lock has to be re-entrant.
  initialised_.store(true);
  OnVolLinear(digitalVolume_.load());
  OutputSpeakerVolumeCfg();
  // Asks for a 1 ms system timer. It comes after the last step that can fail, so a failed opening
  // has nothing to undo; UninitDevice ends the period.
  timeBeginPeriod(1);
  return 0;
}

int32_t CWinWasapiRender::UninitDevice() {
  ScopedLock hold(DeviceLock());
  // Read before ReleaseStream empties both pointers, so timeEndPeriod runs once for an open stream
  // and a second call does nothing.
  const bool open = client_ || format_;
  ReleaseStream();
  if (open) timeEndPeriod(1);
  return 0;
}

// With no stream open the result stays S_OK.
int32_t CWinWasapiRender::StartDevice() {
  HRESULT hr = S_OK;
  {
    ScopedLock hold(DeviceLock());
    if (client_ && render_) hr = client_->Start();
  }
  // Signalled after the lock is released, so a thread woken by it can enter WriteToDevice or
  // CanWriteFrame without waiting for this one. The signal is given even if the start failed.
  WakeEvent()->Signal();
  if (FAILED(hr)) AddTrace(kTraceStart);
  return hr;
}

int32_t CWinWasapiRender::StopDevice() {
  ScopedLock hold(DeviceLock());
  // Stop has to come first because Reset fails on a running stream. Reset drops the queued audio
  // and returns the clock to 0, so bytesWritten_ is zeroed with it; otherwise the queue would look
  // longer by all that was written earlier.
  if (client_) {
    client_->Stop();
    client_->Reset();
  }
  bytesWritten_ = 0;
  return 0;
}

// The whole block is reported as written up front, whatever the outcome, so a block that fails is
// dropped and not offered again. Traced for mono on a stereo device: 1920 bytes at 2 bytes a frame
// are 960 frames, which fill 3840 device bytes.
int32_t CWinWasapiRender::WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) {
  *written = bytes;
  ScopedLock hold(DeviceLock());
  if (!render_ || !format_) return -1;
  const CPCMStrmType* input = InputType();
  const uint32_t inBlock = input ? input->BlockAlign() : 0;
  if (inBlock == 0) return -1;
  // The frames of this block, never more than GetBuffer hands out.
  const UINT32 frames = bytes / inBlock;
  // Less than one whole frame is dropped and counts as success.
  if (frames == 0) return 0;
  BYTE* out = nullptr;
  // The call fails if more frames are asked for than are free, so CanWriteFrame should have agreed
  // beforehand.
  const HRESULT hr = render_->GetBuffer(frames, &out);
  if (FAILED(hr) || !out) return FAILED(hr) ? hr : -1;
  const uint32_t deviceBlock = format_->nBlockAlign;
  // An input block of 2 bytes is one 16-bit mono sample, which is copied to left and right.
  if (upmix_ && format_->nChannels == 2 && inBlock == 2) {
    const auto* in = reinterpret_cast<const int16_t*>(data);
    auto* dst = reinterpret_cast<int16_t*>(out);
    for (UINT32 i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = in[i];
  } else {
    // The smaller of the two sizes bounds the copy, so it neither reads past the input frames nor
    // writes past the device's when their block sizes differ.
    std::memcpy(out, data,
                std::min<size_t>(size_t{frames} * inBlock, size_t{frames} * deviceBlock));
  }
  // Counted in device bytes, after upmixing, because PlayedBytes answers in the same unit.
  bytesWritten_ += uint64_t{frames} * deviceBlock;
  // Each buffer obtained must be released before the next GetBuffer. The 0 means the data is to be
  // played as it is, not treated as silence.
  render_->ReleaseBuffer(frames, 0);
  return 0;
}

// Position divided by frequency is seconds, and times the byte rate gives bytes: 5000000 at 10 MHz
// is half a second, or 96000 bytes at 192000 a second. The multiplication comes first so the
// division does not cut off part of a second. A frequency of 0 answers 0.
uint64_t ClockPositionToBytes(uint64_t position, uint64_t frequency, uint32_t bytesPerSecond) {
  if (frequency == 0) return 0;
  // In 128 bits: a 10 MHz clock times the bytes of a second overflows 64 bits within hours.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(position) * bytesPerSecond /
                               frequency);
}

// Takes no lock itself; the caller must hold the device lock so that clock_ and format_ stay in
// place. The counter is the performance-counter time of the reading, in units of 100 ns.
bool CWinWasapiRender::PlayedBytes(uint64_t* bytes, uint64_t* qpc) {
  UINT64 position = 0, counter = 0;
  if (!clock_ || !format_ || clockFrequency_ == 0 ||
      FAILED(clock_->GetPosition(&position, &counter))) {
    return false;
  }
  *bytes = ClockPositionToBytes(position, clockFrequency_, format_->nAvgBytesPerSec);
  if (qpc) *qpc = counter;
  return true;
}

// Answers the queue in bytes of the input stream. For mono on a stereo device, 38400 bytes written
// and 19200 played leave 19200 device bytes, halved to 9600. The clock output is zeroed first, so
// it is 0 if no position can be read.
uint32_t CWinWasapiRender::DSOSyncPositionsWithClock(uint64_t* clock) {
  if (clock) *clock = 0;
  ScopedLock hold(DeviceLock());
  uint64_t played = 0;
  if (!PlayedBytes(&played, clock)) return 0;
  // The comparison keeps the unsigned subtraction from wrapping when the clock is ahead of what
  // was written, as it can be after an underrun.
  uint64_t queued = bytesWritten_ > played ? bytesWritten_ - played : 0;
  if (upmix_) queued /= 2;
  return static_cast<uint32_t>(queued);
}

uint32_t CWinWasapiRender::DSOSyncPositions() { return DSOSyncPositionsWithClock(nullptr); }

// True when one more input block fits under the fill limit. With a limit of 24000 frames and
// blocks of 960, writing is allowed up to a padding of 23040.
bool CWinWasapiRender::CanWriteFrame() {
  ScopedLock hold(DeviceLock());
  if (!clock_ || !render_ || !client_) return false;
  UINT32 padding = 0;
  const bool read = SUCCEEDED(client_->GetCurrentPadding(&padding));
  // A failed padding read refuses the write unless PaddingOverride() says otherwise; the queue is
  // then taken as empty.
  if (!read && !PaddingOverride()) return false;
  if (!read) padding = 0;
  // The first test guards the subtraction, which is unsigned and would wrap to a huge free space
  // if the padding exceeded the limit.
  return queueFrames_ >= padding && queueFrames_ - padding >= frameDeviceFrames_;
}

// The volume is stored first, so one set while no stream is open takes effect when InitDevice
// calls this again. It maps 0 to 65535 onto 0.0 to 1.0 and sets all channels of this stream alike,
// leaving the session and endpoint volumes alone.
int32_t CWinWasapiRender::OnVolLinear(uint32_t volume) {
  digitalVolume_.store(volume);
  if (!initialised_.load()) {
    KELD_LOG(kKeldInfo, "[Info][CoreRender] Digtal Volume = %u stored\n", volume);
    return 0;
  }
  ScopedLock hold(DeviceLock());
  AVScopePtr<IAudioStreamVolume> stream;
  UINT32 channels = 0;
  // client_ is tested again under the lock, because the stream may have been closed since
  // initialised_ was read.
  if (!client_ || FAILED(client_->GetService(__uuidof(IAudioStreamVolume), ComOut(&stream))) ||
      !stream || FAILED(stream->GetChannelCount(&channels))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  std::vector<float> levels(channels, static_cast<float>(volume) / 65535.0f);
  if (FAILED(stream->SetAllVolumes(channels, levels.data()))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  KELD_LOG(kKeldInfo, "[Info][CoreRender] Success Set Digtal Volume = %u\n", volume);
  return 0;
}

int32_t CWinWasapiRender::GetVolLinear(uint32_t* volume) {
  if (!volume) return -1;
  *volume = digitalVolume_.load();
  return 0;
}

// The session volume is a factor from 0.0 to 1.0 for the audio session, separate from the stream's
// digital volume. The four session methods share one pattern: fetch the interface anew, and answer
// -1 with a trace if any step fails.
int32_t CWinWasapiRender::GetRenderSessionVolume(float* volume) {
  AVScopePtr<ISimpleAudioVolume> session;
  if (!volume || GetRenderSimpleAudioVolume(&session) != 0 ||
      FAILED(session->GetMasterVolume(volume))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  return 0;
}

int32_t CWinWasapiRender::GetRenderSessionMute(bool* mute) {
  AVScopePtr<ISimpleAudioVolume> session;
  BOOL value = FALSE;
  if (!mute || GetRenderSimpleAudioVolume(&session) != 0 || FAILED(session->GetMute(&value))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  *mute = value != FALSE;
  return 0;
}

int32_t CWinWasapiRender::SetRenderSessionVolume(float volume) {
  AVScopePtr<ISimpleAudioVolume> session;
  if (GetRenderSimpleAudioVolume(&session) != 0 ||
      FAILED(session->SetMasterVolume(volume, nullptr))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  return 0;
}

int32_t CWinWasapiRender::SetRenderSessionMute(bool mute) {
  AVScopePtr<ISimpleAudioVolume> session;
  if (GetRenderSimpleAudioVolume(&session) != 0 ||
      FAILED(session->SetMute(mute ? TRUE : FALSE, nullptr))) {
    AddTrace(kTraceVolume);
    return -1;
  }
  return 0;
}

// The endpoint's master volume as a scalar from 0.0 to 1.0; it applies to the whole device, not
// just this program. The volume is written before the decibel range is read, so it may already be
// set when the range fails and the answer is -1.
int32_t CWinWasapiRender::GetAudioEndpointVolume(float* volume) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (!volume || GetEndpointVolume(eRender, &endpoint) != 0 ||
      FAILED(endpoint->GetMasterVolumeLevelScalar(volume))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] GetMasterVolumeLevelScalar Failed\n");
    return -1;
  }
  float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
  if (FAILED(endpoint->GetVolumeRange(&minimum, &maximum, &step))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] GetVolumeRange Failed\n");
    return -1;
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.endpointVolumeRangeDb[0] = minimum;
    stat->facts.endpointVolumeRangeDb[1] = maximum;
    stat->facts.endpointVolumeRangeDb[2] = step;
  }
  KELD_LOG(kKeldInfo, "flVolumeMindB = %f,flVolumeMaxdB = %f,flVolumeIncrementdB = %f\n",
           static_cast<double>(minimum), static_cast<double>(maximum), static_cast<double>(step));
  return 0;
}

int32_t CWinWasapiRender::SetAudioEndpointVolume(float volume) {
  if (volume < 0.0f) {
    KELD_LOG(kKeldWarning, "vol is invaild\n");
    return -1;
  }
  if (volume > 1.0f) {
    KELD_LOG(kKeldInfo, "vol %f is large1.f,set to 1.0\n", static_cast<double>(volume));
    volume = 1.0f;
  }
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (GetEndpointVolume(eRender, &endpoint) != 0 ||
      FAILED(endpoint->SetMasterVolumeLevelScalar(volume, nullptr))) {
    KELD_LOG(kKeldInfo, "[Info][Error][CoreRender] SetMasterVolumeLevelScalar Failed\n");
    return -1;
  }
  return 0;
}

int32_t CWinWasapiRender::GetAudioEndpointMute(bool* mute) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  BOOL value = FALSE;
  if (!mute || GetEndpointVolume(eRender, &endpoint) != 0 || FAILED(endpoint->GetMute(&value))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] GetMute Failed\n");
    return -1;
  }
  *mute = value != FALSE;
  return 0;
}

int32_t CWinWasapiRender::SetAudioEndpointMute(bool mute) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (GetEndpointVolume(eRender, &endpoint) != 0 ||
      FAILED(endpoint->SetMute(mute ? TRUE : FALSE, nullptr))) {
    KELD_LOG(kKeldWarning, "[Info][Error][CoreRender] SetMute Failed\n");
    return -1;
  }
  return 0;
}

// Logs the volume stages from the stream to the endpoint. A stage that cannot be read is logged
// and skipped, so the result is 0 and InitDevice does not depend on it. Scalars are shown as
// percentages with the fraction cut off: 0.505 prints as 50. Reading the endpoint volume also
// refreshes the range in the engine statistics.
int32_t CWinWasapiRender::OutputSpeakerVolumeCfg() {
  KELD_LOG(kKeldInfo, "[Info][CoreRender][SpeakerCfg] DigtalVolume = %u volume range [0-65535]\n",
           digitalVolume_.load());
  float session = 0.0f;
  if (GetRenderSessionVolume(&session) == 0) {
    KELD_LOG(kKeldInfo,
             "[Info][CoreRender][SpeakerCfg] RenderSeesionVolume = %d volume range [0-100]\n",
             static_cast<int>(session * 100.0f));
  } else {
    KELD_LOG(kKeldInfo, "[Info][Error][GetRenderSessionVolume Failed\n]\n");
  }
  bool muted = false;
  if (GetRenderSessionMute(&muted) == 0) {
    KELD_LOG(kKeldInfo, "[Info][CoreRender][SpeakerCfg] RenderSeesionMute IsMute = %d \n", muted);
  } else {
    KELD_LOG(kKeldInfo, "[Info][Error][GetRenderSessionMute Failed\n]\n");
  }
  float endpoint = 0.0f;
  if (GetAudioEndpointVolume(&endpoint) == 0) {
    KELD_LOG(kKeldInfo,
             "[Info][CoreRender][SpeakerCfg] AudioEndpointVolume = %d volume range [0-100]\n",
             static_cast<int>(endpoint * 100.0f));
  } else {
    KELD_LOG(kKeldInfo, "[Info][Error][GetAudioEndpointVolume Failed\n]\n");
  }
  if (GetAudioEndpointMute(&muted) == 0) {
    KELD_LOG(kKeldInfo, "[Info][CoreRender][SpeakerCfg] AudioEndpointMute IsMute = %d \n", muted);
  } else {
    KELD_LOG(kKeldInfo, "[Info][Error][GetAudioEndpointMute Failed\n]\n");
  }
  return 0;
}

// Publishes whether the endpoint has a jack and whether one is of the 3.5 mm kind. Having no
// endpoint or no statistics object is no error, so the answer is 0 throughout.
int32_t CWinWasapiRender::ReportJackInfo() {
  AVScopePtr<IMMDevice> endpoint;
  if (GetSelectedMMDevice(eRender, &endpoint) != 0) return 0;
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat) return 0;
  const int32_t jacks = GetJackCount(endpoint.get());
  if (jacks < 1) {
    ReportChange(&stat->facts.jack, false);
    return 0;
  }
  ReportChange(&stat->facts.jack, true);
  for (int32_t i = 0; i < jacks; ++i) {
    uint32_t type = 0, location = 0;
    // A jack whose description cannot be read is passed over. The first match ends the search, so
    // false is reported only once no jack has matched.
    if (GetJackDescription(endpoint.get(), static_cast<uint32_t>(i), &type, &location) == 0 &&
        type == kJack35mm) {
      ReportChange(&stat->facts.jack35mm, true);
      return 0;
    }
  }
  ReportChange(&stat->facts.jack35mm, false);
  return 0;
}

// Null is ignored, so an event once set can be replaced but not removed. Only the pointer is kept,
// so the event must stay valid until the destructor has unregistered the notifications.
int32_t CWinWasapiRender::SetDeviceChangeEvent(DeviceEvent* event) {
  if (event) changeEvent_.store(event);
  return 0;
}

// Refuses in every case and leaves both outputs untouched.
int32_t CWinWasapiRender::OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) {
  AddTrace(kTraceMixer);
  return -1;
}

int32_t CWinWasapiRender::GetCurrentDeviceId(std::wstring* id) {
  const int32_t r = GetSelectedDeviceId(eRender, id);
  if (r != 0) AddTrace(kTraceDeviceId);
  return r;
}

int32_t CWinWasapiRender::GetAllDeviceIds(std::vector<std::wstring>* ids) {
  const int32_t r = EnumDeviceIds(eRender, ids);
  if (r != 0) AddTrace(kTraceDeviceId);
  return r;
}

// Capture changes signal the event too, but only render changes may set the flag. The stream is
// not touched and the device lock is not taken here, so a notification does not wait for a write
// or an opening in progress; reselecting is left to whoever reacts.
int32_t CWinWasapiRender::DeviceChanged(const char* what, int32_t dataFlow, bool setFlag) {
  KELD_LOG(kKeldInfo, "%s,%s\n", what, FlowName(dataFlow));
  if (setFlag && dataFlow == kDataFlowRender) SetDeviceFlag(1);
  if (DeviceEvent* event = changeEvent_.load()) event->Signal();
  return 0;
}

int32_t CWinWasapiRender::OnNewDeviceAdded(int32_t dataFlow, const wchar_t*, const wchar_t*) {
  return DeviceChanged("OnNewDeviceAdded", dataFlow, true);
}
int32_t CWinWasapiRender::OnCurrentDeviceUnuseable(int32_t dataFlow, const wchar_t*,
                                                   const wchar_t*) {
  return DeviceChanged("OnCurrentDeviceUnuseable", dataFlow, true);
}
// A new default endpoint signals the event but leaves the device flag as it was, unlike the other
// three changes.
int32_t CWinWasapiRender::OnDefaultDeviceChanged(int32_t dataFlow, const wchar_t*, const wchar_t*) {
  return DeviceChanged("OnDefaultDeviceChanged", dataFlow, false);
}
int32_t CWinWasapiRender::OnPropertyValueChanged(int32_t dataFlow, const wchar_t*, const wchar_t*,
                                                 int32_t) {
  return DeviceChanged("OnPropertyValueChanged", dataFlow, true);
}
