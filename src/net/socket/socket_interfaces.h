// The socket interfaces that the socket factories hand out and the command channels use: a
// connect socket that makes one outgoing TCP connection (directly or through a proxy), a
// connected stream socket, and a datagram socket, each with its sink.
//
// Every implementation belongs to the input/output thread that created it: its operations
// are called there and its sink calls are made there. A sink may destroy the socket inside a
// call. The caller owns a socket it was given and destroys it through the virtual destructor.
#pragma once

#include <cstdint>

#include "net/socket/socket_api.h"

class CKYBITCPCnnSocket;

class CKYBITCPCnnSocketSink {
 public:
  // Exactly one call per Connect that answered true. On success the receiver takes the
  // connected handle with Detach() (or destroys the socket). failed_by_error: the connection
  // failed or was closed, as opposed to a deadline or a refused proxy negotiation.
  virtual void OnConnect(bool success, CKYBITCPCnnSocket* socket, bool failed_by_error) = 0;

 protected:
  ~CKYBITCPCnnSocketSink() = default;
};

class CKYBITCPCnnSocket {
 public:
  virtual ~CKYBITCPCnnSocket() = default;
  // The local address (dotted text, empty = none) and port to bind before connecting.
  virtual void SetLocalAddr(const char* address, uint16_t port) = 0;
  virtual void SetSink(CKYBITCPCnnSocketSink* sink) = 0;
  // Starts connecting to host:port; false when it can't be started (no OnConnect follows).
  virtual bool Connect(const char* host, uint16_t port, uint32_t timeout_ms) = 0;
  // Hands the connected handle over; the socket keeps none.
  virtual SocketHandle Detach() = 0;
};

class CKYBITCPSocket;

class CKYBITCPSocketSink {
 public:
  virtual void OnRecv(CKYBITCPSocket* socket) = 0;
  virtual void OnSend(CKYBITCPSocket* socket) = 0;
  virtual void OnClose(CKYBITCPSocket* socket) = 0;

 protected:
  ~CKYBITCPSocketSink() = default;
};

class CKYBITCPSocket {
 public:
  virtual ~CKYBITCPSocket() = default;
  virtual void SetSink(CKYBITCPSocketSink* sink) = 0;
  virtual bool Attach(SocketHandle handle) = 0;
  virtual SocketHandle Detach() = 0;
  virtual SocketHandle GetHandle() = 0;
  // Bytes taken, or -1.
  virtual int32_t Send(const uint8_t* data, uint32_t len) = 0;
  // Bytes received, or -1.
  virtual int32_t Recv(uint8_t* buffer, uint32_t len) = 0;
  virtual uint32_t GetRecvableSize() = 0;
  virtual bool SetSendBufSize(uint32_t size) = 0;
  virtual bool GetSendBufSize(int32_t* size) = 0;
  virtual bool SetRecvBufSize(uint32_t size) = 0;
  virtual bool GetRecvBufSize(int32_t* size) = 0;
  virtual bool SetNoDelay(bool on) = 0;
  virtual bool GetLocalName(char* address, uint16_t* port) = 0;
  virtual bool GetLocalAddr(uint32_t* address, uint16_t* port) = 0;
  virtual bool GetPeerName(char* address, uint16_t* port) = 0;
  virtual bool GetPeerAddr(uint32_t* address, uint16_t* port) = 0;
  virtual bool Select(uint32_t events, bool remove) = 0;
  virtual bool Close() = 0;
};

class CKYBIUDPSocket;

class CKYBIUDPSocketSink {
 public:
  // The socket is bound (or, through a relay, associated): its local address and port.
  virtual void OnBind(bool success, uint32_t local_address, uint16_t local_port) = 0;
  // One datagram from address:port. The bytes belong to the socket and stay valid only
  // during the call.
  virtual void OnRecv(const uint8_t* data, uint32_t len, uint32_t from_address, uint16_t from_port,
                      CKYBIUDPSocket* socket) = 0;

 protected:
  ~CKYBIUDPSocketSink() = default;
};

class CKYBIUDPSocket {
 public:
  virtual ~CKYBIUDPSocket() = default;
  // Makes and binds the socket (0 and 0: any address, a port the system chooses). False,
  // without a sink call, when that can't be done; OnBind reports the rest.
  virtual bool Create(uint32_t timeout_ms, uint32_t local_address, uint16_t local_port) = 0;
  virtual void SetSink(CKYBIUDPSocketSink* sink) = 0;
  virtual bool Attach(SocketHandle handle) = 0;
  virtual SocketHandle Detach() = 0;
  virtual SocketHandle GetHandle() = 0;
  // Bytes sent, 0 for refused arguments, -1 for a send error.
  virtual int32_t SendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t len) = 0;
  virtual int32_t SendTo(const char* address, uint16_t port, const uint8_t* data, uint32_t len) = 0;
  virtual int32_t RecvFrom(uint8_t* buffer, uint32_t len, uint32_t* address, uint16_t* port) = 0;
  virtual bool SetSendBufSize(uint32_t size) = 0;
  virtual bool SetRecvBufSize(uint32_t size) = 0;
  virtual bool GetLocalAddr(uint32_t* address, uint16_t* port) = 0;
  virtual bool Select(uint32_t events, bool remove) = 0;
  virtual bool Close() = 0;
};
