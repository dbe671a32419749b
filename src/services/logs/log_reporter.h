// The log reporters: they let the log service collect the library's log files from a running
// client, and change its log level for a while (log_reporter_core.h has the plan).
// LogReporter serves every region but "AWS" and "AWS_TEST", where LogReporterForS3 takes its
// place; the application layer starts the one of the current region on every room entry, and
// from then on it polls by itself.
//
// Each reporter is one process-wide object whose work all runs on the shared task thread
// "sdk_task_default": an entry point called on another thread posts itself there under its
// name and returns. The HTTPS client reports on its worker thread; the reporter reads the result
// there and carries it over. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/log/kyblog.h"
#include "platform/task/async_call.h"
#include "platform/task/task_manager.h"
#include "platform/task/timer.h"
#include "services/http/http_client_sink.h"
#include "services/logs/log_reporter_core.h"
#include "services/logs/log_reporter_flavours.h"

// The poll timer's id.
inline constexpr uint32_t kLogReportPollTimer = 0;

template <class Flavour>
class LogReporterService : public nsvyra::av::IHttpClientSink, public CAsynCall, public CKYBTimer {
 public:
  // A reporter on `task` with what it works with (tests and tools). Destroy it on that task's
  // thread, or once the thread has stopped.
  LogReporterService(CKYBTaskBase* task, const LogReporterEnvironment& environment,
                     AVScopePtr<AVHttpsClient> client);
  ~LogReporterService() override;

  // Called at every room entry: stores the texts, restarts the poll timer and, when idle,
  // applies the stored level windows and asks for instructions (or uploads an ended window).
  void LogReportInit(std::string appId, std::string openId, std::string sdkVersion);
  // Called when sending (reason 2) or receiving (reason 3) is switched on; starts nothing.
  void LogReportInitiative(uint32_t reason, uint64_t timeMs);

  void OnDownloadComplete(void* reserved, uint32_t code) override;
  void OnTimer(uint32_t timer_id) override;

  // Runs `body` with the core on the task thread, after what is queued there (tests).
  template <class F>
  void WithCore(F body) {
    Post("WithCore", [this, body] { body(core_); });
  }

 protected:
  // The production form: on a share of "sdk_task_default", with the process's logger, clock,
  // protection and system readings, and a client of its own.
  LogReporterService();

 private:
  template <class F>
  void RunOnTaskThread(const char* name, F body);
  // Always queues `body` on the task thread under `name`; a body whose reporter has gone is
  // skipped.
  template <class F>
  void Post(const char* name, F body) {
    if (task_ == nullptr) {
      kyblog(1, "LogReporter", __LINE__, "push task illegal argument!");
      return;
    }
    task_->PostTask(MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::move(body))));
  }

  std::unique_ptr<CKYBTaskShared> share_;  // the production form's share of the task thread
  CKYBTaskBase* const task_;
  LogReporterCore<Flavour> core_;  // touched only on task_'s thread
};

class LogReporter final : public LogReporterService<BrinLogFlavour> {
 public:
  // The process-wide reporter, made on first use and never destroyed.
  static LogReporter* GetInstance();

 private:
  LogReporter() = default;
};

class LogReporterForS3 final : public LogReporterService<S3LogFlavour> {
 public:
  static LogReporterForS3* GetInstance();

 private:
  LogReporterForS3() = default;
};
