// Collects the engine's log lines while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio/graph/log.h"

class LogCapture {
 public:
  LogCapture() {
    Lines().clear();
    KeldLogInstallReceiver(&Receive);
  }
  ~LogCapture() { KeldLogInstallReceiver(nullptr); }
  // The messages (after each line's prefix).
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> hold(Mutex());
    return Lines();
  }
  bool Contains(const std::string& part) {
    for (const std::string& m : messages()) {
      if (m.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static void Receive(const KeldLogLine& line) {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().push_back(line.text + line.prefixLength);
  }
};
