/*
 * Sends queued voice packets one at a time from a thread of its own. ProcessInput appends to the
 * queue, the retransmission builders put theirs at its front, and each then signals the semaphore
 * that wakes SysThreadProc, which drains the queue through SendAudioPacket. StopParser and the
 * destructor set the stop flag before they signal, so the woken thread sees it and leaves. The
 * sent counter feeds the trace line, the statistics text and the end-of-stream filter alike.
 */
#include "audio/packet/send/net_sink.h"

#include <algorithm>
#include <cstdio>

#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/graph/trace_line.h"
#include "audio/monitor/data_observer.h"
#include "audio/packet/format/packet_format.h"
#include "platform/os/thread.h"
#include "platform/pack/byte_order.h"

namespace {

// Looked up once, in the constructor: a marker that appears later does not start dumps on a living
// node.
constexpr const char* kSinkDumpMarker = "keld_net_sink.config";
constexpr uint8_t kArqPacketFlags =
    kV3FlagTwoByteLengths | kV3FlagSequence | kV3FlagTimestamp;  // 0x0E

}  // namespace

CNetSink::CNetSink(const IClock& clock) : CRndBase("NetSink"), clock_(clock) {
  dumps_ = DumpMarkerExists(kSinkDumpMarker);
  if (dumps_) {
    OpenPacketDump(sentDump_, "NetSinkDump");
    OpenPacketDump(inputDump_, "NetSinkDump_Input");
  }
}

CNetSink::~CNetSink() {
  stop_.store(true);
  wake_.Signal();
  Join();
  Stop();
  queue_.Clear();
  // Withdrawn only if the pointer is still this node, since another sink may have registered
  // itself in StartParser meanwhile.
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    if (stat->facts.sendStats == this) stat->facts.sendStats = nullptr;
  }
}

int32_t CNetSink::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || index != 0) return keld::kNoMoreItems;
  if (CParStrmType::CreateInstance(out) != keld::kOk) {
    errorFlags_ |= kErrorNoType;
    return keld::kOutOfMemory;
  }
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

int32_t CNetSink::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!type) return keld::kOk;
  return type->GetCategory() == kStrmCatMux && type->GetType() == kStrmTypeMox
             ? keld::kOk
             : keld::kGenericError;
}

int32_t CNetSink::GetInFormat(uint32_t pin, PinFormat* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  for (int i = 0; i < 3; ++i) out->word[i] = userWords_[i].load(std::memory_order_relaxed);
  return keld::kOk;
}

int32_t CNetSink::SetInFormat(uint32_t pin, const PinFormat* format) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!format) return keld::kNullPointer;
  for (int i = 0; i < 3; ++i) userWords_[i].store(format->word[i], std::memory_order_relaxed);
  return keld::kOk;
}

int32_t CNetSink::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kInputBytes, 0};
  return keld::kOk;
}

// Only packets that the format decoder accepts are written. The time is widened to 64 bits before
// it is scaled by 10000: at 1000000 ms the product is already past 32 bits.
void CNetSink::Dump(CMOXFile& file, const CDatBuf* buffer) {
  if (!dumps_ || !buffer->data()) return;
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), buffer->length(), &info) != 0) return;
  file.Write(buffer->data(), buffer->length(), static_cast<uint64_t>(NowMs()) * 10000,
             buffer->UserIdLow(), buffer->UserIdHigh());
}

// A null buffer only raises an error flag and still returns kOk, so the pushing node carries on.
int32_t CNetSink::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (!buffer) {
    errorFlags_ |= kErrorNullBuffer;
    return keld::kOk;
  }
  Dump(inputDump_, buffer);
  const uint32_t now = NowMs();
  // The unsigned difference survives the wrap of the millisecond clock: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms. anyInput_ keeps the first packet from being measured against 0.
  if (anyInput_ && now - lastInputMs_ > kLateGapMs) {
    KELD_LOG(kKeldInfo, "Netsink Processin AudioPacket deleta %u\n", now - lastInputMs_);
  }
  anyInput_ = true;
  lastInputMs_ = now;
  queue_.PushBack(buffer);
  NoteQueued(buffer);
  wake_.Signal();
  return keld::kOk;
}

