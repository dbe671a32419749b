#include "net/channel/udp_channel.h"

#include "net/proxy/proxy_settings.h"
#include "net/proxy/socket_factory.h"
#include "platform/log/kyblog.h"
#include "platform/pack/byte_order.h"

namespace {
constexpr const char* kTag = "udpchannel";
constexpr uint32_t kQueueTimerId = 0;
constexpr uint32_t kTimerPeriodMs = 1000;
// A frame longer than this carries its command words at offsets 3 and 5.
constexpr size_t kCommandWordsEnd = 7;

IClock& ClockOf(CKYBTaskIO* task) { return task ? task->clock() : SystemClock(); }

// Send errors after which the socket itself, not the datagram, is at fault.
bool NeedsRebind(int error) {
  switch (kybsocket_errorkind(error)) {
    case SocketErrorKind::kNetUnreachable:
    case SocketErrorKind::kHostUnreachable:
    case SocketErrorKind::kBadHandle:
    case SocketErrorKind::kNotSocket:
    case SocketErrorKind::kWrongProtocol:
      return true;
    default:
      return false;
  }
}

uint32_t NextSeconds(const PendingSend& record) {
  return static_cast<uint32_t>(record.next_ms / 1000);
}
}  // namespace

CBIUDPChannel::CBIUDPChannel() : pending_(ClockOf(io_task())) {}

CBIUDPChannel::~CBIUDPChannel() {
  kyblog(3, kTag, __LINE__, "clear all send data");
  KillTimer(kAllTimers);
  pending_.TakeAll(false);
  socket_.reset();
}

bool CBIUDPChannel::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  DestroyOnIoThread(this);
  return true;
}

void CBIUDPChannel::SetSink(CBIIChannelSink* sink) {
  AVScopePtr<CBIIChannelSink> held = AVScopePtr<CBIIChannelSink>::Retain(sink);
  RunOnIoThread("SetSink", [this, held] { sink_ = held; });
}

void CBIUDPChannel::NotifyConnect(bool success) {
  if (AVScopePtr<CBIIChannelSink> sink = sink_) sink->OnConnect(success);
}

void CBIUDPChannel::UpdateHandle() {
  socket_handle_.store(socket_ ? socket_->GetHandle() : kNoSocket, std::memory_order_release);
}

void CBIUDPChannel::Connect(uint32_t address, uint16_t port) {
  RunOnIoThread("Connect", [this, address, port] { DoConnect(address, port); });
}

void CBIUDPChannel::DoConnect(uint32_t address, uint16_t port) {
  AVScopePtr<CBIUDPChannel> hold = AVScopePtr<CBIUDPChannel>::Retain(this);
  if (address == 0 || port == 0) {
    NotifyConnect(false);
    return;
  }
  if (GetProxySettings().type == kProxyNone) {
    const uint32_t resolved = kybnet_gethostbyname(DottedText(address).c_str());
    if (resolved == 0) {
      NotifyConnect(false);
      return;
    }
    address_ = resolved;
  } else {
    address_ = address;
  }
  port_ = port;
  rebinding_ = false;
  socket_.reset();
  UpdateHandle();
  socket_ = CreateUdpSocketByProxy();
  if (!socket_) {
    NotifyConnect(false);
    return;
  }
  socket_->SetSink(this);
  // A direct socket reports OnBind from inside Create; its sink may end the socket there, so
  // nothing here touches it after a successful Create.
  if (socket_->Create(kUdpCreateTimeoutMs, 0, 0)) return;
  socket_.reset();
  UpdateHandle();
  NotifyConnect(false);
}

void CBIUDPChannel::OnBind(bool success, uint32_t, uint16_t) {
  AVScopePtr<CBIUDPChannel> hold = AVScopePtr<CBIUDPChannel>::Retain(this);
  binding_ = false;
  kyblog(3, kTag, __LINE__, "Enter CBIUDPChannel::OnBind [%d]", success ? 1 : 0);
  UpdateHandle();
  const bool rebinding = rebinding_;
  if (!rebinding) NotifyConnect(success);
  if (!success) return;
  SetTimer(kTimerPeriodMs, kQueueTimerId, false);
  if (!rebinding) Walk();
}

bool CBIUDPChannel::SendData(std::vector<uint8_t> frame, uint32_t* id, uint32_t try_count,
                             uint32_t interval_ms, bool call_timeout) {
  if (frame.empty()) return false;
  const uint32_t new_id = pending_.Add(std::move(frame), try_count, interval_ms, call_timeout);
  if (id) *id = new_id;
  kyblog(4, kTag, __LINE__, "SendData id = %u", new_id);
  kyblog(4, kTag, __LINE__, "SendData size = %u", static_cast<uint32_t>(pending_.size()));
  kyblog(4, kTag, __LINE__, "SendData id = %u", new_id);
  Kick();
  return true;
}

void CBIUDPChannel::Kick() {
  if (OnIoThread()) {
    if (!binding_) Walk();
    return;
  }
  // One posted walk serves every send queued before it runs.
  if (kick_posted_.exchange(true, std::memory_order_acq_rel)) return;
  RunOnIoThread("SendData", [this] {
    kick_posted_.store(false, std::memory_order_release);
    if (!binding_) Walk();
  });
}

bool CBIUDPChannel::CancelSend(uint32_t id) {
  kyblog(3, kTag, __LINE__, "cancelSend id = %u", id);
  return pending_.Cancel(id);
}

