#include "app/device_refs.h"

#include "app/app_device.h"
#include "app/device_log.h"

namespace nsvyra::av {
namespace {

constexpr const char* kRecordingRefusal =
    "PTT recording is running, cannot operate device, error code is 1";

}  // namespace

#define VZ_ENTRY_LINE(label, ...)                                                           \
  LogWriter::GetInstance()->Log(kLogLevelError, kEntryLogTag, __FILE__, __LINE__, label, 0, \
                                __VA_ARGS__)

AppDeviceRefs& AppDeviceRefs::Instance() {
  static AppDeviceRefs* refs = new AppDeviceRefs(AppDevice::GetInstance());
  return *refs;
}

int32_t AppDeviceRefs::capture_count() {
  ScopedLock hold(lock_);
  return capture_count_;
}

int32_t AppDeviceRefs::playout_count() {
  ScopedLock hold(lock_);
  return playout_count_;
}

bool AppDeviceRefs::RefusedWhileRecording(const char* label) {
  if (!device_->ptt_recording) return false;
  LogWriter::GetInstance()->Log(kLogLevelError, kAppLogTag, __FILE__, __LINE__, label, 0, "%s",
                                kRecordingRefusal);
  return true;
}

void AppDeviceRefs::SwitchCapture(bool on) {
  device_->capture_on = on;
  device_->AsyncEnableCapture();
}

void AppDeviceRefs::SwitchPlayout(bool on) {
  device_->playout_on = on;
  device_->AsyncEnablePlayout();
}

int AppDeviceRefs::EnableCapture(bool on) {
  if (RefusedWhileRecording("UserCapture")) return kDeviceRefRefusedWhileRecording;
  ScopedLock hold(lock_);
  if (on == host_capture_) return kDeviceRefDone;
  VZ_ENTRY_LINE("UserCapture", "capture[%d] current[%d,%d]", on ? 1 : 0, capture_count_,
                playout_count_);
  host_capture_ = on;
  capture_count_ += on ? 1 : -1;
  if (on && capture_count_ == 1) SwitchCapture(true);
  if (!on && capture_count_ == 0) SwitchCapture(false);
  return kDeviceRefDone;
}

int AppDeviceRefs::EnablePlayout(bool on) {
  if (RefusedWhileRecording("UserPlayout")) return kDeviceRefRefusedWhileRecording;
  ScopedLock hold(lock_);
  if (on == host_playout_) return kDeviceRefDone;
  VZ_ENTRY_LINE("UserPlayout", "playout[%d] current[%d,%d]", on ? 1 : 0, capture_count_,
                playout_count_);
  host_playout_ = on;
  playout_count_ += on ? 1 : -1;
  if (on && playout_count_ == 1) SwitchPlayout(true);
  if (!on && playout_count_ == 0) SwitchPlayout(false);
  return kDeviceRefDone;
}

int AppDeviceRefs::RefCapture(bool on) {
  if (RefusedWhileRecording("RefCapture")) return kDeviceRefRefusedWhileRecording;
  ScopedLock hold(lock_);
  VZ_ENTRY_LINE("RefCapture", "refCapture[%d] current[%d,%d]", on ? 1 : 0, capture_count_,
                playout_count_);
  capture_count_ += on ? 1 : -1;
  if ((on && capture_count_ == 1) || (!on && capture_count_ == 0)) {
    VZ_ENTRY_LINE("EnableCapture", "capture[%d]", on ? 1 : 0);
    SwitchCapture(on);
  }
  return kDeviceRefDone;
}

int AppDeviceRefs::RefPlayout(bool on) {
  if (RefusedWhileRecording("RefPlayout")) return kDeviceRefRefusedWhileRecording;
  return RefPlayoutForPtt(on);
}

int AppDeviceRefs::RefPlayoutForPtt(bool on) {
  ScopedLock hold(lock_);
  VZ_ENTRY_LINE("RefPlayout", "refPlayout[%d] current[%d,%d]", on ? 1 : 0, capture_count_,
                playout_count_);
  playout_count_ += on ? 1 : -1;
  if ((on && playout_count_ == 1) || (!on && playout_count_ == 0)) {
    VZ_ENTRY_LINE("EnablePlayout", "playout[%d]", on ? 1 : 0);
    SwitchPlayout(on);
  }
  return kDeviceRefDone;
}

int AppDeviceRefs::RefCaptureForPtt(bool on) {
  ScopedLock hold(lock_);
  VZ_ENTRY_LINE("VAVEZUR_RefEnableAudioCaptureDeviceForPTT", "refCapture[%d] current[%d,%d]",
                on ? 1 : 0, capture_count_, playout_count_);
  capture_count_ += on ? 1 : -1;
  if ((on && capture_count_ == 1) || (!on && capture_count_ == 0)) {
    VZ_ENTRY_LINE("EnableCapture", "capture[%d]", on ? 1 : 0);
    device_->SetPttCaptureMode(on);
    SwitchCapture(on);
  }
  return kDeviceRefDone;
}

void AppDeviceRefs::MuteHardwarePlayout(bool mute) {
  ScopedLock hold(lock_);
  if (mute == hardware_mute_) return;
  LogWriter::GetInstance()->Log(kLogLevelError, kAppLogTag, __FILE__, __LINE__,
                                "nsvyra::av::AppDevice::MuteHardwarePlayoutDevice", 0,
                                "****MuteHardwarePlayoutDevice %d", mute ? 1 : 0);
  hardware_mute_ = mute;
  device_->hardware_playout_mute = mute;
  device_->AsyncMuteHardwarePlayoutDevice();
}

void AppDeviceRefs::Reset() {
  ScopedLock hold(lock_);
  capture_count_ = 0;
  playout_count_ = 0;
  host_capture_ = false;
  host_playout_ = false;
  SwitchCapture(false);
  SwitchPlayout(false);
  device_->capture_gain = kDefaultGainPercent;
  device_->playout_gain = kDefaultGainPercent;
  device_->capture_profile = 1;
  device_->playout_profile = 1;
}

}  // namespace nsvyra::av
