/*
 * Turns each arriving packet into zero or more queued ones and hands those out one per pull.
 * ProcessInput measures the packet with CalcBitRateValue, then SplitPacket passes it to decoder_
 * in one or two parts. The measuring comes first because splitting shortens and rewrites the
 * buffer in place. The decoder calls back into SendPacket, which drops repeats and fills output_,
 * and ProcessOutput pops from there. Receiver reports take a side path: PostReceiverReport keeps
 * the latest one until pin 1 is pulled.
 */
#include "audio/packet/receive/fec_receive_node.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/packet/format/packet_format.h"

namespace {

constexpr uint32_t kMadeInChainFlags = DBF_USER_ID | DBF_ARRIVAL_TIME;  // 0x300
constexpr uint32_t kLossScale = 10000;

// Of the command packets only the multi-frame one counts as audio; the others neither move the bit
// rate nor touch inlineFec_.
bool IsAudio(const keld_fmt_info& info) {
  return info.kind == kPacketKindAudio || info.kind == kPacketKindMerged ||
         (info.kind == kPacketKindCommand && info.command == kPacketCommandMultiFrame);
}

int32_t MakeType(uint32_t code, AVScopePtr<CParStrmType>* out) {
  if (CParStrmType::CreateInstance(out) != keld::kOk) return keld::kOutOfMemory;
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(code);
  return keld::kOk;
}

// Where the frames of a merged packet's audio part end (its end mark included), walking every
// frame; the whole packet when its frames carry no lengths or do not read.
uint32_t AudioPartLength(const uint8_t* bytes, uint32_t length, const keld_fmt_info& header) {
  int width = 0;
  if (header.version == 3) {
    width = (header.flags & kV3FlagTwoByteLengths)   ? 2
            : (header.flags & kV3FlagOneByteLengths) ? 1
                                                     : 0;
  } else if (header.version == 2 && (header.flags & kV2FlagFrameLengths)) {
    width = (header.flags & kV2FlagTwoByteLengths) ? 2 : 1;
  }
  if (width == 0) return length;
  keld_fmt_info walk = header;
  // Until a frame is read, the audio part ends where the header does. With one-byte lengths, a
  // 12-byte header and a 40-byte frame starting at byte 13, end becomes 53 and the end mark makes
  // the result 54.
  uint32_t end = static_cast<uint32_t>(walk.cursor - bytes);
  for (;;) {
    const uint8_t* frame = nullptr;
    int32_t frameLength = 0;
    const int32_t r = header.version == 3 ? keld_fmt_next_frame_v3(&walk, &frame, &frameLength)
                                          : keld_fmt_next_frame_v2(&walk, &frame, &frameLength);
    if (r == kFmtNoMoreFrames) break;
    if (r != kFmtOk) return length;
    end = static_cast<uint32_t>(frame + frameLength - bytes);
  }
  // The clamp covers a last frame with no end mark behind it; without it the rest that SplitPacket
  // computes would wrap below zero.
  return std::min<uint32_t>(end + static_cast<uint32_t>(width), length);
}

}  // namespace

// decoder_ receives this node as its sink while the members declared after it are not yet built,
// so its constructor may keep the reference but must not call back.
CFECDecParser::CFECDecParser(const IClock& clock)
    : CParserBase("FEC Dec"), clock_(clock), decoder_(*this, clock) {}

CFECDecParser::~CFECDecParser() { output_.Clear(); }

int32_t CFECDecParser::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CFECDecParser::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 2;
  return keld::kOk;
}

int32_t CFECDecParser::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  return MakeType(kStrmTypeMox, out);
}

int32_t CFECDecParser::SetInputType(uint32_t pin, CParStrmType* type) {
  return pin == 0 ? keld::kOk : keld::kInvalidArgument;
}

int32_t CFECDecParser::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin > 1) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  return MakeType(pin == 0 ? kStrmTypeMox : kStrmTypeRr, out);
}

int32_t CFECDecParser::SetOutputType(uint32_t pin, CParStrmType* type) {
  return pin <= 1 ? keld::kOk : keld::kInvalidArgument;
}

int32_t CFECDecParser::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin > 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kBlockBytes, 0};
  return keld::kOk;
}

int32_t CFECDecParser::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin > 1) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kBlockBytes, 0};
  return keld::kOk;
}

// Clears the packet state of one run. The bit rate figures and the smoothed round trip stay, so
// they carry over a stop and start.
void CFECDecParser::Reset(bool withQueue) {
  decoder_.Reset();
  if (withQueue) output_.Clear();
  recentCount_ = 0;
}

int32_t CFECDecParser::StartParser() {
  Reset(true);
  return keld::kOk;
}

