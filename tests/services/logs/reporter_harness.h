// A log reporter's core over a logger in a temporary folder, a clock the test moves, a fake
// HTTPS client and the settings of one test: each step of the plan is driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/os/system_probe.h"
#include "services/logs/fake_https_client.h"
#include "services/logs/log_reporter_core.h"
#include "services/logs/log_reporter_flavours.h"
#include "services/logs/test_protection.h"
#include "services/services_test_support.h"
#include "services/zip/zip_test_support.h"
#include "support/local_time.h"
#include "support/temp_folder.h"

namespace logs_test {

inline constexpr char kLogKey[] = "0123456789abcdefghijABCDEFGHIJ01";
inline constexpr char kSettings[] =
    R"({"hosts":{"default_api":"logs.test:8443","s3_log_report":"s3.test",)"
    R"("s3_log_report_test":"s3-staging.test"},"keys":{"log":"0123456789abcdefghijABCDEFGHIJ01"}})";

class ScriptedProbe final : public ISystemProbe {
 public:
  std::optional<std::string> product = std::string("Windows 10 Pro");
  std::optional<uint32_t> ProcessorSpeedMhz() override { return 3000; }
  std::string ProcessorName() override { return "cpu"; }
  uint32_t ProcessorCount() override { return 4; }
  std::optional<std::string> OsProductName() override { return product; }
  std::optional<uint64_t> ProcessCpuTime100ns() override { return 0; }
  uint64_t WallTime100ns() override { return 0; }
  std::optional<SystemCpuTimes> SystemTimes() override { return std::nullopt; }
};

class NullSink final : public nsvyra::av::IHttpClientSink {
 public:
  void OnDownloadComplete(void*, uint32_t) override {}
};

// Seconds since 1970 of a local date and time.
inline uint32_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(testsupport::LocalMs(year, month, day, hour, minute, second, 0) /
                               1000);
}

inline std::string DayFile(int year, int month, int day, const char* suffix = "") {
  char name[64];
  std::snprintf(name, sizeof name, "VAVEZUR_%04d%02d%02d.log%s", year, month, day, suffix);
  return name;
}

// The names of the entries of an archive's central directory, in order.
inline std::vector<std::string> ArchiveEntries(const std::string& bytes) {
  std::vector<std::string> names;
  if (bytes.size() < 22) return names;
  const ziptest::EndRecord end = ziptest::ReadEndRecord(bytes);
  size_t at = end.directory_offset;
  for (uint32_t i = 0; i < end.entries; ++i) {
    const size_t name_length = ziptest::U16(bytes, at + 28);
    names.push_back(bytes.substr(at + 46, name_length));
    at += 46 + name_length + ziptest::U16(bytes, at + 30) + ziptest::U16(bytes, at + 32);
  }
  return names;
}

template <class Flavour>
class ReporterHarness {
 public:
  // The clock starts at the local instant given.
  explicit ReporterHarness(int64_t wall_ms)
      : settings_(kSettings),
        folder_(temp_.Child("logs") +
                static_cast<char>(std::filesystem::path::preferred_separator)),
        clock_(1000000, wall_ms),
        writer_(clock_, folder_, "K3y-of-12byt"),
        protection_(TestCredentialProtection(temp_.path())) {
    std::filesystem::create_directories(testsupport::FsPath(folder_));
    writer_.Enable(true);
    Restart();
  }

  // A new reporter over the same folder and files, as after a restart of the process.
  void Restart() {
    core_.reset();
    client_ = MakeRef<FakeHttpsClient>();
    core_ = std::make_unique<LogReporterCore<Flavour>>(
        LogReporterEnvironment{clock_, writer_, *protection_, probe_}, client_, &sink_);
  }

  void Init() { core_->LogReportInit("1400089", "user-1", "2.5.11.5c07a3b1"); }
  void Succeed(const std::string& text = "") { core_->OnRequestComplete(0, 200, text); }
  void Fail(uint32_t code = 7001) { core_->OnRequestComplete(code, code, "failed"); }
  void Advance(uint64_t ms) { clock_.Advance(ms); }
  void SetBack(uint64_t ms) { clock_.Set(clock_.NowMs() - ms); }

  std::string Path(const std::string& name) const { return folder_ + name; }
  void WriteLog(const std::string& name, const std::string& text = "log line\n") const {
    testsupport::WriteWholeFile(Path(name), text);
  }
  bool Exists(const std::string& name) const { return testsupport::PathExists(Path(name)); }
  std::string PushConfigText() const {
    return testsupport::ReadWholeFile(core_->push_config().Path());
  }
  // Everything the logger wrote today.
  std::string TodaysLog() const { return testsupport::ReadWholeFile(writer_.GetLogFilePath()); }

  LogReporterCore<Flavour>& core() { return *core_; }
  FakeHttpsClient& client() { return *client_; }
  LogWriter& writer() { return writer_; }
  ScriptedProbe& probe() { return probe_; }
  const std::string& folder() const { return folder_; }
  uint32_t NowSeconds() const { return static_cast<uint32_t>(clock_.WallMs() / 1000); }

 private:
  services_test::SettingsFile settings_;
  testsupport::TempFolder temp_;
  std::string folder_;
  ManualClock clock_;
  LogWriter writer_;
  std::shared_ptr<CredentialProtection> protection_;
  ScriptedProbe probe_;
  NullSink sink_;
  AVScopePtr<FakeHttpsClient> client_;
  std::unique_ptr<LogReporterCore<Flavour>> core_;
};

}  // namespace logs_test
