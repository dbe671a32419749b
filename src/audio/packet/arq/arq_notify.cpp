/*
 * Runs the receiving side of packet retransmission: it notices missing send sequences, asks for
 * them again and measures how well that works. OnRecvData sorts arriving packets: audio feeds the
 * gap tracker, the jitter estimate and the statistics and then starts a request cycle, a peer's
 * request goes to the sink, and a resent packet is unpacked in place. UpdateLastDecodedPacket,
 * called as packets are played, starts cycles when arrivals have gone quiet. RequestCycle turns
 * the tracker's list into calls of the registered function. Parameters, callback, request walk and
 * state record each have a lock of their own.
 */
#include "audio/packet/arq/arq_notify.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/packet/format/packet_format.h"
#include "audio/packet/receive/fec_decoder_sink.h"

namespace {

// Rates are kept as whole numbers in parts of 10000, so 2500 is a quarter.
constexpr uint32_t kRateScale = 10000;

bool IsAudioKind(const keld_fmt_info& info) {
  return info.kind == kPacketKindAudio || info.kind == kPacketKindMerged ||
         (info.kind == kPacketKindCommand && info.command == kPacketCommandMultiFrame);
}

// Header and first frame of a packet; false when either does not read.
bool ReadFirstFrame(const uint8_t* bytes, uint32_t length, keld_fmt_info* info,
                    const uint8_t** frame, int32_t* frameLength) {
  // The frame walk runs on a copy of the header, so the caller's info stays as it was decoded.
  if (!bytes || keld_fmt_dec(bytes, static_cast<int32_t>(length), info) != 0) return false;
  keld_fmt_info walk = *info;
  return keld_fmt_next_frame(&walk, frame, frameLength) == 0;
}

}  // namespace

ARQNotify::ARQNotify(CFECDecSink* sink, const IClock& clock)
    : sink_(sink), clock_(clock), filter_(clock), manager_(clock) {
  // This rate holds until OnRecvAudio reads one from a packet's mode.
  tracker_.UpdateSampleRate(kTrackerRateHz);
  tracker_.SetMaxNackListSize(kMaxNackList);
  // Starting all clocks at the present time keeps the first quiet check and the first logged
  // interval from being measured from zero.
  const uint64_t now = NowMs();
  lastArrivalMs_ = now;
  lastDecodeCycleMs_ = now;
  lastCommonLogMs_ = lastSpecialLogMs_ = now;
}

int32_t ARQNotify::EnableArq(bool on) {
  // The exchange sets the switch and fetches the old value in one step, so repeating the same
  // setting does not reset the tracker.
  const bool old = enabled_.exchange(on);
  if (old == on) return 0;
  tracker_.Reset();
  // This reports only after switching off, because ReportArqState returns at once while requests
  // are enabled.
  ReportArqState();
  KELD_LOG(kKeldInfo, "[INFO][ARQNotify]: Arq new enable: %d, old enable: %d.\n", on ? 1 : 0,
           old ? 1 : 0);
  return 0;
}

int32_t ARQNotify::SetKeldArqParam(const KeldArqParam* record) {
  if (!record) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]:SetKeldArqParam error. \n");
    return -1;
  }
  ScopedLock hold(paramLock_);
  bool first = false, second = false;
  // The two flags tell which of the two parameter groups below is to be logged.
  ApplyKeldArqParam(record, params_, &first, &second);
  const KeldArqParam& p = params_;
  if (first) {
    KELD_LOG(kKeldInfo,
             "[INFO][ARQNotify]: m_bKeldARQOn: %d, ulCurJitterVarTh: %d, ulCurAvgJitterTh: %d, "
             "ulJitterVarFactor: %d. \n",
             enabled() ? 1 : 0, static_cast<int>(p.ulCurJitterVarTh),
             static_cast<int>(p.ulCurAvgJitterTh), static_cast<int>(p.ulJitterVarFactor));
  }
  if (second) {
    KELD_LOG(kKeldInfo,
             "[INFO][ARQNotify]: ulMaxArqDelayTh: %d, ulMaxArqRequestCnTh: %d, "
             "ulBigJitterHoldFactor: %d, ulNackPacketMissGapTh:%d, ulArqJitterListATh: %d, "
             "ulArqJitterListBTh: %d. \n",
             static_cast<int>(p.ulMaxArqDelayTh), static_cast<int>(p.ulMaxArqRequestCnTh),
             static_cast<int>(p.ulBigJitterHoldFactor), static_cast<int>(p.ulNackPacketMissGapTh),
             static_cast<int>(p.ulArqJitterListATh), static_cast<int>(p.ulArqJitterListBTh));
  }
  return 0;
}

