#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/http/http_transport.h"
#include "services/loopback/loopback_services.h"
#include "support/services/curl_transport.h"

namespace loopback {

namespace {
// The limit holds for each poll and starts anew after every piece received, so it bounds silence
// rather than the whole exchange.
constexpr int kReplyWaitMs = 30000;
}  // namespace

std::optional<std::string> ExchangeLine(uint16_t port, const std::string& line) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    std::string got;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    while (got.find('\n') == std::string::npos && poll(&wait, 1, kReplyWaitMs) == 1) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    if (got.find('\n') != std::string::npos) reply = got.substr(0, got.find('\n'));
  }
  close(fd);
  return reply;
}

void UseLoopbackTransport(const State& state) {
  InstallDefaultHttpTransport(MakeCurlTransport(state.ca_pem));
}

void StopUsingLoopbackTransport() { InstallDefaultHttpTransport(nullptr); }

}  // namespace loopback
