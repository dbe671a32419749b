// The application layer's one device object. It holds the host's device settings (capture and
// playout switches, gains, audio format, device profiles, loopback, hardware mute, effect
// types, pause state, the voice-message flags), starts and stops the audio engine through the
// engine wrapper while capture or playout is on, chooses the engine's scene from the device
// profiles, lists and selects devices, and taps the engine's audio to feed the host's audio
// delegates and the voice-message coder.
//
// Threads: the exported device functions write the settings on host threads and then call an
// Async operation, which applies them on the task thread "sdk_task_default". The settings are
// atomics, read there and by the frame callbacks on the engine's audio threads. The operations
// listed as acting at once run on the caller's thread; those that call into the engine hold it
// against destruction for the length of the call (CKELDInstanceWrapper::UseIfInited).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/audio_delegate_set.h"
#include "audio/engine/engine_interfaces.h"
#include "audio/monitor/data_interface.h"
#include "platform/task/thread_bound.h"
#include "session/engine/engine_instance.h"
#include "vavezur/vavezur_audio_delegate.h"
#include "voice_message/voice_coder.h"

namespace nsvyra::av {

using AudioDelegates = AudioDelegateSet<IVyraAudioDelegate>;
// The process's audio delegates (VAVEZUR_RegisterAudioDelegate), made on first use.
AudioDelegates& ProcessAudioDelegates();

// What the device object reads of the room object: whether the host's voice is sent and the
// room's voice received. Called on the engine's audio threads.
class IStreamSwitches {
 public:
  virtual bool IsSendEnabled() = 0;
  virtual bool IsRecvEnabled() = 0;

 protected:
  ~IStreamSwitches() = default;
};

// Result of the device choices when there is no such device or no engine.
inline constexpr int32_t kDeviceChoiceFailed = -1;  // 0xFFFFFFFF

inline constexpr int32_t kDefaultGainPercent = 100;
inline constexpr int32_t kDeviceVolumeMax = 65535;
// The controller volume of a gain in percent: 100 is the full 65535, capped there and at 0.
int32_t DeviceVolumeOfGain(int32_t gain_percent);
// The engine scene of the device switches and profiles.
uint32_t SceneOfProfiles(bool capture_on, int32_t capture_profile, int32_t playout_profile);
// A member's received level (0..32767, or 0xFFFFFFFF for a member the engine does not know)
// in percent.
int32_t PercentOfMemberLevel(uint32_t level);

class AppDevice final : public AVMainThreadObjectRefCount {
 public:
  // What the device object is wired to; the process's own unless a test gives its own.
  struct Links {
    CKELDInstanceWrapper* wrapper = nullptr;
    AudioDelegates* delegates = nullptr;
    IStreamSwitches* streams = nullptr;  // null: neither send nor receive is on
    VoiceCaptureHook (*capture_hook)() = &InstalledVoiceCaptureHook;
    VoicePlayoutHook (*playout_hook)() = &InstalledVoicePlayoutHook;
  };

  // The process's device object, made on first use and never freed.
  static AppDevice* GetInstance();
  // Lets every start of the process's engine make the device object (at initialisation).
  static void LinkToEngineStarts();

  explicit AppDevice(const Links& links);

  // ---- Settings, written by the exported functions before they call an Async operation.
  std::atomic<int32_t> capture_profile{1};
  std::atomic<int32_t> playout_profile{1};
  std::atomic<uint32_t> sample_rate{48000};
  std::atomic<int32_t> channels{2};
  std::atomic<int32_t> bits{16};
  std::atomic<bool> ptt_recording{false};
  std::atomic<bool> ptt_playing{false};
  std::atomic<bool> capture_on{false};
  std::atomic<bool> playout_on{false};
  std::atomic<bool> loopback_on{false};
  std::atomic<bool> hardware_playout_mute{false};
  std::atomic<int32_t> capture_gain{kDefaultGainPercent};
  std::atomic<int32_t> playout_gain{kDefaultGainPercent};
  std::atomic<int32_t> voice_change_type{0};
  std::atomic<int32_t> karaoke_type{0};
  std::atomic<bool> client_pause{false};
  // Obeyed; nothing in this library sets it.
  std::atomic<bool> interruption_pause{false};

  bool engine_started() const { return engine_started_.load(); }
  uint32_t pending_count() const { return pending_.load(); }

