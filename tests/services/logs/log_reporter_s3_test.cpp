// LogReporterForS3's differences from LogReporter: its own host and GET, no spacing of its
// requests, one flat reply for one window, its own files to pack, and uploads that the HTTPS
// client does not offer.
#include <gtest/gtest.h>

#include <json/json.h>

#include "services/logs/json_fields.h"
#include "services/logs/log_query.h"
#include "services/logs/reporter_harness.h"

namespace {

using logs_test::ArchiveEntries;
using logs_test::LocalSeconds;
using Harness = logs_test::ReporterHarness<S3LogFlavour>;

std::string DayName(const char* prefix, int year, int month, int day, const char* extension,
                    const char* suffix = "") {
  char name[80];
  std::snprintf(name, sizeof name, "%s_%04d%02d%02d.%s%s", prefix, year, month, day, extension,
                suffix);
  return name;
}

class LogReporterS3Test : public testing::Test {
 protected:
  LogReporterS3Test() : h_(testsupport::LocalMs(2026, 3, 10, 12, 0, 0, 0)) {}

  Json::Value Reply(uint32_t start, uint32_t end, const char* level) const {
    const int64_t zone = 3600 * int64_t{LocalZoneHoursAt(h_.NowSeconds())};
    Json::Value r(Json::objectValue);
    r["code"] = 0;
    r["region"] = "eu-test-1";
    r["url"] = "https://bucket.test/put";
    r["host"] = "bucket.test";
    r["signature"] = "sig-secret";
    r["date"] = "20260310T120000Z";
    r["startTime"] = std::to_string(start - zone);
    r["endTime"] = std::to_string(end - zone);
    if (level) r["logLevel"] = level;
    return r;
  }