KeldArqParam ARQNotify::params() {
  // Callers get a copy made under the lock, so the values they compare belong to one setting.
  ScopedLock hold(paramLock_);
  return params_;
}

void ARQNotify::UpdateRtt(uint32_t rttMs) {
  const uint32_t averageJitter = jitterSampler_.GetAvg();
  const uint32_t averageRtt = rttSampler_.GetAvg();
  // Only a value more than twice both averages is damped; while either average is zero it is
  // stored unchanged. With a cap of 100, a round trip of 400 becomes (400 + 300) / 3 + 1 = 234.
  if (averageJitter != 0 && averageRtt != 0 && rttMs > 2 * averageJitter &&
      rttMs > 2 * averageRtt) {
    // A single long round trip is taken only partly.
    const uint32_t cap = std::min(averageRtt, params().ulMaxArqDelayTh / 2);
    rttMs = (rttMs + 3 * cap) / 3 + 1;
  }
  rtt_.store(rttMs, std::memory_order_relaxed);
}

int32_t ARQNotify::RegisterArqFunc(ArqRequestFn function, void* user) {
  // AutoRepeatRequestPacket holds the same lock during the callback. Once this returns, the
  // previous function is no longer running and its user pointer is no longer used from here.
  ScopedLock hold(functionLock_);
  function_ = function;
  user_ = function ? user : nullptr;
  return 0;
}

void ARQNotify::ResetNack() {
  tracker_.Reset();
  ReportArqState();
}

void ARQNotify::ReportArqState() {
  // While requests are enabled, ArqStatsticLogInfo sends the regular reports instead. Here only
  // the sender and round-trip words are filled; the rest stay zero.
  if (enabled()) return;
  // Reported from the engine's, the render and the arrival thread: a record of its own.
  ScopedLock hold(stateLock_);
  stateRecord_ = {};
  stateRecord_.words[KeldARQ::ArqStatRecord::kSenderLow] = senderLow_.load();
  stateRecord_.words[KeldARQ::ArqStatRecord::kSenderHigh] = senderHigh_.load();
  stateRecord_.words[KeldARQ::ArqStatRecord::kRttMax] = rttSampler_.GetMax();
  stateRecord_.words[KeldARQ::ArqStatRecord::kRttAvg] = rttSampler_.GetAvg();
  if (sink_) sink_->NotifyBwEstimatorState(kNoticeArqStatistics, &stateRecord_, nullptr);
}

// Restores the 32-bit sequence nearest to the newest one, from 32768 behind to 32767 ahead. With
// newest 65538, whose low half is 2, the input 65535 is 3 behind and gives 65535, while 5 is 3
// ahead and gives 65541.
uint32_t ARQNotify::Unwrap(uint32_t sequence16) const {
  const uint32_t newest = newestSequence_.load(std::memory_order_relaxed);
  const int16_t behind =
      static_cast<int16_t>(static_cast<uint16_t>(newest) - static_cast<uint16_t>(sequence16));
  return newest - static_cast<uint32_t>(static_cast<int32_t>(behind));
}

// The result is 0 in every case; the real answer is `rewritten`. When it is true, the buffer holds
// a different packet with a new length and send sequence, so the caller must decode it again.
int32_t ARQNotify::OnRecvData(CDatBuf* buffer, bool* rewritten) {
  if (rewritten) *rewritten = false;
  if (!enabled() || !buffer || !buffer->data() || buffer->length() == 0) return 0;
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]: Fmt error.\n");
    return 0;
  }
  switch (info.kind) {
    case kPacketKindAudio:
      OnRecvAudio(buffer);
      break;
    case kPacketKindArqRequest:
      OnRecvArqRequest(buffer);
      break;
    case kPacketKindArqResend:
      // Only 1 means that the carried packet has replaced the buffer's content. An error or a
      // resend without a packet leaves the flag false.
      if (OnRecvResendData(buffer) == 1 && rewritten) *rewritten = true;
      break;
    case kPacketKindParity:
    case kPacketKindInfo:
      // A packet of its own on the transport takes a send sequence too: it is no gap.
      if (buffer->senderSeq != 0 && anySequence_.load()) {
        tracker_.UpdateLastReceivedPacket(static_cast<uint16_t>(buffer->senderSeq),
                                          lastAudioTimestamp_.load());
      }
      break;
    default:
      break;
  }
  return 0;
}

