#include "net/channel/tcp_channel.h"

#include "net/proxy/socket_factory.h"
#include "platform/log/kyblog.h"
#include "platform/pack/byte_order.h"

namespace {
constexpr const char* kTag = "tcpchannel";
constexpr uint32_t kQueueTimerId = 0;

IClock& ClockOf(CKYBTaskIO* task) { return task ? task->clock() : SystemClock(); }
}  // namespace

bool GetTcpPacketLength(const uint8_t* head, uint32_t len, uint64_t* total) {
  if (!total) return false;
  *total = 0;
  if (!head || len < 2) return false;
  *total = LoadBig(head, 2);
  return true;
}

AVScopePtr<CBIITCPChannel> CreateTcpChannel() {
  return AVScopePtr<CBIITCPChannel>::Adopt(new CBITCPChannel());
}

CBITCPChannel::CBITCPChannel() : pending_(ClockOf(io_task())) {}

CBITCPChannel::~CBITCPChannel() {
  KillTimer(kAllTimers);
  pending_.TakeAll(false);
  framed_.reset();
  connect_socket_.reset();
}

bool CBITCPChannel::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  DestroyOnIoThread(this);
  return true;
}

void CBITCPChannel::SetSink(CBIIChannelSink* sink) {
  AVScopePtr<CBIIChannelSink> held = AVScopePtr<CBIIChannelSink>::Retain(sink);
  RunOnIoThread("SetSink", [this, held] { sink_ = held; });
}

void CBITCPChannel::SetGetPacketLenFunc(PacketLengthFunction function) {
  RunOnIoThread("SetGetPacketLenFunc", [this, function] { length_function_ = function; });
}

void CBITCPChannel::SetMaxPacketSize(uint32_t size) {
  RunOnIoThread("SetMaxPacketSize", [this, size] { max_packet_size_ = size; });
}

void CBITCPChannel::SetHeadLen(uint32_t head_len) {
  RunOnIoThread("SetHeadLen", [this, head_len] { head_len_ = head_len; });
}

void CBITCPChannel::NotifyConnect(bool success) {
  if (AVScopePtr<CBIIChannelSink> sink = sink_) sink->OnConnect(success);
}

void CBITCPChannel::Connect(uint32_t address, uint16_t port) {
  RunOnIoThread("Connect", [this, address, port] { DoConnect(address, port); });
}

void CBITCPChannel::DoConnect(uint32_t address, uint16_t port) {
  AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
  if (address == 0 || port == 0) {
    NotifyConnect(false);
    return;
  }
  address_ = address;
  port_ = port;
  framed_.reset();
  connect_socket_ = CreateTcpSocketByProxy();
  if (!connect_socket_) {
    NotifyConnect(false);
    return;
  }
  connect_socket_->SetSink(this);
  const std::string text = DottedText(address);
  if (connect_socket_->Connect(text.c_str(), port, kTcpConnectTimeoutMs)) {
    kyblog(3, kTag, __LINE__, "tcp connect %s:%d", text.c_str(), port);
    return;
  }
  connect_socket_.reset();
  NotifyConnect(false);
}

void CBITCPChannel::OnConnect(bool success, CKYBITCPCnnSocket* socket, bool) {
  kyblog(3, kTag, __LINE__, "CBITCPChannel::OnConnect [%d]", success ? 1 : 0);
  AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
  if (!success) {
    NotifyConnect(false);
    return;
  }
  const SocketHandle handle = socket->Detach();
  // The connect socket is inside its own callback; it touches nothing after this returns.
  connect_socket_.reset();
  if (handle == kNoSocket) {
    NotifyConnect(false);
    return;
  }
  framed_ = std::make_unique<CKYBCombineTCPSocket>();
  framed_->SetSink(this);
  if (head_len_ != 0 && length_function_ && max_packet_size_ >= head_len_) {
    framed_->SetPacketLenFunc(head_len_, length_function_, max_packet_size_);
  }
  framed_->Attach(handle);
  framed_->Select(kFEventRead | kFEventWrite, false);
  socket_handle_.store(handle, std::memory_order_release);
  if (!sink_) return;
  char peer[kAddressTextSize] = {};
  uint16_t peer_port = 0;
  framed_->GetPeerName(peer, &peer_port);
  kyblog(4, kTag, __LINE__, "Notify OnConnect Success [%s:%d]!", peer, peer_port);
  NotifyConnect(true);
}

