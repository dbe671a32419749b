// A connect socket that reaches its target through an HTTP proxy: it connects to the proxy,
// asks it with CONNECT to open a tunnel, and once the proxy answers 200 hands the tunnel's
// byte stream to its user as if it were a direct connection. A proxy that asks for
// authentication (407 or 401) to the plain request gets a second connection carrying the
// request with credentials, once, when a user name is set.
//
// Every failure after Connect answered true ends in one OnConnect(false, socket, false).
// Belongs to the input/output thread that created it (see fe_socket.h).
#pragma once

#include <cstdint>
#include <string>

#include "net/proxy/http_connect_messages.h"
#include "net/proxy/proxy_settings.h"
#include "net/socket/fe_socket.h"
#include "net/socket/socket_interfaces.h"

class CKYBHttpProxyTCPCnnSocket final : public CKYBITCPCnnSocket, private CKYBFESocketSink {
 public:
  explicit CKYBHttpProxyTCPCnnSocket(ProxyEndpoint proxy);
  ~CKYBHttpProxyTCPCnnSocket() override;

  // Nothing is bound: the connection goes to the proxy.
  void SetLocalAddr(const char*, uint16_t) override {}
  void SetSink(CKYBITCPCnnSocketSink* sink) override { sink_ = sink; }
  // False for a null or unsendable host, port 0 or time-out 0, and when the proxy can't be
  // reached at once.
  bool Connect(const char* host, uint16_t port, uint32_t timeout_ms) override;
  SocketHandle Detach() override { return socket_.Detach(); }

 private:
  enum State : uint32_t {
    kStart = 0,            // before the first request, and again once the tunnel stands
    kPlainSent = 2,        // the request without credentials is out
    kCredentialsSent = 4,  // the request with credentials is out
  };

  bool ConnectToProxy();
  void OnRead() override;
  void OnWrite() override;
  void OnClose() override { Finish(false); }
  void OnTimeOut() override { Finish(false); }
  bool SendAll(const std::string& request);
  // The request with credentials; nothing when they are too long for it.
  std::optional<std::string> CredentialRequest() const;
  void OnReplyHead();
  // Waits for more of the reply, within what is left of the reply's time.
  void AwaitReply();
  void Finish(bool success);

  const ProxyEndpoint proxy_;
  std::string target_host_;
  uint16_t target_port_ = 0;
  uint32_t timeout_ms_ = 0;
  CKYBFESocket socket_;
  CKYBITCPCnnSocketSink* sink_ = nullptr;
  State state_ = kStart;
  HttpConnectReply reply_;
  uint64_t reply_deadline_ms_ = 0;
};
