/*
 * Carries packets from the receiving calls to the graph through one queue. Queue and
 * QueueEndOfStream, under lock_, fill an output buffer, stamp it and pass it to Enqueue;
 * SysThreadProc wakes, pops one buffer and delivers it. started_ admits packets and stop_ ends the
 * thread, so a start runs the thread before packets are accepted, and a stop joins it before the
 * queue is cleared. delivered_ is counted on the thread's side, so the statistics leave out
 * packets still queued.
 */
#include "audio/packet/receive/net_source.h"

#include <cstdio>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"
#include "audio/graph/trace_line.h"
#include "audio/monitor/data_observer.h"
#include "audio/packet/format/packet_format.h"

namespace {

constexpr const char* kSourceDumpMarker = "keld_net_src.config";
constexpr uint32_t kFlagsFromUser = DBF_STAMPED | DBF_ARRIVAL_TIME | DBF_USER_ID | DBF_RECEIVED;
// Leaves out DBF_STAMPED; an end mark gets no capture time or send sequence either.
constexpr uint32_t kFlagsUserEos = DBF_ARRIVAL_TIME | DBF_USER_ID | DBF_RECEIVED;
constexpr uint8_t kStreamEosFlags = kV3FlagOneByteLengths | kV3FlagSenderId;  // 0x41
constexpr uint8_t kUserEosFlags = kV3FlagOneByteLengths;                      // 0x40

// Every network source counts the packets it takes in one process-wide sequence.
std::atomic<uint32_t> gReceiveSequence{0};

}  // namespace

CNetSrc::CNetSrc(const IClock& clock, uint32_t idleWaitMs)
    : CPushSrcParserBase("NetSrc"), clock_(clock), idleWaitMs_(idleWaitMs) {
  dumps_ = DumpMarkerExists(kSourceDumpMarker);
  if (dumps_) OpenPacketDump(dump_, "NetSrcDump");
}

CNetSrc::~CNetSrc() {
  // The flag goes up before the signal, so the woken thread sees it and leaves instead of waiting
  // again for up to idleWaitMs_.
  stop_.store(true);
  wake_.Signal();
  Join();
  Stop();
  queue_.Clear();
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    // Another source may have registered since, and its entry must stay.
    if (stat->facts.receiveStats == this) stat->facts.receiveStats = nullptr;
  }
}

int32_t CNetSrc::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  if (CParStrmType::CreateInstance(out) != keld::kOk) {
    errorFlags_ |= kErrorNoType;
    return keld::kGenericError;
  }
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

int32_t CNetSrc::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  return !type || (type->GetCategory() == kStrmCatMux && type->GetType() == kStrmTypeMox)
             ? keld::kOk
             : keld::kGenericError;
}

int32_t CNetSrc::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kOutputBytes, 0};
  return keld::kOk;
}

int32_t CNetSrc::AfterStartParser() {
  ScopedLock hold(lock_);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.receiveStats = this;
  // Lowered before Start, for a new thread that still read true would end without delivering
  // anything.
  stop_.store(false);
  SetName("CNetSrc");
  if (Start() != 0) return keld::kGenericError;
  SetPriorityTimeCritical();
  started_ = true;
  return keld::kOk;
}

int32_t CNetSrc::BeforeStopParser() {
  ScopedLock hold(lock_);
  stop_.store(true);
  wake_.Signal();
  // lock_ is held through the join, so nothing the thread runs, the chain under Deliver included,
  // may take it: the join would never return.
  Join();
  Stop();
  queue_.Clear();
  started_ = false;
  return keld::kOk;
}

uint64_t CNetSrc::ArrivalNow() const {
  if (context()) return context()->MediaTimeNow();
  // Milliseconds to units of 100 ns: 5 ms give 50000.
  return clock_.NowMs() * 10000;
}

