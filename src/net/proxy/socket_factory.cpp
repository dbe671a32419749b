#include "net/proxy/socket_factory.h"

#include "net/proxy/http_proxy_socket.h"
#include "net/proxy/proxy_settings.h"
#include "net/proxy/socks5_tcp_socket.h"
#include "net/proxy/socks5_udp_socket.h"
#include "net/socket/tcp_connect_socket.h"
#include "net/socket/udp_socket.h"

namespace {
bool HasProxy(const ProxySettings& settings) {
  return !settings.host.empty() && settings.port != 0;
}

ProxyEndpoint EndpointOf(const ProxySettings& settings) {
  return ProxyEndpoint{settings.host, settings.port, settings.user, settings.password};
}
}  // namespace

std::unique_ptr<CKYBITCPCnnSocket> CreateTcpSocketByProxy() {
  const ProxySettings settings = GetProxySettings();
  switch (settings.type) {
    case kProxyNone:
      return std::make_unique<CKYBTCPCnnSocket>();
    case kProxyHttp:
      if (!HasProxy(settings)) return nullptr;
      return std::make_unique<CKYBHttpProxyTCPCnnSocket>(EndpointOf(settings));
    case kProxySocks5:
      if (!HasProxy(settings)) return nullptr;
      return std::make_unique<CKYBSocks5ProxyTCPCnnSocket>(EndpointOf(settings));
    default:
      return nullptr;
  }
}

std::unique_ptr<CKYBIUDPSocket> CreateUdpSocketByProxy() {
  const ProxySettings settings = GetProxySettings();
  switch (settings.type) {
    case kProxyNone:
    case kProxyHttp:
      return std::make_unique<CKYBUDPSocket>();
    case kProxySocks5:
      if (!HasProxy(settings)) return nullptr;
      return std::make_unique<CKYBSocks5ProxyUDPSocket>(EndpointOf(settings));
    default:
      return nullptr;
  }
}
