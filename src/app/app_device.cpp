#include "app/app_device.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/app_room.h"
#include "app/device_log.h"
#include "audio/monitor/engine_stat.h"

namespace nsvyra::av {
namespace {

constexpr const char* kMox = "keld_mox";
constexpr const char* kEngineStat = "keld_engine_stat_interface_id";
constexpr const char* kMethods = "keld_methods";
constexpr const char* kLoopback = "keld_loopback";
constexpr const char* kEngineReason = "AppDevice";
constexpr auto kExitPollPeriod = std::chrono::milliseconds(10);
constexpr auto kResumeDelay = std::chrono::milliseconds(10);
constexpr int32_t kStreamLevelMax = 32767;

// The scenes of the engine that the device profiles choose.
constexpr uint32_t kSceneDefault = 7;
constexpr uint32_t kSceneCaptureProfile1 = 5;
constexpr uint32_t kSceneCaptureProfile2 = 6;
constexpr uint32_t kSceneCaptureProfile3 = 8;
constexpr uint32_t kScenePlayoutProfile2 = 2;

const char* PauseText(bool paused, const char* on, const char* off) { return paused ? on : off; }

// The microphone's or the speaker's controller: both have the same operations.
template <class Control>
Control* ControllerOf(CSpeechEngine& mox);
template <>
CMicControl* ControllerOf<CMicControl>(CSpeechEngine& mox) {
  CMicControl* mic = nullptr;
  return mox.GetMicControl(&mic) == 0 ? mic : nullptr;
}
template <>
CSpeakerControl* ControllerOf<CSpeakerControl>(CSpeechEngine& mox) {
  CSpeakerControl* speaker = nullptr;
  return mox.GetSpeakerControl(&speaker) == 0 ? speaker : nullptr;
}

template <class Control>
int32_t CountOf(Control& control) {
  uint32_t count = 0;
  if (control.GetDeviceCount(&count) != 0) return 0;
  return static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

}  // namespace

AudioDelegates& ProcessAudioDelegates() {
  static AudioDelegates* delegates = new AudioDelegates();
  return *delegates;
}

int32_t DeviceVolumeOfGain(int32_t gain_percent) {
  // In 64 bits: a large gain must not wrap into a small or negative volume.
  const int64_t volume = int64_t{gain_percent} * kDeviceVolumeMax / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(volume, 0, kDeviceVolumeMax));
}

uint32_t SceneOfProfiles(bool capture_on, int32_t capture_profile, int32_t playout_profile) {
  if (capture_on) {
    switch (capture_profile) {
      case 1:
        return kSceneCaptureProfile1;
      case 2:
        return kSceneCaptureProfile2;
      case 3:
        return kSceneCaptureProfile3;
      default:
        return kSceneDefault;
    }
  }
  return playout_profile == 2 ? kScenePlayoutProfile2 : kSceneDefault;
}

int32_t PercentOfMemberLevel(uint32_t level) {
  // The product is a signed 32-bit one, so the engine's 0xFFFFFFFF for an unknown member
  // becomes -100 and reads 0.
  const auto product = static_cast<int32_t>(level * 100u);
  return static_cast<int32_t>(static_cast<float>(product) / static_cast<float>(kStreamLevelMax));
}

namespace {

// The room object's switches.
class ProcessStreams final : public IStreamSwitches {
 public:
  bool IsSendEnabled() override { return AppRoom::GetInstance()->IsSendEnabled(); }
  bool IsRecvEnabled() override { return AppRoom::GetInstance()->IsRecvEnabled(); }
};

}  // namespace

AppDevice* AppDevice::GetInstance() {
  static AppDevice* device = [] {
    static ProcessStreams streams;
    Links links;
    links.wrapper = &CKELDInstanceWrapper::GetInstance();
    links.delegates = &ProcessAudioDelegates();
    links.streams = &streams;
    auto* made = new AppDevice(links);
    made->AddRef();  // the process keeps it
    return made;
  }();
  return device;
}

void AppDevice::LinkToEngineStarts() {
  CKELDInstanceWrapper::GetInstance().SetDeviceObjectHook([] { GetInstance(); });
}

AppDevice::AppDevice(const Links& links) : links_(links) {}

// ---- Task thread -----------------------------------------------------------------------

void AppDevice::AsyncEnableCapture() {
  RunOnTaskThread("AsyncEnableCapture", [this] {
    UpdateEngineState();
    RegisterAudioDataCallbacks();
  });
}

void AppDevice::AsyncEnablePlayout() {
  RunOnTaskThread("AsyncEnablePlayout", [this] {
    UpdateEngineState();
    RegisterAudioDataCallbacks();
  });
}

void AppDevice::UpdateEngineState() {
  CKELDInstanceWrapper& wrapper = *links_.wrapper;
  const bool capture = capture_on;
  const bool playout = playout_on;
  const uint32_t scene = SceneOfProfiles(capture, capture_profile, playout_profile);
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceLogTag, __FILE__, __LINE__, "SetScene", 0,
                                "scene[%u]", static_cast<unsigned>(scene));
  wrapper.SetScene(scene);
  if (!engine_started_ && (capture || playout)) {
    wrapper.InitAudEngine(kEngineReason);
    // On the task thread, so these apply at once.
    AsyncMuteHardwarePlayoutDevice();
    AsyncEnableLoopback();
    AsyncSetGainValue();
    AsyncSetVoiceChangeType();
    AsyncSetKaraokeType();
    engine_started_ = true;
  } else if (engine_started_ && !capture && !playout) {
    wrapper.UninitAudEngine(kEngineReason);
    engine_started_ = false;
  }
}

