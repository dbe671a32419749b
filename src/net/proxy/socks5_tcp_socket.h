// A connect socket whose connection is a SOCKS5 CONNECT through the proxy. After
// OnConnect(true) the detached handle carries the target's byte stream.
//
// Belongs to the input/output thread that created it (see fe_socket.h).
#pragma once

#include "net/proxy/socks5_engine.h"
#include "net/socket/socket_interfaces.h"

class CKYBSocks5ProxyTCPCnnSocket final : public CKYBITCPCnnSocket, private CKYBSock5ProxyTCPSink {
 public:
  explicit CKYBSocks5ProxyTCPCnnSocket(ProxyEndpoint proxy);

  // Nothing is bound: the connection goes to the proxy.
  void SetLocalAddr(const char*, uint16_t) override {}
  void SetSink(CKYBITCPCnnSocketSink* sink) override { sink_ = sink; }
  // False for a null host, port 0 or time-out 0, and when the engine can't start.
  bool Connect(const char* host, uint16_t port, uint32_t timeout_ms) override;
  SocketHandle Detach() override { return engine_.TakeHandle(); }

 private:
  void OnConnectResult(bool success) override;

  const ProxyEndpoint proxy_;
  CKYBSock5ProxyTCP engine_;
  CKYBITCPCnnSocketSink* sink_ = nullptr;
};
