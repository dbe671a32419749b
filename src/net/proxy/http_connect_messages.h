// The bytes of an HTTP CONNECT tunnel: the two request forms, and the reader of the proxy's
// reply head (its status line and headers, up to the empty line).
//
// The reader takes bytes only up to the end of the head: whatever the proxy sends after it
// already belongs to the tunnel and stays in the stream for the tunnel's user.
//
// Plain values and functions; no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The longest request without credentials, with credentials, and the longest "user:password"
// text, in characters.
inline constexpr size_t kMaxPlainConnectRequest = 255;
inline constexpr size_t kMaxCredentialConnectRequest = 4095;
inline constexpr size_t kMaxProxyCredentials = 127;
// The longest reply head the reader waits for.
inline constexpr size_t kMaxConnectReplyHead = 4096;

// Nothing when the host can't be sent (see IsSendableHost) or the request would be too long.
std::optional<std::string> BuildConnectRequest(const std::string& host, uint16_t port);
// The same with "Proxy-Authorization: Basic" and the Base64 form of "user:password" (an
// empty password when none is set). Nothing also when that text is too long.
std::optional<std::string> BuildConnectRequestWithCredentials(
    const std::string& host, uint16_t port, const std::string& user,
    const std::optional<std::string>& password);

class HttpConnectReply {
 public:
  enum class State {
    kIncomplete,  // the head has not ended yet
    kComplete,    // status() holds the code
    kMalformed,   // no space in the head, or a head longer than kMaxConnectReplyHead
  };

  // Takes bytes from the front of `bytes` while the head lasts; answers how many it took.
  size_t Feed(std::span<const uint8_t> bytes);
  State state() const { return state_; }
  // The decimal number after the first space, up to the next space, CR or LF; 0 when there
  // are no digits there.
  int status() const { return status_; }

 private:
  void Conclude();

  std::string head_;
  State state_ = State::kIncomplete;
  int status_ = 0;
};
