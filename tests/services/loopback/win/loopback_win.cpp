#include <winsock2.h>
#include <ws2tcpip.h>

#include "services/loopback/loopback_services.h"

namespace loopback {

namespace {
constexpr DWORD kReplyWaitMs = 30000;
}  // namespace

std::optional<std::string> ExchangeLine(uint16_t port, const std::string& line) {
  // The library leaves the socket library to its host; the test program is that host.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return std::nullopt;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return std::nullopt;
  const DWORD wait = kReplyWaitMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof(wait));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size())) {
    std::string got;
    char buffer[4096];
    while (got.find('\n') == std::string::npos) {
      const int n = recv(s, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    if (got.find('\n') != std::string::npos) reply = got.substr(0, got.find('\n'));
  }
  closesocket(s);
  return reply;
}

// WinINet is the transport already; the fixture has trusted the run's CA in the prefix.
void UseLoopbackTransport(const State&) {}
void StopUsingLoopbackTransport() {}

}  // namespace loopback