int32_t CFECDecParser::StopParser() {
  Reset(true);
  return keld::kOk;
}

// The average starts from 0, so steady samples of 100 give 25, 43, 57. Division drops the
// remainder, so it settles at 97. Load and store are separate steps, which suits one calling
// thread.
void CFECDecParser::SetRtt(uint32_t rttMs) {
  const uint32_t smoothed = (3 * smoothedRtt_.load() + rttMs) / 4;
  smoothedRtt_.store(smoothed);
  decoder_.arq().UpdateRtt(smoothed);
}

void CFECDecParser::SetNotice(FecNoticeFn function, void* context) {
  // The context is stored before the function and read after it, so whoever sees a newly
  // registered function also finds its context.
  noticeContext_.store(context);
  notice_.store(function);
}

int32_t CFECDecParser::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!buffer) return keld::kInputTaken;
  CalcBitRateValue(buffer);
  SplitPacket(buffer, 0);
  return output_.GetCount() > 0 ? keld::kOk : keld::kInputTaken;
}

// Sums audio bytes in a ring of one slot per millisecond, scales the sum to bits per second,
// averages that over the last 200 packets and derives reportedBitRate_ from the maxima of two
// periods. Other packets leave the reported rate alone.
uint32_t CFECDecParser::CalcBitRateValue(const CDatBuf* buffer) {
  if ((buffer->flags & DBF_EOS) || !buffer->data()) return reportedBitRate_;
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldInfo, "[CFECDecParser] Fmt error.\n");
    return 0;
  }
  if (!IsAudio(info)) return reportedBitRate_;
  const uint32_t bytes =
      buffer->length() > kHeaderOverheadBytes ? buffer->length() - kHeaderOverheadBytes : 0;
  const uint32_t now = static_cast<uint32_t>(clock_.NowMs());
  if (!anyMeasured_) {
    anyMeasured_ = true;
    firstMeasuredMs_ = periodStartMs_ = now;
  }
  const uint32_t windowStart = now - (kRateSlots - 1);
  if (!rateStarted_) {
    rateStarted_ = true;
    rateOldestMs_ = windowStart;
  }
  // Slots that have left the window are emptied one by one. Once the total is 0 every slot is 0,
  // so the jump below can skip the rest of a long pause without moving the index.
  while (static_cast<int32_t>(windowStart - rateOldestMs_) > 0 && rateTotal_ > 0) {
    rateTotal_ -= rateSlots_[rateOldestIndex_];
    rateSlots_[rateOldestIndex_] = 0;
    rateOldestIndex_ = (rateOldestIndex_ + 1) % kRateSlots;
    ++rateOldestMs_;
  }
  if (static_cast<int32_t>(windowStart - rateOldestMs_) > 0) rateOldestMs_ = windowStart;
  // If the clock steps back a little, the bytes go into an earlier slot; past the oldest slot they
  // are not counted, as the offset would be negative.
  if (static_cast<int32_t>(now - rateOldestMs_) >= 0) {
    rateSlots_[(rateOldestIndex_ + (now - rateOldestMs_)) % kRateSlots] += bytes;
    rateTotal_ += bytes;
  }
  // 1000 bytes in the window give 1000 x 16 = 16000 bits per second.
  const uint32_t rate = static_cast<uint32_t>(static_cast<double>(rateTotal_) * kRateScale + 0.5);
  const uint32_t key = ++ringCounter_ % kRateRing;
  ringRate_[key] = rate;
  ringLoss_[key] = decoder_.loss().report().words[ReceiverReport::kLossRate];
  uint32_t average = rate;
  if (ringCounter_ >= kRateRing) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kRateRing; ++i) {
      // Each rate is raised by the loss noted with it, in ten-thousandths: 16000 with a loss of
      // 500 counts as 10500 x 16000 / 10000 = 16800. The 64-bit product avoids overflow.
      sum += (static_cast<uint64_t>(ringLoss_[i]) + kLossScale) * ringRate_[i] / kLossScale;
    }
    average = static_cast<uint32_t>(sum / kRateRing);
  }
  if (now - firstMeasuredMs_ <= kRatePeriodMs && average > reportedBitRate_) {
    reportedBitRate_ = average;
  }
  // The packet that ends a period still counts towards it. After two periods the mean of their
  // maxima is reported: 16000 and 24000 give 20000. Periods end only on an audio packet, so in
  // silence the last rate stands.
  periodMax_[periodIndex_] = std::max(periodMax_[periodIndex_], average);
  if (now - periodStartMs_ >= kRatePeriodMs) {
    if (++periodIndex_ > 1) {
      reportedBitRate_ = (periodMax_[0] + periodMax_[1]) >> 1;
      periodMax_[0] = periodMax_[1] = 0;
      periodIndex_ = 0;
    }
    periodStartMs_ = now;
  }
  return reportedBitRate_;
}

