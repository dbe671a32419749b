// LogReporter's plan, step by step, in simulated time: the signed query, the replies, the
// level windows and their survival across a restart, packing and uploading, and the ways each
// step fails.
#include <gtest/gtest.h>

#include <json/json.h>

#include "services/logs/json_fields.h"
#include "services/logs/log_query.h"
#include "services/logs/log_reporter.h"
#include "services/logs/reporter_harness.h"

namespace {

using logs_test::ArchiveEntries;
using logs_test::DayFile;
using logs_test::LocalSeconds;
using Harness = logs_test::ReporterHarness<BrinLogFlavour>;

constexpr uint32_t kUploading = BrinLogFlavour::kStateUploading;
constexpr uint32_t kUploadingColour = BrinLogFlavour::kStateUploadingColour;

// The reply time that the reporter shifts to `shifted` by the local zone.
uint32_t Unshifted(uint32_t shifted, uint32_t now) {
  return shifted - static_cast<uint32_t>(3600 * LocalZoneHoursAt(now));
}

class LogReporterTest : public testing::Test {
 protected:
  LogReporterTest() : h_(testsupport::LocalMs(2026, 3, 10, 12, 0, 0, 0)) {}

  // A reply that carries "data".
  static std::string Reply(const Json::Value& data, int code = 0) {
    Json::Value root(Json::objectValue);
    root["code"] = code;
    root["data"] = data;
    return CompactJson(root);
  }
  Json::Value Window(const std::string& seq, uint32_t start, uint32_t end) const {
    Json::Value w(Json::objectValue);
    w["seq"] = seq;
    w["host"] = "https://store.test";
    w["path"] = "/put/" + seq;
    w["authorization"] = "token-" + seq;
    w["logStartTime"] = Unshifted(start, h_.NowSeconds());
    w["logEndTime"] = Unshifted(end, h_.NowSeconds());
    return w;
  }
  Json::Value LevelWindow(const std::string& seq, uint32_t start, uint32_t end,
                          const std::string& level = "LOG_LEVEL_DEBUG") const {
    Json::Value w = Window(seq, start, end);
    w["logLevel"] = level;
    return w;
  }
  // Fetches and answers with `data`.
  void FetchAndAnswer(const Json::Value& data) {
    h_.Init();
    ASSERT_EQ(h_.core().state(), kReporterFetching);
    h_.Succeed(Reply(data));
  }

  Harness h_;
};

TEST_F(LogReporterTest, FirstEntryAsksAtOnceWithTheSignedQuery) {
  h_.Init();
  ASSERT_EQ(h_.client().count(), 1u);
  const logs_test::FakeRequest r = h_.client().last();
  EXPECT_EQ(r.kind, "Upload");
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(h_.client().timeouts(), (std::vector<uint32_t>{5000, 10000, 0}));
  EXPECT_EQ(h_.core().state(), kReporterFetching);
  EXPECT_NE(h_.client().sink(), nullptr);

  const std::string prefix = "https://logs.test:8443/log?";
  ASSERT_EQ(r.url.rfind(prefix, 0), 0u) << r.url;
  const std::string query = r.url.substr(prefix.size(), r.url.find("&sign=") - prefix.size());
  const std::string now = std::to_string(h_.NowSeconds());
  EXPECT_EQ(query, "vyraVersion=2.5.11.5c07a3b1&localTime=" + now + "&localTimeZone=UTC" +
                       std::to_string(LocalZoneHoursAt(h_.NowSeconds())) +
                       "&openId=user-1&hostAppId=1400089&systemType=windows"
                       "&systemVersion=Windows10Pro&time=" +
                       now);
  EXPECT_EQ(r.url.substr(r.url.find("&sign=") + 6), SignLogQuery(query, logs_test::kLogKey));
}

TEST_F(LogReporterTest, RequestsStayTenMinutesApartAndFollowTheInterval) {
  h_.Init();
  h_.Succeed(Reply(Json::Value(Json::objectValue)));
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  h_.Advance(60000);
  h_.Init();  // a second room entry within ten minutes
  EXPECT_EQ(h_.client().count(), 1u);

  // "interval": 300 is kept, but the spacing of ten minutes still holds.
  h_.Advance(600000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), 1u) << "the hour of the first interval has not passed";
  h_.Advance(3600000);
  h_.core().TimerPoll();
  ASSERT_EQ(h_.client().count(), 2u);
  Json::Value data(Json::objectValue);
  data["interval"] = 300;
  h_.Succeed(Reply(data));
  EXPECT_EQ(h_.core().fetch_interval_ms(), 300000u);
  h_.Advance(300000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), 2u);
  h_.Advance(300000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), 3u);

  // 0, a negative number or text keep the interval; nothing throws.
  for (const char* interval : {"0", "-5", "\"60\"", "[1]", "1e30"}) {
    Json::Value d(Json::objectValue);
    d["interval"] = (*ParseJson(std::string("[") + interval + "]"))[0];
    h_.Advance(600000);
    h_.core().FetchLogReportInfo();
    ASSERT_EQ(h_.core().state(), kReporterFetching);
    h_.Succeed(Reply(d));
    EXPECT_EQ(h_.core().fetch_interval_ms(), 300000u) << interval;
  }

  // A clock set back before the last request: the unsigned difference is huge, so it asks.
  const size_t before = h_.client().count();
  h_.SetBack(3600000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), before + 1);
}