void AppDevice::AsyncSetGainValue() {
  RunOnTaskThread("AsyncSetGainValue", [this] {
    links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
      if (CMicControl* mic = ControllerOf<CMicControl>(mox))
        mic->SetVolume(DeviceVolumeOfGain(capture_gain));
      if (CSpeakerControl* speaker = ControllerOf<CSpeakerControl>(mox)) {
        speaker->SetVolume(DeviceVolumeOfGain(playout_gain));
      }
    });
  });
}

void AppDevice::AsyncEnableLoopback() {
  RunOnTaskThread("AsyncEnableLoopback", [this] {
    const bool on = loopback_on;
    links_.wrapper->UseIfInited<CKELDLoopback>(kLoopback, [&](CKELDLoopback& loopback) {
      if (!loopback.EnableLoopback(on)) VZ_DEVICE_LOG(kLogLevelError, "loopback[%d] refused", on);
    });
  });
}

void AppDevice::AsyncMuteHardwarePlayoutDevice() {
  RunOnTaskThread("AsyncMuteHardwarePlayoutDevice", [this] {
    links_.wrapper->UseIfInited<CKELDEngieStatInterface>(
        kEngineStat,
        [&](CKELDEngieStatInterface& stat) { stat.MuteEngineOutput(hardware_playout_mute); });
  });
}

void AppDevice::AsyncSetVoiceChangeType() {
  RunOnTaskThread("AsyncSetVoiceChangeType", [this] {
    VZ_DEVICE_LOG(kLogLevelInfo, "voiceChangeType[%d] (no effect in this engine)",
                  voice_change_type.load());
  });
}

void AppDevice::AsyncSetKaraokeType() {
  RunOnTaskThread("AsyncSetKaraokeType", [this] {
    VZ_DEVICE_LOG(kLogLevelInfo, "karaokeType[%d] (no effect in this engine)", karaoke_type.load());
  });
}

// ---- Pause and exit ----------------------------------------------------------------------

void AppDevice::Pause() {
  VZ_APP_LOG(kLogLevelInfo, "AppDevice Pause enter [%u] %s, %s", pending_.load(),
             PauseText(client_pause, "Client:Pause", "Client:Go"),
             PauseText(interruption_pause, "Interrupt:Pause", "Interrupt:Resume"));
  client_pause = true;
  ++pending_;
  RunOnTaskThread("PauseEngineInternal", [this] { PauseEngineInternal(); });
  VZ_APP_LOG(kLogLevelInfo, "AppDevice Pause leave");
}

void AppDevice::PauseEngineInternal() {
  VZ_APP_LOG(kLogLevelInfo, "AppDevice PauseEngineInternal %s, %s",
             PauseText(client_pause, "Client:Pause", "Client:Go"),
             PauseText(interruption_pause, "Interrupt:Pause", "Interrupt:Resume"));
  if (client_pause || interruption_pause) {
    if (auto* methods = links_.wrapper->Find<CKELDMethods>(kMethods)) {
      methods->call_method_name("PauseEngine", nullptr, 0);
    }
  }
  --pending_;
  VZ_APP_LOG(kLogLevelInfo, "AppDevice PauseEngineInternal leave [%u]", pending_.load());
}