void CNetSrc::Stamp(CDatBuf* buffer, uint32_t flags) {
  const uint64_t arrival = ArrivalNow();
  buffer->arrivalTime = arrival;
  // The demultiplexer measures silence by the time stamp.
  buffer->timeStamp = arrival;
  // Assigned, not added, so bits the buffer carried before are gone.
  buffer->flags = flags;
  buffer->recvIndex = gReceiveSequence.fetch_add(1) + 1;
  buffer->arrivalTickMs = static_cast<uint32_t>(clock_.NowMs());
}

void CNetSrc::Enqueue(CDatBuf* buffer) {
  if (dumps_ && buffer->data()) {
    keld_fmt_info info;
    if (keld_fmt_dec(buffer->data(), buffer->length(), &info) == 0) {
      dump_.Write(buffer->data(), buffer->length(), clock_.NowMs() * 10000, buffer->UserIdLow(),
                  buffer->UserIdHigh());
    }
  }
  // Pushed before the signal, so the woken thread finds it.
  queue_.PushBack(buffer);
  wake_.Signal();
}

int32_t CNetSrc::Queue(const uint8_t* bytes, uint32_t length, const Sender& sender, uint32_t flags,
                       const char* firstLine) {
  ScopedLock hold(lock_);
  if (!started_) {
    KELD_LOG(kKeldInfo, "Not Started CNetSrc::Receive will throw data\n ");
    return keld::kOk;
  }
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer || !buffer->data()) {
    errorFlags_ |= kErrorNoBuffer;
    return keld::kGenericError;
  }
  // Length 0 is allowed, with null bytes too, and queues an empty buffer.
  if (length > buffer->capacity() || (length > 0 && !bytes)) {
    // A cut packet would read as another, damaged one.
    errorFlags_ |= kErrorTooLong;
    KELD_LOG(kKeldInfo, "[NetSrc] packet of %u bytes does not fit %u, dropped\n", length,
             buffer->capacity());
    return keld::kGenericError;
  }
  if (length > 0) std::memcpy(buffer->data(), bytes, length);
  buffer->SetLength(length);
  Stamp(buffer.get(), flags);
  if (sender.known) {
    buffer->SetUserId(sender.high, sender.low);
    buffer->captureTimeMs = sender.captureTime;
    buffer->senderSeq = sender.sendSequence;
  }
  if (lastArrival_ == 0) KELD_LOG(kKeldInfo, "%s", firstLine);
  lastArrival_ = buffer->arrivalTime;
  if (buffer->arrivalTime >= lastTrace_ + kTracePeriod100ns) {
    uint32_t total = delivered_.load();
    // lastReportCount_ is shared with GetRecvStatText, so this counts from whichever of the two
    // reported last: 1200 delivered now and 1000 then give 200.
    uint32_t cycle = total - lastReportCount_;
    LogElement line(__LINE__, this, "NetSrc");
    line.AppendU32(&total, "countofReceive");
    line.AppendU32(&cycle, "last4SCyclerecvcount");
    line.print();
    lastTrace_ = buffer->arrivalTime;
    lastReportCount_ = total;
  }
  Enqueue(buffer.get());
  return keld::kOk;
}

int32_t CNetSrc::Receive(const uint8_t* bytes, uint32_t length) {
  return Queue(bytes, length, Sender{}, DBF_RECEIVED, "[NetSrc] Receive Frist Packet\n");
}

int32_t CNetSrc::ReceiveFromUser(const uint8_t* bytes, uint32_t length, uint32_t userLow,
                                 uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                                 uint32_t sendSequence) {
  // A packet dropped by the pause is still reported as taken. Receive and the end marks do not
  // look at the pause.
  if (Paused()) return keld::kOk;
  const Sender sender{true, userLow, userHigh, captureTime, sendSequence};
  return Queue(bytes, length, sender, kFlagsFromUser, "[Info][NetSrc] Receive Frist Packet\n");
}

