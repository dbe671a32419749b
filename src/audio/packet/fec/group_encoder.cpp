/*
 * Copies source packets into zero-padded rows until a group is full, then encodes the rows and
 * sends the parity. Receive deals with end of stream and with protection being off, and gives the
 * rest to FECEncProcess, which passes a packet on before any parity of its group. SendGroupParity
 * adds descriptors from which the group's first sequence number can be worked out. The configured
 * pair is atomic and read afresh for each packet, while the group's own state is touched by the
 * sending path alone.
 */
#include "audio/packet/fec/group_encoder.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/packet/format/packet_format.h"

namespace {
constexpr uint8_t kParityPacketFlags =
    kV3FlagTwoByteLengths | kV3FlagSequence | kV3FlagTimestamp;  // 0x0E
// Exclusive bound, for a row's index as well as for N + M.
constexpr int kMaxDescriptorIndex = 30;
}  // namespace

CFECEnc::CFECEnc(IGroupEncoderSink& sink) : sink_(sink) {}

void CFECEnc::SetRSPacketRedundance(int n, int m) {
  KELD_LOG(kKeldInfo, "[INFO] [CFECEnc]: RS FEC Configuration: [N = %d]  [M = %d]\n", n, m);
  // Relaxed order is enough because these numbers publish no other data.
  configuredN_.store(std::clamp(n, 0, kMaxN), std::memory_order_relaxed);
  configuredM_.store(std::clamp(m, 0, kMaxM), std::memory_order_relaxed);
}

// SendGroupParity has at most N distinct rows and sends each no more than twice, hence the limit
// of 2N. N = 3 and M = 6 send rows 0, 1, 2, 0, 1, 2; M = 7 would need a row 3 that does not exist.
bool CFECEnc::Configured() const {
  const int n = configured_n();
  const int m = configured_m();
  return n >= 1 && m >= 1 && m <= 2 * n;
}

// Abandons the group under way without sending parity for it. The configured pair and errorFlags_
// are kept.
void CFECEnc::Reset() {
  count_ = 0;
  nextN_ = 10;
  nextM_ = 1;
  on_ = false;
  groupComplete_ = true;
  longest_ = 0;
  sequences_.fill(0);
  slotLengths_.fill(0);
  for (auto& row : rows_) row.fill(0);
}

int32_t CFECEnc::Receive(std::span<const uint8_t> packet, uint16_t sequence, bool endOfStream) {
  if (endOfStream) {
    Reset();
    sink_.PassPacket();
    return 0;
  }
  on_ = Configured();
  nextN_ = configured_n();
  nextM_ = configured_m();
  if (!on_) {
    // A partial group cannot be protected any more.
    if (count_ != 0) Reset();
    sink_.PassPacket();
    return 0;
  }
  const int32_t result = FECEncProcess(packet, sequence);
  if (result != 0) KELD_LOG(kKeldWarning, "[INFO][CFECEnc] FECEncProcess error.\n");
  return result;
}

int32_t CFECEnc::FECEncProcess(std::span<const uint8_t> packet, uint16_t sequence) {
  if (packet.empty()) {
    KELD_LOG(kKeldWarning, "[INFO][CFECEnc] Receive GetBuf error.\n");
    return -1;
  }
  keld_fmt_info info;
  const int32_t read = keld_fmt_dec(packet, &info);
  // Returning here skips PassPacket, so the packet does not go on. The logged code is 0 when only
  // the size was too large.
  if (read != 0 || packet.size() >= kMaxSourceBytes) {
    KELD_LOG(kKeldWarning, "[INFO][CFECEnc] Receive decode audio error: %d.\n", read);
    errorFlags_ |= kErrorUnreadable;
    return -1;
  }
  // Latched so that a new configuration cannot move the end of a group already begun: if N changes
  // from 4 to 6 after two packets, this group still closes at 4.
  if (count_ == 0) {
    groupN_ = nextN_;
    groupM_ = nextM_;
  }
  // The row is taken before the packet goes on, which may change its first byte.
  auto& row = rows_[count_];
  std::memcpy(row.data(), packet.data(), packet.size());
  // Each row is encoded up to the group's longest packet, so shorter ones need zeros to that
  // length.
  std::memset(row.data() + packet.size(), 0, row.size() - packet.size());
  longest_ = std::max(longest_, static_cast<int>(packet.size()));
  sequences_[count_] = sequence;
  ++count_;
  groupComplete_ = count_ == groupN_;
  // Back to 0 before encoding, so that even after a failed encode the next packet starts a new
  // group.
  if (groupComplete_) count_ = 0;
  sink_.PassPacket();
  if (!groupComplete_) return 0;

  const int n = groupN_;
  // Any M above N is met by repeats: N = 4 and M = 6 compute four rows, then send rows 0 and 1
  // again.
  const int p = std::min(groupM_, groupN_);
  const int longest = longest_;
  const uint8_t* sources[kMaxN];
  uint8_t* out[kMaxM];
  for (int c = 0; c < n; ++c) sources[c] = rows_[c].data();
  for (int r = 0; r < p; ++r) out[r] = parity_[r].data();
  const int32_t encoded =
      enRSEncodeProcess(std::span(sources, static_cast<size_t>(n)), p, longest, std::span(out, p));
  for (auto& r : rows_) r.fill(0);
  longest_ = 0;
  if (encoded != 0) {
    KELD_LOG(kKeldWarning, "[ERROR][CFECEnc] enRSEncodeProcess error: %d.\n", encoded);
    errorFlags_ |= kErrorEncode;
    return -1;
  }
  SendGroupParity(n, groupM_, longest);
  return 0;
}