void CNetSink::NoteQueued(const CDatBuf* buffer) {
  constexpr float kDecay = 0.97f;
  if (buffer->flags & DBF_EOS) {
    queueHighWater_.store(0.0f);
    return;
  }
  const float length = static_cast<float>(queue_.GetCount());
  // With a mark of 10 and 2 packets queued, the new mark is max(2, 9.7) = 9.7.
  queueHighWater_.store(std::max(length, kDecay * queueHighWater_.load()));
}

int32_t CNetSink::StartParser() {
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.sendStats = this;
  // Must be cleared before Start, or the new thread could leave at its first wake.
  stop_.store(false);
  SetName("CNetSink");
  const int32_t r = Start();
  SetPriorityTimeCritical();
  return r == 0 ? keld::kOk : keld::kGenericError;
}

// The thread tests the stop flag only after a wait, so a drain already under way runs on until the
// queue is empty or a pause ends it. Whatever is left after the join is discarded unsent.
int32_t CNetSink::StopParser() {
  stop_.store(true);
  wake_.Signal();
  Join();
  Stop();
  queue_.Clear();
  return keld::kOk;
}

void CNetSink::SetNetworkSink(CNetworkSink* sink) {
  if (sink_.exchange(sink) == sink) return;
  while (sendBusy_.load()) kyb_sleep_ms(kSinkSwapPollMs);
}

int32_t CNetSink::SysThreadProc() {
  // Both counts restart with the thread, so the end-of-stream filter applies afresh after each
  // start.
  sentCount_.store(0);
  lastReportCount_.store(0);
  while (true) {
    // One wake may drain several packets whose signals remain counted; the extra wakes find the
    // queue empty and simply wait again.
    wake_.Wait(WakeSemaphore::kForever);
    if (stop_.load()) break;
    AVScopePtr<CDatBuf> packet;
    while (queue_.PopFront(&packet) == 0 && packet) {
      // Only one packet is dropped per wake here. The others stay queued, and their own signals
      // bring the thread back for them.
      if (Paused()) {
        packet.reset();
        pausedDrops_.fetch_add(1);
        break;
      }
      // Counted before the send, so the first packet sees 1, and packets that find no sink are
      // counted too.
      sentCount_.fetch_add(1);
      SendAudioPacket(packet.get());
      packet.reset();
    }
  }
  KELD_LOG(kKeldInfo, "CNetSink End of sendpacket,send packets = %ld\n",
           static_cast<long>(sentCount_.load()));
  return 0;
}

int32_t CNetSink::SendAudioPacket(CDatBuf* buffer) {
  if (!sink_.load()) return keld::kGenericError;
  const uint32_t start = NowMs();
  if (anySend_ && start - lastSendMs_ > kLateGapMs) {
    KELD_LOG(kKeldInfo, "large SendAudioPacket deleta %u\n", start - lastSendMs_);
  }
  if (!anySend_) KELD_LOG(kKeldInfo, "CNetSink Send First Packet\n");
  anySend_ = true;
  lastSendMs_ = start;
  // A capture time of 0 counts as not set, and the send time takes its place.
  packetTimeMs_ = buffer->captureTimeMs != 0 ? buffer->captureTimeMs : start;
  Dump(sentDump_, buffer);
  const uint32_t sent = sentCount_.load();
  if (start - lastTraceMs_ >= kTracePeriodMs) {
    uint32_t cycle = sent - lastReportCount_;
    uint32_t total = sent;
    LogElement line(__LINE__, this, "NetSink");
    line.AppendU32(&total, "sendPacketCnt");
    line.AppendU32(&cycle, "last4SRoutePacketCnt");
    line.print();
    lastReportCount_ = sent;
    lastTraceMs_ = start;
  }
  // The count includes this packet: an end of stream that comes sixth is skipped, one that comes
  // seventh is sent (7 < 7 is false).
  if ((buffer->flags & DBF_EOS) && sent < kFirstPacketsWithoutEos) {
    KELD_LOG(kKeldInfo, "Ignore First 6 packet include EOS Packet, sendPacketCnt: %d\n",
             static_cast<int>(sent));
    return keld::kOk;
  }
  if (dumps_) KELD_LOG(kKeldInfo, "CNetSink::SendNetPacket Exit %u ms\n", NowMs() - start);
  // The flag goes up before the sink is read, both in sequentially consistent order. With a weaker
  // order SetNetworkSink could return while the old sink is still being called. The sink is read
  // again because it may have changed since the check at the top.
  sendBusy_.store(true);
  CNetworkSink* sink = sink_.load();
  const uint32_t result =
      sink ? sink->SendNetPacket(buffer->data(), buffer->length(), buffer->timeStamp, packetTimeMs_)
           : static_cast<uint32_t>(keld::kGenericError);
  sendBusy_.store(false);
  return static_cast<int32_t>(result);
}

