#include "services/logs/log_reporter_core.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "platform/text/kyb_file.h"
#include "services/logs/json_fields.h"
#include "services/logs/log_level_names.h"
#include "services/logs/log_query.h"
#include "services/logs/log_reporter_flavours.h"
#include "services/logs/service_log.h"

namespace {

// The client's codes below this are success.
constexpr uint32_t kFirstFailureCode = 2;
constexpr uint32_t kRequestFailedCode = 7001;
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kSendReceiveTimeoutMs = 10000;
constexpr const char* kSystemType = "windows";

// C runtime base-10 reading: leading blanks and a sign, up to the first other character;
// no digits give 0; out of range saturates.
int64_t DecimalPrefix(const std::string& text) {
  return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// True when the window is in force at `now`.
template <class Time>
bool InForce(Time start, Time end, Time now) {
  return start <= now && now < end;
}

template <class Record>
bool SameWindow(const Record& a, const Record& b) {
  return a.seq == b.seq && a.startTime == b.startTime && a.endTime == b.endTime;
}

}  // namespace

template <class Flavour>
LogReporterCore<Flavour>::LogReporterCore(const LogReporterEnvironment& environment,
                                          AVScopePtr<AVHttpsClient> client,
                                          nsvyra::av::IHttpClientSink* sink)
    : clock_(environment.clock),
      logger_(environment.logger),
      probe_(environment.probe),
      push_config_(environment.logger, environment.protection, Flavour::kLogLevel),
      client_(std::move(client)),
      sink_(sink) {}

template <class Flavour>
LogReporterCore<Flavour>::~LogReporterCore() {
  // Detaching waits for a result that is being delivered; none comes afterwards.
  if (client_) client_->SetSink(nullptr);
}

template <class Flavour>
uint64_t LogReporterCore<Flavour>::NowMs() const {
  return static_cast<uint64_t>(clock_.WallMs());
}

template <class Flavour>
uint32_t LogReporterCore<Flavour>::NowSeconds() const {
  return static_cast<uint32_t>(NowMs() / 1000);
}

template <class Flavour>
uint32_t LogReporterCore<Flavour>::AddLocalTimeOffset(uint64_t t) const {
  const int zone = LocalZoneHoursAt(NowSeconds());
  return static_cast<uint32_t>(t + static_cast<uint64_t>(static_cast<int64_t>(zone) * 3600));
}

template <class Flavour>
void LogReporterCore<Flavour>::Begin(uint32_t state) {
  m_reporterState = state;
  request_started_ms_ = NowMs();
}

template <class Flavour>
void LogReporterCore<Flavour>::LogReportInit(const std::string& app_id, const std::string& open_id,
                                             const std::string& sdk_version) {
  appId = app_id;
  openId = open_id;
  sdkVersion = sdk_version;
  GiveUpStalledRequest();
  if (!client_ || m_reporterState != kReporterIdle) return;
  client_->SetSink(sink_);
  client_->SetTimeout(kConnectTimeoutMs, kSendReceiveTimeoutMs, 0);
  DealLogColourLocalConfig();
  if (!colourUploadQueue.empty()) {
    UploadNextColourLog();
  } else {
    FetchLogReportInfo();
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::LogReportInitiative(uint32_t reason, uint64_t time_ms) {
  // Switching sending or receiving on is noted and starts nothing: the service has no request
  // for user-requested instructions that this reporter would send.
  (void)reason;
  (void)time_ms;
}

template <class Flavour>
void LogReporterCore<Flavour>::TimerPoll() {
  GiveUpStalledRequest();
  if (!client_ || m_reporterState != kReporterIdle) return;
  DealLogColourLocalConfig();
  if (!colourUploadQueue.empty()) {
    UploadNextColourLog();
  } else if (NowMs() - lastFetchTime >= fetchInterval) {
    FetchLogReportInfo();
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::GiveUpStalledRequest() {
  if (m_reporterState == kReporterIdle || NowMs() - request_started_ms_ < kRequestGiveUpMs) return;
  VZ_SERVICE_LOG(logger_, level(), "request of state %u gave no answer; given up", m_reporterState);
  ++abandoned_requests_;
  m_reporterState = kReporterIdle;
}

template <class Flavour>
void LogReporterCore<Flavour>::FetchLogReportInfo() {
  const uint64_t now = NowMs();
  if (Flavour::kMinFetchSpacingMs > 0 && now - lastFetchTime < Flavour::kMinFetchSpacingMs) return;
  lastFetchTime = Flavour::kMinFetchSpacingMs > 0 ? now : now / 1000 * 1000;
  Begin(kReporterFetching);
  SendLogReportRequest(Flavour::FetchUrl());
}

template <class Flavour>
void LogReporterCore<Flavour>::SendLogReportRequest(const std::string& url) {
  LogQueryFields fields;
  fields.time = NowSeconds();
  fields.zone_hours = LocalZoneHoursAt(fields.time);
  systemVersion = probe_.OsProductName().value_or("");
  systemType = kSystemType;
  fields.sdk_version = sdkVersion;
  fields.open_id = openId;
  fields.app_id = appId;
  fields.system_type = systemType;
  fields.system_version = systemVersion;

  std::string why;
  const std::optional<std::string> key = ReadLogSigningKey(&why);
  if (!key) return FailRequest(kRequestFailedCode, why);
  const std::string query = BuildLogQuery(fields);
  const std::string signed_url = url + query + "&sign=" + SignLogQuery(query, *key);
  if (!Flavour::SendQuery(*client_, signed_url)) {
    FailRequest(kRequestFailedCode, "the request could not be issued");
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::FailRequest(uint32_t code, const std::string& why) {
  VZ_SERVICE_LOG(logger_, level(), "get log info failed. dwErrorCode %u , %s. state=%u", code,
                 why.c_str(), m_reporterState);
  m_reporterState = kReporterIdle;
}

template <class Flavour>
void LogReporterCore<Flavour>::OnRequestComplete(uint32_t code, uint32_t status_code,
                                                 const std::string& text) {
  if (abandoned_requests_ > 0) {
    // The late result of a request given up earlier: the reporter has moved on.
    --abandoned_requests_;
    return;
  }
  if constexpr (!Flavour::kLogsColourPass) {
    VZ_SERVICE_LOG(logger_, level(), "LogReporterForS3 OnDownloadComplete: %u m_reporterState:%u",
                   code, m_reporterState);
  }
  if (code >= kFirstFailureCode) {
    VZ_SERVICE_LOG(logger_, level(),
                   "get log info failed. dwErrorCode %u , dwStatusCode %u. state=%u", code,
                   status_code, m_reporterState);
    m_reporterState = kReporterIdle;
    return;
  }
  const uint32_t state = m_reporterState;
  if (state == kReporterFetching) {
    OnFetchLogReportInfo(text);
  } else if (state == kReporterFetchingInitiative && Flavour::kLogsColourPass) {
    OnFetchLogReportInfoInitiative(text);
  } else if (state == Flavour::kStateUploading) {
    OnUploadLogFile();
  } else if (state == Flavour::kStateUploadingColour) {
    OnUploadLogColourFile(true);
  } else {
    VZ_SERVICE_LOG(logger_, level(), "http request success, but state is invalid. state=%u", state);
    m_reporterState = kReporterIdle;
  }
}

template <class Flavour>
bool LogReporterCore<Flavour>::ParseReturnValue(const Json::Value& root) {
  if (!JsonHas(root, "code")) {
    VZ_SERVICE_LOG(logger_, level(), "Ondownload Complete have no sec code");
    return false;
  }
  const Json::Value& code = root["code"];
  if (!code.isInt()) {
    VZ_SERVICE_LOG(logger_, level(), "Ondownload Complete code is not int");
    return false;
  }
  if (code.asInt() == 0) return true;
  const std::string error = JsonStrictText(root, "message").value_or("Unknown");
  VZ_SERVICE_LOG(logger_, level(), "Ondownload Complete code is not 0, nCode=%d, strError=%s",
                 code.asInt(), error.c_str());
  return false;
}

template <class Flavour>
std::optional<Json::Value> LogReporterCore<Flavour>::AcceptReply(const std::string& text) {
  if (text.empty() || text.size() > kMaxReplyBytes) {
    VZ_SERVICE_LOG(logger_, level(), "return data empty.");
    m_reporterState = kReporterIdle;
    return std::nullopt;
  }
  std::optional<Json::Value> root = ParseJson(text);
  if (!root) {
    VZ_SERVICE_LOG(logger_, level(), "return data is not json.");
    m_reporterState = kReporterIdle;
    return std::nullopt;
  }
  if (!root->isObject()) {
    UploadNextLog();
    return std::nullopt;
  }
  if (!ParseReturnValue(*root)) {
    m_reporterState = kReporterIdle;
    return std::nullopt;
  }
  return root;
}

template <class Flavour>
const Json::Value* LogReporterCore<Flavour>::DataSection(const Json::Value& root) {
  if (!JsonHas(root, "data")) {
    UploadNextLog();
    return nullptr;
  }
  const Json::Value& data = root["data"];
  if (!data.isObject()) {
    VZ_SERVICE_LOG(logger_, level(), "there is no data sec, return");
    m_reporterState = kReporterIdle;
    return nullptr;
  }
  return &data;
}

// The reply of LogReporter: windows to upload now ("brinInfo") and level windows ("logLevel")
// inside "data".
template <>
void LogReporterCore<BrinLogFlavour>::OnFetchLogReportInfo(const std::string& text) {
  const std::optional<Json::Value> root = AcceptReply(text);
  if (!root) return;
  const Json::Value* data = DataSection(*root);
  if (data == nullptr) return;
  if (JsonHas(*data, "userInfo") && (*data)["userInfo"].isObject()) {
    const Json::Value& user = (*data)["userInfo"];
    VZ_SERVICE_LOG(logger_, level(), "userInfo hostAppId=%s openId=%s",
                   JsonText(user, "hostAppId").value_or("").c_str(),
                   JsonText(user, "openId").value_or("").c_str());
  }

  uploadQueue.clear();
  if (JsonHas(*data, "brinInfo") && (*data)["brinInfo"].isArray()) {
    for (const Json::Value& e : (*data)["brinInfo"]) {
      LogUploadRecord r;
      if (!ReadReplyWindow(e, &r)) continue;
      VZ_SERVICE_LOG(logger_, level(), "brinInfo host=%s path=%s start=%u end=%u seq=%s",
                     r.host.c_str(), r.path.c_str(), r.startTime, r.endTime, r.seq.c_str());
      uploadQueue.push_back(std::move(r));
    }
  }

  // An interval that is not a whole number of seconds of at least 1 keeps the current one.
  if (const std::optional<uint64_t> interval = JsonUInt64(*data, "interval");
      interval && *interval != 0 && *interval <= UINT64_MAX / 1000) {
    fetchInterval = *interval * 1000;
  }
  VZ_SERVICE_LOG(logger_, kLogLevelError, "FetchTimeInterval=%" PRIu64, fetchInterval);

  std::vector<LogColourRecord> windows;
  if (JsonHas(*data, "logLevel") && (*data)["logLevel"].isArray()) {
    for (const Json::Value& e : (*data)["logLevel"]) {
      LogColourRecord r;
      const std::optional<std::string> log_level = JsonText(e, "logLevel");
      if (!log_level || !ReadReplyWindow(e, &r)) continue;
      r.logLevel = *log_level;
      r.defaultLogLevel = LogLevelName(logger_.file_level());
      windows.push_back(std::move(r));
    }
  }
  if (!windows.empty()) {
    push_config_.Save(windows, true);
    ApplyColourLevel(windows);
  }
  UploadNextLog();
}

template <class Flavour>
bool LogReporterCore<Flavour>::ReadReplyWindow(const Json::Value& e, LogUploadRecord* r) const {
  const std::optional<std::string> seq = JsonStrictText(e, "seq");
  const std::optional<std::string> host = JsonText(e, "host");
  const std::optional<std::string> authorization = JsonText(e, "authorization");
  const std::optional<std::string> path = JsonText(e, "path");
  const std::optional<uint32_t> start = JsonUInt32(e, "logStartTime");
  const std::optional<uint32_t> end = JsonUInt32(e, "logEndTime");
  if (!seq || !host || !authorization || !path || !start || !end) return false;
  r->seq = *seq;
  r->host = *host;
  r->authorization = *authorization;
  r->path = *path;
  r->startTime = AddLocalTimeOffset(*start);
  r->endTime = AddLocalTimeOffset(*end);
  return true;
}

// The reply of LogReporterForS3: one flat object for one window.
template <>
void LogReporterCore<S3LogFlavour>::OnFetchLogReportInfo(const std::string& text) {
  const std::optional<Json::Value> root = AcceptReply(text);
  if (!root) return;
  if (const std::optional<uint64_t> interval = JsonUInt64(*root, "interval");
      interval && *interval != 0 && *interval <= UINT64_MAX / 1000) {
    fetchInterval = *interval * 1000;
    VZ_SERVICE_LOG(logger_, level(), "FetchTimeInterval=%" PRIu64, fetchInterval);
  }
  uploadQueue.clear();

  const std::optional<std::string> region = JsonText(*root, "region");
  const std::optional<std::string> url = JsonText(*root, "url");
  const std::optional<std::string> host = JsonText(*root, "host");
  const std::optional<std::string> signature = JsonText(*root, "signature");
  const std::optional<std::string> date = JsonText(*root, "date");
  const std::optional<std::string> start = JsonText(*root, "startTime");
  const std::optional<std::string> end = JsonText(*root, "endTime");
  if (!region || !url || !host || !signature || !date || !start || !end) {
    m_reporterState = kReporterIdle;
    return;
  }
  S3LogRecord r;
  r.region = *region;
  r.url = *url;
  r.host = *host;
  r.signature = *signature;
  r.date = *date;
  r.startTime = AddLocalTimeOffset(static_cast<uint64_t>(DecimalPrefix(*start)));
  r.endTime = AddLocalTimeOffset(static_cast<uint64_t>(DecimalPrefix(*end)));
  r.seq = JsonText(*root, "seq").value_or("");
  VZ_SERVICE_LOG(logger_, level(),
                 "region=%s url=%s host=%s date=%s start=%" PRId64 " end=%" PRId64 " seq=%s",
                 r.region.c_str(), r.url.c_str(), r.host.c_str(), r.date.c_str(), r.startTime,
                 r.endTime, r.seq.c_str());

  const std::optional<std::string> log_level = JsonText(*root, "logLevel");
  if (log_level && *log_level == kS3UploadNowLevel) {
    uploadQueue.push_back(std::move(r));
  } else if (log_level) {
    r.logLevel = *log_level;
    r.defaultLogLevel = LogLevelName(logger_.file_level());
    const std::vector<S3LogRecord> windows = {r};
    push_config_.Save(windows, true);
    ApplyColourLevel(windows);
  }
  UploadNextLog();
}

template <class Flavour>
void LogReporterCore<Flavour>::OnFetchLogReportInfoInitiative(const std::string& text) {
  if constexpr (Flavour::kLogsColourPass) {
    const std::optional<Json::Value> root = AcceptReply(text);
    if (!root) return;
    const Json::Value* data = DataSection(*root);
    if (data == nullptr) return;
    const std::optional<std::string> seq = JsonStrictText(*data, "seq");
    const std::optional<std::string> host = JsonText(*data, "host");
    const std::optional<std::string> authorization = JsonText(*data, "authorization");
    const std::optional<std::string> path = JsonText(*data, "path");
    if (!seq || !host || !authorization || !path) {
      m_reporterState = kReporterIdle;
      return;
    }
    const uint32_t now = NowSeconds();
    UploadRecord r;
    r.seq = *seq;
    r.host = *host;
    r.authorization = *authorization;
    r.path = *path;
    r.startTime = now - kInitiativeWindowSeconds;
    r.endTime = now;
    uploadQueue.push_back(std::move(r));
    UploadNextLog();
  } else {
    (void)text;
    m_reporterState = kReporterIdle;
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::DealLogColourLocalConfig() {
  if constexpr (Flavour::kLogsColourPass) {
    VZ_SERVICE_LOG(logger_, level(), "dealLogColourLocalConfig");
  }
  std::vector<ColourRecord> records;
  push_config_.Read(&records);
  if (records.empty()) return;
  using Time = decltype(ColourRecord::startTime);
  const Time now = static_cast<Time>(NowSeconds());
  bool in_force = false;
  const ColourRecord* last_ended = nullptr;
  for (const ColourRecord& r : records) {
    if (InForce<Time>(r.startTime, r.endTime, now)) {
      const uint32_t before = logger_.file_level();
      logger_.SetLogLevel(LogLevelFromName(r.logLevel), logger_.debug_output_level());
      VZ_SERVICE_LOG(logger_, level(), "start loglevel:%u", before);
      in_force = true;
    } else if (r.endTime <= now) {
      last_ended = &r;
      // A window that waits already is not queued twice.
      const bool queued = std::any_of(colourUploadQueue.begin(), colourUploadQueue.end(),
                                      [&](const ColourRecord& q) { return SameWindow(q, r); });
      if (!queued) colourUploadQueue.push_back(r);
    }
  }
  if (!in_force && last_ended != nullptr) {
    const uint32_t reset = LogLevelFromName(last_ended->defaultLogLevel);
    logger_.SetLogLevel(reset, logger_.debug_output_level());
    VZ_SERVICE_LOG(logger_, level(), "reset loglevel:%u", reset);
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::ApplyColourLevel(const std::vector<ColourRecord>& records) {
  using Time = decltype(ColourRecord::startTime);
  const Time now = static_cast<Time>(NowSeconds());
  for (const ColourRecord& r : records) {
    if (InForce<Time>(r.startTime, r.endTime, now)) {
      logger_.SetLogLevel(LogLevelFromName(r.logLevel), logger_.debug_output_level());
      return;
    }
  }
}

template <class Flavour>
LogPackResult LogReporterCore<Flavour>::PackLogFiles(uint32_t start_time, uint32_t end_time) {
  packedFiles.clear();
  LogPackRequest request;
  request.start_time = start_time;
  request.end_time = end_time;
  request.day_files = &Flavour::DayFiles;
  request.archive_name_parts = {appId, openId, currentSeq};
  LogPackResult result = PackLogWindow(logger_, request);
  if (result.outcome == LogPackResult::kFailed) {
    VZ_SERVICE_LOG(logger_, level(), "pack log files of %s failed: 0x%x", currentSeq.c_str(),
                   result.zip_result);
  } else if (result.outcome == LogPackResult::kPacked) {
    packedFiles = result.packed;
  }
  return result;
}

template <class Flavour>
bool LogReporterCore<Flavour>::StartUpload(const UploadRecord& record, uint32_t state) {
  Begin(state);
  if (Flavour::Upload(*client_, record, zipPath)) return true;
  VZ_SERVICE_LOG(logger_, level(), "upload of %s could not be started", record.seq.c_str());
  RemoveArchive("upload not started: remove temp zip file failed");
  m_reporterState = kReporterIdle;
  return false;
}

template <class Flavour>
void LogReporterCore<Flavour>::UploadNextLog() {
  while (!uploadQueue.empty()) {
    const UploadRecord record = uploadQueue.front();
    uploadQueue.pop_front();
    currentSeq = record.seq;
    const LogPackResult packed = PackLogFiles(static_cast<uint32_t>(record.startTime),
                                              static_cast<uint32_t>(record.endTime));
    zipPath = packed.outcome == LogPackResult::kPacked ? packed.path : std::string();
    if (packed.outcome != LogPackResult::kPacked) continue;
    StartUpload(record, Flavour::kStateUploading);
    return;
  }
  m_reporterState = kReporterIdle;
}

template <class Flavour>
void LogReporterCore<Flavour>::UploadNextColourLog() {
  while (!colourUploadQueue.empty()) {
    const ColourRecord record = colourUploadQueue.front();
    colourUploadQueue.pop_front();
    currentSeq = record.seq;
    const LogPackResult packed = PackLogFiles(static_cast<uint32_t>(record.startTime),
                                              static_cast<uint32_t>(record.endTime));
    zipPath = packed.outcome == LogPackResult::kPacked ? packed.path : std::string();
    if (packed.outcome == LogPackResult::kPacked) {
      if (StartUpload(record, Flavour::kStateUploadingColour)) return;
      continue;  // stays in the file: the next poll tries again
    }
    // Without files the window counts as uploaded; one that could not be packed stays.
    FinishColourWindow(packed.outcome == LogPackResult::kNoFiles);
  }
  m_reporterState = kReporterIdle;
  FetchLogReportInfo();
}

template <class Flavour>
void LogReporterCore<Flavour>::RemoveArchive(const char* failure_line) {
  if (zipPath.empty() || kybfile_remove(zipPath.c_str()) != 0) {
    VZ_SERVICE_LOG(logger_, level(), "%s", failure_line);
  }
}

template <class Flavour>
void LogReporterCore<Flavour>::OnUploadLogFile() {
  m_reporterState = kReporterIdle;
  RemoveArchive("onUploadLogFile remove temp zip file failed");
  UploadNextLog();
}

template <class Flavour>
void LogReporterCore<Flavour>::FinishColourWindow(bool success) {
  VZ_SERVICE_LOG(logger_, level(), "onUploadLogColourFile :%s", success ? "sucess" : "failed");
  m_reporterState = kReporterIdle;
  RemoveArchive("onUploadLogColourFile remove temp zip file failed");
  if (!success) return;
  std::vector<ColourRecord> records;
  push_config_.Read(&records);
  const auto uploaded = std::find_if(records.begin(), records.end(),
                                     [&](const ColourRecord& r) { return r.seq == currentSeq; });
  if (uploaded != records.end()) {
    records.erase(uploaded);
    push_config_.Save(records, false);
  }
  logger_.DeleteLogFiles(packedFiles);
}

template <class Flavour>
void LogReporterCore<Flavour>::OnUploadLogColourFile(bool success) {
  FinishColourWindow(success);
  UploadNextColourLog();
}

template class LogReporterCore<BrinLogFlavour>;
template class LogReporterCore<S3LogFlavour>;