void AppDevice::Resume() {
  VZ_APP_LOG(kLogLevelInfo, "AppDevice Resume enter %s, %s",
             PauseText(client_pause, "Client:Pause", "Client:Go"),
             PauseText(interruption_pause, "Interrupt:Pause", "Interrupt:Resume"));
  client_pause = false;
  RunOnTaskThread("ResumeEngineInternal", [this] { ResumeEngineInternal(); });
}

void AppDevice::ResumeEngineInternal() {
  // Lets a device that the pause just closed settle before it opens again.
  std::this_thread::sleep_for(kResumeDelay);
  VZ_APP_LOG(kLogLevelInfo, "AppDevice ResumeEngineInternal %s, %s",
             PauseText(client_pause, "Client:Pause", "Client:Go"),
             PauseText(interruption_pause, "Interrupt:Pause", "Interrupt:Resume"));
  if (!client_pause && !interruption_pause) {
    if (auto* mox = links_.wrapper->Find<CSpeechEngine>(kMox)) mox->StartEngine();
  }
}

void AppDevice::WaitForExit() {
  VZ_APP_LOG(kLogLevelInfo, "AppDevice WaitForExit Enter");
  const uint64_t ticket = ++exit_tickets_posted_;
  ++pending_;
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  const bool have_schedule = AVMainThreadTaskSchedule::GetInstance(&schedule);
  schedule.reset();
  RunOnTaskThread("WaitForExitInternal", [this, ticket] { WaitForExitInternal(ticket); });
  // Waits for this call's own step, not for the count: a pause that ran meanwhile must not
  // end the wait before the steps queued ahead of this one have run. Without a schedule (at
  // process exit) nothing runs any more, and nothing is waited for.
  while (have_schedule && exit_tickets_done_.load() < ticket) {
    std::this_thread::sleep_for(kExitPollPeriod);
  }
  ResetSettings();
  VZ_APP_LOG(kLogLevelInfo, "AppDevice WaitForExit leave");
}

bool AppDevice::WaitForTaskRound(uint32_t limit_ms) {
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  if (!AVMainThreadTaskSchedule::GetInstance(&schedule)) return true;
  schedule.reset();
  auto done = std::make_shared<std::atomic<bool>>(false);
  RunOnTaskThread("WaitForTaskRound", [done] { done->store(true); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done->load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kExitPollPeriod);
  }
  return true;
}

void AppDevice::WaitForExitInternal(uint64_t ticket) {
  VZ_APP_LOG(kLogLevelInfo, "AppDevice WaitForExitInternal");
  // Settings are reset below, so a reference still held here would never be given back.
  if (engine_started_) {
    links_.wrapper->UninitAudEngine(kEngineReason);
    engine_started_ = false;
  }
  --pending_;
  exit_tickets_done_ = std::max(exit_tickets_done_.load(), ticket);
}

void AppDevice::ResetSettings() {
  capture_profile = 1;
  playout_profile = 1;
  sample_rate = 48000;
  channels = 2;
  bits = 16;
  ptt_recording = false;
  ptt_playing = false;
  capture_on = false;
  playout_on = false;
  loopback_on = false;
  hardware_playout_mute = false;
  capture_gain = kDefaultGainPercent;
  playout_gain = kDefaultGainPercent;
  voice_change_type = 0;
  karaoke_type = 0;
  client_pause = false;
  interruption_pause = false;
}

// ---- Devices ---------------------------------------------------------------------------

template <class Control>
int32_t AppDevice::ControllerCount() {
  int32_t count = 0;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    if (Control* control = ControllerOf<Control>(mox)) count = CountOf(*control);
  });
  return count;
}

int32_t AppDevice::GetMicCount() { return ControllerCount<CMicControl>(); }
int32_t AppDevice::GetSpeakerCount() { return ControllerCount<CSpeakerControl>(); }

