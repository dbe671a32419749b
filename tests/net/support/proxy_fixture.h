// The real proxies of the tunnel tests. ctest's fixture net_proxies starts them natively
// (tests/support/net_proxies.py) and names its state file in VZ_NET_PROXIES; the native and
// the Windows test programs both read their ports from it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace net_test {

class ProxyFixture {
 public:
  static const ProxyFixture& Get() {
    static const ProxyFixture fixture;
    return fixture;
  }
  // Why a test that needs `program` can't run; nothing when it can.
  std::optional<std::string> Unavailable(const std::string& program) const {
    if (!problem_.empty()) return problem_;
    const auto missing = values_.equal_range("missing");
    for (auto at = missing.first; at != missing.second; ++at) {
      if (at->second == program) return program + " is not installed";
    }
    return std::nullopt;
  }
  uint16_t Port(const std::string& key) const {
    const auto at = values_.find(key);
    return at == values_.end() ? 0 : static_cast<uint16_t>(std::atoi(at->second.c_str()));
  }
  std::string Value(const std::string& key) const {
    const auto at = values_.find(key);
    return at == values_.end() ? std::string() : at->second;
  }

 private:
  ProxyFixture() {
    const char* path = std::getenv("VZ_NET_PROXIES");
    if (!path || !*path) {
      problem_ = "VZ_NET_PROXIES is not set: ctest's fixture net_proxies starts the proxies";
      return;
    }
    std::ifstream in(path);
    if (!in) {
      problem_ = std::string("the proxy fixture's state file is missing: ") + path;
      return;
    }
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos)
        values_.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }

  std::string problem_;
  std::multimap<std::string, std::string> values_;
};

}  // namespace net_test
