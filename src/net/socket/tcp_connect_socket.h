// The direct connect socket: makes one outgoing TCP connection, optionally from a given local
// address, and reports the result once. The receiver of a successful OnConnect takes the
// connected handle with Detach() and hands it to a stream socket.
//
// Belongs to the input/output thread that created it (see fe_socket.h). Log tag
// "kybtcpsocket".
#pragma once

#include <string>

#include "net/socket/fe_socket.h"
#include "net/socket/socket_interfaces.h"

class CKYBTCPCnnSocket final : public CKYBITCPCnnSocket, private CKYBFESocketSink {
 public:
  CKYBTCPCnnSocket();
  ~CKYBTCPCnnSocket() override;

  void SetLocalAddr(const char* address, uint16_t port) override;
  void SetSink(CKYBITCPCnnSocketSink* sink) override { sink_ = sink; }
  bool Connect(const char* host, uint16_t port, uint32_t timeout_ms) override;
  SocketHandle Detach() override { return socket_.Detach(); }

 private:
  void OnRead() override {}
  void OnWrite() override;
  void OnClose() override;
  void OnTimeOut() override;
  void Report(bool success, bool failed_by_error);

  std::string local_address_;
  uint16_t local_port_ = 0;
  CKYBFESocket socket_;
  CKYBITCPCnnSocketSink* sink_ = nullptr;
};