TEST_F(LogReporterTest, RejectedRepliesReturnToIdleAndKeepWhatWasStored) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string long_reply =
      "{\"code\":0,\"pad\":\"" + std::string(kMaxReplyBytes, 'x') + "\"}";
  const Case cases[] = {
      {"empty", ""},
      {"one_byte_too_long", long_reply.substr(0, kMaxReplyBytes - 2) + "\"}" + " "},
      {"not_json", "{\"code\":"},
      {"no_code", "{\"data\":{}}"},
      {"code_is_text", "{\"code\":\"0\",\"data\":{}}"},
      {"code_not_zero", "{\"code\":5,\"message\":\"denied\",\"data\":{}}"},
      {"data_not_an_object", "{\"code\":0,\"data\":[1]}"},
      {"root_is_an_array", "[1,2]"},
      {"data_is_missing", "{\"code\":0}"},
  };
  Json::Value data(Json::objectValue);
  data["interval"] = 4000;
  h_.Init();
  h_.Succeed(Reply(data));
  ASSERT_EQ(h_.core().fetch_interval_ms(), 4000000u);
  for (const Case& c : cases) {
    h_.Advance(600000);
    h_.core().FetchLogReportInfo();
    ASSERT_EQ(h_.core().state(), kReporterFetching) << c.name;
    h_.Succeed(c.text);
    EXPECT_EQ(h_.core().state(), kReporterIdle) << c.name;
    EXPECT_EQ(h_.core().fetch_interval_ms(), 4000000u) << c.name;
  }
  // A reply of exactly the limit is read.
  Json::Value exact(Json::objectValue);
  exact["interval"] = 7;
  std::string text = Reply(exact);
  text.insert(text.size() - 1,
              ",\"pad\":\"" + std::string(kMaxReplyBytes - text.size() - 9, 'x') + "\"");
  ASSERT_EQ(text.size(), kMaxReplyBytes);
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  h_.Succeed(text);
  EXPECT_EQ(h_.core().fetch_interval_ms(), 7000u);
}