int32_t CNetSink::QueueArqPacket(uint8_t kind, uint16_t sequence, uint64_t timeStamp,
                                 const uint8_t* frame, uint32_t length) {
  AVScopePtr<CDatBuf> buffer;
  // Without a host or a free buffer the packet is given up quietly with kOk; errors are kept for a
  // buffer that cannot hold it.
  if (!notify() || notify()->AllocInBuf(0, &buffer) != 0 || !buffer) return keld::kOk;
  if (!buffer->data() || buffer->capacity() == 0) return keld::kGenericError;
  keld_fmt_param param;
  param.kind = kind;
  param.flags = kArqPacketFlags;
  param.sequence = sequence;
  param.timestamp = NowMs();
  keld_fmt_writer writer;
  uint32_t packetLength = 0;
  // Each step runs only if the one before succeeded, so packetLength is used only after all three.
  if (keld_fmt_enc_v3(&param, buffer->data(), buffer->capacity(), &writer) != 0 ||
      keld_fmt_enc_frame_v3(&writer, frame, length) != 0 ||
      keld_fmt_enc_end_v3(&writer, &packetLength) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][CNetSink] retransmission packet of %u bytes does not fit\n",
             length);
    return keld::kGenericError;
  }
  buffer->SetLength(packetLength);
  // SendAudioPacket passes the buffer's timeStamp to the network sink as the sequence, so a resent
  // packet needs the original number here.
  if (kind == kPacketKindArqResend) {
    buffer->timeStamp = timeStamp;
    buffer->flags = DBF_PACKET;
  }
  // A later retransmission overtakes an earlier one that is still waiting.
  queue_.PushFront(buffer.get());
  NoteQueued(buffer.get());
  wake_.Signal();
  return keld::kOk;
}

int32_t CNetSink::SendArqRequestPacket(uint32_t length, const uint8_t* body) {
  if (!body) return keld::kGenericError;
  return QueueArqPacket(kPacketKindArqRequest, 0, 0, body, length);
}

int32_t CNetSink::SendArqResendPacket(uint32_t length, const uint8_t* payload) {
  if (!payload || length < 4) return keld::kGenericError;
  // The payload starts with the sequence in little-endian order. Bytes 34 12 01 00 give
  // 0x00011234: the header gets the low half, 0x1234, and the buffer the whole word. The four
  // bytes stay part of the frame.
  const uint32_t word = static_cast<uint32_t>(LoadLittle(payload, 4));
  return QueueArqPacket(kPacketKindArqResend, static_cast<uint16_t>(word), word, payload, length);
}

// Each call ends a counting cycle, so the next text counts from here. The result points into this
// node and is overwritten by the next call.
const char* CNetSink::GetSendStatText() {
  ScopedLock hold(statLock_);
  const uint32_t now = NowMs();
  const uint32_t sent = sentCount_.load();
  std::snprintf(statText_, sizeof(statText_),
                "NetSend : TotalAudCnt: %-5ld  Last(%u ms)Cycle: %-5ld\n", static_cast<long>(sent),
                now - lastStatMs_, static_cast<long>(sent - lastReportCount_));
  lastReportCount_ = sent;
  lastStatMs_ = now;
  return statText_;
}

int32_t CNetSink::AppendStatText(char* out, int32_t room) {
  if (!out || room <= 0) return 0;
  const int n = std::snprintf(out, static_cast<size_t>(room), "%s", GetSendStatText());
  // snprintf returns the full length even when it cuts the text: 60 characters into a room of 10
  // store 9, and 9 is returned.
  return n < 0 ? 0 : (n >= room ? room - 1 : n);
}

bool CNetSink::Paused() const {
  // A flag that was given decides alone, even when it reads false. Without one, an observer that
  // was never created means not paused.
  if (const std::atomic<bool>* p = paused_.load()) return p->load(std::memory_order_relaxed);
  const CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  return observer && observer->IsPaused();
}
