// The configuration that depends on the account entering a room (its app id and open id):
// the control configuration with the role profiles, which the remote configuration engine
// refreshes once per account, and the client configuration that the signalling gateway hands
// out, which the configuration extension requests once per change of account. The account
// object owns one of each; the room object tells it the account at every enter and reads the
// role profiles through its engine.
//
// Everything runs on the task thread "sdk_task_default"; answers that arrive after an object
// is gone do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/config_value.h"
#include "app/control_config.h"
#include "platform/task/callback.h"
#include "platform/task/thread_bound.h"
#include "services/gateway/cs_cmd_callback.h"

namespace nsvyra::av {

// Flags of the engine's refresh, never cleared.
inline constexpr uint32_t kFennelReadOk = 0x100;
inline constexpr uint32_t kFennelReadFailed = 0x200;
inline constexpr uint32_t kFennelUpdateOk = 0x1;
inline constexpr uint32_t kFennelUpdateFailed = 0x2;

// Makes the control configuration of an account (tests give their own cache folder).
using ControlConfigFactory = std::function<AVScopePtr<AVControlConfig>(const std::string& app_id,
                                                                       const std::string& open_id)>;

class AVFennelEngine final : public AVMainThreadObjectRefCount {
 public:
  explicit AVFennelEngine(ControlConfigFactory factory = {});

  void GetRoleName(std::string* out, uint32_t role_type);
  void GetConfig(AVConfigValue* out);
  void GetRoleConfig(AVConfigValue* out, const std::string& role);
  void GetAudioConfig(AVConfigValue* out, const std::string& role);
  void GetNetConfig(AVConfigValue* out, const std::string& role);
  // Refreshes the control configuration once (cache, then download, then cache write); the
  // callback learns the accumulated flags.
  void TryUpdateParamOnlyOnce(AVScopePtr<AVCallback> callback);
  bool IsUpdated();

  void SetAccount(uint32_t app_id, const std::string& open_id);
  uint32_t flags() const { return flags_.load(std::memory_order_acquire); }
  AVScopePtr<AVControlConfig> ControlConfigForTest() const { return control_; }

  void OnReadAnswered(int32_t result);
  void OnUpdateAnswered(int32_t result);

 private:
  ~AVFennelEngine() override = default;
  AVScopePtr<AVControlConfig> MakeControlConfig(const std::string& app_id,
                                                const std::string& open_id);

  ControlConfigFactory factory_;
  uint32_t app_id_ = 0;
  std::string open_id_;
  AVScopePtr<AVControlConfig> control_;
  AVScopePtr<AVCallback> completion_;
  std::atomic<uint32_t> flags_{0};
  AVScopePtr<AVCallback> read_delegate_;
  AVScopePtr<AVCallback> update_delegate_;
  AVScopePtr<AVCallback> write_delegate_;
};

class AVConfigExtension final : public AVMainThreadObjectRefCount {
 public:
  AVConfigExtension();

  // Requests the client configuration of the account through the IM channel.
  void Request(uint32_t app_id, const std::string& open_id);
  void MultiVideoCsCmd_OnSuccess(const CBIBuffer& reply);
  void MultiVideoCsCmd_OnError(int32_t code, const std::string& text);

  uint32_t last_app_id() const { return app_id_; }
  const std::string& last_open_id() const { return open_id_; }
  void SetLastAccount(uint32_t app_id, const std::string& open_id) {
    app_id_ = app_id;
    open_id_ = open_id;
  }
  uint32_t RequestsForTest() const { return requests_; }

 private:
  ~AVConfigExtension() override = default;

  uint32_t app_id_ = 0;
  std::string open_id_;
  AVScopePtr<MultiVideoCsCmdCallback> reply_delegate_;
  AVScopePtr<AVCallback> listener_;
  uint32_t requests_ = 0;
};

class AppAccount final : public AVMainThreadObjectRefCount {
 public:
  // The process-wide account object, made on first use and never freed.
  static AppAccount* GetInstance();

  explicit AppAccount(ControlConfigFactory factory = {});

  // On the task thread: the account of a room entry.
  void SetAccount(uint32_t app_id, const std::string& open_id);
  // The engine with a reference; false when it is being destroyed.
  bool GetFennelEngine(AVScopePtr<AVFennelEngine>* out);
  AVConfigExtension& extension() { return *extension_; }

 private:
  ~AppAccount() override = default;

  AVScopePtr<AVFennelEngine> engine_;
  AVScopePtr<AVConfigExtension> extension_;
};

}  // namespace nsvyra::av