  Harness h_;
};

TEST_F(LogReporterS3Test, AsksItsOwnHostWithAGetEveryTimeItIsIdle) {
  h_.Init();
  ASSERT_EQ(h_.client().count(), 1u);
  const logs_test::FakeRequest r = h_.client().last();
  EXPECT_EQ(r.kind, "Download");
  const std::string prefix = "https://s3.test/log?";
  ASSERT_EQ(r.url.rfind(prefix, 0), 0u) << r.url;
  const std::string query = r.url.substr(prefix.size(), r.url.find("&sign=") - prefix.size());
  EXPECT_EQ(r.url.substr(r.url.find("&sign=") + 6), SignLogQuery(query, logs_test::kLogKey));
  EXPECT_EQ(h_.core().last_fetch_time_ms() % 1000, 0u);

  // No spacing: a room entry a second after the answer asks again; so does every poll once
  // "interval": 10 has come.
  Json::Value reply(Json::objectValue);
  reply["code"] = 0;
  reply["interval"] = 10;
  h_.Succeed(CompactJson(reply));
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  h_.Advance(1000);
  h_.Init();
  EXPECT_EQ(h_.client().count(), 2u);
  h_.Succeed("{\"code\":0}");
  for (int poll = 0; poll < 3; ++poll) {
    h_.Advance(S3LogFlavour::kPollPeriodMs);
    h_.core().TimerPoll();
    EXPECT_EQ(h_.client().count(), 3u + poll);
    h_.Succeed("{\"code\":0}");
  }

  SetLogServiceTestEnvironment(true);
  h_.Init();
  EXPECT_EQ(h_.client().last().url.rfind("https://s3-staging.test/log?", 0), 0u);
  SetLogServiceTestEnvironment(false);
}

TEST_F(LogReporterS3Test, UploadNowPacksTheOtherLogFilesAndFailsAtOnce) {
  h_.WriteLog(DayName("RUZAZUZ", 2026, 3, 9, "log"));
  h_.WriteLog(DayName("RUZAZUZ", 2026, 3, 9, "log", ".1"));
  h_.WriteLog(DayName("oxley", 2026, 3, 9, "gorse"));
  h_.WriteLog(logs_test::DayFile(2026, 3, 9));  // the library's own: not this reporter's
  h_.Init();
  h_.Succeed(CompactJson(Reply(LocalSeconds(2026, 3, 9, 1, 0, 0), LocalSeconds(2026, 3, 9, 2, 0, 0),
                               kS3UploadNowLevel)));
  ASSERT_EQ(h_.client().count(), 2u);
  const logs_test::FakeRequest up = h_.client().last();
  EXPECT_EQ(up.kind, "UploadFileToS3");
  EXPECT_EQ(up.url, "https://bucket.test/put");
  EXPECT_EQ(up.fields, (std::map<std::string, std::string>{{"region", "eu-test-1"},
                                                           {"host", "bucket.test"},
                                                           {"signature", "sig-secret"},
                                                           {"date", "20260310T120000Z"}}));
  // Without "seq" the archive's name ends in an underscore.
  EXPECT_EQ(up.file_path, h_.Path("1400089_user-1_.zip"));
  EXPECT_EQ(ArchiveEntries(up.file_bytes),
            (std::vector<std::string>{DayName("RUZAZUZ", 2026, 3, 9, "log"),
                                      DayName("RUZAZUZ", 2026, 3, 9, "log", ".1"),
                                      DayName("oxley", 2026, 3, 9, "gorse")}));
  EXPECT_EQ(h_.core().state(), kReporterIdle);
  EXPECT_FALSE(h_.Exists("1400089_user-1_.zip"));
  EXPECT_TRUE(h_.Exists(DayName("RUZAZUZ", 2026, 3, 9, "log")));
  EXPECT_EQ(h_.TodaysLog().find("sig-secret"), std::string::npos);
}

TEST_F(LogReporterS3Test, LevelWindowIsStoredInItsOwnFormAndApplied) {
  const uint32_t now = h_.NowSeconds();
  Json::Value reply = Reply(now - 60, now + 600, "LOG_LEVEL_DEBUG");
  reply["seq"] = "s3-window";
  // Times as text with a tail, or as a number: read as the C runtime reads decimals.
  reply["startTime"] = " " + reply["startTime"].asString() + "xyz";
  reply["endTime"] = Json::Int64(std::stoll(reply["endTime"].asString()));
  h_.Init();
  h_.Succeed(CompactJson(reply));
  EXPECT_EQ(h_.writer().file_level(), 3u);
  EXPECT_EQ(h_.PushConfigText().find("sig-secret"), std::string::npos);
  std::vector<S3LogRecord> stored;
  h_.core().push_config().Read(&stored);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].seq, "s3-window");
  EXPECT_EQ(stored[0].startTime, now - 60);
  EXPECT_EQ(stored[0].endTime, now + 600);
  EXPECT_EQ(stored[0].signature, "sig-secret");
  EXPECT_EQ(stored[0].defaultLogLevel, "LOG_LEVEL_INFO");
  std::vector<LogColourRecord> others;
  h_.core().push_config().Read(&others);
  EXPECT_TRUE(others.empty());

  // Ended, it goes back to the default level and, without files of its own, is struck.
  h_.Advance(700000);
  h_.core().TimerPoll();
  EXPECT_EQ(h_.writer().file_level(), 2u);
  stored.clear();
  h_.core().push_config().Read(&stored);
  EXPECT_TRUE(stored.empty());
}

TEST_F(LogReporterS3Test, AReplyMissingAMemberQueuesNothing) {
  for (const char* member :
       {"date", "region", "url", "host", "signature", "startTime", "endTime"}) {
    Json::Value reply = Reply(h_.NowSeconds() - 60, h_.NowSeconds() + 600, "LOG_LEVEL_DEBUG");
    reply.removeMember(member);
    h_.Init();
    h_.Succeed(CompactJson(reply));
    EXPECT_EQ(h_.core().state(), kReporterIdle) << member;
    EXPECT_TRUE(h_.core().upload_queue().empty()) << member;
    EXPECT_EQ(h_.PushConfigText(), "") << member;
  }
  // Members of kinds that cannot be read as text count as absent; nothing throws.
  Json::Value reply = Reply(h_.NowSeconds() - 60, h_.NowSeconds() + 600, "LOG_LEVEL_DEBUG");
  reply["url"] = Json::Value(Json::arrayValue);
  h_.Init();
  h_.Succeed(CompactJson(reply));
  EXPECT_EQ(h_.PushConfigText(), "");
}

}  // namespace
