// The log reporters against the loopback log collector, with the real HTTPS client over real
// TLS, the reporter on a task thread of its own and its clock moved by hand: the collector
// checks the signed query with its own MD5, reads each uploaded archive with Python's zipfile,
// and refuses an upload on command.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/task/task_base.h"
#include "services/http/http_worker.h"
#include "services/http/https_client.h"
#include "services/logs/log_query.h"
#include "services/logs/log_reporter.h"
#include "services/logs/reporter_harness.h"
#include "services/loopback/loopback_services.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "support/local_time.h"
#include "support/temp_folder.h"

namespace {

using services_test::WaitFor;

// The reporters' clock: a fixed instant, so that the days of the windows never meet the
// logger's purge of old files, whatever the date of the run.
const int64_t kNowMs = testsupport::LocalMs(2026, 3, 10, 12, 0, 0, 0);
const int64_t kNow = kNowMs / 1000;

template <class Flavour>
class ReporterOnItsThread {
 public:
  explicit ReporterOnItsThread(int64_t wall_ms)
      : folder_(temp_.Child("logs") +
                static_cast<char>(std::filesystem::path::preferred_separator)),
        clock_(1000000, wall_ms),
        writer_(clock_, folder_, "K3y-of-12byt"),
        protection_(TestCredentialProtection(temp_.path())),
        task_(MakeRef<CKYBTaskBase>("log_reporter_test", 1, clock_)) {
    std::filesystem::create_directories(testsupport::FsPath(folder_));
    writer_.Enable(true);
    task_->Start();
    AVScopePtr<AVHttpsClient> client;
    EXPECT_TRUE(AVHttpsClient::Create(&client));
    service_ = std::make_unique<LogReporterService<Flavour>>(
        task_.get(), LogReporterEnvironment{clock_, writer_, *protection_, probe_}, client);
  }
  ~ReporterOnItsThread() {
    task_->Stop();
    service_.reset();
  }

