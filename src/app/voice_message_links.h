// Joins the voice messages to the application layer: the device object serves the coder's
// device control (its voice-message flags, the device references the voice messages take, the
// posted stop at the end of a file), the host message queue receives the voice-message host
// messages, and the credentials reach the voice-message front object whenever they change.
//
// LinkVoiceMessages runs once, at initialisation, before any credential is set; later calls do
// nothing. Thread-safe.
#pragma once

#include "voice_message/host_messages.h"
#include "voice_message/voice_coder.h"

namespace nsvyra::av {

class AppDevice;
class AppDeviceRefs;

// The device object as the coder sees it.
class AppDeviceVoiceControl final : public IVoiceDeviceControl {
 public:
  AppDeviceVoiceControl(AppDevice* device, AppDeviceRefs* refs) : device_(device), refs_(refs) {}

  void SetPttRecording(bool on) override;
  void SetPttPlaying(bool on) override;
  void RefCaptureForPtt(bool take) override;
  // Never refused: a playback that ends while a message records gives its reference back.
  void RefPlayout(bool take) override;
  void OnPlaybackEnded() override;

 private:
  AppDevice* device_;
  AppDeviceRefs* refs_;
};

// The host message queue as the voice messages see it.
class HostQueueVoiceSink final : public IHostMessageSink {
 public:
  void PushMessage(int32_t type, int32_t code, const std::string& text) override;
};

void LinkVoiceMessages();

}  // namespace nsvyra::av
