/*
 * Forwards calls between the voice messages and the application layer through three small adapters
 * that hold no state beyond borrowed pointers. LinkVoiceMessages creates them and registers each
 * with the singleton that will call it. From then on device flags and references go to the device
 * objects, host messages to the queue and credentials to the front object.
 */
#include "app/voice_message_links.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "app/app_device.h"
#include "app/credentials.h"
#include "app/device_refs.h"
#include "app/host_message_queue.h"
#include "voice_message/ptt_proxy.h"

namespace nsvyra::av {

namespace {

// The credentials as the front object takes them.
class FrontObjectAccount final : public IVoiceMessageAccount {
 public:
  void SetAppInfo(const std::string& app_id, const std::string& open_id) override {
    AVPTTProxy::GetInstance().SetAppInfo(app_id.c_str(), open_id.c_str());
  }
  void ApplyAuthBuffer(const uint8_t* bytes, int length) override {
    AVPTTProxy::GetInstance().ApplyAuthBuffer(bytes, length);
  }
  void Stop() override { AVPTTProxy::GetInstance().stop(); }
};

}  // namespace

// Writes straight to the device object's flag; device_ is not owned and must outlive this adapter.
void AppDeviceVoiceControl::SetPttRecording(bool on) { device_->ptt_recording = on; }

void AppDeviceVoiceControl::SetPttPlaying(bool on) { device_->ptt_playing = on; }

void AppDeviceVoiceControl::RefCaptureForPtt(bool take) { refs_->RefCaptureForPtt(take); }

void AppDeviceVoiceControl::RefPlayout(bool take) { refs_->RefPlayoutForPtt(take); }

void AppDeviceVoiceControl::OnPlaybackEnded() { AVPTTProxy::GetInstance().StopPlayFile(); }

void HostQueueVoiceSink::PushMessage(int32_t type, int32_t code, const std::string& text) {
  // The casts keep the bits, so a code of -1 reaches the queue as 4294967295. The text ends at its
  // first zero byte.
  HostMessageQueue::Instance().PushMessage(static_cast<uint32_t>(type), static_cast<uint32_t>(code),
                                           text.c_str());
}

void LinkVoiceMessages() {
  static std::once_flag once;
  // A thread that calls during the first run waits here until it is done, so it returns with the
  // links in place.
  std::call_once(once, [] {
    // Never freed: the audio threads and the result functions reach them until the end.
    static auto* control =
        new AppDeviceVoiceControl(AppDevice::GetInstance(), &AppDeviceRefs::Instance());
    static auto* sink = new HostQueueVoiceSink;
    static auto* account = new FrontObjectAccount;
    PTTSilkCoderDecoder::GetInstance().SetDeviceControl(control);
    TolleyCallback::GetInstance().SetHostSink(sink);
    AVPTTProxy::GetInstance();
    AppCredentials::Instance().SetVoiceMessageAccount(account);
  });
}

}  // namespace nsvyra::av
