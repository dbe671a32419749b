// Helpers shared by the tests of the services: deployment settings written for one test, and a
// deadline wait.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "services/settings/service_settings.h"
#include "support/temp_folder.h"

namespace services_test {

// A settings file with the given text, read instead of the one beside the program while the
// object lives.
class SettingsFile {
 public:
  explicit SettingsFile(const std::string& json) {
    testsupport::WriteWholeFile(path(), json);
    SetServiceSettingsPathForTest(path());
  }
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  ~SettingsFile() { SetServiceSettingsPathForTest(""); }
  std::string path() const { return folder_.Child(kServiceSettingsFileName); }

 private:
  testsupport::TempFolder folder_;
};

// Waits until the condition holds, at most `limit`. True when it held.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace services_test
