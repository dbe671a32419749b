#include "services/logs/push_config.h"

#include <gtest/gtest.h>

#include "platform/crypto/base64.h"
#include "platform/os/clock.h"
#include "services/logs/json_fields.h"
#include "services/logs/test_protection.h"
#include "support/temp_folder.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempFolder;
using testsupport::WriteWholeFile;

constexpr char kKey[] = "K3y-of-12byt";

LogColourRecord Colour(const std::string& seq, uint32_t start, uint32_t end) {
  LogColourRecord r;
  r.seq = seq;
  r.startTime = start;
  r.endTime = end;
  r.host = "https://store.test.invalid";
  r.path = "/upload/" + seq;
  r.authorization = "secret-token-" + seq;
  r.logLevel = "LOG_LEVEL_DEBUG";
  r.defaultLogLevel = "LOG_LEVEL_INFO";
  return r;
}

S3LogRecord S3(const std::string& seq) {
  S3LogRecord r;
  r.seq = seq;
  r.startTime = 1700000000;
  r.endTime = 1700003600;
  r.region = "eu-test-1";
  r.url = "https://bucket.test.invalid/" + seq;
  r.host = "bucket.test.invalid";
  r.signature = "s3-signature-" + seq;
  r.date = "20260101T000000Z";
  r.logLevel = "LOG_LEVEL_VERBOSE";
  r.defaultLogLevel = "LOG_LEVEL_ERROR";
  return r;
}

void ExpectSame(const LogColourRecord& a, const LogColourRecord& b) {
  EXPECT_EQ(a.seq, b.seq);
  EXPECT_EQ(a.startTime, b.startTime);
  EXPECT_EQ(a.endTime, b.endTime);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.authorization, b.authorization);
  EXPECT_EQ(a.logLevel, b.logLevel);
  EXPECT_EQ(a.defaultLogLevel, b.defaultLogLevel);
}

class PushConfig : public testing::Test {
 protected:
  PushConfig()
      : folder_(temp_.Child("logs")),
        writer_(clock_, folder_ + "/", kKey),
        protection_(TestCredentialProtection(temp_.path())),
        file_(writer_, *protection_, 2) {
    std::filesystem::create_directories(testsupport::FsPath(folder_));
  }

  std::string Content() const { return ReadWholeFile(file_.Path()); }

  TempFolder temp_;
  std::string folder_;
  ManualClock clock_;
  LogWriter writer_;
  std::shared_ptr<CredentialProtection> protection_;
  PushConfigFile file_;
};

TEST_F(PushConfig, AppendToMissingFileWritesACompactSortedArrayWithSealedCredentials) {
  file_.Save({Colour("w1", 100, 200), Colour("w2", 300, 400)}, true);
  const std::string text = Content();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find("secret-token"), std::string::npos) << "a credential is in the clear";
  EXPECT_EQ(text.rfind("[{\"authorization\":\"", 0), 0u) << text;
  const size_t order[] = {text.find("\"authorization\""), text.find("\"defaultLogLevel\""),
                          text.find("\"host\""),          text.find("\"logEndTime\":200"),
                          text.find("\"logLevel\""),      text.find("\"logStartTime\":100"),
                          text.find("\"path\""),          text.find("\"seq\":\"w1\"")};
  for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;

  std::vector<LogColourRecord> back;
  EXPECT_TRUE(file_.Read(&back));
  ASSERT_EQ(back.size(), 2u);
  ExpectSame(back[0], Colour("w1", 100, 200));
  ExpectSame(back[1], Colour("w2", 300, 400));
}

TEST_F(PushConfig, AppendKeepsWhatIsThereAndRewriteReplacesOnlyItsOwnForm) {
  WriteWholeFile(file_.Path(), "[]");
  file_.Save({Colour("a", 1, 2)}, true);
  file_.Save({S3("s")}, true);
  file_.Save({Colour("b", 3, 4)}, true);

  std::vector<LogColourRecord> colours;
  std::vector<S3LogRecord> s3;
  EXPECT_TRUE(file_.Read(&colours));
  EXPECT_TRUE(file_.Read(&s3));
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].seq, "a");
  EXPECT_EQ(colours[1].seq, "b");
  ASSERT_EQ(s3.size(), 1u);
  EXPECT_EQ(s3[0].signature, "s3-signature-s");
  EXPECT_EQ(s3[0].region, "eu-test-1");
  EXPECT_EQ(s3[0].endTime, 1700003600);
  EXPECT_EQ(Content().find("s3-signature"), std::string::npos);

  // A rewrite by one reporter replaces its own windows and keeps the other's.
  file_.Save({colours[1]}, false);
  colours.clear();
  s3.clear();
  EXPECT_TRUE(file_.Read(&colours));
  EXPECT_TRUE(file_.Read(&s3));
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].seq, "b");
  ASSERT_EQ(s3.size(), 1u);
  EXPECT_EQ(s3[0].signature, "s3-signature-s");
  EXPECT_EQ(Content().find("s3-signature"), std::string::npos);

  // The last window of each gone: the file stays, empty, and holds no records.
  file_.Save(std::vector<S3LogRecord>{}, false);
  s3.clear();
  EXPECT_TRUE(file_.Read(&s3));
  EXPECT_TRUE(s3.empty());
  file_.Save(std::vector<LogColourRecord>{}, false);
  EXPECT_TRUE(testsupport::PathExists(file_.Path()));
  EXPECT_EQ(Content(), "");
  colours.clear();
  EXPECT_FALSE(file_.Read(&colours));
  EXPECT_TRUE(colours.empty());
}

