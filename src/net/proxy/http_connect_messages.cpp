#include "net/proxy/http_connect_messages.h"

#include <cstdio>

#include "net/proxy/proxy_settings.h"
#include "platform/crypto/base64.h"

namespace {
// Fits both request forms with the longest host and credentials they allow.
constexpr size_t kRequestBufferSize = 4096;
constexpr int kMaxStatusDigits = 9;

std::optional<std::string> Fitted(int n, const char* text, size_t limit) {
  if (n < 0 || static_cast<size_t>(n) > limit) return std::nullopt;
  return std::string(text, static_cast<size_t>(n));
}
}  // namespace

std::optional<std::string> BuildConnectRequest(const std::string& host, uint16_t port) {
  if (!IsSendableHost(host)) return std::nullopt;
  char text[kRequestBufferSize];
  const int n = std::snprintf(text, sizeof text,
                              "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\nAccept: */*\r\n"
                              "Content-Type: text/html\r\nProxy-Connection: Keep-Alive\r\n"
                              "Content-length: 0\r\n\r\n",
                              host.c_str(), port, host.c_str(), port);
  return Fitted(n, text, kMaxPlainConnectRequest);
}

std::optional<std::string> BuildConnectRequestWithCredentials(
    const std::string& host, uint16_t port, const std::string& user,
    const std::optional<std::string>& password) {
  if (!IsSendableHost(host)) return std::nullopt;
  const std::string credentials = user + ":" + password.value_or("");
  if (credentials.size() > kMaxProxyCredentials) return std::nullopt;
  const std::string encoded = Base64Encode(std::string_view(credentials));
  char text[kRequestBufferSize + kRequestBufferSize];
  const int n = std::snprintf(text, sizeof text,
                              "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n"
                              "Proxy-Authorization: Basic %s\r\nAccept: */*\r\n"
                              "Content-Type: text/html\r\nProxy-Connection: Keep-Alive\r\n"
                              "Content-length: 0\r\n\r\n",
                              host.c_str(), port, host.c_str(), port, encoded.c_str());
  return Fitted(n, text, kMaxCredentialConnectRequest);
}

size_t HttpConnectReply::Feed(std::span<const uint8_t> bytes) {
  size_t taken = 0;
  while (state_ == State::kIncomplete && taken < bytes.size()) {
    const char c = static_cast<char>(bytes[taken++]);
    head_.push_back(c);
    // The head ends with an empty line; a bare LF ends a line as well as CR LF does.
    const size_t n = head_.size();
    const bool ended = c == '\n' && ((n >= 2 && head_[n - 2] == '\n') ||
                                     (n >= 3 && head_[n - 2] == '\r' && head_[n - 3] == '\n'));
    if (ended) {
      Conclude();
    } else if (n >= kMaxConnectReplyHead) {
      state_ = State::kMalformed;
    }
  }
  return taken;
}

void HttpConnectReply::Conclude() {
  const size_t space = head_.find(' ');
  if (space == std::string::npos) {
    state_ = State::kMalformed;
    return;
  }
  int status = 0;
  int digits = 0;
  for (size_t i = space + 1; i < head_.size() && digits < kMaxStatusDigits; ++i, ++digits) {
    const char c = head_[i];
    if (c < '0' || c > '9') break;
    status = status * 10 + (c - '0');
  }
  status_ = status;
  state_ = State::kComplete;
}
