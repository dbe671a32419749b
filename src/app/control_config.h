// The control configuration of one account: the configuration service's document of audio and
// network parameters for six roles ("esports", "Werewolf", "Rhost", "Raudience", "host",
// "audience"). It starts from a cache file or a built-in default, is downloaded once per
// account, and what arrives is written back to the cache, its bytes bit-reversed.
//
// Threads: Read, Write, Update and UpdateStop run on the task thread ("sdk_task_default");
// called elsewhere they are posted there. The HTTPS client reports on its worker thread; the
// result is carried over. GetValue and the lookups may be called on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/config_value.h"
#include "platform/task/callback.h"
#include "platform/task/thread_bound.h"
#include "services/http/http_client_sink.h"
#include "services/http/https_client.h"

namespace nsvyra::av {

inline constexpr const char* kControlCacheStem = "vavezur_control_";
inline constexpr const char* kControlCacheSuffix = ".config";
inline constexpr size_t kControlCacheMaxBytes = 16384;
// The library's build number as the configuration service knows it.
inline constexpr const char* kControlSdkBuild = "115";
inline constexpr uint32_t kControlConnectTimeoutMs = 3000;
inline constexpr uint32_t kControlTransferTimeoutMs = 3000;

class AVControlConfig final : public AVWorkerThreadObjectRefCount, public IHttpClientSink {
 public:
  // `cache_folder` empty: the logger's current log folder.
  AVControlConfig(std::string app_id, std::string open_id, std::string cache_folder = {});

  // Fills the document from the cache, or from the built-in default; answers 0.
  void Read(AVScopePtr<AVCallback> callback);
  // Writes the document to the cache once; answers 0, or 1 when it could not be saved.
  void Write(AVScopePtr<AVCallback> callback);
  // Downloads the current document; answers 0 when it was applied (or the service had nothing
  // newer) and 1 on any failure.
  void Update(AVScopePtr<AVCallback> callback);
  // Abandons a running download without answering.
  void UpdateStop();
  bool IsUpdated() const { return updated_.load(std::memory_order_acquire); }
  AVConfigValue GetValue() const { return document_.Get(); }

  void OnRedirected() override;
  void OnDownloadComplete(void* reserved, uint32_t code) override;

  // Lookups over a document.
  static std::string GetRoleName(uint32_t role_type);
  static AVConfigValue FindRoleConfig(const AVConfigValue& document, const std::string& role);
  static AVConfigValue GetAudioConfig(const AVConfigValue& document, const std::string& role);
  static AVConfigValue GetNetConfig(const AVConfigValue& document, const std::string& role);
  // {"data": {"conf": {"index000": {...}}}} with objects at every step.
  static bool IsValidDocument(const AVConfigValue& document);
  // The built-in document, as JSON text.
  static std::string DefaultJson();
  // The cache's byte transform: the bits of each byte in reverse order (its own inverse).
  static uint8_t PermuteByte(uint8_t byte);

  std::string CachePath() const;
  // The address of the next download.
  std::string UpdateUrl() const;

 private:
  ~AVControlConfig() override;
  void DeleteThis() override;
  bool LoadCache();
  bool ApplyJson(const std::string& text, bool* parsed);
  bool Save();
  void Complete(int32_t result);
  void FinishDownload(uint32_t code, uint32_t status, std::string body);
  void DropClient(bool cancel);

  const std::string app_id_;
  const std::string open_id_;
  const std::string cache_folder_;
  LockedConfigValue document_;
  AVScopePtr<AVHttpsClient> client_;  // task thread
  // The same client for its worker thread, which reads the answer in the sink's call.
  std::atomic<AVHttpsClient*> running_client_{nullptr};
  AVScopePtr<AVCallback> update_callback_;
  bool read_ = false;
  bool written_ = false;
  std::atomic<bool> updated_{false};
};

}  // namespace nsvyra::av
