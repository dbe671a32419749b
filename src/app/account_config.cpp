#include "app/account_config.h"

#include <array>
#include <cinttypes>
#include <cstdlib>

#include "app/app_log.h"
#include "platform/sysinfo/client_info.h"
#include "platform/sysinfo/version.h"
#include "services/gateway/im_channel.h"
#include "session/config/config_push.h"

namespace nsvyra::av {
namespace {

// The hardware values that the client configuration request sends.
constexpr std::array<uint32_t, 3> kRequestHardwareValues = {5, 1, 0};

// Forwards an answer to its target while the target lives.
template <class Target>
AVScopePtr<AVCallback> WeakCallback(Target* target, void (Target::*handler)(int32_t)) {
  AVWeakPtr<Target> weak(target);
  return MakeCallback([weak, handler](int32_t result, const std::string&) {
    if (auto t = weak.Lock()) ((*t).*handler)(result);
  });
}

class ExtensionReplyDelegate final : public MultiVideoCsCmdCallback {
 public:
  explicit ExtensionReplyDelegate(AVConfigExtension* target) : target_(target) {}
  void OnSuccess(const CBIBuffer& reply) override {
    if (auto t = target_.Lock()) t->MultiVideoCsCmd_OnSuccess(reply);
  }
  void OnError(int32_t code, const std::string& text) override {
    if (auto t = target_.Lock()) t->MultiVideoCsCmd_OnError(code, text);
  }