// depth is 0 for a packet from the input and 1 for one the decoder has rewritten. Only depth 0
// goes round again, so the recursion ends after one step.
void CFECDecParser::SplitPacket(CDatBuf* buffer, int depth) {
  if (buffer->flags & DBF_EOS) {
    KELD_LOG(kKeldInfo, "[INFO] splitPacket: Eos packet come.\n");
    decoder_.Reset();
    SendPacket(buffer);
    return;
  }
  keld_fmt_info info;
  if (!buffer->data() ||
      keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldWarning, "[ERROR] CFECDec: Fmt error.\n");
    return;
  }
  bool rewritten = false;
  if (info.kind != kPacketKindMerged) {
    if (IsAudio(info)) inlineFec_ = false;
    rewritten = decoder_.Receive(buffer, depth > 0);
  } else {
    const uint32_t audioLength = AudioPartLength(buffer->data(), buffer->length(), info);
    const uint32_t rest = buffer->length() - audioLength;
    AVScopePtr<CDatBuf> parity;
    // A rest of 3 bytes or fewer is not taken for parity. When no large enough buffer can be had,
    // the parity is given up and the audio still goes on.
    if (rest > 3 && GetOutputBuffer(&parity) == 0 && parity && parity->capacity() >= rest) {
      std::memcpy(parity->data(), buffer->data() + audioLength, rest);
      parity->SetLength(rest);
      parity->flags = kMadeInChainFlags;
      parity->userId = (buffer->flags & DBF_USER_ID) ? buffer->userId : 0;
      // It arrived with its carrier.
      parity->arrivalTime = buffer->arrivalTime;
      parity->arrivalTickMs = buffer->arrivalTickMs;
      parity->timeStamp = buffer->timeStamp;
    } else {
      parity.reset();
    }
    // The parity must be copied out before this cut. The whole first byte is then overwritten: the
    // audio kind in its high four bits, 0 in the low ones.
    buffer->SetLength(audioLength);
    buffer->data()[0] = kPacketKindAudio << 4;
    rewritten = decoder_.Receive(buffer, depth > 0);
    if (parity) decoder_.Receive(parity.get(), depth > 0);
    inlineFec_ = true;
  }
  // A retransmitted packet goes on as the audio packet it carried.
  if (rewritten && depth == 0) SplitPacket(buffer, depth + 1);
}

bool CFECDecParser::CheckMultipleEos(const CDatBuf* buffer, bool* repeat) {
  *repeat = false;
  keld_fmt_info info;
  if (!buffer->data() ||
      keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0 ||
      info.kind != kPacketKindCommand || info.command != kPacketCommandEndOfStream) {
    return false;
  }
  // A mark is a repeat when its timestamp and the last one's are both 0, or both sequence numbers
  // are. anyEos_ keeps the first mark from matching the initial zeros.
  if (anyEos_ && ((info.timestamp == 0 && lastEosTimestamp_ == 0) ||
                  (info.sequence == 0 && lastEosSequence_ == 0))) {
    KELD_LOG(
        kKeldInfo,
        "[INFO][CFECDec] Receive Eos info. Cur Ts: %u, Cur Sn: %u, Ts: %u, Sn: %u, Type: %u.\n",
        info.timestamp, info.sequence, lastEosTimestamp_, lastEosSequence_, 1u);
    KELD_LOG(kKeldInfo, "CFECDecParser::Receive same EOS packet. \n");
    *repeat = true;
    return true;
  }
  anyEos_ = true;
  lastEosTimestamp_ = info.timestamp;
  lastEosSequence_ = info.sequence;
  return true;
}

// Holds the last 40 distinct numbers, oldest first. With 1 to 40 held, 41 pushes out 1, and a
// later 1 would pass as new.
bool CFECDecParser::SeenRecently(uint16_t sequence) {
  for (int i = 0; i < recentCount_; ++i) {
    if (recent_[static_cast<size_t>(i)] == sequence) return true;
  }
  if (recentCount_ == kRecentSequences) {
    std::move(recent_.begin() + 1, recent_.end(), recent_.begin());
    --recentCount_;
  }
  recent_[static_cast<size_t>(recentCount_++)] = sequence;
  return false;
}

