// The parts of a request URL that an HTTP exchange needs. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxUrlHostChars = 255;
inline constexpr size_t kMaxUrlTargetChars = 2083;
inline constexpr uint16_t kPlainHttpPort = 80;
inline constexpr uint16_t kSecureHttpPort = 443;

struct UrlParts {
  // Set for a scheme that begins with "http" but not "https"; any other scheme counts as secure.
  bool plain_http = false;
  std::string host;
  uint16_t port = kSecureHttpPort;  // the URL's, else 80 or 443 by the scheme
  std::string target;               // path and query ("/" when the URL has neither)
};

// Nothing for a text that is no absolute URL ("scheme://host[:port][/path][?query]"), a host
// or target beyond their limits, a port outside 1 to 65535, or any control character or blank
// (which would reach the request line). A user name before the host is dropped, and so is a
// fragment.
std::optional<UrlParts> CrackUrl(std::string_view url);

// The URL up to its query, for log lines: queries carry identities and signatures.
std::string_view UrlWithoutQuery(std::string_view url);