bool CBITCPChannel::SendData(std::vector<uint8_t> frame, uint32_t* id, uint32_t try_count,
                             uint32_t interval_ms, bool call_timeout) {
  if (frame.empty()) return false;
  const uint32_t new_id = pending_.Add(std::move(frame), try_count, interval_ms, call_timeout);
  if (id) *id = new_id;
  Kick();
  return true;
}

void CBITCPChannel::Kick() {
  if (OnIoThread()) {
    DoKick();
    return;
  }
  // One posted kick serves every send queued before it runs.
  if (kick_posted_.exchange(true, std::memory_order_acq_rel)) return;
  RunOnIoThread("SendData", [this] {
    kick_posted_.store(false, std::memory_order_release);
    DoKick();
  });
}

void CBITCPChannel::DoKick() {
  if (framed_) framed_->Select(kFEventWrite, false);
  SetTimer(kChannelTimerPeriodMs, kQueueTimerId, false);
}

void CBITCPChannel::Walk() {
  AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
  const PendingSends::WalkResult result = pending_.Walk(
      [this](uint32_t, PendingSend& record) {
        // A packet that is not taken still spends its try; the rest wait for the next walk.
        if (!framed_ ||
            framed_->Send(record.frame.data(), static_cast<uint32_t>(record.frame.size())) < 1) {
          return PendingSends::Next::kStop;
        }
        return PendingSends::Next::kGoOn;
      },
      [](uint32_t, const PendingSend& record) {
        if (record.call_timeout) {
          kyblog(3, kTag, __LINE__, "TimeOut,TryCount[%u] Next Time[%u]", 0u,
                 static_cast<uint32_t>(record.next_ms / 1000));
        }
      });
  // Ask for the next walk only when something is due at once: a socket that can take bytes
  // would otherwise wake the loop on every pass. A packet still being written brings its
  // own writable event; later tries are found by the timer.
  if (framed_ && result.due_left && !framed_->sending()) framed_->Select(kFEventWrite, false);
  AVScopePtr<CBIIChannelSink> sink = sink_;
  for (uint32_t id : result.timed_out) {
    if (sink) sink->OnTimeOut(id, 0);
  }
}

void CBITCPChannel::OnTimer(uint32_t) {
  if (framed_ && pending_.AnyDue()) framed_->Select(kFEventWrite, false);
}

void CBITCPChannel::ForceAllTimeOut(uint32_t reason) {
  RunOnIoThread("ForceAllTimeOut", [this, reason] {
    AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
    const std::vector<uint32_t> ids = pending_.TakeAll(reason != kSilentTimeOutReason);
    // Closed before the reports, so that a sink that reconnects keeps its new connection.
    framed_.reset();
    AVScopePtr<CBIIChannelSink> sink = sink_;
    for (uint32_t id : ids) {
      if (sink) sink->OnTimeOut(id, reason);
    }
  });
}

void CBITCPChannel::OnRecv(const uint8_t* data, uint32_t len, CKYBICombineTCPSocket*) {
  AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
  if (AVScopePtr<CBIIChannelSink> sink = sink_) sink->OnRecv(data, len);
}

void CBITCPChannel::OnSend(CKYBICombineTCPSocket*) { Walk(); }

void CBITCPChannel::OnClose(CKYBICombineTCPSocket*) {
  AVScopePtr<CBITCPChannel> hold = AVScopePtr<CBITCPChannel>::Retain(this);
  kyblog(3, kTag, __LINE__, "OnClose...");
  if (AVScopePtr<CBIIChannelSink> sink = sink_) sink->OnClose();
}
