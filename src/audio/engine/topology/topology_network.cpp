// The graph's side of the network: packets in and out, the own user id, the send settings the
// server chooses (codec, bit rate, packet span, loss protection), retransmission and jitter
// parameters, and the receive statistics.
#include <algorithm>

#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/nodes/codec/auto_enc.h"
#include "audio/packet/jitter/jitter_node.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/receive/net_source.h"
#include "audio/packet/send/packetiser.h"

namespace {

// ECELT is missing here although ApplyFrameCounts has a case for it: SetCodec replaces both CELT
// types before it asks, and turns any other type that is not in this list into Opus.
bool AcceptedCodec(uint32_t codec) {
  switch (codec) {
    case kStrmTypePcm:
    case kStrmTypeSilk:
    case kStrmTypeSilkWide:
    case kStrmTypeSilkSuper:
    case kStrmTypeSilkLow:
    case kStrmTypeOpus:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t CMOXTopo::SetNetworkSink(CNetworkSink* sink) {
  if (!netSink_) return keld::kNullPointer;
  // The node swaps the sink and waits for a send through the old one to end, so the old sink is
  // never called once this returns, and the caller may free it.
  netSink_->SetNetworkSink(sink);
  return keld::kOk;
}

int32_t CMOXTopo::ReceiveNetPacket(const uint8_t* data, uint32_t length) {
  return netSource_ ? netSource_->Receive(data, length) : keld::kNullPointer;
}

// For packets that come with their sender's id, split into two 32-bit halves; the id, delay, time
// and sequence go to the network source unchanged.
int32_t CMOXTopo::ReceiveNetPacket(const uint8_t* data, uint32_t length, uint32_t userLow,
                                   uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                                   uint32_t sendSequence) {
  if (!netSource_) return keld::kNullPointer;
  return netSource_->ReceiveFromUser(data, length, userLow, userHigh, playDelay, captureTime,
                                     sendSequence);
}

int32_t CMOXTopo::ReceiveEOS(uint32_t streamId) {
  return netSource_ ? netSource_->ReceiveEOS(streamId) : keld::kNullPointer;
}

int32_t CMOXTopo::ReceiveEOS(uint32_t userLow, uint32_t userHigh) {
  return netSource_ ? netSource_->ReceiveUserEOS(userLow, userHigh) : keld::kNullPointer;
}

// The id travels as a pin format: words 0 and 1 hold its halves and word 2 is cleared. It goes to
// three places on the send path: the output of the error-correction sender and the inputs of the
// packetiser and the sink. Only the sink is required, and only its result is returned.
int32_t CMOXTopo::SetUserID(uint32_t low, uint32_t high) {
  if (!netSink_) return keld::kNullPointer;
  PinFormat user;
  user.word[0] = low;
  user.word[1] = high;
  user.word[2] = 0;
  if (fecSender_) fecSender_->SetOutFormat(0, &user);
  if (packetiser_) packetiser_->SetInFormat(0, &user);
  return netSink_->SetInFormat(0, &user);
}

// Divides the packet span into k frames and decides which node gathers them. With k = 3, Opus gets
// 3 frames per encoder output and 1 per packet, while PCM gets 1 and 3. Start calls this before
// the graph runs, and the setters of span, loss and redundancy call it again.
void CMOXTopo::ApplyFrameCounts() {
  if (!encoder_ || !packetiser_) return;
  const uint32_t k = std::max<uint32_t>(1, packetSpanMs_ / kFrameSpanMs);
  // While codec_ is still 0, the counts are those of Opus.
  const uint32_t codec = codec_ ? codec_ : kStrmTypeOpus;
  uint32_t encoderFrames = 1, packetFrames = 1;
  switch (codec) {
    case kStrmTypeSilk:
    case kStrmTypeECelt:
    case kStrmTypeOpus:
      encoderFrames = k;
      break;
    case kStrmTypeSilkWide:
    case kStrmTypeSilkSuper:
      // These two types do not use k: they take 2 frames below the largest span and 4 at it.
      encoderFrames = packetSpanMs_ < kMaxPacketSpanMs ? 2 : 4;
      break;
    case kStrmTypeSilkLow:
      break;
    default:
      packetFrames = k;
      break;
  }
  encoder_->SetFrameCount(encoderFrames, false);
  packetiser_->SetFramesPerPacket(packetFrames);
}

int32_t CMOXTopo::SetInternalSampleRate(int32_t rate) {
  internalRate_ = rate;
  if (rate <= 0) {
    KELD_LOG(kKeldWarning, "[Warning][CMOXTopo]: InternalSampleRate is Wrong, %d.\n", rate);
  }
  return keld::kGenericError;
}

int32_t CMOXTopo::SetComplexity(uint32_t complexity) {
  complexity_ = complexity;
  if (complexity >= 3) {
    KELD_LOG(kKeldWarning, "[Warning][CMOXTopo]: nComplexity is Wrong, %u.\n", complexity);
  }
  return keld::kGenericError;
}

// Limits the span and rounds it to whole frames. The result is stored before the encoder is
// checked, so it is kept even when kNullPointer is returned.
int32_t CMOXTopo::SetPacketSpan(int32_t ms) {
  if (ms > static_cast<int32_t>(kMaxPacketSpanMs)) {
    KELD_LOG(kKeldInfo, "[Warning][CMOXTopo]: Packet span is too large, %d.\n", ms);
    ms = kMaxPacketSpanMs;
  } else if (ms < 1) {
    KELD_LOG(kKeldInfo, "[Warning][CMOXTopo]: Packet span is Wrong, %d.\n", ms);
    ms = kFrameSpanMs;
  }
  // Adding half a frame before the division rounds to the nearest frame. If a frame lasted 20 ms,
  // 50 would give (50 + 10) / 20 = 3 frames, so 60 ms, and 49 would give 2, so 40 ms. A k of 0 is
  // raised to one frame below.
  const uint32_t k = (static_cast<uint32_t>(ms) + kFrameSpanMs / 2) / kFrameSpanMs;
  packetSpanMs_ = k ? k * kFrameSpanMs : kFrameSpanMs;
  if (!encoder_) return keld::kNullPointer;
  ApplyFrameCounts();
  return keld::kOk;
}

// An unsupported type is replaced, not refused, and codec_ keeps the replacement, so GetCodec
// tells what the encoder was given. The frame counts are not touched here; they follow at the next
// ApplyFrameCounts.
int32_t CMOXTopo::SetCodec(uint32_t codec, bool flag) {
  if (!encoder_) return keld::kNullPointer;
  if (codec == kStrmTypeCelt || codec == kStrmTypeECelt) {
    KELD_LOG(kKeldInfo,
             "[CMOXTopo]MOX_CODEC_CELT_0_11_1 and MOX_CODEC_ECELT %u is removed from "
             "plinthkeld1.8.4 \n",
             codec);
    codec = kStrmTypeSilkSuper;
  } else if (!AcceptedCodec(codec)) {
    KELD_LOG(kKeldInfo, "[Warning][CMOXTopo]: Codec type is Wrong: %u, use opus by defualt.\n",
             codec);
    codec = kStrmTypeOpus;
  }
  codec_ = codec;
  return encoder_->SetCodec(codec, flag);
}

int32_t CMOXTopo::GetCodec(uint32_t* codec) {
  if (!codec) return keld::kNullPointer;
  *codec = codec_;
  return keld::kOk;
}

int32_t CMOXTopo::SetBitRate(int32_t rate, bool flag) {
  if (!encoder_) return keld::kNullPointer;
  bitRate_ = rate;
  // Stops here because the encoder takes the rate as unsigned, and the cast would turn a negative
  // one into a huge value.
  if (rate <= 0) {
    KELD_LOG(kKeldWarning, "[Warning][CMOXTopo]: BitRate is Wrong, %d.\n", rate);
    return keld::kGenericError;
  }
  encoder_->SetBitRate(flag, static_cast<uint32_t>(rate));
  return keld::kOk;
}

int32_t CMOXTopo::GetBitRate(uint32_t* rate) {
  if (!rate) return keld::kNullPointer;
  *rate = static_cast<uint32_t>(bitRate_);
  return keld::kOk;
}

// Sets the encoder's count directly. The next ApplyFrameCounts sets it again, from the codec and
// the span.
int32_t CMOXTopo::SetEncFrameCount(uint32_t frames, bool flag) {
  return encoder_ ? encoder_->SetFrameCount(frames, flag) : keld::kNullPointer;
}

// The encoder gets the value limited to 0..100, so 130 is passed on as 100, while lossPercent_
// keeps it as given for GetEncPacketLoss.
int32_t CMOXTopo::SetEncPacketLoss(int32_t percent, bool flag) {
  if (!encoder_) return keld::kNullPointer;
  lossPercent_ = percent;
  const uint32_t clamped = static_cast<uint32_t>(std::clamp(percent, 0, 100));
  ApplyFrameCounts();
  // In-band protection and Reed-Solomon exclude each other: the one set last wins.
  if (clamped != 0) SetRSPacketRedundance(0, 0, false);
  encoder_->SetExpectedLoss(flag, clamped);
  return keld::kOk;
}

int32_t CMOXTopo::GetEncPacketLoss(uint32_t* percent) {
  if (!percent) return keld::kNullPointer;
  *percent = static_cast<uint32_t>(lossPercent_);
  return keld::kOk;
}

// This method and SetEncPacketLoss call each other without looping: each makes the call only for a
// non-zero value of its own and passes zero. SetEncPacketLoss(10) comes here with 0, 0, and n = 0
// calls nothing back.
int32_t CMOXTopo::SetRSPacketRedundance(uint32_t n, uint32_t m, bool flag) {
  if (!encoder_) return keld::kNullPointer;
  (void)flag;
  rsN_ = n;
  rsM_ = m;
  ApplyFrameCounts();
  if (n != 0) SetEncPacketLoss(0, false);
  // A group outside the limits becomes 0, 0 and the call still returns kOk. The second test allows
  // two m for each n: with n = 4 it accepts 8 and refuses 9, and with n = 0 it accepts only 0.
  if (n > kMaxRsDataPackets || m > 2 * n) {
    KELD_LOG(kKeldWarning, "[CMOXTopo][ERROR][Received From Server]RS FEC N %u M %u\n", n, m);
    n = m = 0;
  }
  // The encoder and the error-correction sender must get the same checked pair; rsN_ and rsM_ hold
  // the pair that was asked for.
  encoder_->SetFecGroup(n, m);
  if (fecSender_) fecSender_->SetRSPacketRedundance(static_cast<int>(n), static_cast<int>(m));
  return keld::kOk;
}

int32_t CMOXTopo::GetRSPacketRedundance(uint32_t* n, uint32_t* m) {
  if (!n || !m) return keld::kNullPointer;
  *n = rsN_;
  *m = rsM_;
  return keld::kOk;
}

int32_t CMOXTopo::SetMergePacketMode(bool on) {
  if (!fecSender_) return keld::kNullPointer;
  KELD_LOG(kKeldInfo, "[CMOXTopo][Received From Server]blEnableMerge %d\n", on ? 1 : 0);
  fecSender_->SetMergeMode(on);
  return keld::kOk;
}

int32_t CMOXTopo::EnableEnergyReport(bool on) {
  if (!encoder_) return keld::kNullPointer;
  encoder_->EnableLevelReport(on);
  return keld::kOk;
}

int32_t CMOXTopo::GetAudioEncAbility(uint8_t* buffer, int32_t size) {
  return CopyAbility(encAbility_.bytes(), buffer, size);
}

int32_t CMOXTopo::GetAudioEncAbilityLen(uint32_t* out) {
  if (!out) return keld::kGenericError;
  *out = static_cast<uint32_t>(encAbility_.bytes().size());
  return keld::kOk;
}

int32_t CMOXTopo::GetAudioDecAbility(uint8_t* buffer, int32_t size) {
  // GetAudioDecAbilityLen returns the length of this array as a constant, so the two have to
  // change together.
  static constexpr uint8_t kDecodeAbility[1] = {0};
  return CopyAbility(kDecodeAbility, buffer, size);
}

int32_t CMOXTopo::GetAudioDecAbilityLen(uint32_t* out) {
  if (!out) return keld::kGenericError;
  *out = 1;
  return keld::kOk;
}

int32_t CMOXTopo::UpdateRtt(uint32_t rttMs) {
  for (Stream& s : streams_) {
    // The decoder keeps the smoothed value: (3 x old + new) / 4.
    if (s.fec) s.fec->SetRtt(rttMs);
  }
  return keld::kOk;
}

// Concerns the sending side and, in each stream, both the error-correction decoder and the jitter
// buffer. Nodes that do not exist are skipped and the call still succeeds.
int32_t CMOXTopo::EnableKeldArq(bool on) {
  KELD_LOG(kKeldInfo, "[CMOXTopo][Received From Server]blEnableArq %d\n", on ? 1 : 0);
  if (fecSender_) fecSender_->EnableArq(on);
  for (Stream& s : streams_) {
    if (s.fec) s.fec->EnableArq(on);
    if (s.jitter) s.jitter->SetArqEnable(on);
  }
  return keld::kOk;
}

int32_t CMOXTopo::SetKeldArqParam(const KeldArqParam* param) {
  if (!param) return keld::kGenericError;
  KELD_LOG(kKeldInfo, "[CMOXTopo][Received From Server]pstArqParam %u\n", param->ulMaxArqDelayTh);
  for (Stream& s : streams_) {
    if (s.fec) s.fec->SetKeldArqParam(param);
    if (s.jitter) s.jitter->SetKeldArqParam(param);
  }
  return keld::kOk;
}

// Unlike the parameters above, the mode goes only to the error-correction decoders, not to the
// jitter buffers.
int32_t CMOXTopo::SetKeldArqMode(uint32_t mode) {
  KELD_LOG(kKeldInfo, "[CMOXTopo][Received From Server]enArqMode %u\n", mode);
  for (Stream& s : streams_) {
    if (s.fec) s.fec->SetKeldArqMode(mode);
  }
  return keld::kOk;
}

int32_t CMOXTopo::SetArqCallbacks(ArqRequestFn function, void* user) {
  // Without a function the streams ask through the engine's own again, so that nothing calls
  // the function of a layer that has gone.
  if (!function) {
    function = &CMOXTopo::RequestRetransmission;
    user = this;
  }
  // A function that comes without its user pointer changes nothing, and the streams keep the
  // callback they have. The fallback above cannot end here, as it sets user to this.
  if (!user) return keld::kOk;
  for (Stream& s : streams_) {
    if (s.fec) s.fec->RegisterArqFunc(function, user);
  }
  return keld::kOk;
}

int32_t CMOXTopo::SetJitterMinDelay(uint32_t ms) {
  const uint32_t delay = std::max(ms, kJitterMinDelayFloorMs);
  for (Stream& s : streams_) {
    if (s.jitter) s.jitter->SetMinDelayMs(delay);
  }
  return keld::kOk;
}

// One zero replaces all three values, not only the one that is zero: 800, 0, 50 becomes 1600,
// 2000, 100.
int32_t CMOXTopo::SetJitterDelayParams(uint32_t initialCapMs, uint32_t maxDelayMs, uint32_t third) {
  if (initialCapMs == 0 || maxDelayMs == 0 || third == 0) {
    initialCapMs = 1600;
    maxDelayMs = 2000;
    third = 100;
  }
  for (Stream& s : streams_) {
    if (s.jitter) s.jitter->SetDelayRange(initialCapMs, maxDelayMs, third);
  }
  return keld::kOk;
}
