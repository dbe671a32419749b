// The direct datagram socket: bound to a local address and port, it receives into its own
// buffer and hands each datagram to its sink.
//
// When its handle breaks (a receive error other than a refused or oversized datagram, or an
// error event), it re-creates itself on the same local address and port without telling the
// sink again. An empty datagram is simply not delivered.
//
// Belongs to the input/output thread that created it (see fe_socket.h). Log tag
// "kybudpsocket".
#pragma once

#include <cstdint>
#include <memory>

#include "net/socket/fe_socket.h"
#include "net/socket/socket_interfaces.h"

// The receive buffer, and the least send and receive buffer size asked of the system.
inline constexpr uint32_t kUdpBufferSize = 0x14000;

class CKYBUDPSocket final : public CKYBIUDPSocket, private CKYBFESocketSink {
 public:
  CKYBUDPSocket();
  ~CKYBUDPSocket() override;

  // The time-out is not used by the direct socket.
  bool Create(uint32_t timeout_ms, uint32_t local_address, uint16_t local_port) override;
  void SetSink(CKYBIUDPSocketSink* sink) override { sink_ = sink; }
  bool Attach(SocketHandle handle) override;
  SocketHandle Detach() override;
  SocketHandle GetHandle() override { return handle_; }
  int32_t SendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t len) override;
  int32_t SendTo(const char* address, uint16_t port, const uint8_t* data, uint32_t len) override;
  int32_t RecvFrom(uint8_t* buffer, uint32_t len, uint32_t* address, uint16_t* port) override;
  bool SetSendBufSize(uint32_t size) override { return kybsocket_setsndbuf(handle_, size); }
  bool SetRecvBufSize(uint32_t size) override { return kybsocket_setrcvbuf(handle_, size); }
  bool GetLocalAddr(uint32_t* address, uint16_t* port) override {
    return kybsocket_getsockname(handle_, address, port);
  }
  bool Select(uint32_t events, bool remove) override { return socket_.Select(events, remove); }
  bool Close() override;

 private:
  void OnRead() override;
  void OnWrite() override {}
  void OnClose() override;
  // A bound, named, selected datagram socket on the address and port; kNoSocket on failure.
  SocketHandle Open(uint32_t address, uint16_t port);
  void Recover();

  CKYBIUDPSocketSink* sink_ = nullptr;
  SocketHandle handle_ = kNoSocket;
  CKYBFESocket socket_{false};
  std::unique_ptr<uint8_t[]> receive_buffer_;
  uint32_t bound_address_ = 0;
  uint16_t bound_port_ = 0;
};
