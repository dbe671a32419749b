// Loopback (the capture side records what the system plays instead of the microphone) and the
// hardware volumes, boost and session settings of the two device nodes.
#include <cmath>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/prep.h"

namespace {

// The hardware endpoint volume's float is nudged up so that a round trip keeps the step.
constexpr float kEndpointVolumeNudge = 0.001511f;

// Truncates where SoftwarePercent rounds: 65534 gives 99, and only full scale gives 100. A
// negative volume would wrap in the cast, so callers check the range first.
uint32_t HardwarePercent(int32_t volume) {
  return static_cast<uint32_t>(volume) * 100u / kVolumeFullScale;
}

}  // namespace

// Records the request, then switches the capture source unless a hold is set. Returned is the
// result of that switch, or kOk under a hold; the results of stopping and restarting are not
// passed on.
int32_t CMOXTopo::EnableLoopback(bool on) {
  if (!capture_ || !render_) return keld::kNullPointer;
  loopbackRequested_.store(on);
  int32_t r = keld::kOk;
  // Under a hold only the request flag changes; the devices and the running graph are left alone.
  if (!loopbackHold_.load()) {
    // Switching the capture source on newer systems needs the capture side closed.
    const bool restart = IsStarted() && capture_->IsCoreAudioOS() != 0;
    // The restart is the graph's own: the device-change receiver stays registered.
    IDeviceNotification* receiver = deviceReceiver_;
    // The receiver was copied before this call because it has to be registered again after Start.
    if (restart) Stop();
    r = on ? capture_->SelectLineCapture() : capture_->SelectMicCapture();
    if (restart) {
      Start();
      if (receiver) RegisterDeviceNotify(receiver);
    }
    render_->SetMicPlaybackMute(!on);
  }
  // Comes after the hold check on purpose: switching off during a hold leaves the device as it is
  // and ends the hold, so the next request reaches the device again.
  if (!on) {
    loopbackHold_.store(false);
    loopbackForce_.store(false);
  } else if (prep_) {
    // Goes straight to the node, and switching loopback off later does not turn VAD back on here.
    prep_->EnableVAD(false);
  }
  return r;
}

int32_t CMOXTopo::GetLoopbackState() {
  if (!capture_ || !render_) return keld::kNullPointer;
  const int32_t device = capture_->IsLineCaptureSelected();
  // The device's own answer is used when forced, even if negative, or when there is no hold and it
  // is not negative. Otherwise the request counts: with a hold, a request and a device answer of 0
  // the result is 1, and with force set as well it is 0.
  if (loopbackForce_.load() || (!loopbackHold_.load() && device >= 0)) return device;
  return loopbackRequested_.load() ? 1 : 0;
}

int32_t CMOXTopo::SetLoopbackHold(bool hold) {
  // Sets only the flag; it takes effect at the next EnableLoopback or ReapplyLoopback.
  loopbackHold_.store(hold);
  return keld::kOk;
}

int32_t CMOXTopo::SetLoopbackForce(bool force) {
  loopbackForce_.store(force);
  return keld::kOk;
}

int32_t CMOXTopo::GetLoopbackLevel(uint32_t* level) {
  if (!loopbackRequested_.load() || !capture_) return keld::kGenericError;
  // While loopback is on, the capture node records the playback, so its level is the loopback
  // level.
  return capture_->GetLevel(level);
}

// Called after a device selection, since the new device has to be given the loopback choice again.
int32_t CMOXTopo::ReapplyLoopback() {
  if (loopbackHold_.load()) {
    // The hold is still set during this call, so the capture source is not switched; the call just
    // clears the hold and force flags.
    EnableLoopback(false);
    // EnableLoopback returns before storing the request if a device node is missing, so it is
    // cleared here for that case too.
    loopbackRequested_.store(false);
    return keld::kOk;
  }
  return loopbackRequested_.load() ? EnableLoopback(true) : keld::kOk;
}

