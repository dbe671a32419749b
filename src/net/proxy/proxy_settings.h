// The process-wide proxy settings that the socket factories read at every use. They start as
// "direct", and no operation of the library changes them: every socket is direct unless the
// settings are filled in through SetProxySettings, which the tests use. Not exported.
//
// Thread-safe: readers get a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr uint32_t kProxyNone = 0;
inline constexpr uint32_t kProxyHttp = 1;    // TCP through HTTP CONNECT; datagrams go direct
inline constexpr uint32_t kProxySocks5 = 2;  // TCP and datagrams through SOCKS version 5

struct ProxySettings {
  uint32_t type = kProxyNone;  // any other value: no socket can be made
  std::string host;            // host name or dotted quad
  uint16_t port = 0;
  std::optional<std::string> user;
  std::optional<std::string> password;
};

// What a proxied socket copies from the settings when it is made.
struct ProxyEndpoint {
  std::string host;
  uint16_t port = 0;
  std::optional<std::string> user;
  std::optional<std::string> password;
};

// A host text that can stand in a request line or a name field: 1 to 255 printable ASCII
// characters, no space and no control character (so no CR or LF).
bool IsSendableHost(const std::string& host);

ProxySettings GetProxySettings();
void SetProxySettings(const ProxySettings& settings);
