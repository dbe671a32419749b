/*
 * Sorts each received packet by kind and passes the results to the sink. Receive handles both
 * forms of end of stream first, then sends audio on and records it, or feeds parity to the group
 * store, which calls back into OnRebuiltPacket. The loss report likewise calls back with its
 * windows and reports. The sender words taken from the latest audio or parity packet are shared
 * state that rebuilt packets are stamped with.
 */
#include "audio/packet/receive/fec_decoder.h"

#include <cstring>

#include "audio/graph/log.h"
#include "audio/packet/format/packet_format.h"

namespace {

constexpr uint32_t kMadeInChainFlags = DBF_USER_ID | DBF_ARRIVAL_TIME;  // 0x300

// A multi-frame packet has the command kind but carries audio, so it is treated as such.
bool IsAudio(const keld_fmt_info& info) {
  return info.kind == kPacketKindAudio || info.kind == kPacketKindMerged ||
         (info.kind == kPacketKindCommand && info.command == kPacketCommandMultiFrame);
}

}  // namespace

CFECDec::CFECDec(CFECDecSink& sink, const IClock& clock)
    : sink_(sink),
      store_(std::make_unique<CRSDataGroupReceive>()),
      loss_(*this, store_->statistics()),
      arq_(&sink, clock) {}

void CFECDec::Reset() {
  store_->Reset();
  loss_.RequestRestart();
  arq_.ResetNack();
}

void CFECDec::SetSender(const CDatBuf* buffer) {
  senderHigh_ = buffer->UserIdHigh();
  senderLow_ = buffer->UserIdLow();
  arq_.SetSender(senderHigh_, senderLow_);
}

bool CFECDec::Receive(CDatBuf* buffer, bool carried) {
  // Tested before decoding, since the demultiplexer's marker holds no bytes and so has no header.
  if (buffer->flags & DBF_EOS) {
    KELD_LOG(kKeldWarning, "[INFO] CFECDec: DBF_EOS.\n");
    Reset();
    sink_.SendPacket(buffer);
    return false;
  }
  keld_fmt_info info;
  if (!buffer->data() ||
      keld_fmt_dec(buffer->data(), static_cast<int32_t>(buffer->length()), &info) != 0) {
    KELD_LOG(kKeldWarning, "[ERROR] CFECDec: Fmt error.\n");
    return false;
  }
  if (info.kind == kPacketKindCommand && info.command == kPacketCommandEndOfStream) {
    KELD_LOG(kKeldWarning, " CFECDec:  EOS pkt.\n");
    loss_.RequestRestart();
    buffer->flags |= DBF_EOS;
    sink_.SendPacket(buffer);
    Reset();
    return false;
  }
  if (IsAudio(info)) {
    AudioPktProcess(buffer, info);
  } else if (info.kind == kPacketKindInfo) {
    const InfoNoticeRecord record{1, buffer};
    sink_.NotifyInfoPacket(kNoticeInfoOrReport, &record);
  } else if (info.kind == kPacketKindParity) {
    FECPktProcess(buffer);
  }
  bool rewritten = false;
  if (carried) return false;
  // This comes last because it may rewrite the buffer, after which info no longer describes the
  // contents.
  if (arq_.OnRecvData(buffer, &rewritten) != 0) {
    KELD_LOG(kKeldInfo, "[INFO][CFECDec]: Keld ARQ OnRecvData error.\n");
  }
  return rewritten;
}

void CFECDec::AudioPktProcess(CDatBuf* buffer, const keld_fmt_info& info) {
  SetSender(buffer);
  sink_.SendPacket(buffer);
  const std::span<const uint8_t> bytes(buffer->data(), buffer->length());
  // A packet the store does not report as stored has already been sent on, but stays out of the
  // loss report.
  if (store_->StoreSource(bytes) != CRSDataGroupReceive::StoreResult::kStored) return;
  LossPacket packet;
  packet.sequence = info.sequence;
  packet.timestamp100ns = keld_fmt_samples_to_time(&info, info.timestamp);
  packet.arrival100ns = static_cast<int64_t>(buffer->arrivalTime);
  packet.hasUserWords = (buffer->flags & DBF_USER_ID) != 0;
  packet.userLow = buffer->UserIdLow();
  packet.userHigh = buffer->UserIdHigh();
  packet.headerId = info.id;
  loss_.OnPacket(packet);
}

void CFECDec::FECPktProcess(CDatBuf* buffer) {
  SetSender(buffer);
  // Set only around the call, for the callbacks made within it; cleared so that no pointer to the
  // buffer is kept.
  carrier_ = buffer;
  store_->ProcessParity(std::span<const uint8_t>(buffer->data(), buffer->length()), *this);
  carrier_ = nullptr;
}

bool CFECDec::OnRebuiltPacket(std::span<const uint8_t> packet) {
  AVScopePtr<CDatBuf> out;
  if (sink_.GetOutputBuffer(&out) != 0 || !out || !out->data()) return false;
  if (out->capacity() < packet.size()) return false;
  std::memcpy(out->data(), packet.data(), packet.size());
  out->SetLength(static_cast<uint32_t>(packet.size()));
  out->flags = kMadeInChainFlags;
  // FECPktProcess has just taken these words from the parity packet.
  out->SetUserId(senderHigh_, senderLow_);
  if (carrier_) {
    // A rebuilt packet arrived when the parity packet that rebuilt it did.
    out->arrivalTime = carrier_->arrivalTime;
    out->arrivalTickMs = carrier_->arrivalTickMs;
    out->timeStamp = carrier_->timeStamp;
  }
  sink_.SendPacket(out.get());
  return true;
}

void CFECDec::OnLossWindow(uint16_t first, uint16_t end, int64_t duration100ns) {
  const LossWindowRecord record{first, end, duration100ns};
  sink_.NotifyLossWindow(&record);
}

void CFECDec::OnReceiverReport(const ReceiverReport& report) {
  // The leading 0 tells a report from an information packet, which uses 1 under the same notice.
  // The record lives only during the call.
  const InfoNoticeRecord record{0, &report};
  sink_.NotifyInfoPacket(kNoticeInfoOrReport, &record);
}
