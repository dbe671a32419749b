// The region setting and its hosts: which row serves which getter, the fallback to DEFAULT,
// and a region changed on one thread while others read.
#include "services/settings/region_hosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "services/services_test_support.h"

namespace {

// Every host named apart, so that a getter that takes the wrong one shows it.
constexpr const char* kHosts = R"({"hosts": {
  "default_api": "api.default", "default_config": "config.default",
  "sg_access": "access.sg", "sg_config": "config.sg", "sg_global_api": "api.sgglobal",
  "aws_api": "api.aws", "aws_speech": "speech.aws", "ct_dev": "dev.ct", "it_dev": "dev.it",
  "at_dev_api": "api.at", "at_dev_speech": "speech.at", "sg_log_report": "logs.sg:8443"}})";

// The hosts are installed when the fixture object is built, so they stand before the test body
// runs, and each test gets its own copy of the file.
class RegionHostsTest : public ::testing::Test {
 protected:
  // The region is global state that outlives the fixture, so without this reset the next test
  // would begin in the last region set here.
  void TearDown() override { SetCurrentRegion("DEFAULT"); }
  services_test::SettingsFile settings_{kHosts};
};

TEST_F(RegionHostsTest, EachRegionServesItsRow) {
  struct Case {
    const char* region;
    const char* channel_url;
    const char* config_host;
    const char* config_url;
    const char* log_url;
  };
  // SG is the row that mixes hosts: its config URL uses the access host, not config.sg, and its
  // log URL has a host of its own, with the port kept and another path. CUSTOM has no hosts, so
  // only the fixed parts of each text remain.
  const Case cases[] = {
      {"DEFAULT", "https://api.default", "config.default/", "https://config.default/fennel?",
       "https://api.default/log?"},
      {"ZH_ZH", "https://api.default", "config.default/", "https://config.default/fennel?",
       "https://api.default/log?"},
      {"SG", "https://access.sg", "config.sg/", "https://access.sg/fennel?",
       "https://logs.sg:8443/log_token?"},
      {"SG_GLOBAL", "https://api.sgglobal", "config.sg/", "https://api.sgglobal/fennel?",
       "https://api.sgglobal/log?"},
      {"AWS", "https://api.aws", "speech.aws/", "https://api.aws/fennel?", "https://api.aws/log?"},
      {"CT", "https://dev.ct", "dev.ct/", "https://dev.ct/fennel?", "https://dev.ct/log?"},
      {"IT", "https://dev.it", "dev.it/", "https://dev.it/fennel?", "https://dev.it/log?"},
      {"AT", "https://api.at", "speech.at/", "https://api.at/fennel?", "https://api.at/log?"},
      {"CUSTOM", "https://", "/", "https:///fennel?", "https:///log?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    SetCurrentRegion(c.region);
    EXPECT_EQ(GetChannelUrl(), c.channel_url);
    // The channel host is bare, while the config and speech hosts end in a slash.
    EXPECT_EQ("https://" + GetChannelHost(), c.channel_url);
    EXPECT_EQ(GetConfigHost(), c.config_host);
    EXPECT_EQ(GetSpeechHost(), c.config_host);
    EXPECT_EQ(GetConfigUrl(), c.config_url);
    EXPECT_EQ(GetLogReportUrl(), c.log_url);
    EXPECT_EQ(GetSpeechPath(), "v4/speech_http_svc/");
    EXPECT_EQ(GetCurrentRegion(), c.region);
  }
}

TEST_F(RegionHostsTest, AnUnknownRegionBecomesDefaultAtTheFirstLookup) {
  // Names are matched by case, so "default" counts as unknown too.
  for (const char* name : {"AWS_TEST", "default", ""}) {
    SCOPED_TRACE(name);
    SetCurrentRegion(name);
    // The setter keeps the name as given; it is the lookup on the next line that replaces it.
    EXPECT_EQ(GetCurrentRegion(), name);
    EXPECT_EQ(GetChannelUrl(), "https://api.default");
    EXPECT_EQ(GetCurrentRegion(), "DEFAULT");
    // The lookup above has already stored DEFAULT, so the name is set again to show that
    // GetConfigHost falls back by itself.
    SetCurrentRegion(name);
    EXPECT_EQ(GetConfigHost(), "config.default/");
    EXPECT_EQ(GetCurrentRegion(), "DEFAULT");
  }
}

TEST_F(RegionHostsTest, UnnamedHostsAreNeverReal) {
  // Built after the fixture's settings, this file takes their place for the rest of the test.
  services_test::SettingsFile sparse(R"({"hosts": {"default_api": "api.default"}})");
  SetCurrentRegion("AWS");
  // The key aws_api becomes a host under .invalid, a top-level domain reserved so that it never
  // resolves.
  EXPECT_EQ(GetChannelUrl(), "https://aws-api.invalid");
  EXPECT_EQ(GetConfigHost(), "aws-speech.invalid/");
  // The way back from host to key: aws-speech.invalid leads to hosts.aws_speech, and a host that
  // was named gives an empty text.
  EXPECT_EQ(DescribeUnsetHost("aws-speech.invalid"),
            "vavezur_services.json names no host \"hosts.aws_speech\"");
  EXPECT_EQ(DescribeUnsetHost("api.default"), "");
}

TEST_F(RegionHostsTest, ThreadedRegionChangesNeverTearAHost) {
  const std::vector<std::string> allowed = {"https://api.default", "https://access.sg",
                                            "https://api.aws"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string url = GetChannelUrl();
        // Readers only count; the one expectation runs on the main thread after the joins.
        if (std::find(allowed.begin(), allowed.end(), url) == allowed.end()) torn.fetch_add(1);
        GetLogReportUrl();
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    // Rounds 0, 1 and 2 set SG, AWS and NOWHERE. The unknown name matters most: a reader's lookup
    // then writes DEFAULT back while this thread sets the next region.
    SetCurrentRegion(round % 3 == 0 ? "SG" : round % 3 == 1 ? "AWS" : "NOWHERE");
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