  // ---- Task thread (run at once there, posted from elsewhere). Each applies what its caller
  // stored first.
  void AsyncEnableCapture();
  void AsyncEnablePlayout();
  void AsyncEnableLoopback();
  void AsyncSetGainValue();
  void AsyncMuteHardwarePlayoutDevice();
  // The engine has no voice-change or karaoke effect: the types are only stored.
  void AsyncSetVoiceChangeType();
  void AsyncSetKaraokeType();

  // ---- Any thread, acting at once.
  void Pause();
  void Resume();
  // Waits, polling every 10 ms, until the task thread has run everything posted before this
  // call; gives back the engine reference when one is still held; resets every setting. On
  // the task thread itself it does all of that inline.
  void WaitForExit();
  // Waits, polling every 10 ms and at most `limit_ms`, until the task thread has run
  // everything posted before this call, and does nothing else (nothing without a schedule).
  // True when it has.
  bool WaitForTaskRound(uint32_t limit_ms);
  int32_t GetMicCount();
  int32_t GetSpeakerCount();
  // Fill at most `capacity` records and answer how many were written.
  int32_t GetMicDeviceList(DeviceInfoRecord* records, int32_t capacity);
  int32_t GetSpeakerList(DeviceInfoRecord* records, int32_t capacity);
  // A zeroed record filled by the controller's current-device query; false without engine.
  bool GetCurrentMicDevice(DeviceInfoRecord* record);
  bool GetCurrentSpeakerDevice(DeviceInfoRecord* record);
  // kDeviceChoiceFailed without a device or engine; else the controller's answer.
  int32_t SelectMicDevice(int32_t index);
  int32_t SelectMicDeviceByDevId(const char* dev_id);
  int32_t SelectSpeakerDevice(int32_t index);
  // Device levels 0..65535 in percent; 0 without engine.
  int32_t GetMicLevelPercent();
  int32_t GetSpeakerLevelPercent();
  int32_t GetSendStreamLevelPercent();
  int32_t GetRecvStreamLevel(const char* open_id);
  void GetDeviceTips(std::string* out);
  void SetPttCaptureMode(bool enable);
  // Sets the observer's output format and registers the frame callbacks (again).
  void RegisterAudioDataCallbacks();

  // The frame callbacks, as the data observer calls them (public for the tests).
  static int32_t OnVoiceDisposeData(int32_t src, int16_t* data, uint32_t* len,
                                    CKELDDataInterface::audio_param* format,
                                    CKELDDataInterface::extra_param* extra);
  static int32_t OnSendData(int32_t src, int16_t* data, uint32_t* len,
                            CKELDDataInterface::audio_param* format,
                            CKELDDataInterface::extra_param* extra);
  static int32_t OnNetStreamData(int32_t src, int16_t* data, uint32_t* len,
                                 CKELDDataInterface::audio_param* format,
                                 CKELDDataInterface::extra_param* extra);
  static int32_t OnMixToPlayData(int32_t src, int16_t* data, uint32_t* len,
                                 CKELDDataInterface::audio_param* format,
                                 CKELDDataInterface::extra_param* extra);
  static int32_t OnSpeakerData(int32_t src, int16_t* data, uint32_t* len,
                               CKELDDataInterface::audio_param* format,
                               CKELDDataInterface::extra_param* extra);

 protected:
  ~AppDevice() override = default;

 private:
  void UpdateEngineState();
  void PauseEngineInternal();
  void ResumeEngineInternal();
  void WaitForExitInternal(uint64_t ticket);
  void ResetSettings();
  template <class Control>
  int32_t ControllerCount();
  template <class Control>
  int32_t FillDeviceList(DeviceInfoRecord* records, int32_t capacity);
  template <class Control>
  int32_t SelectDevice(bool mic, int32_t index, int32_t without_controller);

  bool SendOn() { return links_.streams && links_.streams->IsSendEnabled(); }
  bool RecvOn() { return links_.streams && links_.streams->IsRecvEnabled(); }
  static void Silence(int16_t* data, const uint32_t* len);

  Links links_;
  std::atomic<bool> engine_started_{false};  // written on the task thread
  std::atomic<uint32_t> pending_{0};
  std::atomic<uint64_t> exit_tickets_posted_{0};
  std::atomic<uint64_t> exit_tickets_done_{0};
};

}  // namespace nsvyra::av