TEST_F(LogReporterTest, OnlyCompleteWindowsAreQueuedWhateverTheKindsOfTheirMembers) {
  const uint32_t day = LocalSeconds(2026, 3, 8, 0, 0, 0);
  Json::Value brin(Json::arrayValue);
  brin.append(Window("good", day, day + 3600));
  Json::Value no_auth = Window("no_auth", day, day + 3600);
  no_auth.removeMember("authorization");
  brin.append(no_auth);
  Json::Value numeric_seq = Window("x", day, day + 3600);
  numeric_seq["seq"] = 17;
  brin.append(numeric_seq);
  brin.append(42);
  Json::Value text_time = Window("text_time", day, day + 3600);
  text_time["logStartTime"] = "yesterday";
  brin.append(text_time);
  Json::Value object_host = Window("object_host", day, day + 3600);
  object_host["host"] = Json::Value(Json::objectValue);
  brin.append(object_host);
  brin.append(Window("second", day, day + 7200));
  Json::Value data(Json::objectValue);
  data["brinInfo"] = brin;
  data["logLevel"] = "not an array";
  data["userInfo"] = 5;

  h_.Init();
  h_.Succeed(Reply(data));
  // No log files: both windows are looked at and nothing is sent.
  EXPECT_EQ(h_.client().count(), 1u);
  EXPECT_EQ(h_.core().state(), kReporterIdle);

  h_.WriteLog(DayFile(2026, 3, 8));
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  h_.Succeed(Reply(data));
  ASSERT_EQ(h_.client().count(), 3u);
  EXPECT_EQ(h_.client().last().url, "https://store.test/put/good");
  ASSERT_EQ(h_.core().upload_queue().size(), 1u);
  EXPECT_EQ(h_.core().upload_queue().front().seq, "second");

  // A later reply with "data" drops what waits; "brinInfo": [] uploads nothing.
  Json::Value empty(Json::objectValue);
  empty["brinInfo"] = Json::Value(Json::arrayValue);
  h_.Fail();
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  h_.Succeed(Reply(empty));
  EXPECT_TRUE(h_.core().upload_queue().empty());
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  EXPECT_EQ(h_.client().count(), 4u);
}

TEST_F(LogReporterTest, WindowsArePackedUploadedAndFinished) {
  h_.WriteLog(DayFile(2026, 3, 8), "the eighth\n");
  h_.WriteLog(DayFile(2026, 3, 8, ".2"), "the eighth, older\n");
  h_.WriteLog(DayFile(2026, 3, 9), "the ninth\n");
  Json::Value brin(Json::arrayValue);
  brin.append(
      Window("w1", LocalSeconds(2026, 3, 8, 23, 30, 0), LocalSeconds(2026, 3, 8, 23, 40, 0)));
  brin.append(Window("w2", LocalSeconds(2026, 3, 9, 1, 0, 0), LocalSeconds(2026, 3, 9, 2, 0, 0)));
  Json::Value data(Json::objectValue);
  data["brinInfo"] = brin;
  FetchAndAnswer(data);

  ASSERT_EQ(h_.client().count(), 2u);
  logs_test::FakeRequest up = h_.client().last();
  EXPECT_EQ(up.kind, "UploadFileToBrin");
  EXPECT_EQ(up.url, "https://store.test/put/w1");
  EXPECT_EQ(up.token, "token-w1");
  EXPECT_EQ(up.file_path, h_.Path("1400089_user-1_w1.zip"));
  // The daily file first, then its ".2" copy; no ".1" copy exists.
  EXPECT_EQ(ArchiveEntries(up.file_bytes),
            (std::vector<std::string>{DayFile(2026, 3, 8), DayFile(2026, 3, 8, ".2")}));
  EXPECT_EQ(h_.core().state(), kUploading);

  // Success: the archive goes, the next window follows; the logs stay (the logger keeps three
  // days of files, so these two are not purged by it).
  h_.Succeed("{\"code\":0}");
  EXPECT_FALSE(h_.Exists("1400089_user-1_w1.zip"));
  ASSERT_EQ(h_.client().count(), 3u);
  EXPECT_EQ(ArchiveEntries(h_.client().last().file_bytes),
            (std::vector<std::string>{DayFile(2026, 3, 9)}));
  EXPECT_TRUE(h_.Exists(DayFile(2026, 3, 8)));

  // Failure: idle, the archive stays for inspection, nothing is sent again.
  h_.Fail(500);
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  EXPECT_TRUE(h_.Exists("1400089_user-1_w2.zip"));
  EXPECT_TRUE(h_.Exists(DayFile(2026, 3, 9)));
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), 3u);
}

