// The UDP command channel. Opening it creates and binds a datagram socket (directly, or
// through a SOCKS5 relay when the proxy settings say so); every send is then one datagram to
// the server, repeated up to its try count, once per interval. The walk over the queue runs
// at bind time, right after each SendData (on the channel's thread) and on a 1000 ms timer.
//
// A send that fails because the socket or the route has gone makes the channel throw its
// socket away and bind a new one on a fresh port, at most once per second; the sink hears
// OnConnect with the outcome after the walk. Datagrams from anyone but the server are dropped.
//
// Threads and lifetime as for every channel (channel.h). Log tag "udpchannel".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/channel/channel.h"
#include "net/channel/io_thread_binding.h"
#include "net/channel/pending_sends.h"
#include "net/socket/socket_interfaces.h"
#include "platform/task/timer.h"

// The time-out handed to the socket's Create (a SOCKS5 handshake step).
inline constexpr uint32_t kUdpCreateTimeoutMs = 5000;
// The least time between two rebinds.
inline constexpr uint64_t kRebindSpacingMs = 1000;

class CBIUDPChannel final : public CBIIChannel,
                            private CKYBIUDPSocketSink,
                            private CKYBTimer,
                            private IoThreadBinding {
 public:
  // On the input/output thread that will own the channel.
  CBIUDPChannel();

  bool Release() override;

  void SetSink(CBIIChannelSink* sink) override;
  void Connect(uint32_t address, uint16_t port) override;
  bool SendData(std::vector<uint8_t> frame, uint32_t* id, uint32_t try_count, uint32_t interval_ms,
                bool call_timeout) override;
  bool CancelSend(uint32_t id) override;
  void ForceAllTimeOut(uint32_t reason) override;
  SocketHandle GetSocket() override { return socket_handle_.load(std::memory_order_acquire); }

 private:
  friend class IoThreadBinding;
  ~CBIUDPChannel() override;

  // What a walk did to the socket, reported once the walk is over.
  enum class Rebound { kNo, kSucceeded, kFailed };

  void DoConnect(uint32_t address, uint16_t port);
  void Kick();
  void Walk();
  void TryOnce(uint32_t id, PendingSend& record, Rebound* rebound);
  bool Rebind(const PendingSend& record, int32_t result);
  void NotifyConnect(bool success);
  void UpdateHandle();

  void OnBind(bool success, uint32_t local_address, uint16_t local_port) override;
  void OnRecv(const uint8_t* data, uint32_t len, uint32_t from_address, uint16_t from_port,
              CKYBIUDPSocket* socket) override;
  void OnTimer(uint32_t timer_id) override;

  PendingSends pending_;
  std::atomic<SocketHandle> socket_handle_{kNoSocket};
  std::atomic<bool> kick_posted_{false};
  // Only on the channel's thread:
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  uint64_t last_rebind_ms_ = 0;  // 0 = never
  AVScopePtr<CBIIChannelSink> sink_;
  bool binding_ = true;
  bool rebinding_ = false;
  std::unique_ptr<CKYBIUDPSocket> socket_;
};

namespace nsvyra::av {
using ::CBIUDPChannel;
}  // namespace nsvyra::av
