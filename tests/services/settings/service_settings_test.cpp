// The deployment settings file: what it names, and the texts that say what it does not.
#include "services/settings/service_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/logs/log_query.h"
#include "services/services_test_support.h"
#include "support/temp_folder.h"

namespace {

TEST(ServiceSettingsTest, NamedHostsAndKeysAreReadAndTheRestIsMissing) {
  const auto settings = ServiceSettings::Parse(
      R"({"hosts": {"default_api": "localhost:8443"}, "keys": {"sso": "00ff"}, "extra": 1})",
      "vavezur_services.json");
  EXPECT_EQ(settings->problem(), "");
  EXPECT_EQ(settings->Host("default_api"), "localhost:8443");
  EXPECT_EQ(settings->Host("sg_log_report"), "sg-log-report.invalid");
  EXPECT_EQ(settings->Key("sso"), "00ff");
  EXPECT_EQ(settings->Key("log"), std::nullopt);
  EXPECT_EQ(settings->MissingKeyText("log"), "vavezur_services.json has no key \"keys.log\"");
  EXPECT_EQ(settings->MissingHostText("aws_api"),
            "vavezur_services.json names no host \"hosts.aws_api\"");
}

TEST(ServiceSettingsTest, AMalformedFileNamesItsFault) {
  const struct {
    const char* json;
    const char* why;
  } cases[] = {
      {"{\"hosts\": ", "vavezur_services.json malformed: "},
      {"[1]", "vavezur_services.json malformed: not an object"},
      {R"({"hosts": ["a"]})", "vavezur_services.json malformed: \"hosts\" is not an object"},
      {R"({"keys": {"sso": 5}})", "vavezur_services.json malformed: keys.sso is not a text"},
      {R"({"keys": {}, "keys": {}})", "vavezur_services.json malformed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto settings = ServiceSettings::Parse(c.json, "vavezur_services.json");
    EXPECT_EQ(settings->problem().rfind(c.why, 0), 0u) << settings->problem();
    // Nothing of a malformed file is used: every text says why.
    EXPECT_EQ(settings->Key("sso"), std::nullopt);
    EXPECT_EQ(settings->MissingKeyText("sso"), settings->problem());
    EXPECT_EQ(settings->Host("default_api"), "default-api.invalid");
  }
}

TEST(ServiceSettingsTest, DeepNestingIsMalformedNotFatal) {
  const std::string deep = "{\"hosts\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
  const auto settings = ServiceSettings::Parse(deep, "vavezur_services.json");
  EXPECT_EQ(settings->problem().rfind("vavezur_services.json malformed: ", 0), 0u);
}

TEST(ServiceSettingsTest, TheFileIsReadOnceFromItsPlace) {
  testsupport::TempFolder folder;
  const std::string path = folder.Child("vavezur_services.json");
  SetServiceSettingsPathForTest(path);
  EXPECT_EQ(ServiceSettings::Current()->problem(), "vavezur_services.json not found at " + path);
  // Read once: a file that appears later is not seen until the settings are read afresh.
  testsupport::WriteWholeFile(path, R"({"keys": {"sso": "k"}})");
  EXPECT_EQ(ServiceSettings::Current()->Key("sso"), std::nullopt);
  SetServiceSettingsPathForTest(path);
  EXPECT_EQ(ServiceSettings::Current()->Key("sso"), "k");
  SetServiceSettingsPathForTest("");
  // By default the file is looked for beside the program that holds the library.
  EXPECT_NE(ServiceSettingsPath().find("vavezur_services.json"), std::string::npos);
  EXPECT_NE(ServiceSettingsPath(), "vavezur_services.json");
}

TEST(ServiceSettingsTest, EachFaultReachesTheSinkOncePerInstallation) {
  std::vector<std::string> heard;
  SetServiceSettingsFaultSink([&](const std::string& text) { heard.push_back(text); });
  {
    // A request that needs the log key finds none: its reader reports why.
    services_test::SettingsFile file(R"({"keys": {"sso": "00112233445566778899aabbccddeeff"}})");
    std::string why;
    EXPECT_EQ(ReadLogSigningKey(&why), std::nullopt);
    EXPECT_EQ(ReadLogSigningKey(&why), std::nullopt);
    EXPECT_EQ(why, "vavezur_services.json has no key \"keys.log\"");
    ReportServiceSettingsFault("another fault");
    ReportServiceSettingsFault("");  // nothing to tell
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"vavezur_services.json has no key \"keys.log\"",
                                             "another fault"}));
  // A new installation (the library started again) hears it afresh; no sink hears nothing.
  SetServiceSettingsFaultSink([&](const std::string& text) { heard.push_back(text); });
  ReportServiceSettingsFault("another fault");
  EXPECT_EQ(heard.size(), 3u);
  SetServiceSettingsFaultSink(nullptr);
  ReportServiceSettingsFault("a third fault");
  EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
