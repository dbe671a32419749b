// The length-framed stream socket: turns a connected TCP stream into a packet socket.
// Incoming bytes are cut into whole packets by a packet-length function (frame_assembler.h);
// outgoing packets are written whole. A packet that the stream does not take at once is
// copied and finished on writable events, and until it has gone out no other packet is taken
// (Send answers 0 and the caller keeps its packet).
//
// The TCP command channel is its user. Belongs to the input/output thread that created it
// (see fe_socket.h); a sink may destroy the socket inside any call. Log tag "CombineTCP".
#pragma once

#include <cstdint>
#include <memory>

#include "net/socket/frame_assembler.h"
#include "net/socket/tcp_socket.h"
#include "platform/object/object.h"

class CKYBICombineTCPSocket;

class CKYBICombineTCPSocketSink {
 public:
  // One whole packet; the bytes belong to the socket and are overwritten by the next one.
  virtual void OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket* socket) = 0;
  // The stream is writable and no packet is pending.
  virtual void OnSend(CKYBICombineTCPSocket* socket) = 0;
  // The stream closed, or a bad packet head closed it.
  virtual void OnClose(CKYBICombineTCPSocket* socket) = 0;

 protected:
  ~CKYBICombineTCPSocketSink() = default;
};

// The same notifications for a sink that the socket keeps a reference on.
class CKYBICombineTCPSocketSinkRef : public CRefCountSafe {
 public:
  virtual void OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket* socket) = 0;
  virtual void OnSend(CKYBICombineTCPSocket* socket) = 0;
  virtual void OnClose(CKYBICombineTCPSocket* socket) = 0;
};

class CKYBICombineTCPSocket {
 public:
  virtual ~CKYBICombineTCPSocket() = default;
  virtual void SetSink(CKYBICombineTCPSocketSink* sink) = 0;
  // Used only while no plain sink is set.
  virtual void SetSinkRef(CKYBICombineTCPSocketSinkRef* sink) = 0;
  // False when head_len is 0, the function is null or max_packet_size < head_len.
  virtual bool SetPacketLenFunc(uint32_t head_len, PacketLengthFunction function,
                                uint32_t max_packet_size) = 0;
  virtual bool Attach(SocketHandle handle) = 0;
  virtual SocketHandle Detach() = 0;
  // len when the packet was taken (sent, or kept to finish later), 0 when it was not.
  virtual uint32_t Send(const uint8_t* data, uint32_t len) = 0;
  virtual uint32_t GetRecvableSize() = 0;
  virtual bool SetSendBufSize(uint32_t size) = 0;
  virtual bool SetRecvBufSize(uint32_t size) = 0;
  virtual bool SetNoDelay(bool on) = 0;
  virtual bool GetLocalName(char* address, uint16_t* port) = 0;
  virtual bool GetLocalAddr(uint32_t* address, uint16_t* port) = 0;
  virtual bool GetPeerName(char* address, uint16_t* port) = 0;
  virtual bool GetPeerAddr(uint32_t* address, uint16_t* port) = 0;
  virtual bool Select(uint32_t events, bool remove) = 0;
  virtual bool Close() = 0;
};

class CKYBCombineTCPSocket final : public CKYBICombineTCPSocket, private CKYBITCPSocketSink {
 public:
  CKYBCombineTCPSocket();
  ~CKYBCombineTCPSocket() override;

  void SetSink(CKYBICombineTCPSocketSink* sink) override { sink_ = sink; }
  void SetSinkRef(CKYBICombineTCPSocketSinkRef* sink) override;
  bool SetPacketLenFunc(uint32_t head_len, PacketLengthFunction function,
                        uint32_t max_packet_size) override;
  bool Attach(SocketHandle handle) override;
  SocketHandle Detach() override { return stream_.Detach(); }
  uint32_t Send(const uint8_t* data, uint32_t len) override;
  uint32_t GetRecvableSize() override { return stream_.GetRecvableSize(); }
  bool SetSendBufSize(uint32_t size) override { return stream_.SetSendBufSize(size); }
  bool SetRecvBufSize(uint32_t size) override { return stream_.SetRecvBufSize(size); }
  bool SetNoDelay(bool on) override { return stream_.SetNoDelay(on); }
  bool GetLocalName(char* address, uint16_t* port) override {
    return stream_.GetLocalName(address, port);
  }
  bool GetLocalAddr(uint32_t* address, uint16_t* port) override {
    return stream_.GetLocalAddr(address, port);
  }
  bool GetPeerName(char* address, uint16_t* port) override {
    return stream_.GetPeerName(address, port);
  }
  bool GetPeerAddr(uint32_t* address, uint16_t* port) override {
    return stream_.GetPeerAddr(address, port);
  }
  bool Select(uint32_t events, bool remove) override { return stream_.Select(events, remove); }
  bool Close() override { return stream_.Close(); }

  // Whether a packet is still being written, and the send buffer's size.
  bool sending() const { return pending_len_ != pending_sent_; }
  uint32_t max_send_packet_size() const { return max_send_size_; }
  uint32_t max_recv_packet_size() const { return assembler_.capacity(); }

 private:
  void OnRecv(CKYBITCPSocket* socket) override;
  void OnSend(CKYBITCPSocket* socket) override;
  void OnClose(CKYBITCPSocket* socket) override;
  // One Send of the pending rest; only bytes that went are counted.
  void SendPendingRest();
  // Keeps the part of a packet that did not go out.
  void KeepUnsent(const uint8_t* data, uint32_t len, int32_t sent);
  template <class Call>
  void Notify(Call call);

  CKYBICombineTCPSocketSink* sink_ = nullptr;
  AVScopePtr<CKYBICombineTCPSocketSinkRef> sink_ref_;
  PacketLengthFunction length_function_ = nullptr;
  uint32_t head_len_ = 0;
  uint32_t max_send_size_ = 0;
  FrameAssembler assembler_;
  std::unique_ptr<uint8_t[]> send_buffer_;
  uint32_t pending_len_ = 0;
  uint32_t pending_sent_ = 0;
  CKYBTCPSocket stream_;
};