  // A value read from the core on the task thread.
  template <class F>
  auto Read(F read) {
    using Value = decltype(read(std::declval<LogReporterCore<Flavour>&>()));
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> future = promise->get_future();
    service_->WithCore(
        [promise, read](LogReporterCore<Flavour>& core) { promise->set_value(read(core)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }
  uint32_t State() {
    return Read([](LogReporterCore<Flavour>& core) { return core.state(); });
  }

  LogReporterService<Flavour>& service() { return *service_; }
  ManualClock& clock() { return clock_; }
  std::string Path(const std::string& name) const { return folder_ + name; }
  std::string TodaysLog() const { return testsupport::ReadWholeFile(writer_.GetLogFilePath()); }

 private:
  testsupport::TempFolder temp_;
  std::string folder_;
  ManualClock clock_;
  LogWriter writer_;
  std::shared_ptr<CredentialProtection> protection_;
  logs_test::ScriptedProbe probe_;
  AVScopePtr<CKYBTaskBase> task_;
  std::unique_ptr<LogReporterService<Flavour>> service_;
};

class LogReporterLoopbackThreaded : public testing::Test {
 protected:
  void SetUp() override {
    std::optional<loopback::State> state = loopback::ReadState();
    if (!state) GTEST_SKIP() << "no loopback services: run the tests through ctest";
    state_ = *state;
    ASSERT_TRUE(loopback::BeginCase(state_));
    threads_before_ = WinHttpClient::LiveThreads();
  }
  void TearDown() override {
    if (state_.api_port == 0) return;
    EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
    loopback::StopUsingLoopbackTransport();
  }

  void SetLogReply(const Json::Value& reply) {
    Json::Value command;
    command["op"] = "log_reply";
    command["reply"] = reply;
    ASSERT_TRUE(loopback::Command(state_, command)["ok"].asBool());
  }
  Json::Value Window(const std::string& seq, int64_t start, int64_t end) const {
    const int64_t zone = 3600 * int64_t{LocalZoneHoursAt(static_cast<uint32_t>(kNow))};
    Json::Value w(Json::objectValue);
    w["seq"] = seq;
    w["host"] = "https://localhost:" + std::to_string(state_.api_port);
    w["path"] = "/upload/" + seq;
    w["authorization"] = "token-" + seq;
    w["logStartTime"] = Json::Int64(start - zone);
    w["logEndTime"] = Json::Int64(end - zone);
    return w;
  }
  // The requests that reached the collector, with `path_start`.
  std::vector<Json::Value> Seen(const std::string& path_start) {
    std::vector<Json::Value> seen;
    for (const Json::Value& r : loopback::Requests(state_, "api")) {
      if (r["path"].asString().rfind(path_start, 0) == 0) seen.push_back(r);
    }
    return seen;
  }

  loopback::State state_;
  int threads_before_ = 0;
};

TEST_F(LogReporterLoopbackThreaded, CollectorChecksTheQueryAndTakesTheArchives) {
  ReporterOnItsThread<BrinLogFlavour> reporter(kNowMs);
  const std::string today = LogWriter::MakeDailyFileName(kNow);
  const std::string rolled = today + LogWriter::GetRollSuffix(1);
  testsupport::WriteWholeFile(reporter.Path(rolled), "this morning's lines\n");

  Json::Value data(Json::objectValue);
  data["brinInfo"].append(Window("w1", kNow - 3600, kNow - 1800));
  Json::Value level = Window("lv", kNow - 3600, kNow + 60);
  level["logLevel"] = "LOG_LEVEL_DEBUG";
  data["logLevel"].append(level);
  Json::Value reply(Json::objectValue);
  reply["code"] = 0;
  reply["data"] = data;
  SetLogReply(reply);
  // The level window's first upload is refused; the next poll sends it again.
  Json::Value refuse;
  refuse["path"] = "/upload/lv";
  refuse["status"] = 500;
  loopback::Script(state_, refuse);

  reporter.service().LogReportInit("1400089", "user-1", "2.5.11.5c07a3b1");
  ASSERT_TRUE(WaitFor([&] { return Seen("/upload/w1").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return reporter.State() == kReporterIdle; }));

  const std::vector<Json::Value> queries = Seen("/log?");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_TRUE(queries[0]["signature_ok"].asBool()) << queries[0]["path"];
  EXPECT_EQ(queries[0]["method"].asString(), "POST");
  const Json::Value upload = Seen("/upload/w1")[0];
  EXPECT_TRUE(upload["upload_ok"].asBool());
  EXPECT_EQ(upload["authorization"].asString(), "token-w1");
  EXPECT_TRUE(upload["archive"]["zip_ok"].asBool()) << upload["archive"];
  ASSERT_EQ(upload["archive"]["entries"].size(), 2u);
  EXPECT_EQ(upload["archive"]["entries"][0][0].asString(), today);
  EXPECT_EQ(upload["archive"]["entries"][1][0].asString(), rolled);
  EXPECT_FALSE(testsupport::PathExists(reporter.Path("1400089_user-1_w1.zip")));

  // Once ended, the level window's logs go up; the first upload is refused, and they stay.
  reporter.clock().Advance(BrinLogFlavour::kPollPeriodMs);
  ASSERT_TRUE(WaitFor([&] { return Seen("/upload/lv").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return reporter.State() == kReporterIdle; }));
  EXPECT_TRUE(testsupport::PathExists(reporter.Path(rolled)));

  // The next poll sends it again; taken, its logs go.
  reporter.clock().Advance(BrinLogFlavour::kPollPeriodMs);
  ASSERT_TRUE(WaitFor([&] { return Seen("/upload/lv").size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return !testsupport::PathExists(reporter.Path(rolled)); }));
  const Json::Value taken = Seen("/upload/lv")[1];
  EXPECT_TRUE(taken["upload_ok"].asBool());
  EXPECT_TRUE(taken["archive"]["zip_ok"].asBool());
  EXPECT_EQ(reporter.TodaysLog().find("token-"), std::string::npos);
}

TEST_F(LogReporterLoopbackThreaded, S3StyleReporterAsksWithASignedGet) {
  ReporterOnItsThread<S3LogFlavour> reporter(kNowMs);
  Json::Value reply(Json::objectValue);
  reply["code"] = 0;
  reply["interval"] = 60;
  SetLogReply(reply);
  reporter.service().LogReportInit("1400089", "user-1", "2.5.11.5c07a3b1");
  ASSERT_TRUE(WaitFor([&] { return Seen("/log?").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] {
    return reporter.Read([](LogReporterCore<S3LogFlavour>& core) {
      return core.fetch_interval_ms();
    }) == 60000u;
  }));
  const Json::Value query = Seen("/log?")[0];
  EXPECT_EQ(query["method"].asString(), "GET");
  EXPECT_TRUE(query["signature_ok"].asBool());
}

}  // namespace
