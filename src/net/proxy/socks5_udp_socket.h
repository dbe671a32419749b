// A datagram socket whose datagrams travel through a SOCKS5 UDP ASSOCIATE relay. Create binds
// the local datagram socket and starts the association over a control connection to the
// proxy; OnBind reports its outcome. Every datagram to the relay carries the SOCKS5 UDP
// header of its destination; datagrams are accepted only from the relay, and only with an
// IPv4 header and no fragment, and reach the sink as coming from the peer the header names.
//
// Belongs to the input/output thread that created it (see fe_socket.h). Log tag
// "kybsocks_proxy".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/proxy/socks5_engine.h"
#include "net/socket/fe_socket.h"
#include "net/socket/socket_interfaces.h"

class CKYBSocks5ProxyUDPSocket final : public CKYBIUDPSocket,
                                       private CKYBFESocketSink,
                                       private CKYBSock5ProxyTCPSink {
 public:
  explicit CKYBSocks5ProxyUDPSocket(ProxyEndpoint proxy);
  ~CKYBSocks5ProxyUDPSocket() override;

  // Binds the datagram socket and starts the association, which has `timeout_ms` for each
  // step. False, calling nothing, when the socket can't be made or the association can't be
  // started.
  bool Create(uint32_t timeout_ms, uint32_t local_address, uint16_t local_port) override;
  void SetSink(CKYBIUDPSocketSink* sink) override { sink_ = sink; }
  bool Attach(SocketHandle handle) override;
  SocketHandle Detach() override;
  SocketHandle GetHandle() override { return handle_; }
  // The payload length when the datagram went out, else 0.
  int32_t SendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t len) override;
  int32_t SendTo(const char* address, uint16_t port, const uint8_t* data, uint32_t len) override;
  int32_t RecvFrom(uint8_t* buffer, uint32_t len, uint32_t* address, uint16_t* port) override;
  bool SetSendBufSize(uint32_t size) override { return kybsocket_setsndbuf(handle_, size); }
  bool SetRecvBufSize(uint32_t size) override { return kybsocket_setrcvbuf(handle_, size); }
  bool GetLocalAddr(uint32_t* address, uint16_t* port) override {
    return kybsocket_getsockname(handle_, address, port);
  }
  bool Select(uint32_t events, bool remove) override { return datagram_.Select(events, remove); }
  // Closes the datagram socket and the connection to the proxy.
  bool Close() override;

 private:
  void OnRead() override;
  void OnWrite() override {}
  void OnClose() override { handle_ = kNoSocket; }
  void OnUdpAssociateResult(bool success, uint32_t relay_address, uint16_t relay_port) override;
  int32_t SendWrapped(const std::optional<std::vector<uint8_t>>& header, const uint8_t* data,
                      uint32_t len);
  bool FromRelay(uint32_t address, uint16_t port) const;

  const ProxyEndpoint proxy_;
  CKYBIUDPSocketSink* sink_ = nullptr;
  SocketHandle handle_ = kNoSocket;
  CKYBFESocket datagram_{false};
  CKYBSock5ProxyTCP engine_;
  std::string relay_host_;
  uint32_t relay_address_ = 0;
  uint16_t relay_port_ = 0;
  std::unique_ptr<uint8_t[]> receive_buffer_;
  std::unique_ptr<uint8_t[]> send_buffer_;
};
