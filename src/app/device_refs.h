// The reference counts of the microphone and the speakers. The host's own switches count as
// one reference each, beside those that the voice messages and the host take with the Ref
// functions; a device runs while any reference holds it. While a voice message records, the
// host's switches and references are refused, so that the recording keeps its microphone.
//
// Thread-safe: one recursive lock (the device lock) guards the counts and the host's switches;
// the device object applies the switch on the task thread. Never take the credentials lock
// while holding this one.
#pragma once

#include <cstdint>

#include "platform/os/lock.h"

namespace nsvyra::av {

class AppDevice;

// Results of the counted operations.
inline constexpr int kDeviceRefDone = 0;
inline constexpr int kDeviceRefRefusedWhileRecording = 1;

class AppDeviceRefs {
 public:
  // The process's counts over the process's device object.
  static AppDeviceRefs& Instance();
  explicit AppDeviceRefs(AppDevice* device) : device_(device) {}
  AppDeviceRefs(const AppDeviceRefs&) = delete;
  AppDeviceRefs& operator=(const AppDeviceRefs&) = delete;

  // The host's switches: a change adds or gives back one reference.
  int EnableCapture(bool on);
  int EnablePlayout(bool on);
  // Counted references; not clamped, so an unmatched release makes a count negative.
  int RefCapture(bool on);
  int RefPlayout(bool on);
  // The voice messages' capture reference: never refused, and it switches the engine's
  // voice-message capture mode with the device.
  int RefCaptureForPtt(bool on);
  // The voice-message playback's reference: never refused, so that a playback that ends while
  // a message records gives back what it took.
  int RefPlayoutForPtt(bool on);
  // The host's hardware mute; a repeat of the current value changes nothing.
  void MuteHardwarePlayout(bool mute);
  // Every count to 0, the switches off, gains to 100 and profiles to 1 (the library's
  // teardown).
  void Reset();

  int32_t capture_count();
  int32_t playout_count();

 private:
  bool RefusedWhileRecording(const char* label);
  void SwitchCapture(bool on);
  void SwitchPlayout(bool on);

  AppDevice* device_;
  CKYBLock lock_;
  int32_t capture_count_ = 0;
  int32_t playout_count_ = 0;
  bool host_capture_ = false;
  bool host_playout_ = false;
  bool hardware_mute_ = false;
};

}  // namespace nsvyra::av
