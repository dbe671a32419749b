// What every exported function shares: the library's initialised flag, the entry log line and
// the guard that keeps exceptions inside the library.
//
// The flag is set and cleared only by VAVEZUR_Initialize and VAVEZUR_Uninitialize; any host
// thread reads it.
#pragma once

#include <atomic>
#include <exception>

#include "app/app_log.h"
#include "platform/log/log_line.h"
#include "platform/log/log_writer.h"
#include "platform/os/lock.h"

namespace nsvyra::av::api {

std::atomic<bool>& InitializedFlag();
inline bool IsInitialized() { return InitializedFlag().load(); }
// Held for the whole of VAVEZUR_Initialize and VAVEZUR_Uninitialize, so that a start and a
// stop called on two host threads run one after the other: a start that lands in the stop's
// wait for the task thread would otherwise have its log switched off by the end of the stop.
CKYBLock& LifeCycleLock();

// Runs body and answers what it answers; an exception becomes `failure` and a log line, so
// nothing escapes to the host.
template <class Result, class Body>
Result Guarded(const char* label, Result failure, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    LogWriter::GetInstance()->Log(kLogLevelError, kEntryLogTag, __FILE__, __LINE__, label, 0,
                                  "failed: %s", e.what());
  } catch (...) {
    LogWriter::GetInstance()->Log(kLogLevelError, kEntryLogTag, __FILE__, __LINE__, label, 0,
                                  "failed");
  }
  return failure;
}

template <class Body>
void GuardedVoid(const char* label, Body&& body) {
  Guarded(label, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace nsvyra::av::api

// One line at level 1 with the module tag "Entry" and the export's label.
#define VZ_EXPORT_LOG(label, ...)                                                               \
  LogWriter::GetInstance()->Log(kLogLevelError, ::nsvyra::av::kEntryLogTag, __FILE__, __LINE__, \
                                label, 0, __VA_ARGS__)
#define VZ_EXPORT_LOG_PLAIN(label) VZ_EXPORT_LOG(label, "%s", "")