TEST_F(PushConfig, ReaderSkipsWhatItCannotUseAndNeverThrows) {
  const std::string good =
      R"({"seq":"ok","host":"h","authorization":"plain","path":"p","logStartTime":1,)"
      R"("logEndTime":2,"logLevel":"LOG_LEVEL_DEBUG","defaultLogLevel":"LOG_LEVEL_INFO"})";
  const auto with = [&](const std::string& member, const std::string& value) {
    std::optional<Json::Value> e = ParseJson(good);
    std::optional<Json::Value> v = ParseJson("[" + value + "]");
    if (value.empty()) {
      e->removeMember(member);
    } else {
      (*e)[member] = (*v)[0];
    }
    return CompactJson(*e);
  };
  struct Case {
    const char* name;
    std::string text;
    bool result;
    size_t records;
  };
  const Case cases[] = {
      {"good", "[" + good + "]", true, 1},
      {"seq_is_a_number", "[" + with("seq", "7") + "]", true, 0},
      {"host_missing", "[" + with("host", "") + "]", true, 0},
      {"time_is_text", "[" + with("logStartTime", "\"1\"") + "]", true, 0},
      {"time_is_negative", "[" + with("logEndTime", "-5") + "]", true, 0},
      {"time_beyond_32_bits", "[" + with("logEndTime", "4294967296") + "]", true, 0},
      {"path_is_an_object", "[" + with("path", "{\"a\":1}") + "]", true, 0},
      {"level_is_an_array", "[" + with("logLevel", "[1]") + "]", true, 0},
      {"host_is_a_number", "[" + with("host", "42") + "]", true, 1},
      {"element_not_an_object", "[1,\"x\",null,[]," + good + "]", true, 1},
      {"root_is_an_object", good, true, 0},
      {"root_is_a_number", "12", true, 0},
      {"not_json", "[{\"seq\":", false, 0},
      {"too_deep", std::string(100000, '['), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    WriteWholeFile(file_.Path(), c.text);
    std::vector<LogColourRecord> records;
    EXPECT_EQ(file_.Read(&records), c.result) << c.name;
    EXPECT_EQ(records.size(), c.records) << c.name;
  }
  // A credential in the clear, or Base64 that this user did not seal, is used as it stands.
  WriteWholeFile(file_.Path(), "[" + good + "," + with("authorization", "\"aGVsbG8=\"") + "]");
  std::vector<LogColourRecord> records;
  ASSERT_TRUE(file_.Read(&records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].authorization, "plain");
  EXPECT_EQ(records[1].authorization, "aGVsbG8=");

  // A missing file holds no records, and that is not a failure.
  std::filesystem::remove(testsupport::FsPath(file_.Path()));
  EXPECT_TRUE(file_.Read(&records));
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(PushConfig, AppendOverAFileWithoutAPlainArrayStillReadsBack) {
  // An object, text that is not JSON or a number start afresh; an array with comments keeps
  // its elements, and the comments are not written back.
  for (const char* old : {"{\"seq\":\"x\"}", "not json at all", "17", "[]//note\n", "[/* a */]"}) {
    WriteWholeFile(file_.Path(), old);
    file_.Save({Colour("new", 5, 6)}, true);
    std::vector<LogColourRecord> records;
    EXPECT_TRUE(file_.Read(&records)) << old;
    ASSERT_EQ(records.size(), 1u) << old;
    EXPECT_EQ(records[0].seq, "new");
  }
}

TEST(PushConfigFolders, FoundByAUtf8PathAndNothingWithoutAFolder) {
  TempFolder temp;
  ManualClock clock;
  const std::shared_ptr<CredentialProtection> protection = TestCredentialProtection(temp.path());
  const std::string folder = temp.Child("journal-\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE5\xBF\x97");
  std::filesystem::create_directories(testsupport::FsPath(folder));
  LogWriter writer(clock, folder, kKey);
  PushConfigFile file(writer, *protection, 2);
  file.Save({Colour("u", 1, 2)}, true);
  EXPECT_TRUE(testsupport::PathExists(folder + "/vavezur_push.config"));
  std::vector<LogColourRecord> records;
  EXPECT_TRUE(file.Read(&records));
  EXPECT_EQ(records.size(), 1u);

  LogWriter no_folder(clock, "", kKey);
  PushConfigFile nowhere(no_folder, *protection, 2);
  EXPECT_EQ(nowhere.Path(), "");
  records.clear();
  EXPECT_FALSE(nowhere.Read(&records));
  nowhere.Save({Colour("u", 1, 2)}, true);
  EXPECT_TRUE(records.empty());
}

}  // namespace
