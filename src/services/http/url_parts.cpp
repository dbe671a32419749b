#include "services/http/url_parts.h"

#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool HasUnsafeByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::optional<uint16_t> ParsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

}  // namespace

std::optional<UrlParts> CrackUrl(std::string_view url) {
  if (HasUnsafeByte(url)) return std::nullopt;
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, scheme_end);
  for (char c : scheme) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  }
  UrlParts parts;
  parts.plain_http = StartsWithNoCase(scheme, "http") && !StartsWithNoCase(scheme, "https");

  const std::string_view rest = url.substr(scheme_end + 3);
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.size() > kMaxUrlHostChars) return std::nullopt;
  parts.host = std::string(host);
  parts.port = parts.plain_http ? kPlainHttpPort : kSecureHttpPort;
  if (colon != std::string_view::npos) {
    const std::optional<uint16_t> port = ParsePort(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    parts.port = *port;
  }

  target = target.substr(0, target.find('#'));
  if (target.size() > kMaxUrlTargetChars) return std::nullopt;
  // A query straight after the host still asks for the root: "host?seq=1" is "/?seq=1".
  if (target.empty() || target.front() == '?') {
    parts.target = "/" + std::string(target);
  } else {
    parts.target = std::string(target);
  }
  return parts;
}

std::string_view UrlWithoutQuery(std::string_view url) { return url.substr(0, url.find('?')); }