int32_t ARQNotify::OnRecvAudio(CDatBuf* buffer) {
  keld_fmt_info info;
  const uint8_t* frame = nullptr;
  int32_t frameLength = 0;
  if (!ReadFirstFrame(buffer->data(), buffer->length(), &info, &frame, &frameLength)) {
    KELD_LOG(kKeldInfo, "[ERROR][BwNotify]::Receive error probe less audio data. \n");
    return -1;
  }
  const uint32_t sequence = buffer->senderSeq;
  // The signed difference keeps the order right when the counter wraps: after 0xFFFFFFFF, sequence
  // 0 is 1 ahead. A late packet does not move the newest sequence back, which Unwrap relies on.
  if (!anySequence_.load() ||
      static_cast<int32_t>(sequence - newestSequence_.load(std::memory_order_relaxed)) > 0) {
    newestSequence_.store(sequence, std::memory_order_relaxed);
    anySequence_.store(true);
  }
  lastSequence_ = sequence;
  const uint64_t now = NowMs();
  tracker_.UpdateLastReceivedPacket(static_cast<uint16_t>(sequence), info.timestamp);
  lastAudioTimestamp_ = info.timestamp;
  // A requested packet arrives later by the time its request took, which would look like network
  // jitter, so it is left out of the estimate.
  if (!manager_.IsRequested(sequence)) UpdateJitter(buffer->arrivalTickMs, buffer->length());
  // This must come before the statistics, which sample the delay and the request count that it
  // sets.
  UpdateRetransmitPaketInfo(sequence, now);
  ArqStatsticLogInfo(sequence);
  NoteReceipt(sequence, buffer->length(), now);
  const uint32_t rate = keld_fmt_mode_rate(info.mode);
  // A mode without a known rate leaves the tracker's rate as it was.
  if (rate != 0) tracker_.UpdateSampleRate(rate);
  // A count outside 1 to 5 is taken as one frame. UpdateJitter has already run for this packet, so
  // the value first affects the threshold worked out for a later one.
  framesPerPacket_ = info.frameCount >= 1 && info.frameCount <= 5 ? info.frameCount : 1;
  // The two flags keep the arrival and playing sides from starting cycles at the same time. If
  // both still get through, requestLock_ puts one after the other.
  arrivalCycle_ = true;
  if (!decodeCycle_.load()) RequestCycle();
  arrivalCycle_ = false;
  lastArrivalMs_ = now;
  return 0;
}

void ARQNotify::NoteReceipt(uint32_t sequence, uint32_t length, uint64_t nowMs) {
  // A duplicate is counted once. Packets that came without being requested also go on a second
  // list, from which the statistics work out loss and bit rate before retransmission.
  if (manager_.IsReceived(sequence)) return;
  const KeldARQ::ArqReceipt receipt{sequence, length, nowMs};
  manager_.AppendReceipt(receipt);
  if (manager_.IsRequested(sequence)) {
    ++requestedReceived_;
  } else {
    manager_.AppendUnrequested(receipt);
  }
}

void ARQNotify::UpdateRetransmitPaketInfo(uint32_t sequence, uint64_t nowMs) {
  if (!manager_.IsRequested(sequence)) {
    // An unrequested packet sets the delay to the plain round trip, so the delay statistics get a
    // value for each packet.
    retransmissionDelay_ = rtt();
    return;
  }
  KeldARQ::ArqRequestItem item;
  if (manager_.GetMultiARQItem(sequence, &item) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]: Get multi arq item error.\n");
    return;
  }
  // The item was settled earlier, by a first copy or by playing past it, so a later copy does not
  // change the delay.
  if (item.received) return;
  // The delay runs from the first request, not the latest, and is capped at ulMaxArqDelayTh.
  retransmissionDelay_ = static_cast<uint32_t>(
      std::min<uint64_t>(nowMs - item.firstRequestMs, params().ulMaxArqDelayTh));
  manager_.MarkReceived(sequence);
  lastRequestCount_ = item.count;
}