int32_t CNetSrc::QueueEndOfStream(uint8_t flags, uint32_t id, const Sender& sender,
                                  uint32_t bufferFlags) {
  ScopedLock hold(lock_);
  if (!started_) return keld::kOk;
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer || !buffer->data()) {
    errorFlags_ |= kErrorNoBuffer;
    return keld::kGenericError;
  }
  keld_fmt_param param;
  // A stream's mark names the stream by the id in the packet; a user's has 0 there and names the
  // user on the buffer instead.
  param.flags = flags;
  param.id = id;
  uint32_t length = 0;
  if (keld_fmt_enc_eos_v3(&param, buffer->data(), buffer->capacity(), &length) != 0) {
    return keld::kGenericError;
  }
  buffer->SetLength(length);
  Stamp(buffer.get(), bufferFlags);
  if (sender.known) buffer->SetUserId(sender.high, sender.low);
  Enqueue(buffer.get());
  return keld::kOk;
}

int32_t CNetSrc::ReceiveEOS(uint32_t streamId) {
  return QueueEndOfStream(kStreamEosFlags, streamId, Sender{}, DBF_RECEIVED);
}

int32_t CNetSrc::ReceiveUserEOS(uint32_t userLow, uint32_t userHigh) {
  Sender sender;
  sender.known = true;
  sender.low = userLow;
  sender.high = userHigh;
  return QueueEndOfStream(kUserEosFlags, 0, sender, kFlagsUserEos);
}

int32_t CNetSrc::SysThreadProc() {
  lastReportCount_.store(0);
  bool waited = wake_.Wait(idleWaitMs_);
  while (!stop_.load()) {
    if (!waited) {
      timeouts_.fetch_add(1);
      KELD_LOG(kKeldInfo, "[CNetSrc] Waiting data timeout.\n");
    }
    AVScopePtr<CDatBuf> buffer;
    // One pop follows each Wait, matching the one Signal that Enqueue gives per buffer. If the
    // queue is empty, the null buffer still goes to Deliver but is not counted.
    queue_.PopFront(&buffer);
    if (buffer) delivered_.fetch_add(1);
    if (notify()) notify()->Deliver(0, buffer.get());
    // Let go before the wait, or the buffer would be held for as long as nothing arrives.
    buffer.reset();
    waited = wake_.Wait(idleWaitMs_);
  }
  if (timeouts_.load() > 0) {
    KELD_LOG(kKeldInfo, "[CNetSrc] Count of timeout -- %d.\n", static_cast<int>(timeouts_.load()));
  }
  KELD_LOG(kKeldInfo, "[CNetSrc] End of Recevie,Revevie %ld packets\n",
           static_cast<long>(delivered_.load()));
  return 0;
}

const char* CNetSrc::GetRecvStatText() {
  ScopedLock hold(lock_);
  const uint32_t now = static_cast<uint32_t>(clock_.NowMs());
  const uint32_t total = delivered_.load();
  std::snprintf(statText_, sizeof(statText_),
                "NetRecv : TotalAudCnt: %-5ld  Last(%u ms)Cycle: %-5ld\n", static_cast<long>(total),
                now - lastStatMs_, static_cast<long>(total - lastReportCount_));
  lastReportCount_ = total;
  lastStatMs_ = now;
  // The text stays in the node and the next call overwrites it, so a caller must use or copy it
  // before then.
  return statText_;
}

int32_t CNetSrc::AppendStatText(char* out, int32_t room) {
  if (!out || room <= 0) return 0;
  const int n = std::snprintf(out, static_cast<size_t>(room), "%s", GetRecvStatText());
  // snprintf returns the length the whole text needs: with room 10 and 60 characters, 9 were
  // written. A failure counts as 0.
  return n < 0 ? 0 : (n >= room ? room - 1 : n);
}

bool CNetSrc::Paused() const {
  // A flag that was given decides alone, even when it is false and the observer is paused. With
  // neither flag nor observer, nothing is paused.
  if (const std::atomic<bool>* p = paused_.load()) return p->load(std::memory_order_relaxed);
  const CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated();
  return observer && observer->IsPaused();
}
