// The engine's log lines, kept while a test listens: the engine's log receiver is process-wide,
// so one listener at a time, installed by the constructor and removed by the destructor.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/graph/log.h"

namespace session_test {

class EngineLines {
 public:
  EngineLines() {
    Clear();
    KeldLogInstallReceiver(&Keep);
  }
  ~EngineLines() { KeldLogInstallReceiver(nullptr); }
  EngineLines(const EngineLines&) = delete;
  EngineLines& operator=(const EngineLines&) = delete;

  // How many lines so far hold `part`.
  static int Count(std::string_view part) {
    std::lock_guard<std::mutex> hold(Mutex());
    return static_cast<int>(
        std::count_if(Lines().begin(), Lines().end(),
                      [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

 private:
  static void Clear() {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().clear();
  }
  static void Keep(const KeldLogLine& line) {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().emplace_back(line.text + line.prefixLength);
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace session_test