void ARQNotify::UpdateJitter(uint32_t receiveTime, uint32_t length) {
  if (receiveTime == 0 || length == 0) return;
  filter_.UpdateJitterEstimate(lastEstimatorTime_, receiveTime, length);
  // The larger of the filtered value and the current estimate plus one is used, so a sudden rise
  // shows at once.
  const double estimate = std::max(filter_.filtered_estimate(), filter_.GetJitterEstimate() + 1.0);
  const uint32_t jitter = static_cast<uint32_t>(std::lround(estimate));
  jitter_ = jitter;
  // The new value weighs a quarter: a smoothed 20 and a new 60 give (60 + 60) / 4 = 30.
  smoothedJitter_ = (jitter + 3 * smoothedJitter_.load()) >> 2;
  noiseVariance_ = static_cast<uint32_t>(filter_.noise_variance());
  smoothedNoiseVariance_ = (noiseVariance_.load() + 3 * smoothedNoiseVariance_.load()) >> 2;
  lastEstimatorTime_ = receiveTime;
  // Taking the larger of the two makes the threshold input follow a rise immediately and a fall
  // slowly.
  UpdateNackThreshold(std::max(smoothedJitter_.load(), jitter));
}

void ARQNotify::UpdateNackThreshold(uint32_t jitter) {
  rttSampler_.Add(rtt());
  jitterSampler_.Add(jitter);
  const uint32_t averageRtt = rttSampler_.GetAvg();
  const uint32_t averageJitter = jitterSampler_.GetAvg();
  uint32_t threshold = params().ulNackPacketMissGapTh;
  // The configured gap holds until both averages are big. Then the longer one is turned into
  // packets at 20 ms a frame: 200 ms with 2 frames a packet gives 200 / 40 + 1 = 6, unless
  // kMaxThresholdPackets limits it.
  if (averageRtt >= kBigAverageMs && averageJitter >= kBigAverageMs) {
    const uint32_t frames = std::clamp<uint32_t>(framesPerPacket_.load(), 1, 4);
    threshold =
        std::min(std::max(averageRtt, averageJitter) / (frames * 20), kMaxThresholdPackets) + 1;
  }
  tracker_.SetNackThreshold(threshold);
}

bool ARQNotify::IsBigJitter() {
  const KeldArqParam p = params();
  // The difference is signed and 64 bits wide, so a fall in jitter counts like a rise and the
  // square cannot overflow.
  const int64_t d = static_cast<int64_t>(jitter_.load()) - smoothedJitter_.load();
  // The squared jump is compared with a variance. A jitter of 50 against a smoothed 20 gives 900,
  // which is big if both ulCurJitterVarTh and factor times noise variance lie below that. Lasting
  // high variance, jitter or round trip also counts as big.
  const uint64_t limit = std::max<uint64_t>(
      p.ulCurJitterVarTh, static_cast<uint64_t>(p.ulJitterVarFactor) * noiseVariance_.load());
  return static_cast<uint64_t>(d * d) > limit ||
         smoothedNoiseVariance_.load() > p.ulCurJitterVarTh ||
         smoothedJitter_.load() > p.ulCurAvgJitterTh || rtt() > p.ulCurAvgJitterTh;
}

bool ARQNotify::NotAddRequestCounts(uint32_t sequence) {
  KeldARQ::ArqRequestItem item;
  const bool known = manager_.GetMultiARQItem(sequence, &item) == 0;
  const uint64_t elapsed = known ? item.elapsedMs : 0;
  // The hold grows with the requests made, up to five: 2 requests, a factor of 20 and a round trip
  // of 100 ms give 2 * 2 * 100 = 400 ms. For a sequence not on record both the hold and the
  // elapsed time are 0, so big jitter alone decides.
  const uint64_t hold = static_cast<uint64_t>(std::min<uint32_t>(known ? item.count : 0, 5)) *
                        (params().ulBigJitterHoldFactor / 10) * rtt();
  if (!IsBigJitter() || elapsed > hold) return false;
  KELD_LOG(kKeldInfo,
           "[INFO][ARQNotify]: There is big jitter scenes, not add count, jitter: %d  rtt: %d.\n",
           static_cast<int>(smoothedJitter_.load()), static_cast<int>(rtt()));
  return true;
}

// Does two things: it takes a packet that was requested too often off the tracker's hands, and it
// answers whether the walk in RequestCycle should stop at this packet. Giving up does not change
// the answer.
bool ARQNotify::CheckBigJitterScenes(uint32_t sequence) {
  KeldARQ::ArqRequestItem item;
  if (manager_.GetMultiARQItem(sequence, &item) != 0) return false;
  const KeldArqParam p = params();
  if (item.count >= p.ulMaxArqRequestCnTh) {
    // Asked for often enough: given up.
    tracker_.UpdateLastReceivedPacket(static_cast<uint16_t>(sequence), 1);
  }
  // The factor counts in whole tens: 15 holds one round trip per request.
  const uint64_t hold = static_cast<uint64_t>(p.ulBigJitterHoldFactor / 10) * rtt() *
                        std::min<uint32_t>(item.count, 5);
  // During big jitter the packet may merely be late, so it is given this time to arrive before it
  // is requested again.
  return IsBigJitter() && item.elapsedMs <= hold;
}