 private:
  AVWeakPtr<AVConfigExtension> target_;
};

}  // namespace

AVFennelEngine::AVFennelEngine(ControlConfigFactory factory) : factory_(std::move(factory)) {
  control_ = MakeControlConfig("0", "0");
  read_delegate_ = WeakCallback(this, &AVFennelEngine::OnReadAnswered);
  update_delegate_ = WeakCallback(this, &AVFennelEngine::OnUpdateAnswered);
  write_delegate_ = MakeCallback([](int32_t, const std::string&) {});
}

AVScopePtr<AVControlConfig> AVFennelEngine::MakeControlConfig(const std::string& app_id,
                                                              const std::string& open_id) {
  if (factory_) return factory_(app_id, open_id);
  return MakeRef<AVControlConfig>(app_id, open_id);
}

void AVFennelEngine::SetAccount(uint32_t app_id, const std::string& open_id) {
  if (app_id == app_id_ && open_id == open_id_) return;
  app_id_ = app_id;
  open_id_ = open_id;
  // The configuration service and the cache files know the app id in signed decimal.
  control_ = MakeControlConfig(std::to_string(static_cast<int32_t>(app_id)), open_id);
  TryUpdateParamOnlyOnce(nullptr);
}

void AVFennelEngine::TryUpdateParamOnlyOnce(AVScopePtr<AVCallback> callback) {
  if (!control_->IsUpdated()) {
    completion_ = std::move(callback);
    control_->Read(read_delegate_);
    return;
  }
  AVScopePtr<AVFennelEngine> self = AVScopePtr<AVFennelEngine>::Retain(this);
  const uint32_t flags = flags_.load();
  PostToTaskThreadLater("OnTryUpdateParamOnlyOnceComplete", [self, flags, callback] {
    if (callback) callback->Call(static_cast<int32_t>(flags), std::string());
    self->completion_.reset();
  });
}

void AVFennelEngine::OnReadAnswered(int32_t result) {
  if (control_->IsUpdated()) {
    if (completion_) completion_->Call(static_cast<int32_t>(flags_.load()), std::string());
    return;
  }
  flags_ |= result != 0 ? kFennelReadFailed : kFennelReadOk;
  control_->Update(update_delegate_);
}

void AVFennelEngine::OnUpdateAnswered(int32_t result) {
  if (result == 0) control_->Write(write_delegate_);
  if (completion_) {
    flags_ |= result != 0 ? kFennelUpdateFailed : kFennelUpdateOk;
    completion_->Call(static_cast<int32_t>(flags_.load()), std::string());
  }
}

void AVFennelEngine::GetRoleName(std::string* out, uint32_t role_type) {
  if (out) *out = AVControlConfig::GetRoleName(role_type);
}
void AVFennelEngine::GetConfig(AVConfigValue* out) {
  if (out) *out = control_->GetValue();
}
void AVFennelEngine::GetRoleConfig(AVConfigValue* out, const std::string& role) {
  if (out) *out = AVControlConfig::FindRoleConfig(control_->GetValue(), role);
}
void AVFennelEngine::GetAudioConfig(AVConfigValue* out, const std::string& role) {
  if (out) *out = AVControlConfig::GetAudioConfig(control_->GetValue(), role);
}
void AVFennelEngine::GetNetConfig(AVConfigValue* out, const std::string& role) {
  if (out) *out = AVControlConfig::GetNetConfig(control_->GetValue(), role);
}
bool AVFennelEngine::IsUpdated() { return control_->IsUpdated(); }

AVConfigExtension::AVConfigExtension() { reply_delegate_ = MakeRef<ExtensionReplyDelegate>(this); }

void AVConfigExtension::Request(uint32_t app_id, const std::string& open_id) {
  listener_.reset();
  AVClientInfo& process = AVClientInfo::GetInstance();
  AVClientInfo info;
  info.app_text = std::to_string(app_id);
  info.system_text = process.system_text;
  info.device_text = process.device_text;
  info.version_text = process.version_text;
  info.os_code = process.os_code;
  info.hardware_values = kRequestHardwareValues;
  process.hardware_values = kRequestHardwareValues;
  info.sdk_version = GetSDKVersionPacked();
  info.client_value = 0;
  VZ_APP_LOG(kLogInfo, "AVConfigExtension::Request SDK Version = %s(%u). APP Version = %s",
             GetSDKVersionString(), GetSDKVersionPacked(), info.version_text.c_str());

  ConfigPBProtocol* protocol = ConfigPBProtocol::GetInstance();
  protocol->SetRequestInfo(std::strtoull(open_id.c_str(), nullptr, 10), info);
  std::array<uint8_t, ConfigPBProtocol::kRequestBufferBytes> area{};
  uint32_t length = 0;
  const uint32_t result = protocol->Pack(area, &length);
  VZ_APP_LOG(kLogInfo, "AVConfigExtension GetConfigRequest iResult: %u, bufSize: %u", result,
             length);
  if (result != 0 || length == 0) return;
  AVScopePtr<IMChannel> channel;
  if (!IMChannel::GetInstance(&channel)) return;
  CBIBuffer body;
  body.Assign(area.data(), length);
  auto on_main = MakeRef<MultiVideoCsCmdCallbackOnMainThread>();
  on_main->SetInner(reply_delegate_);
  ++requests_;
  channel->RequestConfig(app_id, open_id, &body, on_main.get());
}

void AVConfigExtension::MultiVideoCsCmd_OnSuccess(const CBIBuffer& reply) {
  const uint32_t result = ConfigPBProtocol::GetInstance()->UnpackResponse(reply.bytes());
  VZ_APP_LOG(kLogError, "AVConfigExtension Fetch Success bufsize:%u, result:%u", reply.length(),
             result);
  if (AVScopePtr<AVCallback> listener = listener_) listener->Call(0, std::string());
}

void AVConfigExtension::MultiVideoCsCmd_OnError(int32_t code, const std::string& text) {
  VZ_APP_LOG(kLogError, "AVConfigExtension Fetch Error code:%d", code);
  if (AVScopePtr<AVCallback> listener = listener_) listener->Call(code, text);
}

AppAccount* AppAccount::GetInstance() {
  static AppAccount* const instance = MakeRef<AppAccount>().Detach();
  return instance;
}

AppAccount::AppAccount(ControlConfigFactory factory)
    : engine_(MakeRef<AVFennelEngine>(std::move(factory))),
      extension_(MakeRef<AVConfigExtension>()) {}

void AppAccount::SetAccount(uint32_t app_id, const std::string& open_id) {
  engine_->SetAccount(app_id, open_id);
  if (app_id != extension_->last_app_id() || open_id != extension_->last_open_id()) {
    extension_->SetLastAccount(app_id, open_id);
    extension_->Request(app_id, open_id);
  }
}

bool AppAccount::GetFennelEngine(AVScopePtr<AVFennelEngine>* out) {
  if (out == nullptr) return false;
  *out = AVScopePtr<AVFennelEngine>::Retain(engine_.get());
  return static_cast<bool>(*out);
}

}  // namespace nsvyra::av
