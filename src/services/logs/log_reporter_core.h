// The plan that both log reporters follow, on their task thread: poll, ask the log service for
// upload instructions with a signed query, read its reply, keep level windows in the
// push-configuration file and apply their levels, pack the log files of each window and upload
// them, and finish each upload.
//
// The two reporters differ in their records, their service, the form of their replies and
// uploads, and the files they pack; a flavour (log_reporter_flavours.h) names those
// differences and the core does the rest. The core is single-threaded: the reporter object that
// owns it (log_reporter.h) carries every call to the task thread, and reads each request's
// result on the client's worker thread before it passes it on.
//
// Faults of the plan as first written, mended here: a reply member of the wrong kind is treated
// as absent instead of throwing; an ended level window already waiting is not queued again; a
// window whose files cannot be packed is not uploaded (and a level window not struck); the
// logs of a level window are deleted only after the service has taken them; the day walk of a
// window cannot wrap; every file of a window is packed; and the archive's name is made of safe
// characters. A request that the client does not start, or that never ends, returns the
// reporter to idle.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/log_writer.h"
#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/os/system_probe.h"
#include "services/http/http_client_sink.h"
#include "services/http/https_client.h"
#include "services/logs/credential_protection.h"
#include "services/logs/log_packer.h"
#include "services/logs/log_records.h"
#include "services/logs/push_config.h"

// What a reporter works with; all of it outlives the reporter.
struct LogReporterEnvironment {
  IClock& clock;
  LogWriter& logger;
  CredentialProtection& protection;
  ISystemProbe& probe;
};

// The reporter's states (m_reporterState). The upload states are the flavour's.
inline constexpr uint32_t kReporterIdle = 0;
inline constexpr uint32_t kReporterFetching = 1;
inline constexpr uint32_t kReporterFetchingInitiative = 2;

// The longest reply read; a longer one is rejected.
inline constexpr size_t kMaxReplyBytes = 102400;
// A request that gives no answer for this long is given up at the next poll.
inline constexpr uint64_t kRequestGiveUpMs = 30 * 60 * 1000;
// The user-requested window reaches this far back.
inline constexpr uint32_t kInitiativeWindowSeconds = 604800;

template <class Flavour>
class LogReporterCore {
 public:
  using UploadRecord = typename Flavour::UploadRecord;
  using ColourRecord = typename Flavour::ColourRecord;

  // `client` may be null (creation failed): the reporter then does nothing but keep its timer.
  // `sink` receives the client's results.
  LogReporterCore(const LogReporterEnvironment& environment, AVScopePtr<AVHttpsClient> client,
                  nsvyra::av::IHttpClientSink* sink);
  ~LogReporterCore();
  LogReporterCore(const LogReporterCore&) = delete;
  LogReporterCore& operator=(const LogReporterCore&) = delete;

  // The entry points, on the task thread.
  void LogReportInit(const std::string& app_id, const std::string& open_id,
                     const std::string& sdk_version);
  void LogReportInitiative(uint32_t reason, uint64_t time_ms);
  void TimerPoll();
  // One finished request: the client's code, its status code and its text.
  void OnRequestComplete(uint32_t code, uint32_t status_code, const std::string& text);

  // The steps of the plan, by the names the log service's documents use.
  void FetchLogReportInfo();
  void OnFetchLogReportInfo(const std::string& text);
  // The reply to a user-requested fetch; no request of the reporter asks for one.
  void OnFetchLogReportInfoInitiative(const std::string& text);
  void DealLogColourLocalConfig();
  void ApplyColourLevel(const std::vector<ColourRecord>& records);
  LogPackResult PackLogFiles(uint32_t start_time, uint32_t end_time);
  void UploadNextLog();
  void UploadNextColourLog();
  void OnUploadLogFile();
  void OnUploadLogColourFile(bool success);
  uint32_t AddLocalTimeOffset(uint64_t t) const;

  // The client, for reading a result on the worker thread; fixed for the core's life.
  AVHttpsClient* client() const { return client_.get(); }
  const PushConfigFile& push_config() const { return push_config_; }

  // State, for the owner and for tests.
  uint32_t state() const { return m_reporterState; }
  uint64_t fetch_interval_ms() const { return fetchInterval; }
  uint64_t last_fetch_time_ms() const { return lastFetchTime; }
  const std::deque<UploadRecord>& upload_queue() const { return uploadQueue; }
  const std::deque<ColourRecord>& colour_upload_queue() const { return colourUploadQueue; }
  const std::string& zip_path() const { return zipPath; }
  const std::vector<std::string>& packed_files() const { return packedFiles; }

 private:
  uint64_t NowMs() const;
  uint32_t NowSeconds() const;
  // Moves away from idle to `state`, noting when the request began.
  void Begin(uint32_t state);
  void SendLogReportRequest(const std::string& url);
  // The query's request could not be made or sent: logged as a failure, back to idle.
  void FailRequest(uint32_t code, const std::string& why);
  bool ParseReturnValue(const Json::Value& root);
  // The checks every reply begins with: its length, JSON, an object, the envelope. Answers
  // the root of an accepted reply; otherwise the reporter has moved on (to idle, or to the
  // next upload).
  std::optional<Json::Value> AcceptReply(const std::string& text);
  // The reply's "data" object, or null when the reporter has moved on without it.
  const Json::Value* DataSection(const Json::Value& root);
  // A window of a reply's list: false when a member is missing or of a kind it cannot be.
  bool ReadReplyWindow(const Json::Value& element, LogUploadRecord* record) const;
  bool StartUpload(const UploadRecord& record, uint32_t state);
  // The steps of a finished level window, without going on to the next.
  void FinishColourWindow(bool success);
  void RemoveArchive(const char* failure_line);
  void GiveUpStalledRequest();
  int level() const { return Flavour::kLogLevel; }

  IClock& clock_;
  LogWriter& logger_;
  ISystemProbe& probe_;
  PushConfigFile push_config_;
  AVScopePtr<AVHttpsClient> client_;
  nsvyra::av::IHttpClientSink* const sink_;

  // The fields of the reporter, as the plan names them.
  std::string appId;
  std::string openId;
  std::string sdkVersion;
  std::string systemVersion;
  std::string systemType;
  std::string zipPath;
  std::string currentSeq;
  std::deque<UploadRecord> uploadQueue;
  std::deque<ColourRecord> colourUploadQueue;
  std::vector<std::string> packedFiles;
  uint32_t m_reporterState = kReporterIdle;
  uint64_t fetchInterval = Flavour::kInitialFetchIntervalMs;
  uint64_t lastFetchTime = 0;

  uint64_t request_started_ms_ = 0;
  // Results still to come of requests given up: they are passed over when they come.
  uint32_t abandoned_requests_ = 0;
};