int32_t CMOXTopo::GetHardwareOutDevVol(uint32_t* volume) {
  if (!render_) return keld::kNullPointer;
  if (!volume) return keld::kGenericError;
  if (windowsXp_) {
    // The older systems' speaker line volume is already on the 16-bit scale.
    render_->GetSpeakerOutHareWareDevForXP(volume);
    return keld::kOk;
  }
  float level = 0.0f;
  render_->GetAudioEndpointVolume(&level);
  *volume = static_cast<uint32_t>(level * static_cast<float>(kVolumeFullScale));
  return keld::kOk;
}

int32_t CMOXTopo::SetHardwareOutDevVol(int32_t volume) {
  if (!render_) return keld::kNullPointer;
  if (volume < 0 || static_cast<uint32_t>(volume) > kVolumeFullScale) return keld::kInvalidArgument;
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) {
    s->facts.playoutHardwareVolume = HardwarePercent(volume);
  }
  // The older systems take the 16-bit value as it is; the others take a fraction, so 32768 becomes
  // about 0.5 plus the nudge.
  if (windowsXp_) return render_->SetSpeakerOutHareWareDevForXP(static_cast<uint32_t>(volume));
  return render_->SetAudioEndpointVolume(
      static_cast<float>(volume) / static_cast<float>(kVolumeFullScale) + kEndpointVolumeNudge);
}

int32_t CMOXTopo::GetHardwareCapDevVol(uint32_t* volume) {
  if (!volume) return keld::kGenericError;
  *volume = hardwareCapVolume_.load();
  return keld::kOk;
}

int32_t CMOXTopo::SetHardwareCapDevVol(int32_t volume) {
  if (!capture_) return keld::kNullPointer;
  if (volume < 0 || static_cast<uint32_t>(volume) > kVolumeFullScale) return keld::kInvalidArgument;
  float oldDb = 0.0f, newDb = 0.0f;
  // Has to be read before SetVolume, or the logged difference in decibels would be lost.
  const int32_t before = capture_->GetCurfDBVol(&oldDb);
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) {
    s->facts.captureHardwareVolume = HardwarePercent(volume);
  }
  const int32_t set = capture_->SetVolume(static_cast<uint32_t>(volume));
  const int32_t after = capture_->GetCurfDBVol(&newDb);
  // If any of the three calls fails, the remembered volume stays as it was, even when the device
  // did take the new one. The returned value is the OR of their codes.
  if (before != 0 || set != 0 || after != 0) {
    KELD_LOG(kKeldInfo, "Canot Set Vol\n");
    return before | set | after;
  }
  hardwareCapVolume_.store(static_cast<uint32_t>(volume));
  KELD_LOG(kKeldInfo, "new vol = %f,oldDB = %f,newDB = %f,deltaDB = %f\n",
           volume * 100.0 / kVolumeFullScale, oldDb, newDb, newDb - oldDb);
  return keld::kOk;
}

int32_t CMOXTopo::GetCapMicBoost(bool* on) {
  if (!capture_) return keld::kNullPointer;
  if (!on) return keld::kNullPointer;
  uint8_t value = 0;
  const int32_t r = capture_->GetMicBoost(&value);
  *on = value != 0;
  return r;
}

int32_t CMOXTopo::SetCapMicBoost(bool on) {
  return capture_ ? capture_->SetMicBoost(on) : keld::kNullPointer;
}

int32_t CMOXTopo::GetRenderSessionVolume(float* volume) {
  return render_ ? render_->GetRenderSessionVolume(volume) : keld::kNullPointer;
}
int32_t CMOXTopo::GetRenderSessionMute(bool* mute) {
  return render_ ? render_->GetRenderSessionMute(mute) : keld::kNullPointer;
}
int32_t CMOXTopo::SetRenderSessionVolume(float volume) {
  // NaN and infinities are refused before the node is looked at, so they give kInvalidArgument
  // even without one.
  if (!std::isfinite(volume)) return keld::kInvalidArgument;
  return render_ ? render_->SetRenderSessionVolume(volume) : keld::kNullPointer;
}
int32_t CMOXTopo::SetRenderSessionMute(bool mute) {
  return render_ ? render_->SetRenderSessionMute(mute) : keld::kNullPointer;
}
