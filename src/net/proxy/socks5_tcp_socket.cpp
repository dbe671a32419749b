#include "net/proxy/socks5_tcp_socket.h"

#include <utility>

CKYBSocks5ProxyTCPCnnSocket::CKYBSocks5ProxyTCPCnnSocket(ProxyEndpoint proxy)
    : proxy_(std::move(proxy)) {
  engine_.SetSink(this);
}

bool CKYBSocks5ProxyTCPCnnSocket::Connect(const char* host, uint16_t port, uint32_t timeout_ms) {
  if (!host || port == 0 || timeout_ms == 0) return false;
  engine_.SetParams(Socks5Params{proxy_, std::string(host), port});
  engine_.SetTimeout(timeout_ms);
  return engine_.Start(kSocksCommandConnect);
}

void CKYBSocks5ProxyTCPCnnSocket::OnConnectResult(bool success) {
  // The sink may destroy this socket: nothing may follow the call.
  if (sink_) sink_->OnConnect(success, this, false);
}
