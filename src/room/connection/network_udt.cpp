// The reliable-UDP transport over the room connection: the sender that keeps uplink media for
// retransmission, the receiver that orders downlink media by its timeline, and the frames and
// timers they use through the connection.
#include <cstring>
#include <utility>
#include <vector>

#include "net/udt/wire/raw_data.h"
#include "net/udt/wire/udt_codecs.h"
#include "platform/pack/packer.h"
#include "room/connection/network_impl.h"
#include "room/connection/room_reports.h"
#include "room/room_log.h"
#include "services/reports/quality_accumulators.h"

namespace nsvyra::av::multi::room {
namespace {
// The stream header at the front of a media payload: a time stamp, then the media type in byte 4
// and the frame type in byte 5. A payload of 5 bytes would have no frame type to read, so
// GetUDTDataInfo turns it away.
constexpr uint32_t kStreamHeaderBytes = 6;
constexpr uint8_t kPkgInfoKind = 12;
}  // namespace

// Hands out a counted reference, so the caller can use the sender after the lock is released, even
// if StopUDTSend takes it out of the connection meanwhile. Null means that no sender is running,
// and each caller has to test for it. udt_receiver() works the same way under the receiver lock.
std::shared_ptr<CZUNUdtSend> NetworkImpl::udt_sender() {
  ScopedLock hold(udt_send_lock_);
  return udt_send_;
}

std::shared_ptr<CZUNUdtRecv> NetworkImpl::udt_receiver() {
  ScopedLock hold(udt_recv_lock_);
  return udt_recv_;
}

// Without a sender the four values are left as they were, so the caller must set them beforehand.
// The three receiver queries that fill an array behave likewise.
void NetworkImpl::GetUDTSendStat(uint32_t out[4]) {
  if (auto sender = udt_sender()) sender->GetSendLossInfo(&out[0], &out[1], &out[2], &out[3]);
}

void NetworkImpl::GetUDTRecvStat(uint32_t out[4]) {
  if (auto receiver = udt_receiver()) {
    receiver->GetRecvLossInfo(&out[0], &out[1], &out[2], &out[3]);
  }
}

void NetworkImpl::GetDownPacketRecvInfo(uint32_t out[4]) {
  if (auto receiver = udt_receiver()) {
    receiver->GetDownPacketRecvInfo(&out[0], &out[1], &out[2], &out[3]);
  }
}

void NetworkImpl::GetUDTRecvInfo(uint32_t out[5]) {
  if (auto receiver = udt_receiver()) receiver->GetRecvSummary(out);
}

uint32_t NetworkImpl::GetUDTRecvChnInfo(UinRecvStat* entries, uint32_t capacity) {
  if (!entries) return 0;
  auto receiver = udt_receiver();
  return receiver ? receiver->GetUinRecvStats(entries, capacity) : 0;
}

void NetworkImpl::ClearUDTRecvChn(uint64_t uin, bool all) {
  if (auto receiver = udt_receiver()) receiver->ClearRecvChn(uin, all ? 1 : 0);
}

bool NetworkImpl::IsUDTSendStarted() { return static_cast<bool>(udt_sender()); }
bool NetworkImpl::IsUDTRecvStarted() { return static_cast<bool>(udt_receiver()); }

void NetworkImpl::SetRoomState(uint32_t state) {
  // Stored before the receiver is looked up: a receiver that does not exist yet gets the state
  // from StartUDTRecv, which reads this field. The receiver is told only 3 or 0, so states 1 and 2
  // both reach it as 0.
  room_state_ = state;
  if (auto receiver = udt_receiver()) receiver->SetRoomState(state == 3 ? 3 : 0);
}

// The result tells whether the setting was already in place: true for no change, false when it was
// switched. False is therefore no failure. Allowing starts nothing by itself; the sender waits for
// EnableUDTSend and the receiver for the first media.
bool NetworkImpl::CanStartUDT(bool allowed) {
  const bool old = udt_allowed_.load();
  if (old == allowed) return true;
  ROOM_LOG(kLogLevelInfo, "CanStartUDT", "set CanStartUDT %d, m_bCanStartUDT %d", allowed ? 1 : 0,
           old ? 1 : 0);
  // Set before the two stops, so that a start that checks the flag from here on gives up instead
  // of creating a new sender or receiver.
  udt_allowed_ = allowed;
  if (!allowed) {
    StopUDTSend();
    StopUDTRecv();
  }
  return false;
}

void NetworkImpl::EnableUDTSend(bool on) {
  ROOM_LOG(kLogLevelInfo, "EnableUDTSend", "set EnableUDTSend %d", on ? 1 : 0);
  if (on) {
    // Starting belongs to the network thread and may happen after this call has returned, while
    // stopping is done at once on the caller's thread.
    RunOnNetwork("AsynStartUDTSend", [this] { AsynStartUDTSend(); });
  } else {
    StopUDTSend();
  }
  RoomQualityRecord(
      [this](QualityStatRecord& record) { record.transportKind = IsUDTSendStarted() ? 3 : 1; });
}

void NetworkImpl::EnableUDT_V2(bool on) {
  ROOM_LOG(kLogLevelError, "EnableUDT_V2", "Enable UDT 64 UIN b [%u]", on ? 1u : 0u);
  udt_v2_ = on;
}

void NetworkImpl::AsynStartUDTSend() {
  // The start may have waited in the task queue, so the permission is checked when it runs and not
  // when it was asked for.
  if (!udt_allowed_) return;
  ScopedLock hold(udt_send_lock_);
  if (!udt_send_) {
    ROOM_LOG(kLogLevelInfo, "AsynStartUDTSend", "start CreateUDTSend...");
    udt_send_ = std::make_shared<CZUNUdtSend>(static_cast<IUDTSendEventCallBack*>(this),
                                              UdtClock(udt_ticks_));
  }
  udt_send_->Start();
  if (server_.is_tcp) {
    // TCP resends by itself: no resending and no congestion control above it.
    udt_send_->UDTEnableResend(0);
    udt_send_->UDTEnableCongestion(0);
    ROOM_LOG(kLogLevelDebug, "AsynStartUDTSend", "Set UDTEnableResend False");
    // The stored parameters may be applied just below, and would switch congestion control on
    // again if they asked for it.
    send_params_.bCongestion = 0;
  }
  // Parameters that came while there was no sender have waited for this moment. They are applied
  // last, over what Start set up, and only once.
  if (send_params_pending_) {
    udt_send_->UDTSetSendParams(send_params_);
    send_params_pending_ = false;
  }
}

void NetworkImpl::StartUDTRecv() {
  if (!udt_allowed_) return;
  ScopedLock hold(udt_recv_lock_);
  if (!udt_recv_) {
    ROOM_LOG(kLogLevelDebug, "StartUDTRecv", "NetworkImpl CreateUDTRecv");
    udt_recv_ = std::make_shared<CZUNUdtRecv>(static_cast<IUDTRecvEventCallBack*>(this),
                                              UdtClock(udt_ticks_));
  }
  udt_recv_->Start();
  if (server_.is_tcp) udt_recv_->UDTEnableReGetPkg(false);
  // SetRoomState reaches only a receiver that exists, so a room that got to state 3 earlier is
  // made known here.
  if (room_state_ == 3) udt_recv_->SetRoomState(3);
  if (recv_params_pending_) {
    udt_recv_->UDTSetRecvParams(&recv_params_);
    recv_params_pending_ = false;
  }
}

void NetworkImpl::StopUDTSend() {
  std::shared_ptr<CZUNUdtSend> sender;
  {
    ScopedLock hold(udt_send_lock_);
    ROOM_LOG(kLogLevelInfo, "StopUDTSend", "stop udt_send, m_pUDTSend %p",
             static_cast<void*>(udt_send_.get()));
    // Taken out under the lock but stopped after it, so Stop runs without the sender lock. From
    // here on udt_sender() returns null and OnTimer finds nothing to call; a thread that already
    // holds a reference keeps the object alive until it is done.
    sender = std::move(udt_send_);
    // Parameters still waiting are dropped with the sender. One that is started later gets none
    // until SetUDTParams is called again.
    send_params_pending_ = false;
  }
  if (sender) sender->Stop();
}

void NetworkImpl::StopUDTRecv() {
  std::shared_ptr<CZUNUdtRecv> receiver;
  {
    ScopedLock hold(udt_recv_lock_);
    receiver = std::move(udt_recv_);
    recv_params_pending_ = false;
  }
  if (!receiver) return;
  ROOM_LOG(kLogLevelDebug, "StopUDTRecv", "NetworkImpl DestroyUDTRecv");
  // The receiver's thread may be delivering a packet: it is joined outside every lock.
  receiver->Stop();
}

// A null pointer leaves that side unchanged. Parameters are stored and marked as waiting first; a
// running sender or receiver takes them at once and clears the mark, otherwise the next start
// does. The two blocks are separate so that the sender and receiver locks are never held together.
void NetworkImpl::SetUDTParams(const UDTSendParams* send, const UDTRecvParams* recv) {
  if (send) {
    ScopedLock hold(udt_send_lock_);
    send_params_ = *send;
    send_params_pending_ = true;
    if (udt_send_) {
      if (server_.is_tcp) send_params_.bCongestion = 0;
      udt_send_->UDTSetSendParams(send_params_);
      send_params_pending_ = false;
    }
  }
  if (recv) {
    ScopedLock hold(udt_recv_lock_);
    recv_params_ = *recv;
    recv_params_pending_ = true;
    if (udt_recv_) {
      udt_recv_->UDTSetRecvParams(&recv_params_);
      recv_params_pending_ = false;
    }
  }
}

void NetworkImpl::SetUDTRTT(uint32_t rtt_ms) {
  // The new value weighs three tenths and the old average seven, with the remainder dropped. The
  // average begins at 0, so it climbs: two readings of 100 give (300 + 0) / 10 = 30, then (300 +
  // 210) / 10 = 51.
  const uint32_t smoothed = (rtt_ms * 3 + smoothed_rtt_ms_.load() * 7) / 10;
  smoothed_rtt_ms_ = smoothed;
  if (auto sender = udt_sender()) sender->SetHelloRTT(smoothed);
  if (auto receiver = udt_receiver()) receiver->UDTSetRecvRTT(smoothed);
}

bool NetworkImpl::SendUdtStream(std::span<const uint8_t> data, uint8_t sub_type) {
  std::shared_ptr<CZUNUdtSend> sender = udt_sender();
  if (!sender) return false;
  nsvyra::av::AVQualityReport::GetInstance().CountSentStream();
  uint32_t sequence = 0;
  uint32_t counter = 0;
  {
    ScopedLock hold(stream_lock_);
    // Sequence and counter are drawn under one lock, because media may be sent from several
    // threads and both numbers must advance in the same order.
    sequence = ++stream_seq_;
    if (udt_v2_) {
      // Only stream types and 200 carry a counter of their own.
      if (sub_type >= kUdtSubTypeCount) return false;
      // The sequence runs over all sub types, the counter over one. If the last sequence was 10
      // and nothing was counted yet, two packets of sub type 1 and one of sub type 2 get sequences
      // 11, 12, 13 and counters 1, 2, 1. Sub type 200 uses the last slot of the array, hence the
      // bound above.
      counter = ++sub_type_counters_[sub_type];
    }
  }
  auto raw = MakeRef<UDTSendRawData>();
  const bool encoded =
      udt_v2_ ? coder_->EncodeUDTData_V2(kUdtMediaUp, sequence, data, {}, raw->frame(), sub_type,
                                         counter)
              : coder_->EncodeUDTData(UdtV1SubCommand(kUdtMediaUp), sequence, data, raw->frame());
  if (!encoded) return false;
  // Saved before it is sent, so that an acknowledgement cannot arrive for a frame the sender does
  // not know. A frame that is not saved is not sent either, but the call still returns true.
  if (!sender->UDTSaveRawData(raw.get(), raw->GetLength(), sequence, sub_type)) {
    uint32_t first_word = 0;
    if (data.size() >= 4) std::memcpy(&first_word, data.data(), 4);
    ROOM_LOG(kLogLevelVerbose, "SendStream",
             "NetworkImpl::SendStream UDTSaveRawData SubType:%d, TimeStamp:%u, Seq:%d", sub_type,
             first_word, sequence);
    return true;
  }
  // One try only: repeating a lost media frame is the work of the sender that has just saved it,
  // not of the channel.
  return SendFrame(raw->frame(), 1, 0, false, nullptr);
}

void NetworkImpl::RecvUDTPacket_V2(std::span<const uint8_t> bytes, uint16_t sub_command) {
  switch (sub_command) {
    case kUdtAck: {
      UDTDataOutCodec_V2 codec;
      AVScopePtr<UDTCodecBaseDecode_V2> frame;
      if (!codec.Decode(bytes, &frame)) return;
      std::shared_ptr<CZUNUdtSend> sender = udt_sender();
      if (!sender) return;
      // Each acknowledgement also carries the server's wish to have frames resent or not. Over TCP
      // it is ignored, or it would undo the setting made in AsynStartUDTSend.
      if (!server_.is_tcp) sender->UDTEnableResend(codec.resend_flag != 0 ? 1 : 0);
      sender->UDTRecvACK(codec.sequences.data(), static_cast<uint32_t>(codec.sequences.size()));
      return;
    }
    case kUdtRequestList: {
      UDTDataInRequestC2SCodec_V2 codec;
      AVScopePtr<UDTCodecBaseDecode_V2> frame;
      codec.Decode(bytes, &frame);  // read and discarded
      return;
    }
    case kUdtOutEmpty:
      // With a sender running the frame needs no further handling; with none it is decoded and
      // delivered like downlink media.
      if (udt_sender()) return;
      [[fallthrough]];
    case kUdtMediaDown:
    case kUdtMediaResent:
    case kUdtMediaDownAlt:
    case kUdtMediaResentAlt: {
      UDTDataInCodec_V2 codec;
      AVScopePtr<UDTCodecBaseDecode_V2> frame;
      if (!codec.Decode(bytes, &frame) || !frame) return;
      DeliverUdtMedia(std::move(frame));
      return;
    }
    default:
      return;
  }
}

void NetworkImpl::RecvUDTPacket(std::span<const uint8_t> bytes, uint16_t sub_command) {
  switch (sub_command) {
    case UdtV1SubCommand(kUdtAck): {
      UDTDataOutCodec codec;
      AVScopePtr<UDTCodecBaseDecode> frame;
      if (!codec.Decode(bytes, &frame)) return;
      std::shared_ptr<CZUNUdtSend> sender = udt_sender();
      if (!sender) return;
      if (!server_.is_tcp) sender->UDTEnableResend(codec.resend_flag != 0 ? 1 : 0);
      sender->UDTRecvACK(codec.sequences.data(), static_cast<uint32_t>(codec.sequences.size()));
      return;
    }
    case UdtV1SubCommand(kUdtRequestList): {
      UDTDataInRequestC2SCodec codec;
      AVScopePtr<UDTCodecBaseDecode> frame;
      codec.Decode(bytes, &frame);  // read and discarded
      return;
    }
    case UdtV1SubCommand(kUdtOutEmpty):
      if (udt_sender()) return;
      [[fallthrough]];
    case UdtV1SubCommand(kUdtMediaDown):
    case UdtV1SubCommand(kUdtMediaResent): {
      UDTDataInCodec codec;
      AVScopePtr<UDTCodecBaseDecode> frame;
      if (!codec.Decode(bytes, &frame) || !frame) return;
      // Carried on as a version 2 record: the repeated sequence is its counter, sub type 0.
      AVScopePtr<UDTRecvRawData> raw = UDTRecvRawData::FromV1(*frame);
      // Unlike DeliverUdtMedia, this path does not allow the transport by itself. While it is not
      // allowed, StartUDTRecv creates nothing and DeliverUdtRaw passes the packet straight up.
      if (!udt_receiver()) StartUDTRecv();
      DeliverUdtRaw(raw, frame->sequence_copy, frame->uin, frame->sequence, frame->short_tick, 0,
                    frame->length);
      return;
    }
    default:
      return;
  }
}

void NetworkImpl::DeliverUdtRaw(const AVScopePtr<UDTRecvRawData>& raw, uint32_t counter,
                                uint64_t uin, uint32_t sequence, uint16_t tick, uint8_t sub_type,
                                uint32_t length) {
  // With a receiver the packet goes through its ordering and comes back later through
  // OnUDTRecvData. Without one it goes to the sink at once, in order of arrival, rather than being
  // lost.
  if (std::shared_ptr<CZUNUdtRecv> receiver = udt_receiver()) {
    receiver->UDTReceiveNetData(counter, uin, sequence, tick, sub_type, raw.get(), length);
    return;
  }
  uint32_t ignored = 0;
  OnUDTRecvData(raw.get(), &ignored);
}

void NetworkImpl::DeliverUdtMedia(AVScopePtr<UDTCodecBaseDecode_V2> frame) {
  if (!udt_receiver()) {
    // The first reliable-UDP media of the server allows the transport.
    CanStartUDT(true);
    StartUDTRecv();
  }
  const UDTCodecBaseDecode_V2& f = *frame;
  // The frame is shared with the record, not moved into it, because f refers to it and is still
  // read below.
  auto raw = MakeRef<UDTRecvRawData>(frame);
  // Looked up again, since the start may have been refused or another thread may have stopped the
  // receiver in between.
  if (std::shared_ptr<CZUNUdtRecv> receiver = udt_receiver()) {
    receiver->UDTReceiveNetData(f.received_counter, f.uin, f.sequence, f.short_tick, f.sub_type,
                                raw.get(), f.length);
    return;
  }
  uint32_t ignored = 0;
  OnUDTRecvData(raw.get(), &ignored);
}

void NetworkImpl::OnUDTRecvData(IUDTRawData* packet, uint32_t* out) {
  if (out) *out = 0;
  const UDTCodecBaseDecode_V2* f = packet ? packet->DecodedFrame() : nullptr;
  if (!f) return;
  auto stream = MakeRef<tagStreamPacket>();
  stream->start_byte = f->start_byte;
  stream->length = f->length;
  stream->sequence = f->sequence;
  stream->sub_command = f->sub_command;
  stream->uin = f->uin;
  stream->room_id = f->room_id;
  stream->context = f->context;
  stream->tick = static_cast<uint32_t>(f->tick);
  stream->data.Assign(f->body.bytes());
  stream->end_byte = f->end_byte;
  // The packet is filled in before the lock is taken, to hold it no longer than the call needs.
  // Holding it during the call keeps the sink from being dropped while it is in use; once it has
  // been dropped, packets end here.
  ScopedLock hold(sink_lock_);
  if (sink_) sink_->OnRecvStream(*stream, f->received_counter);
}

uint32_t NetworkImpl::GetUDTDataInfo(IUDTRawData* packet, UDTPkgInfo* info) {
  const UDTCodecBaseDecode_V2* f = packet ? packet->DecodedFrame() : nullptr;
  // Only a payload that holds the whole stream header is read.
  if (!f || !info || f->body.length() < kStreamHeaderBytes) return 0xFFFFFFFF;
  const uint8_t* payload = f->body.data();
  info->kind = kPkgInfoKind;
  info->media_type = payload[4];
  info->frame_type = payload[5];
  // Copied byte by byte because the payload need not be aligned for a direct read.
  std::memcpy(&info->media_ts, payload, sizeof info->media_ts);
  return 1;
}

// Packs a 16-bit count, the entries and a closing 32-bit zero. A wide entry takes 8 + 1 + 4 = 13
// bytes, a narrow one 4 + 4 = 8, so two entries make 2 + 26 + 4 = 32 or 2 + 16 + 4 = 22 bytes.
// Returns 0 for a kind other than 0, which sends nothing, and 1 otherwise, also when packing or
// encoding fails.
uint32_t NetworkImpl::SendUDTResendRequest(int16_t kind, std::span<const ResendReqEntry> entries,
                                           uint64_t, uint64_t layout) {
  if (kind != 0) return 0;
  // A layout other than 0 forces wide entries even inside a version 1 frame; SendResendRequest
  // asks for that with its 1.
  const bool wide = udt_v2_ || layout != 0;
  CBIPack body;
  // The count has 16 bits, so a caller may pass at most 65535 entries.
  body.PutUInt16Raw(ToNetworkOrder16(static_cast<uint16_t>(entries.size())));
  for (const ResendReqEntry& entry : entries) {
    if (wide) {
      body.PutUInt64(entry.uin);
      body.PutUInt8(entry.sub_type);
    } else {
      body.PutUInt32(static_cast<uint32_t>(entry.uin));
    }
    body.PutUInt32(entry.seq);
  }
  body.PutUInt32(0);
  CBIBuffer packed;
  if (!body.TakePackedBuffer(packed)) return 1;
  // Numbered from the command counter, so a request uses up no media sequence number. The cast
  // makes the result match the stored counter when it wraps: after 65535 comes 0.
  const uint32_t sequence = static_cast<uint16_t>(command_seq_.fetch_add(1) + 1);
  CBIBuffer frame;
  const bool encoded = udt_v2_ ? coder_->EncodeUDTData_V2(kUdtResendRequest, sequence,
                                                          packed.bytes(), {}, frame, 0, 0)
                               : coder_->EncodeUDTData(UdtV1SubCommand(kUdtResendRequest), sequence,
                                                       packed.bytes(), frame);
  if (encoded) SendFrame(frame, 1, 0, false, nullptr);
  return 1;
}

void NetworkImpl::UDTSendData(std::span<const uint8_t> frame) {
  if (frame.empty()) return;
  // The sender calls from inside its timer and under its own locks. A channel that sends on
  // its thread walks its whole queue and reports the commands that ran out of tries, and
  // their outcomes reach the room logic and the session: so the frame is handed over on a turn
  // of its own, once the sender has let go of everything.
  bool post = false;
  {
    ScopedLock hold(udt_out_lock_);
    // Copied, because the span is the sender's and the flush runs after this call has returned.
    udt_out_.emplace_back(frame.begin(), frame.end());
    // Only the frame that finds the mark unset posts a flush. Three frames queued before it runs
    // cause one task, which sends all three in order.
    post = !std::exchange(udt_flush_posted_, true);
  }
  if (post) PostToNetwork("UDTSendData", [this] { FlushUdtFrames(); });
}

void NetworkImpl::FlushUdtFrames() {
  std::vector<std::vector<uint8_t>> frames;
  {
    // The frames are taken and the mark is cleared under one hold of the lock. A frame queued
    // afterwards finds the mark unset and posts a flush of its own; with the two steps apart, it
    // could be left in the queue with no flush to come.
    ScopedLock hold(udt_out_lock_);
    frames.swap(udt_out_);
    udt_flush_posted_ = false;
  }
  AVScopePtr<CBIIChannel> channel = this->channel();
  // Without a channel the frames already taken are dropped, not put back.
  if (!channel) return;
  for (std::vector<uint8_t>& frame : frames) {
    channel->SendData(std::move(frame), nullptr, 1, 0, false);
  }
}

void NetworkImpl::UDTSetTimer(uint32_t period_ms, uint32_t timer_id) {
  // The timer repeats until UDTKillTimer ends it, and its id comes back unchanged in OnTimer.
  SetTimer(period_ms, timer_id, /*one_shot=*/false);
}

void NetworkImpl::UDTKillTimer(uint32_t timer_id) { KillTimer(timer_id); }

void NetworkImpl::OnTimer(uint32_t timer_id) {
  // Held through the whole expiry, so StopUDTSend has to wait before it can take the sender away.
  // Frames that the sender emits meanwhile go to UDTSendData, which takes only the outgoing-frame
  // lock. An expiry that comes after the stop finds no sender and does nothing.
  ScopedLock hold(udt_send_lock_);
  if (udt_send_) udt_send_->OnUDTTimer(timer_id);
}

}  // namespace nsvyra::av::multi::room