void CBIUDPChannel::Walk() {
  AVScopePtr<CBIUDPChannel> hold = AVScopePtr<CBIUDPChannel>::Retain(this);
  Rebound rebound = Rebound::kNo;
  const PendingSends::WalkResult result = pending_.Walk(
      [this, &rebound](uint32_t id, PendingSend& record) {
        TryOnce(id, record, &rebound);
        return PendingSends::Next::kGoOn;
      },
      [](uint32_t id, const PendingSend& record) {
        kyblog(4, kTag, __LINE__, "checkdata id = %u", id);
        if (record.call_timeout) {
          kyblog(4, kTag, __LINE__, "TimeOut,TryCount[%d] Next Time[%u]", 0, NextSeconds(record));
        }
      });
  // Told after the walk, outside the queue's lock: the sink may close or reopen the channel.
  if (rebound != Rebound::kNo) NotifyConnect(rebound == Rebound::kSucceeded);
  AVScopePtr<CBIIChannelSink> sink = sink_;
  for (uint32_t id : result.timed_out) {
    if (sink) sink->OnTimeOut(id, 0);
  }
}

void CBIUDPChannel::TryOnce(uint32_t id, PendingSend& record, Rebound* rebound) {
  const std::vector<uint8_t>& frame = record.frame;
  const uint32_t len = static_cast<uint32_t>(frame.size());
  uint32_t command = 0, sub_command = 0;
  if (frame.size() > kCommandWordsEnd) {
    command = static_cast<uint32_t>(LoadBig(frame.data() + 3, 2));
    sub_command = static_cast<uint32_t>(LoadBig(frame.data() + 5, 2));
  }
  kyblog(4, kTag, __LINE__, "checkdata id = %u  trycount = %u", id, record.try_count);
  kyblog(4, kTag, __LINE__, "Send Cmd : 0x%x  0x%x", command, sub_command);
  if (socket_) {
    const int32_t r = socket_->SendTo(address_, port_, frame.data(), len);
    if (r < 0) {
      const int error = kybsocket_lasterror();
      kyblog(1, kTag, __LINE__, "Send Fail %d", error);
      if (NeedsRebind(error)) {
        kyblog(1, kTag, __LINE__, "send [%u:%d] fail $$$$ ret[%d],to rebind udp port[%d]", address_,
               port_, r, port_);
        const uint64_t now_ms = pending_.clock().NowMs();
        if (last_rebind_ms_ == 0 || now_ms - last_rebind_ms_ > kRebindSpacingMs) {
          *rebound = Rebind(record, r) ? Rebound::kSucceeded : Rebound::kFailed;
        }
      }
    }
  }
  kyblog(4, kTag, __LINE__,
         "Send Once, checkdata id = %u TryCount[%u] Next Time[%u] bCallTimeOut[%d] "
         "Cmd[0x%x:0x%x]",
         id, record.try_count, NextSeconds(record), record.call_timeout ? 1 : 0, command,
         sub_command);
}

bool CBIUDPChannel::Rebind(const PendingSend& record, int32_t result) {
  rebinding_ = true;
  socket_->Close();
  // A direct socket reports OnBind from inside Create; with the flag set it only re-arms the
  // timer.
  const bool created = socket_->Create(kUdpCreateTimeoutMs, 0, 0);
  socket_->SetSink(this);
  UpdateHandle();
  uint32_t local = 0;
  uint16_t local_port = 0;
  socket_->GetLocalAddr(&local, &local_port);
  if (created) {
    kyblog(1, kTag, __LINE__, "resend [%u:%d] $$$$ ret[%d],rebind udp port[%d] suc", address_,
           port_, result, local_port);
    const uint32_t len = static_cast<uint32_t>(record.frame.size());
    for (uint32_t i = 0; i < record.try_count; ++i) {
      if (socket_->SendTo(address_, port_, record.frame.data(), len) > 0) rebinding_ = false;
    }
  } else {
    kyblog(1, kTag, __LINE__, "send [%u:%d] fail $$$$ ret[%d],rebind udp port[%d] fail,error[%d]",
           address_, port_, result, local_port, kybsocket_lasterror());
  }
  last_rebind_ms_ = pending_.clock().NowMs();
  return created;
}

void CBIUDPChannel::OnRecv(const uint8_t* data, uint32_t len, uint32_t from_address,
                           uint16_t from_port, CKYBIUDPSocket*) {
  if (from_address != address_ || from_port != port_) return;
  AVScopePtr<CBIUDPChannel> hold = AVScopePtr<CBIUDPChannel>::Retain(this);
  if (AVScopePtr<CBIIChannelSink> sink = sink_) sink->OnRecv(data, len);
}

void CBIUDPChannel::OnTimer(uint32_t) { Walk(); }

void CBIUDPChannel::ForceAllTimeOut(uint32_t reason) {
  RunOnIoThread("ForceAllTimeOut", [this, reason] {
    AVScopePtr<CBIUDPChannel> hold = AVScopePtr<CBIUDPChannel>::Retain(this);
    kyblog(3, kTag, __LINE__, "ForceAllTimeOut reason = %u", reason);
    const std::vector<uint32_t> ids = pending_.TakeAll(reason != kSilentTimeOutReason);
    socket_.reset();
    UpdateHandle();
    AVScopePtr<CBIIChannelSink> sink = sink_;
    for (uint32_t id : ids) {
      if (sink) sink->OnTimeOut(id, reason);
    }
  });
}