template <class Control>
int32_t AppDevice::FillDeviceList(DeviceInfoRecord* records, int32_t capacity) {
  int32_t written = 0;
  if (records == nullptr || capacity <= 0) return 0;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    Control* control = ControllerOf<Control>(mox);
    if (!control) return;
    const int32_t count = CountOf(*control);
    VZ_DEVICE_LOG(kLogLevelInfo, "Mic Device length:%d", count);
    // The caller's room, not the controller's count, bounds the list: a device added since
    // the caller counted is left out.
    for (int32_t i = 0; i < std::min(count, capacity); ++i) {
      DeviceInfoRecord& record = records[i];
      std::memset(&record, 0, sizeof record);
      control->GetDeviceName(i, &record);
      record.name[sizeof record.name - 1] = '\0';
      record.id[sizeof record.id - 1] = '\0';
      VZ_DEVICE_LOG(kLogLevelInfo, "Mic DeviceId:%s , Mic DeviceName:%s", record.id, record.name);
      ++written;
    }
  });
  return written;
}

int32_t AppDevice::GetMicDeviceList(DeviceInfoRecord* records, int32_t capacity) {
  return FillDeviceList<CMicControl>(records, capacity);
}

int32_t AppDevice::GetSpeakerList(DeviceInfoRecord* records, int32_t capacity) {
  return FillDeviceList<CSpeakerControl>(records, capacity);
}

bool AppDevice::GetCurrentMicDevice(DeviceInfoRecord* record) {
  std::memset(record, 0, sizeof *record);
  bool found = false;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    if (CMicControl* mic = ControllerOf<CMicControl>(mox))
      found = mic->GetCurrentDeviceInfo(record) == 0;
  });
  record->name[sizeof record->name - 1] = '\0';
  record->id[sizeof record->id - 1] = '\0';
  return found;
}

bool AppDevice::GetCurrentSpeakerDevice(DeviceInfoRecord* record) {
  std::memset(record, 0, sizeof *record);
  bool found = false;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    if (CSpeakerControl* speaker = ControllerOf<CSpeakerControl>(mox)) {
      found = speaker->GetCurrentDeviceInfo(record) == 0;
    }
  });
  record->name[sizeof record->name - 1] = '\0';
  record->id[sizeof record->id - 1] = '\0';
  return found;
}

template <class Control>
int32_t AppDevice::SelectDevice(bool mic, int32_t index, int32_t without_controller) {
  int32_t result = without_controller;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    Control* control = ControllerOf<Control>(mox);
    if (!control) return;
    const int32_t count = CountOf(*control);
    VZ_DEVICE_LOG(kLogLevelInfo, mic ? "Mic Device length:%d" : "Speaker Device length:%d", count);
    result = count == 0 ? kDeviceChoiceFailed : control->SelectDevice(index);
  });
  return result;
}

int32_t AppDevice::SelectMicDevice(int32_t index) {
  // Without an engine nothing was selected, and the host is told so.
  return SelectDevice<CMicControl>(true, index, kDeviceChoiceFailed);
}

int32_t AppDevice::SelectSpeakerDevice(int32_t index) {
  return SelectDevice<CSpeakerControl>(false, index, kDeviceChoiceFailed);
}

int32_t AppDevice::SelectMicDeviceByDevId(const char* dev_id) {
  if (dev_id == nullptr || dev_id[0] == '\0') {
    VZ_DEVICE_LOG(kLogLevelError, "SelectMicDeviceByDevId: invalid devId");
    return kDeviceChoiceFailed;
  }
  const int32_t count = GetMicCount();
  if (count <= 0) {
    VZ_DEVICE_LOG(kLogLevelError, "SelectMicDeviceByDevId: no mic devices available");
    return kDeviceChoiceFailed;
  }
  std::vector<DeviceInfoRecord> records;
  try {
    records.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    VZ_DEVICE_LOG(kLogLevelError,
                  "SelectMicDeviceByDevId: failed to allocate memory for device list");
    return kDeviceChoiceFailed;
  }
  const int32_t filled = GetMicDeviceList(records.data(), count);
  for (int32_t i = 0; i < filled; ++i) {
    if (std::strcmp(records[i].id, dev_id) == 0) {
      VZ_DEVICE_LOG(kLogLevelInfo,
                    "SelectMicDeviceByDevId: found matching device at index %d, DevId: %s", i,
                    dev_id);
      return SelectMicDevice(i);
    }
  }
  VZ_DEVICE_LOG(kLogLevelError, "SelectMicDeviceByDevId: no device found with DevId: %s", dev_id);
  return kDeviceChoiceFailed;
}