void ARQNotify::RequestCycle() {
  if (!enabled()) return;
  // Cycles can start from the arrival and the playing side. The lock covers the list, the interval
  // and the mark of the last request, which belong together.
  ScopedLock hold(requestLock_);
  const uint32_t rttMs = rtt();
  const size_t n = tracker_.GetNackList(rttMs, nackList_);
  lastNackListSize_ = static_cast<uint32_t>(n);
  if (n == 0) return;
  // The tracker works on 16-bit numbers, while the request manager and the callback use full send
  // sequences.
  for (size_t i = 0; i < n; ++i) nackList_[i] = Unwrap(nackList_[i]);
  const uint64_t now = NowMs();
  // An interval lasts a little longer than a round trip, so that an answer can arrive before the
  // same numbers are requested again: 80 ms gives 90 + 5 = 95 ms.
  const uint64_t interval = rttMs == 0 ? kDefaultIntervalMs : rttMs * 9 / 8 + 5;
  size_t start = 0;
  // Within the interval only numbers behind the last requested one are new, and if that one ends
  // the list there is nothing to do. If it is no longer on the list, the walk starts from the
  // beginning. After the interval the whole list is due again.
  if (intervalStarted_ && now - intervalStartMs_ < interval) {
    if (anyRequested_ && lastRequested_ == nackList_[n - 1]) return;
    for (size_t i = 0; i < n; ++i) {
      if (anyRequested_ && nackList_[i] == lastRequested_) start = i + 1;
    }
  } else {
    intervalStarted_ = true;
    intervalStartMs_ = now;
  }
  // The mark moves on by at most kWalkRemembered numbers, so a longer list is continued behind it
  // by the next cycle. The minimum keeps the index inside the list.
  lastRequested_ = nackList_[std::min(start + kWalkRemembered - 1, n - 1)];
  anyRequested_ = true;
  size_t stoppedAt = n;
  for (size_t i = start; i < n; ++i) {
    const uint32_t s = nackList_[i];
    requestedNumbers_.fetch_add(1);
    if (manager_.IsReceived(s)) continue;
    // NotAddRequestCounts is evaluated first and sees the item as the previous round left it.
    // CheckBigJitterScenes below then sees it with this round booked.
    manager_.ManageMultiARQList(s, NotAddRequestCounts(s));
    if (CheckBigJitterScenes(s)) {
      stoppedAt = i;
      break;
    }
  }
  // The walk reached the end, so everything from the start goes out in one call, up to
  // kMaxRequestList numbers.
  if (stoppedAt == n) {
    const size_t count = std::min<size_t>(n - start, kMaxRequestList);
    if (count > 0) AutoRepeatRequestPacket(nackList_.data() + start, static_cast<uint32_t>(count));
    return;
  }
  // The walk stopped at a held packet. It goes out alone if this is its first request, just
  // booked; a packet already requested waits, and the numbers behind it wait for a later cycle.
  KeldARQ::ArqRequestItem item;
  if (manager_.GetMultiARQItem(nackList_[stoppedAt], &item) == 0 && item.count == 1 &&
      item.elapsedMs == 0) {
    AutoRepeatRequestPacket(&nackList_[stoppedAt], 1);
  }
}

int32_t ARQNotify::AutoRepeatRequestPacket(const uint32_t* sequences, uint32_t count) {
  // The callback runs with this lock held, which also protects requestList_ until it has returned.
  ScopedLock hold(functionLock_);
  if (!function_) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]::Please Register ARQ Func. \n");
    return -1;
  }
  if (!sequences || count == 0) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]::Arq len or sequenst in param error. \n");
    return -1;
  }
  if (count > kMaxRequestList) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]::Request count is big, Len: %d. \n",
             static_cast<int>(count));
    return -1;
  }
  std::copy(sequences, sequences + count, requestList_.begin());
  // The callback gets pointers to local copies, so whatever it writes there does not reach the
  // members.
  uint32_t low = senderLow_.load();
  uint32_t high = senderHigh_.load();
  uint32_t n = count;
  return function_(&low, &high, &n, requestList_.data(), 0, user_);
}