TEST_F(LogReporterTest, ArchiveNamesFromOutsideStayInTheLogFolder) {
  h_.WriteLog(DayFile(2026, 3, 8));
  const std::string outside = h_.folder() + "../escaped.zip";
  Json::Value brin(Json::arrayValue);
  brin.append(Window("../../escaped", LocalSeconds(2026, 3, 8, 1, 0, 0),
                     LocalSeconds(2026, 3, 8, 2, 0, 0)));
  brin.append(Window("..\\..\\x/y:z", LocalSeconds(2026, 3, 8, 1, 0, 0),
                     LocalSeconds(2026, 3, 8, 2, 0, 0)));
  Json::Value data(Json::objectValue);
  data["brinInfo"] = brin;
  FetchAndAnswer(data);
  ASSERT_EQ(h_.client().count(), 2u);
  EXPECT_EQ(h_.client().last().file_path, h_.Path("1400089_user-1_.._.._escaped.zip"));
  h_.Succeed();
  ASSERT_EQ(h_.client().count(), 3u);
  EXPECT_EQ(h_.client().last().file_path, h_.Path("1400089_user-1_.._.._x_y_z.zip"));
  EXPECT_FALSE(testsupport::PathExists(outside));
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::FsPath(h_.folder()))) {
    EXPECT_EQ(entry.path().parent_path(), testsupport::FsPath(h_.folder()).parent_path());
  }
}

TEST_F(LogReporterTest, LevelWindowAppliesSurvivesARestartAndIsUploadedOnceEnded) {
  const uint32_t now = h_.NowSeconds();
  h_.WriteLog(DayFile(2026, 3, 10, ".1"), "earlier today\n");
  Json::Value levels(Json::arrayValue);
  levels.append(LevelWindow("lv", now - 60, now + 3600));
  Json::Value data(Json::objectValue);
  data["logLevel"] = levels;
  ASSERT_EQ(h_.writer().file_level(), 2u);
  FetchAndAnswer(data);
  EXPECT_EQ(h_.writer().file_level(), 3u);
  EXPECT_EQ(h_.PushConfigText().find("token-lv"), std::string::npos);

  // The host sets another level: the window's comes back at the next poll.
  h_.writer().SetLogLevel(1, h_.writer().debug_output_level());
  h_.Advance(180000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.writer().file_level(), 3u);

  // A restart: the window is read back and applied at the next room entry.
  h_.writer().SetLogLevel(2, h_.writer().debug_output_level());
  h_.Restart();
  h_.Advance(600000);
  h_.Init();
  EXPECT_EQ(h_.writer().file_level(), 3u);
  h_.Succeed(Reply(Json::Value(Json::objectValue)));

  // Ended: the default level is back and the window's logs go up, today's file among them.
  h_.Advance(3600000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.writer().file_level(), 2u);
  EXPECT_EQ(h_.core().state(), kUploadingColour);
  const logs_test::FakeRequest up = h_.client().last();
  EXPECT_EQ(up.token, "token-lv") << "the sealed credential is unsealed for the upload";
  EXPECT_EQ(ArchiveEntries(up.file_bytes),
            (std::vector<std::string>{DayFile(2026, 3, 10), DayFile(2026, 3, 10, ".1")}));

  // Nothing of the credential is in the clear, on disk or in the log.
  EXPECT_EQ(h_.PushConfigText().find("token-lv"), std::string::npos);
  EXPECT_EQ(h_.TodaysLog().find("token-lv"), std::string::npos);
  EXPECT_NE(h_.TodaysLog().find("start loglevel:"), std::string::npos);

  // A failed upload keeps the logs and the window, which the next poll sends again.
  h_.Fail(7001);
  EXPECT_TRUE(h_.Exists(DayFile(2026, 3, 10, ".1")));
  const size_t sent = h_.client().count();
  h_.Advance(180000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.core().state(), kUploadingColour);
  EXPECT_EQ(h_.client().count(), sent + 1);

  // Success: struck from the file, its logs deleted, today's file started afresh.
  h_.Succeed();
  EXPECT_FALSE(h_.Exists(DayFile(2026, 3, 10, ".1")));
  EXPECT_EQ(h_.TodaysLog().find("start loglevel:"), std::string::npos);
  std::vector<LogColourRecord> left;
  h_.core().push_config().Read(&left);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(h_.PushConfigText(), "");
}

