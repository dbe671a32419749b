// The TCP command channel. It connects through whatever connect socket the proxy settings
// call for, then moves the connected handle into a length-framed socket. Sends are queued
// and written by a walk over the queue that runs whenever the framed socket can take a
// packet; a 1000 ms timer asks for that walk when a queued send has become due.
//
// Threads and lifetime as for every channel (channel.h). Log tag "tcpchannel".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/channel/channel.h"
#include "net/channel/io_thread_binding.h"
#include "net/channel/pending_sends.h"
#include "net/socket/combine_tcp_socket.h"
#include "net/socket/socket_interfaces.h"
#include "platform/task/timer.h"

// How long a connection may take.
inline constexpr uint32_t kTcpConnectTimeoutMs = 5000;
// The queue's timer.
inline constexpr uint32_t kChannelTimerPeriodMs = 1000;
// The defaults of a plain channel: a 2-byte big-endian length head, packets up to 5120 bytes.
inline constexpr uint32_t kDefaultTcpHeadLen = 2;
inline constexpr uint32_t kDefaultTcpMaxPacketSize = 5120;

// The default packet-length function: the big-endian u16 at offset 0 is the whole frame
// length. False for a null head or fewer than 2 bytes.
bool GetTcpPacketLength(const uint8_t* head, uint32_t len, uint64_t* total);

class CBITCPChannel final : public CBIITCPChannel,
                            private CKYBICombineTCPSocketSink,
                            private CKYBITCPCnnSocketSink,
                            private CKYBTimer,
                            private IoThreadBinding {
 public:
  // On the input/output thread that will own the channel.
  CBITCPChannel();

  bool Release() override;

  void SetSink(CBIIChannelSink* sink) override;
  void Connect(uint32_t address, uint16_t port) override;
  bool SendData(std::vector<uint8_t> frame, uint32_t* id, uint32_t try_count, uint32_t interval_ms,
                bool call_timeout) override;
  bool CancelSend(uint32_t id) override { return pending_.Cancel(id); }
  void ForceAllTimeOut(uint32_t reason) override;
  SocketHandle GetSocket() override { return socket_handle_.load(std::memory_order_acquire); }

  void SetGetPacketLenFunc(PacketLengthFunction function) override;
  void SetMaxPacketSize(uint32_t size) override;
  void SetHeadLen(uint32_t head_len) override;

 private:
  friend class IoThreadBinding;
  ~CBITCPChannel() override;

  void DoConnect(uint32_t address, uint16_t port);
  // After a send was queued: ask for a walk, and keep the timer running.
  void Kick();
  void DoKick();
  void Walk();
  void NotifyConnect(bool success);

  void OnConnect(bool success, CKYBITCPCnnSocket* socket, bool failed_by_error) override;
  void OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket* socket) override;
  void OnSend(CKYBICombineTCPSocket* socket) override;
  void OnClose(CKYBICombineTCPSocket* socket) override;
  void OnTimer(uint32_t timer_id) override;

  PendingSends pending_;
  std::atomic<SocketHandle> socket_handle_{kNoSocket};
  std::atomic<bool> kick_posted_{false};
  // Only on the channel's thread:
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  AVScopePtr<CBIIChannelSink> sink_;
  std::unique_ptr<CKYBITCPCnnSocket> connect_socket_;
  std::unique_ptr<CKYBCombineTCPSocket> framed_;
  PacketLengthFunction length_function_ = &GetTcpPacketLength;
  uint32_t max_packet_size_ = kDefaultTcpMaxPacketSize;
  uint32_t head_len_ = kDefaultTcpHeadLen;
};

// A new TCP channel for the calling input/output thread.
AVScopePtr<CBIITCPChannel> CreateTcpChannel();

namespace nsvyra::av {
using ::CBITCPChannel;
}  // namespace nsvyra::av