void ARQNotify::UpdateLastDecodedPacket(uint32_t sequence, uint32_t timestamp, uint32_t) {
  if (!enabled()) return;
  // A timestamp of 0 skips the bookkeeping, but the check for a request cycle below still runs.
  if (timestamp != 0) {
    tracker_.UpdateLastDecodedPacket(static_cast<uint16_t>(sequence), timestamp);
    KeldARQ::ArqRequestItem item;
    if (manager_.GetMultiARQItem(sequence, &item) == 0 && !item.received) {
      // Played past a requested packet that did not come in time.
      const uint32_t discards = jitterDiscards_.fetch_add(1) + 1;
      KELD_LOG(kKeldInfo,
               "[INFO][ARQNotify]:: Jitter discard: %d, JitterDis: %d, WatchCnt: %d, Sn: %d. \n",
               static_cast<int>(sequence), static_cast<int>(discards),
               static_cast<int>(inTime_.load()), static_cast<int>(sequence));
      // Marking the item as received makes the discard count once, and a copy that arrives later
      // no longer sets the delay.
      if (manager_.MarkReceived(sequence) != 0) {
        KELD_LOG(kKeldInfo,
                 "[ERROR][ARQNotify]: Set the receive flag true, Get multi arq item error.\n");
      }
    }
  }
  const uint64_t now = NowMs();
  // Arrivals normally drive the requests. When none has come for longer than a round trip plus a
  // margin, playing takes over, at most once per kDecodeCycleGapMs, so that losses at the start of
  // a pause are still requested.
  if (now - lastDecodeCycleMs_.load() >= kDecodeCycleGapMs &&
      now - lastArrivalMs_.load() > rtt() + kDecodeQuietExtraMs && !arrivalCycle_.load()) {
    decodeCycle_ = true;
    RequestCycle();
    decodeCycle_ = false;
    lastDecodeCycleMs_ = now;
  }
}

int32_t ARQNotify::OnRecvArqRequest(CDatBuf* buffer) {
  keld_fmt_info info;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  if (!ReadFirstFrame(buffer->data(), buffer->length(), &info, &frame, &length)) {
    KELD_LOG(kKeldInfo, "[INFO][BwNotify]::Receive error notify ack data. \n");
    return -1;
  }
  if (static_cast<size_t>(length) < kArqItemBytes) {
    KELD_LOG(kKeldInfo, "[INFO][BwNotify]::Receive error notify ack data. \n");
    return -1;
  }
  // The copy gives the sink an item that does not depend on the arriving buffer.
  std::memcpy(peerItem_.data(), frame, kArqItemBytes);
  ++peerRequests_;
  // The sending side answers it while the notice runs; the item stays until the next request.
  if (sink_) {
    ArqRequestRecord record{peerItem_.data(), kArqItemBytes};
    sink_->NotifyBwEstimatorState(kNoticeRetransmission, &record,
                                  reinterpret_cast<void*>(kRetransmissionAnswerRequest));
  }
  return 0;
}

// A resent packet's first frame is an item describing the request, followed by the complete
// original packet. The carried packet is checked before anything is changed, so an error leaves
// the buffer as it came.
int32_t ARQNotify::OnRecvResendData(CDatBuf* buffer) {
  keld_fmt_info info;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  if (!ReadFirstFrame(buffer->data(), buffer->length(), &info, &frame, &length)) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]::Receive error arq retransmit data, lReValue: %d. \n",
             info.error);
    return -1;
  }
  // A frame with just the item, or less, carries no packet; this is not treated as an error.
  if (static_cast<size_t>(length) <= kArqItemBytes) return 0;
  const uint8_t* carried = frame + kArqItemBytes;
  const uint32_t carriedLength = static_cast<uint32_t>(length) - kArqItemBytes;
  keld_fmt_info carriedInfo;
  const int32_t read = keld_fmt_dec(carried, static_cast<int32_t>(carriedLength), &carriedInfo);
  if (read != 0 || !IsAudioKind(carriedInfo)) {
    KELD_LOG(kKeldInfo,
             "[ERROR][ARQNotify]::Receive error arq retransmit carried data, lReValue: %d. \n",
             read);
    return -1;
  }
  ArqItem item;
  // The item lies in the buffer that the move below overwrites, so it has to be read first. The
  // move is a memmove because source and target can overlap.
  ReadArqItem(std::span(frame, kArqItemBytes), item);
  const uint32_t timestamp = carriedInfo.timestamp;
  std::memmove(buffer->data(), carried, carriedLength);
  buffer->SetLength(carriedLength);
  // The carried packet stands for the send sequence that was asked for.
  buffer->senderSeq = item.sequence;
  const uint64_t now = NowMs();
  // The delay runs from the request time carried in the item, compared with the low 32 bits of the
  // clock, and is capped like that of other requested packets.
  retransmissionDelay_ = static_cast<uint32_t>(std::min<uint64_t>(
      static_cast<uint32_t>(now) - item.requestTimeMs, params().ulMaxArqDelayTh));
  lastRequestCount_ = item.count;
  NoteReceipt(item.sequence, carriedLength, now);
  tracker_.UpdateLastReceivedPacket(static_cast<uint16_t>(item.sequence), timestamp);
  // A sequence that is not on the request list is only logged; the carried packet is still handed
  // on.
  if (manager_.MarkReceived(item.sequence) == 0) {
    ++retransmittedReceived_;
  } else {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]: Get multi arq item error.\n");
  }
  ArqStatsticLogInfo(item.sequence);
  return 1;
}