TEST_F(LogReporterTest, AnEndedWindowWaitsInTheQueueOnlyOnce) {
  const uint32_t now = h_.NowSeconds();
  h_.WriteLog(DayFile(2026, 3, 8));
  h_.WriteLog(DayFile(2026, 3, 9));
  Json::Value levels(Json::arrayValue);
  levels.append(
      LevelWindow("a", LocalSeconds(2026, 3, 8, 1, 0, 0), LocalSeconds(2026, 3, 8, 2, 0, 0)));
  levels.append(
      LevelWindow("b", LocalSeconds(2026, 3, 9, 1, 0, 0), LocalSeconds(2026, 3, 9, 2, 0, 0)));
  Json::Value data(Json::objectValue);
  data["logLevel"] = levels;
  FetchAndAnswer(data);
  ASSERT_LT(LocalSeconds(2026, 3, 9, 2, 0, 0), now);
  h_.Advance(180000);
  h_.core().TimerPoll();
  ASSERT_EQ(h_.core().state(), kUploadingColour);
  ASSERT_EQ(h_.core().colour_upload_queue().size(), 1u);  // "b" waits behind "a"
  h_.Fail();
  for (int poll = 0; poll < 3; ++poll) {
    h_.Advance(180000);
    h_.core().TimerPoll();
    ASSERT_EQ(h_.core().state(), kUploadingColour);
    EXPECT_EQ(h_.core().colour_upload_queue().size(), 1u) << "poll " << poll;
    h_.Fail();
  }
}

TEST_F(LogReporterTest, TwoWindowsOneInForceOneEndedKeepTheLevelOfTheOneInForce) {
  const uint32_t now = h_.NowSeconds();
  Json::Value levels(Json::arrayValue);
  levels.append(LevelWindow("ended", now - 7200, now - 3600, "LOG_LEVEL_ERROR"));
  levels.append(LevelWindow("now", now - 60, now + 3600, "LOG_LEVEL_VERBOSE"));
  levels.append(LevelWindow("later", now + 3600, now + 7200, "LOG_LEVEL_ERROR"));
  Json::Value data(Json::objectValue);
  data["logLevel"] = levels;
  FetchAndAnswer(data);
  EXPECT_EQ(h_.writer().file_level(), 4u);
  h_.Advance(180000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.writer().file_level(), 4u);
  EXPECT_EQ(h_.TodaysLog().find("reset loglevel"), std::string::npos);
  // The ended window goes up (today's file holds its hour); the others stay.
  ASSERT_EQ(h_.core().state(), kUploadingColour);
  h_.Succeed();
  std::vector<LogColourRecord> left;
  h_.core().push_config().Read(&left);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].seq, "now");
  EXPECT_EQ(left[1].seq, "later");

  // A level name outside the table means "none", which closes the log file.
  Json::Value odd(Json::arrayValue);
  odd.append(LevelWindow("odd", h_.NowSeconds() - 10, h_.NowSeconds() + 10, "LOG_LEVEL_LOUD"));
  Json::Value d(Json::objectValue);
  d["logLevel"] = odd;
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  ASSERT_EQ(h_.core().state(), kReporterFetching);
  odd[0]["logStartTime"] = Unshifted(h_.NowSeconds() - 10, h_.NowSeconds());
  odd[0]["logEndTime"] = Unshifted(h_.NowSeconds() + 10, h_.NowSeconds());
  d["logLevel"] = odd;
  h_.Succeed(Reply(d));
  EXPECT_EQ(h_.writer().file_level(), 0u);
}

TEST_F(LogReporterTest, AWindowThatCannotBePackedIsNeitherSentNorStruck) {
  const uint32_t now = h_.NowSeconds();
  h_.WriteLog(DayFile(2026, 3, 9));
  // A folder where a rolled copy should be: it exists, but cannot be read as a file.
  std::filesystem::create_directories(testsupport::FsPath(h_.Path(DayFile(2026, 3, 9, ".1"))));
  Json::Value levels(Json::arrayValue);
  levels.append(LevelWindow("broken", LocalSeconds(2026, 3, 9, 1, 0, 0), now - 3600));
  Json::Value brin(Json::arrayValue);
  brin.append(Window("brin", LocalSeconds(2026, 3, 9, 1, 0, 0), LocalSeconds(2026, 3, 9, 2, 0, 0)));
  Json::Value data(Json::objectValue);
  data["logLevel"] = levels;
  data["brinInfo"] = brin;
  FetchAndAnswer(data);
  EXPECT_EQ(h_.client().count(), 1u) << "a broken archive was sent";
  EXPECT_FALSE(h_.Exists("1400089_user-1_brin.zip"));

  h_.Advance(180000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.client().count(), 1u);
  std::vector<LogColourRecord> left;
  h_.core().push_config().Read(&left);
  ASSERT_EQ(left.size(), 1u) << "the window was struck without its logs";
  EXPECT_TRUE(h_.Exists(DayFile(2026, 3, 9)));
}

