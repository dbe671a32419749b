// A deployment whose services file is missing or malformed: the first request that needs what
// is missing tells the host, in one error message with code 7001 and a text that names the
// fault, before the request's own failure and only once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/settings/service_settings.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "vavezur/vavezur.h"

namespace {

struct Message {
  unsigned type = 0;
  unsigned code = 0;
  std::string text;
};

// The messages that reach the host until the enter-room request's first failure (10007), or
// until the deadline.
std::vector<Message> MessagesUntilTheFirstFailure() {
  std::vector<Message> seen;
  WaitFor(
      [&] {
        unsigned time = 0;
        Message m;
        char text1[512];
        while (VAVEZUR_GetMessage(&time, &m.type, &m.code, text1, sizeof text1, nullptr, 0) == 0) {
          m.text = text1;
          seen.push_back(m);
          if (m.type == VYRA_MSG_ERROR && m.code == 10007) return true;
        }
        return false;
      },
      std::chrono::seconds(20));
  return seen;
}

void DrainQueue() {
  unsigned time, type, code;
  char text[16];
  while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, nullptr, 0) == 0) {
  }
}

TEST(ServicesFileFaults, TheFirstFailedRequestTellsTheHostWhatIsWrongOnce) {
  testsupport::TempFolder folder;
  const std::string path = folder.Child("vavezur_services.json");
  // The hosts every request of the default region needs; port 9 is never reached, as each
  // fault stops the request before it is sent.
  const std::string hosts =
      R"("hosts": {"default_api": "localhost:9", "default_config": "localhost:9"})";
  const struct {
    const char* name;
    bool present;
    std::string content;
    std::string fault;
  } cases[] = {
      {"missing", false, "", "vavezur_services.json not found at " + path},
      {"empty", true, "",
       "vavezur_services.json malformed: Line 1, Column 1: Syntax error: value, object or array "
       "expected."},
      {"not JSON", true, "hosts = x",
       "vavezur_services.json malformed: Line 1, Column 1: Syntax error: value, object or array "
       "expected.; Line 1, Column 2: Extra non-whitespace after JSON value."},
      {"hosts not an object", true, R"({"hosts": ["gateway.example.net"]})",
       "vavezur_services.json malformed: \"hosts\" is not an object"},
      {"no gateway host", true,
       R"({"hosts": {}, "keys": {"sso": "00112233445566778899aabbccddeeff"}})",
       "vavezur_services.json names no host \"hosts.default_api\""},
      {"no key", true, "{" + hosts + "}", "vavezur_services.json has no key \"keys.sso\""},
      {"short key", true, "{" + hosts + R"(, "keys": {"sso": "0011"}})",
       "vavezur_services.json: key \"keys.sso\" is not 32 hexadecimal digits"},
      {"key not hexadecimal", true,
       "{" + hosts + R"(, "keys": {"sso": ")" + std::string(32, 'g') + "\"}}",
       "vavezur_services.json: key \"keys.sso\" is not 32 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(testsupport::FsPath(path));
    if (c.present) testsupport::WriteWholeFile(path, c.content);
    SetServiceSettingsPathForTest(path);
    ASSERT_EQ(VAVEZUR_Initialize(), 0);
    DrainQueue();
    ASSERT_EQ(VAVEZUR_EnterRoom("1400000077", "0123456789abcdef", "31", "faults"), 0);

    const std::vector<Message> seen = MessagesUntilTheFirstFailure();
    std::vector<Message> errors;
    for (const Message& m : seen) {
      if (m.type == VYRA_MSG_ERROR) errors.push_back(m);
    }
    // The fault comes first, then the request's own failure.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, 7001u);
    EXPECT_EQ(errors[0].text, c.fault);
    EXPECT_EQ(errors[1].code, 10007u);

    // A second request with the same fault does not repeat it.
    ASSERT_EQ(VAVEZUR_ExitRoom(), 0);
    DrainQueue();
    ASSERT_EQ(VAVEZUR_EnterRoom("1400000077", "0123456789abcdef", "31", "faults"), 0);
    for (const Message& m : MessagesUntilTheFirstFailure()) {
      EXPECT_NE(m.code, 7001u) << m.text;
    }
    ASSERT_EQ(VAVEZUR_ExitRoom(), 0);
    ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
    DrainQueue();
  }
  SetServiceSettingsPathForTest("");
}

}  // namespace