int32_t CFECDecParser::SendPacket(CDatBuf* buffer) {
  if (!buffer) return keld::kGenericError;
  if ((buffer->flags & DBF_EOS) && (!buffer->data() || buffer->length() == 0)) {
    // The demultiplexer's restart marker: the channel now carries a new sender, whose numbers
    // must not be taken for the old one's.
    KELD_LOG(kKeldInfo, "[INFO][CFECDec] restart marker, the stream starts afresh.\n");
    recentCount_ = 0;
    anyEos_ = false;
    return output_.PushBack(buffer);
  }
  if (!buffer->data() || buffer->length() == 0) {
    KELD_LOG(kKeldInfo, "[INFO][CFECDec] Receive GetBuf error.\n");
    return keld::kGenericError;
  }
  if (buffer->flags & DBF_EOS) {
    bool repeat = false;
    if (!CheckMultipleEos(buffer, &repeat)) return keld::kGenericError;
    if (repeat) return keld::kOk;
    // Numbering may begin again after an end of stream, and the old numbers would make new packets
    // look like repeats.
    recentCount_ = 0;
    KELD_LOG(kKeldInfo, "CFECDecParser::SendPacket receive EOS. \n");
    return output_.PushBack(buffer);
  }
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][CFECDec] Decode packet Header fmt error.\n");
    return keld::kGenericError;
  }
  // Only a packet that carries a sequence number can be told for a repeat.
  const bool numbered = info.version == 3 && (info.flags & kV3FlagSequence);
  if (numbered && SeenRecently(info.sequence)) return keld::kGenericError;
  return output_.PushBack(buffer);
}

int32_t CFECDecParser::GetOutputBuffer(AVScopePtr<CDatBuf>* out) {
  if (!notify()) return keld::kGenericError;
  return notify()->AllocOutBuf(0, out);
}

int32_t CFECDecParser::PostReceiverReport(const uint8_t (&bytes)[8]) {
  std::memcpy(report_, bytes, sizeof(report_));
  reportPending_ = true;
  return keld::kOk;
}

int32_t CFECDecParser::NotifyInfoPacket(uint32_t event, const InfoNoticeRecord* record) {
  FecNoticeFn fn = notice_.load();
  if (event != kNoticeInfoOrReport || !fn) return keld::kGenericError;
  // The function gets the address of this local pointer, not the record itself, so it must read
  // both arguments before it returns.
  const InfoNoticeRecord* pointer = record;
  uint32_t zero = 0;
  return fn(noticeContext_.load(), event, &pointer, &zero);
}

int32_t CFECDecParser::NotifyLossWindow(const LossWindowRecord* record) {
  if (!notify()) return keld::kGenericError;
  return notify()->NotifyDownstream(0, kNoticeLossWindow, reinterpret_cast<uintptr_t>(record), 0);
}

int32_t CFECDecParser::NotifyBwEstimatorState(uint32_t event, void* a, void* b) {
  if (event < kNoticeFirstBandwidth || event > kNoticeLastBandwidth) {
    KELD_LOG(kKeldInfo, "[ERROR][CFECDecParser]::NotifyBwEstimatorState, nEvent: %d. \n",
             static_cast<int>(event));
    return keld::kGenericError;
  }
  FecNoticeFn fn = notice_.load();
  if (!fn) return keld::kGenericError;
  return fn(noticeContext_.load(), event, &a, &b);
}

int32_t CFECDecParser::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (!buffer) return keld::kNullPointer;
  if (pin == 1) {
    // The flag starts true, so a pull before the first report yields eight zero bytes.
    if (!reportPending_) return keld::kNoMoreItems;
    reportPending_ = false;
    if (buffer->capacity() < sizeof(report_)) return keld::kGenericError;
    std::memcpy(buffer->data(), report_, sizeof(report_));
    buffer->SetLength(sizeof(report_));
    return keld::kOk;
  }
  if (pin != 0) return keld::kInvalidArgument;
  AVScopePtr<CDatBuf> packet;
  if (output_.PopFront(&packet) != 0 || !packet) return keld::kNoMoreItems;
  packet->CopyTo(buffer);
  // These are the decoder's present figures, not those from when the packet was queued. They are
  // written after CopyTo, so nothing it carries over can replace them.
  const uint32_t n = decoder_.last_n();
  const uint32_t m = decoder_.last_m();
  // With 8 and 2 the group size is 10 while parity travels inside audio packets and 8 otherwise;
  // parityCount is 2 either way.
  buffer->fec.groupSize = inlineFec_ ? n + m : n;
  buffer->fec.parityCount = m;
  buffer->fec.recvBitRate = reportedBitRate_;
  buffer->fec.arqDelayMs = decoder_.arq().retransmission_delay_ms();
  return keld::kOk;
}
