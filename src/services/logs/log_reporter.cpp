#include "services/logs/log_reporter.h"

#include <utility>

#include "platform/os/clock.h"

namespace {

AVScopePtr<AVHttpsClient> NewClient() {
  AVScopePtr<AVHttpsClient> client;
  if (!AVHttpsClient::Create(&client)) return {};
  return client;
}

LogReporterEnvironment ProcessEnvironment() {
  return {SystemClock(), *LogWriter::GetInstance(), UserCredentialProtection(), OsSystemProbe()};
}

}  // namespace

template <class Flavour>
LogReporterService<Flavour>::LogReporterService(CKYBTaskBase* task,
                                                const LogReporterEnvironment& environment,
                                                AVScopePtr<AVHttpsClient> client)
    : CKYBTimer(/*locked=*/true), task_(task), core_(environment, std::move(client), this) {
  if (task_) SetTask(task_);
}

template <class Flavour>
LogReporterService<Flavour>::LogReporterService()
    : CKYBTimer(/*locked=*/true),
      share_(std::make_unique<CKYBTaskShared>()),
      task_(share_->get()),
      core_(ProcessEnvironment(), NewClient(), this) {
  if (task_) SetTask(task_);
}

template <class Flavour>
LogReporterService<Flavour>::~LogReporterService() {
  KillTimer(kAllTimers);
}

template <class Flavour>
template <class F>
void LogReporterService<Flavour>::RunOnTaskThread(const char* name, F body) {
  if (task_ != nullptr && task_->IsCurrentThread()) {
    body();
    return;
  }
  Post(name, std::move(body));
}

template <class Flavour>
void LogReporterService<Flavour>::LogReportInit(std::string appId, std::string openId,
                                                std::string sdkVersion) {
  RunOnTaskThread("LogReportInit", [this, appId = std::move(appId), openId = std::move(openId),
                                    sdkVersion = std::move(sdkVersion)] {
    SetTimer(Flavour::kPollPeriodMs, kLogReportPollTimer, false);
    core_.LogReportInit(appId, openId, sdkVersion);
  });
}

template <class Flavour>
void LogReporterService<Flavour>::LogReportInitiative(uint32_t reason, uint64_t timeMs) {
  RunOnTaskThread("LogReportInitiative",
                  [this, reason, timeMs] { core_.LogReportInitiative(reason, timeMs); });
}

template <class Flavour>
void LogReporterService<Flavour>::OnDownloadComplete(void* reserved, uint32_t code) {
  // The client's text and status belong to this call: the next request overwrites them.
  AVHttpsClient* client = core_.client();
  const char* text = nullptr;
  uint32_t length = 0;
  std::string reply;
  uint32_t status = code;
  if (client != nullptr) {
    client->GetResponse(&text, &length);
    if (text != nullptr) reply.assign(text, length);
    status = client->GetStatusCode();
  }
  // Always queued, also on the task thread: a result never runs inside the call that issued it.
  Post("OnDownloadComplete", [this, code, status, reply = std::move(reply)] {
    core_.OnRequestComplete(code, status, reply);
  });
}

template <class Flavour>
void LogReporterService<Flavour>::OnTimer(uint32_t timer_id) {
  RunOnTaskThread("TimerPoll", [this] { core_.TimerPoll(); });
}

template class LogReporterService<BrinLogFlavour>;
template class LogReporterService<S3LogFlavour>;

LogReporter* LogReporter::GetInstance() {
  static LogReporter* const reporter = new LogReporter();
  return reporter;
}

LogReporterForS3* LogReporterForS3::GetInstance() {
  static LogReporterForS3* const reporter = new LogReporterForS3();
  return reporter;
}