// ---- Levels and tips -------------------------------------------------------------------

namespace {

int32_t PercentOfDeviceLevel(uint32_t level) {
  // 32-bit product, single-precision quotient, as the device level has always been read.
  const auto product = static_cast<int32_t>(std::min<uint32_t>(level, kDeviceVolumeMax) * 100u);
  return static_cast<int32_t>(static_cast<float>(product) / static_cast<float>(kDeviceVolumeMax));
}

}  // namespace

int32_t AppDevice::GetMicLevelPercent() {
  int32_t percent = 0;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    uint32_t level = 0;
    if (CMicControl* mic = ControllerOf<CMicControl>(mox); mic && mic->GetLevel(&level) == 0) {
      percent = PercentOfDeviceLevel(level);
    }
  });
  return percent;
}

int32_t AppDevice::GetSpeakerLevelPercent() {
  int32_t percent = 0;
  links_.wrapper->UseIfInited<CSpeechEngine>(kMox, [&](CSpeechEngine& mox) {
    uint32_t level = 0;
    if (CSpeakerControl* speaker = ControllerOf<CSpeakerControl>(mox);
        speaker && speaker->GetLevel(&level) == 0) {
      percent = PercentOfDeviceLevel(level);
    }
  });
  return percent;
}

int32_t AppDevice::GetSendStreamLevelPercent() {
  int32_t percent = 0;
  links_.wrapper->UseIfInited<CKELDEngieStatInterface>(
      kEngineStat, [&](CKELDEngieStatInterface& stat) {
        const uint32_t level = std::min<uint32_t>(stat.GetSendStreamLevel(), kStreamLevelMax);
        percent = static_cast<int32_t>(static_cast<float>(level * 100u) /
                                       static_cast<float>(kStreamLevelMax));
      });
  return percent;
}

int32_t AppDevice::GetRecvStreamLevel(const char* open_id) {
  const uint64_t member = std::strtoull(open_id ? open_id : "", nullptr, 10);
  int32_t percent = 0;
  links_.wrapper->UseIfInited<CKELDEngieStatInterface>(
      kEngineStat, [&](CKELDEngieStatInterface& stat) {
        percent = PercentOfMemberLevel(stat.GetDecChannelValue(
            static_cast<uint32_t>(member), static_cast<uint32_t>(member >> 32)));
      });
  return percent;
}

void AppDevice::GetDeviceTips(std::string* out) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Device:[Capture=%d,Playout=%d,clientPause=%d,IntPause=%d,MutePlayout=%d]\n",
                capture_on ? 1 : 0, playout_on ? 1 : 0, client_pause ? 1 : 0,
                interruption_pause ? 1 : 0, hardware_playout_mute ? 1 : 0);
  *out = text;
}

void AppDevice::SetPttCaptureMode(bool enable) {
  // The wrapper hands the flag to every engine it starts.
  links_.wrapper->SetPttCaptureMode(enable);
}

// ---- Frame callbacks -------------------------------------------------------------------

void AppDevice::RegisterAudioDataCallbacks() {
  CKELDInstanceWrapper& wrapper = *links_.wrapper;
  const uint32_t rate = sample_rate;
  const auto channel_count = static_cast<uint32_t>(channels.load());
  const auto bits_per_sample = static_cast<uint32_t>(bits.load());
  for (int32_t src : {eVoiceDispose, eSrcSyncSend, eNetStream, eSrcSyncPlay, eSrcSyncSpeaker}) {
    wrapper.DoCommand(src, rate, channel_count, bits_per_sample);
  }
  wrapper.RegAudioDataCb(eVoiceDispose, &AppDevice::OnVoiceDisposeData, this);
  wrapper.RegAudioDataCb(eSrcSyncSend, &AppDevice::OnSendData, this);
  wrapper.RegAudioDataCb(eNetStream, &AppDevice::OnNetStreamData, this);
  wrapper.RegAudioDataCb(eSrcSyncPlay, &AppDevice::OnMixToPlayData, this);
  wrapper.RegAudioDataCb(eSrcSyncSpeaker, &AppDevice::OnSpeakerData, this);
}

void AppDevice::Silence(int16_t* data, const uint32_t* len) {
  if (data && len) std::memset(data, 0, *len);
}

