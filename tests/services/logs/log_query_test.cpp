#include "services/logs/log_query.h"

#include <gtest/gtest.h>

#include "services/services_test_support.h"

namespace {

TEST(LogQuery, ZoneHoursStayWithinTwelve) {
  struct Case {
    int local_hour, utc_hour, zone;
  };
  const Case cases[] = {
      {1, 17, 8},   // UTC+8 at 01:30 local: not UTC-16
      {22, 3, -5},  // UTC-5 at 22:00 local
      {0, 0, 0},   {12, 0, 12},      {0, 12, -12},
      {23, 0, -1}, {13, 0, 13 - 24},  // no zone is 13 hours ahead by this rule
      {5, 14, -9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogZoneHours(c.local_hour, c.utc_hour), c.zone) << c.local_hour << " " << c.utc_hour;
  }
}

TEST(LogQuery, ValuesLoseEveryByteButLettersDigitsAndFourMarks) {
  LogQueryFields f;
  f.sdk_version = "2.5.11.5c07a3b1@1";
  f.time = 1767225600;
  f.zone_hours = -5;
  f.open_id = "us er+/\xC3\xA9-1_a.b~c";
  f.app_id = "1400089";
  f.system_type = "windows";
  f.system_version = "Windows 10 Pro";
  EXPECT_EQ(BuildLogQuery(f),
            "vyraVersion=2.5.11.5c07a3b11&localTime=1767225600&localTimeZone=UTC-5"
            "&openId=user-1_a.b~c&hostAppId=1400089&systemType=windows"
            "&systemVersion=Windows10Pro&time=1767225600");
}

TEST(LogQuery, SignatureIsTheDigestOfTheHexDigest) {
  // Known answer: hashlib.md5(hashlib.md5(query + key).hexdigest()).hexdigest().
  const std::string query =
      "vyraVersion=2.5.11.5c07a3b1&localTime=1767225600&localTimeZone=UTC8&openId=user-1"
      "&hostAppId=1400089&systemType=windows&systemVersion=Windows10Pro&time=1767225600";
  const std::string key = "0123456789abcdefghijABCDEFGHIJ01";
  EXPECT_EQ(Md5Hex(query + key), "94dc02cfd0ecf7491fabc9a248c7f792");
  EXPECT_EQ(SignLogQuery(query, key), "35622feb6b5d26ba915c99e69d0a90bb");
}

TEST(LogQuery, SigningKeyComesFromTheSettingsAndMustBeWellFormed) {
  std::string why;
  {
    services_test::SettingsFile settings(
        R"({"hosts":{},"keys":{"log":"0123456789abcdefghijABCDEFGHIJ01"}})");
    EXPECT_EQ(ReadLogSigningKey(&why), "0123456789abcdefghijABCDEFGHIJ01");
  }
  for (const char* bad : {R"({"hosts":{},"keys":{"log":"short"}})",
                          R"({"hosts":{},"keys":{"log":"0123456789abcdefghijABCDEFGHIJ0!"}})"}) {
    services_test::SettingsFile settings(bad);
    EXPECT_FALSE(ReadLogSigningKey(&why));
    EXPECT_NE(why.find("keys.log"), std::string::npos) << why;
    EXPECT_NE(why.find("32 letters and digits"), std::string::npos) << why;
  }
  services_test::SettingsFile settings(R"({"hosts":{},"keys":{}})");
  EXPECT_FALSE(ReadLogSigningKey(&why));
  EXPECT_NE(why.find("keys.log"), std::string::npos) << why;
}

}  // namespace