TEST_F(LogReporterTest, RequestsThatNeverStartOrNeverEndReturnToIdle) {
  // No key: the request is not made, and the failure names what is missing.
  {
    services_test::SettingsFile no_key(R"({"hosts":{"default_api":"logs.test"},"keys":{}})");
    h_.Init();
    EXPECT_EQ(h_.client().count(), 0u);
    EXPECT_EQ(h_.core().state(), kReporterIdle);
    EXPECT_NE(h_.TodaysLog().find("keys.log"), std::string::npos);
  }
  services_test::SettingsFile settings(logs_test::kSettings);
  // A request without an answer for half an hour is given up; its late result is passed over.
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  ASSERT_EQ(h_.core().state(), kReporterFetching);
  h_.Advance(kRequestGiveUpMs);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  h_.core().FetchLogReportInfo();
  EXPECT_EQ(h_.client().count(), 2u);
  EXPECT_EQ(h_.core().state(), kReporterFetching);
  Json::Value d(Json::objectValue);
  d["interval"] = 99;
  h_.Succeed(Reply(d));  // the late one
  EXPECT_EQ(h_.core().state(), kReporterFetching);
  h_.Succeed(Reply(d));
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  EXPECT_EQ(h_.core().fetch_interval_ms(), 99000u);

  // An upload that the client does not start: idle, the archive removed.
  h_.WriteLog(DayFile(2026, 3, 8));
  h_.client().refuse_uploads = true;
  Json::Value brin(Json::arrayValue);
  brin.append(Window("r", LocalSeconds(2026, 3, 8, 1, 0, 0), LocalSeconds(2026, 3, 8, 2, 0, 0)));
  Json::Value data(Json::objectValue);
  data["brinInfo"] = brin;
  h_.Advance(600000);
  h_.core().FetchLogReportInfo();
  h_.Succeed(Reply(data));
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  EXPECT_FALSE(h_.Exists("1400089_user-1_r.zip"));
}

TEST_F(LogReporterTest, UserRequestedReplyQueuesTheLastWeek) {
  h_.WriteLog(DayFile(2026, 3, 4));
  Json::Value data(Json::objectValue);
  data["seq"] = "week";
  data["host"] = "https://store.test";
  data["path"] = "/week";
  data["authorization"] = "t";
  h_.core().OnFetchLogReportInfoInitiative(Reply(data));
  ASSERT_EQ(h_.client().count(), 1u);
  EXPECT_EQ(h_.client().last().url, "https://store.test/week");
  EXPECT_EQ(ArchiveEntries(h_.client().last().file_bytes),
            (std::vector<std::string>{DayFile(2026, 3, 4), DayFile(2026, 3, 10)}));
  data.removeMember("path");
  h_.Succeed();
  h_.core().OnFetchLogReportInfoInitiative(Reply(data));
  EXPECT_EQ(h_.client().count(), 1u);
  EXPECT_EQ(h_.core().state(), kReporterIdle);
}

TEST(LogReporterInstances, OneOfEachPerProcess) {
  LogReporter* reporter = LogReporter::GetInstance();
  LogReporterForS3* s3 = LogReporterForS3::GetInstance();
  EXPECT_EQ(reporter, LogReporter::GetInstance());
  EXPECT_EQ(s3, LogReporterForS3::GetInstance());
  EXPECT_NE(static_cast<void*>(reporter), static_cast<void*>(s3));
  // Carried to the task thread, where it starts nothing.
  reporter->LogReportInitiative(2, 1767225600000);
  s3->LogReportInitiative(3, 1767225600000);
}

}  // namespace