namespace {

AppDevice* DeviceOf(CKELDDataInterface::extra_param* extra) {
  return extra ? static_cast<AppDevice*>(extra->user) : nullptr;
}

uint8_t* Bytes(int16_t* data) { return reinterpret_cast<uint8_t*>(data); }

}  // namespace

int32_t AppDevice::OnVoiceDisposeData(int32_t, int16_t* data, uint32_t* len,
                                      CKELDDataInterface::audio_param* format,
                                      CKELDDataInterface::extra_param* extra) {
  AppDevice* self = DeviceOf(extra);
  if (!self || !len || !format) return 0;
  if (self->ptt_recording) {
    if (VoiceCaptureHook hook = self->links_.capture_hook()) {
      hook(Bytes(data), len, format->sampleRate, format->channels, format->bitsPerSample);
    }
    // The room hears nothing while a voice message records.
    Silence(data, len);
    return 0;
  }
  if (self->capture_on && !self->ptt_playing) {
    self->links_.delegates->RaiseOnRecording(Bytes(data), *len, format->sampleRate,
                                             format->channels, format->bitsPerSample);
    if (self->SendOn()) {
      self->links_.delegates->RaiseMixIntoCapture(Bytes(data), len, &format->sampleRate,
                                                  &format->channels, &format->bitsPerSample);
    }
    return 0;
  }
  Silence(data, len);
  return 0;
}

int32_t AppDevice::OnSendData(int32_t, int16_t* data, uint32_t* len,
                              CKELDDataInterface::audio_param* format,
                              CKELDDataInterface::extra_param* extra) {
  AppDevice* self = DeviceOf(extra);
  if (!self || !len || !format) return 0;
  if (self->SendOn()) {
    self->links_.delegates->RaiseOnSend(Bytes(data), *len, format->sampleRate, format->channels,
                                        format->bitsPerSample);
  } else {
    Silence(data, len);
  }
  return 0;
}

int32_t AppDevice::OnNetStreamData(int32_t, int16_t* data, uint32_t* len,
                                   CKELDDataInterface::audio_param* format,
                                   CKELDDataInterface::extra_param* extra) {
  AppDevice* self = DeviceOf(extra);
  if (!self || !len || !format) return 0;
  if (self->RecvOn()) {
    char sender[24];
    const uint64_t member = (uint64_t{extra->uinHigh} << 32) | extra->uinLow;
    std::snprintf(sender, sizeof sender, "%" PRIu64, member);
    self->links_.delegates->RaiseOnReceiving(sender, Bytes(data), *len, format->sampleRate,
                                             format->channels, format->bitsPerSample);
  } else {
    Silence(data, len);
  }
  return 0;
}

int32_t AppDevice::OnMixToPlayData(int32_t, int16_t* data, uint32_t* len,
                                   CKELDDataInterface::audio_param* format,
                                   CKELDDataInterface::extra_param* extra) {
  AppDevice* self = DeviceOf(extra);
  if (!self || !len || !format) return 0;
  const bool playing = self->ptt_playing;
  if ((self->RecvOn() && !self->ptt_recording) || playing) {
    if (playing) {
      if (VoicePlayoutHook hook = self->links_.playout_hook()) {
        Silence(data, len);
        hook(Bytes(data), len, format->sampleRate, format->channels);
      }
    }
    self->links_.delegates->RaiseOnMixReceiving(Bytes(data), *len, format->sampleRate,
                                                format->channels, format->bitsPerSample);
  } else {
    Silence(data, len);
  }
  if (self->playout_on) {
    self->links_.delegates->RaiseMixIntoPlayout(Bytes(data), len, &format->sampleRate,
                                                &format->channels, &format->bitsPerSample);
  }
  return 0;
}

int32_t AppDevice::OnSpeakerData(int32_t, int16_t* data, uint32_t* len,
                                 CKELDDataInterface::audio_param* format,
                                 CKELDDataInterface::extra_param* extra) {
  AppDevice* self = DeviceOf(extra);
  if (!self || !len || !format) return 0;
  if (self->playout_on) {
    self->links_.delegates->RaiseOnPlay(Bytes(data), *len, format->sampleRate, format->channels,
                                        format->bitsPerSample);
  } else {
    Silence(data, len);
  }
  return 0;
}

}  // namespace nsvyra::av