void ARQNotify::ArqStatsticLogInfo(uint32_t sequence) {
  using Record = KeldARQ::ArqStatRecord;
  const uint64_t now = NowMs();
  // The calculations work on copies of the manager's lists, so both rates of a pass use the same
  // receipts.
  const size_t receipts = manager_.CopyReceipts(receiptsCopy_);
  const size_t unrequested = manager_.CopyUnrequested(unrequestedCopy_);
  const std::span<const KeldARQ::ArqReceipt> all(receiptsCopy_.data(), receipts);
  const std::span<const KeldARQ::ArqReceipt> before(unrequestedCopy_.data(), unrequested);
  // The counter moves on between the two calculations. With N for kStatisticsEvery, loss is worked
  // out on packets 1, N + 1 and so on, and bit rate on N, 2N and so on, just before the report
  // below.
  if (updates_ % kStatisticsEvery == 0) stats_.ArqLossRateCalcProcess(all, before, now);
  ++updates_;
  if (updates_ % kStatisticsEvery == 0) stats_.ArqBitRateCalcProcess(all, before, now);
  stats_.rtt.Add(rtt());
  stats_.delay.Add(retransmissionDelay_.load());
  stats_.count.Add(lastRequestCount_);

  KeldARQ::ArqRequestItem item;
  if (manager_.GetMultiARQItem(sequence, &item) == 0) {
    stats_.AddRequestCount(item.count);
    if (++requestedSeen_ % kDistributionEvery == 0) stats_.CalcArqOkRateDistribution();
    if (++inTime_ % kDistributionEvery == 0) {
      // The total cannot be zero, since the in-time count was just raised. With 100 in time, 25
      // discarded and no pops, the rates are 8000, 2000 and 0. The counts then start again.
      const uint32_t total = inTime_.load() + jitterDiscards_.load() + nackPops_;
      inTimeRate_ = inTime_.load() * kRateScale / total;
      jitterDiscardRate_ = jitterDiscards_.load() * kRateScale / total;
      nackPopRate_ = nackPops_ * kRateScale / total;
      KELD_LOG(kKeldInfo,
               "[INFO][ARQNotify]:: Arq: %d, Receive arq ok rate: %d, Jitter discard: %d, Nack "
               "pop: %d.**************!!!!!!!!!!!!!! \n",
               enabled() ? 1 : 0, static_cast<int>(inTimeRate_),
               static_cast<int>(jitterDiscardRate_), static_cast<int>(nackPopRate_));
      inTime_ = 0;
      jitterDiscards_ = 0;
      nackPops_ = 0;
    }
  }
  if (updates_ % kStatisticsEvery == 0) {
    record_.words[Record::kSenderLow] = senderLow_.load();
    record_.words[Record::kSenderHigh] = senderHigh_.load();
    record_.words[Record::kLossBefore] = stats_.lossBefore;
    record_.words[Record::kLossAfter] = stats_.lossAfter;
    // The factor of 8 turns bytes into bits.
    record_.words[Record::kBitRateBefore] = stats_.bitRateBefore * 8;
    record_.words[Record::kBitRateAfter] = stats_.bitRateAfter * 8;
    record_.words[Record::kCountMax] = stats_.count.GetMax();
    record_.words[Record::kCountAvg] = stats_.count.GetAvg();
    record_.words[Record::kDelayMax] = stats_.delay.GetMax();
    record_.words[Record::kDelayAvg] = stats_.delay.GetAvg();
    record_.words[Record::kRttMax] = stats_.rtt.GetMax();
    record_.words[Record::kRttAvg] = stats_.rtt.GetAvg();
    // With 30 requested and 20 received the ratio is 15000, logged as 1.5; with 40 requested and
    // none received it is 400000.
    const uint32_t requested = requestedNumbers_.load();
    const uint32_t received = requestedReceived_;
    record_.words[Record::kRequested] = requested;
    record_.words[Record::kReceived] = received;
    // Requests per packet that came; with none come, every request counts as lost.
    record_.words[Record::kRequestRatio] =
        requested == 0 && received == 0
            ? kRateScale
            : static_cast<uint32_t>(static_cast<uint64_t>(requested) * kRateScale /
                                    std::max<uint32_t>(received, 1));
    KELD_LOG(kKeldInfo,
             "[INFO][ARQNotify]::Arq Stat Common: LossBefore: %d, LossAfter:%d, BitrateBefore: "
             "%d, BitrateAfter: %d, CntMax: %d, CntAvg: %d, CostM: %d, CostA: %d, RttM: %d, "
             "RttA: %d, ReqCnt: %d, RecvCnt: %d, ReqRatio: %2f, Interval: %d!!!! \n",
             static_cast<int>(record_.words[2]), static_cast<int>(record_.words[3]),
             static_cast<int>(record_.words[4]), static_cast<int>(record_.words[5]),
             static_cast<int>(record_.words[6]), static_cast<int>(record_.words[7]),
             static_cast<int>(record_.words[8]), static_cast<int>(record_.words[9]),
             static_cast<int>(record_.words[10]), static_cast<int>(record_.words[11]),
             static_cast<int>(requested), static_cast<int>(received),
             record_.words[Record::kRequestRatio] / 10000.0,
             static_cast<int>(now - lastCommonLogMs_));
    lastCommonLogMs_ = now;
    {
      ScopedLock hold(functionLock_);
      if (function_) {
        KELD_LOG(kKeldInfo,
                 "[INFO][ARQNotify]:: Arq: %d, Rtt: %d, Count: %d, Seq: %d, TriggerA: %d, "
                 "TriggerB: %d, Cb: %u. \n",
                 enabled() ? 1 : 0, static_cast<int>(rtt()),
                 static_cast<int>(lastNackListSize_.load()), static_cast<int>(lastSequence_),
                 arrivalCycle_.load() ? 1 : 0, decodeCycle_.load() ? 1 : 0,
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(function_)));
      }
    }
    if (sink_) sink_->NotifyBwEstimatorState(kNoticeArqStatistics, &record_, nullptr);
    // The counts start again only after the sink has been given the record, so each report covers
    // its own stretch of packets.
    requestedNumbers_ = 0;
    requestedReceived_ = 0;
    lastRequestCount_ = 0;
  }
  // Comparing whole quotients gives one report per kDistributionEvery requested packets. A
  // remainder test would repeat it for each unrequested packet that arrives while requestedSeen_
  // stands still.
  if (requestedSeen_ / kDistributionEvery > requestedSeenReported_) {
    requestedSeenReported_ = requestedSeen_ / kDistributionEvery;
    record_.words[Record::kSenderLow] = senderLow_.load();
    record_.words[Record::kSenderHigh] = senderHigh_.load();
    for (uint32_t i = 0; i < KeldARQ::ArqStatManager::kBuckets; ++i) {
      record_.words[Record::kBucketShares + i] = stats_.shares[i];
    }
    record_.words[Record::kInTimeRate] = inTimeRate_;
    record_.words[Record::kJitterDiscardRate] = jitterDiscardRate_;
    record_.words[Record::kNackPopRate] = nackPopRate_;
    KELD_LOG(kKeldInfo,
             "[INFO][ARQNotify]::Arq: %d,Arq Stat Special: One: %d, Two:%d, Three: %d, Four: %d, "
             "Eight: %d, ArqOk: %d, JitterDis: %d, NackPop: %d, Interval: %d!!!! \n",
             enabled() ? 1 : 0, static_cast<int>(stats_.shares[0]),
             static_cast<int>(stats_.shares[1]), static_cast<int>(stats_.shares[2]),
             static_cast<int>(stats_.shares[3]), static_cast<int>(stats_.shares[4]),
             static_cast<int>(inTimeRate_), static_cast<int>(jitterDiscardRate_),
             static_cast<int>(nackPopRate_), static_cast<int>(now - lastSpecialLogMs_));
    lastSpecialLogMs_ = now;
    if (sink_) sink_->NotifyBwEstimatorState(kNoticeArqDistribution, &record_, nullptr);
    // The next distribution covers only packets seen after this report.
    stats_.ClearBuckets();
  }
}