void CFECEnc::SendGroupParity(int n, int m, int longest) {
  const int p = std::min(m, n);
  for (int i = 0; i < m; ++i) {
    const bool repeat = i >= n;
    const int row = repeat ? i - n : i;
    RsParityHeader header;
    header.length = static_cast<uint16_t>(longest);
    header.index = static_cast<uint8_t>(n + row);
    header.n = static_cast<uint8_t>(n);
    header.m = static_cast<uint8_t>(p);
    // A row carries the sequence of the source at its own position, so the group starts at
    // sequence - (index - n). With sources 100 to 102, row 1 has sequence 101 and index 4, and 101
    // - (4 - 3) = 100.
    header.sequence = sequences_[row];
    if (CheckRSParameters(&header) != 0) {
      KELD_LOG(repeat ? kKeldInfo : kKeldWarning, "[ERROR][CFECEnc] CheckRSParameters error.\n");
      return;
    }
    // A repeat resends the bytes its first pass left in slots_; the loop reaches that pass first.
    if (!repeat) {
      slotLengths_[row] = RsWriteParityPayload(
          header, std::span<const uint8_t>(parity_[row].data(), static_cast<size_t>(longest)),
          slots_[row]);
    }
    sink_.SendParity(std::span<const uint8_t>(slots_[row].data(), slotLengths_[row]), repeat);
  }
}

// Logs the first field found out of range; only the last else returns 0.
int32_t CFECEnc::CheckRSParameters(const RsParityHeader* h) {
  if (h == nullptr) {
    KELD_LOG(kKeldWarning, "[ERROR][FECCDec]: The input header error.\n");
    return kRsBadParameters;
  }
  if (h->type != kRsPayloadType) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS type: %d!\n", h->type);
  } else if (h->length < 1 || h->length > kRsMaxDataLength) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS Len: %d!\n", h->length);
  } else if (h->index >= kMaxDescriptorIndex) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS Id: %d!\n", h->index);
  } else if (h->n < 1 || h->n > kMaxN) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS N: %d!\n", h->n);
  } else if (h->m > kMaxM || h->n + h->m >= kMaxDescriptorIndex) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS M: %d!\n", h->m);
  } else {
    return 0;
  }
  return kRsBadParameters;
}

// fecSequence numbers the parity packet itself; the source sequence travels inside the payload.
uint32_t WriteParityPacket(std::span<const uint8_t> payload, uint16_t fecSequence, uint32_t tickMs,
                           std::span<uint8_t> out) {
  keld_fmt_param param;
  param.kind = kPacketKindParity;
  param.flags = kParityPacketFlags;
  param.sequence = fecSequence;
  param.timestamp = tickMs;
  keld_fmt_writer writer;
  uint32_t length = 0;
  if (keld_fmt_enc_v3(&param, out.data(), static_cast<uint32_t>(out.size()), &writer) != 0 ||
      keld_fmt_enc_frame_v3(&writer, payload.data(), static_cast<uint32_t>(payload.size())) != 0 ||
      keld_fmt_enc_end_v3(&writer, &length) != 0) {
    return 0;
  }
  return length;
}
