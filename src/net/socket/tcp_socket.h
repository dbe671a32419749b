// A connected stream socket: wraps a handle that a connect socket made and reports readable,
// writable and closed. Readable stays watched while the socket is attached; every Send asks
// for one more writable event, so the owner hears when the stream can take more.
//
// Belongs to the input/output thread that created it (see fe_socket.h).
#pragma once

#include "net/socket/fe_socket.h"
#include "net/socket/socket_interfaces.h"

class CKYBTCPSocket final : public CKYBITCPSocket, private CKYBFESocketSink {
 public:
  CKYBTCPSocket();
  ~CKYBTCPSocket() override;

  void SetSink(CKYBITCPSocketSink* sink) override { sink_ = sink; }
  bool Attach(SocketHandle handle) override;
  SocketHandle Detach() override;
  SocketHandle GetHandle() override { return handle_; }
  int32_t Send(const uint8_t* data, uint32_t len) override;
  int32_t Recv(uint8_t* buffer, uint32_t len) override;
  uint32_t GetRecvableSize() override { return kybsocket_pending(handle_); }
  bool SetSendBufSize(uint32_t size) override { return kybsocket_setsndbuf(handle_, size); }
  bool GetSendBufSize(int32_t* size) override { return kybsocket_getsndbuf(handle_, size); }
  bool SetRecvBufSize(uint32_t size) override { return kybsocket_setrcvbuf(handle_, size); }
  bool GetRecvBufSize(int32_t* size) override { return kybsocket_getrcvbuf(handle_, size); }
  bool SetNoDelay(bool on) override { return kybsocket_setnodelay(handle_, on); }
  bool GetLocalName(char* address, uint16_t* port) override {
    return kybsocket_getsocknamestr(handle_, address, port);
  }
  bool GetLocalAddr(uint32_t* address, uint16_t* port) override {
    return kybsocket_getsockname(handle_, address, port);
  }
  bool GetPeerName(char* address, uint16_t* port) override {
    return kybsocket_getpeernamestr(handle_, address, port);
  }
  bool GetPeerAddr(uint32_t* address, uint16_t* port) override {
    return kybsocket_getpeername(handle_, address, port);
  }
  bool Select(uint32_t events, bool remove) override { return socket_.Select(events, remove); }
  bool Close() override;

 private:
  void OnRead() override;
  void OnWrite() override;
  void OnClose() override;

  CKYBFESocket socket_;
  SocketHandle handle_ = kNoSocket;  // what the stream operations use
  CKYBITCPSocketSink* sink_ = nullptr;
};
