/*
 * Converts ARQ items to and from their 36-byte layout, and keeps sent packets in a locked ring so
 * that one can be sent again. Add decodes a packet for its sequence number and appends it;
 * CarryAudioHistoryPacket finds it by that number and places it behind the echoed item. head_
 * marks the oldest entry and size_ the number in use, so head_ + size_, modulo the capacity, is
 * the next slot to write. The item functions and WriteEndOfStreamRepeat do not touch the ring.
 */
#include "audio/packet/arq/send_history.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/packet/format/packet_format.h"
#include "platform/pack/byte_order.h"
#include "platform/pack/packer.h"

namespace {

constexpr uint8_t kRepeatFlags =
    kV3FlagCodec | kV3FlagTwoByteLengths | kV3FlagSequence | kV3FlagTimestamp;  // 0x1E

}  // namespace

// The 2-byte type puts the later fields off 4-byte boundaries, so each is stored at an explicit
// offset. They end at byte 30; the initial clearing supplies the zero tail.
void WriteArqItem(const ArqItem& item, std::span<uint8_t, kArqItemBytes> out) {
  uint8_t* p = out.data();
  std::memset(p, 0, kArqItemBytes);
  StoreLittle(p + 0, item.sequence, 4);
  StoreLittle(p + 4, item.requestTimeMs, 4);
  StoreLittle(p + 8, item.type, 2);
  StoreLittle(p + 10, item.answerTimeMs, 4);
  StoreLittle(p + 14, item.count, 4);
  StoreLittle(p + 18, item.one, 4);
  StoreLittle(p + 22, item.requestTimeCopy, 4);
  StoreLittle(p + 26, item.sequenceCopy, 4);
}

// On false, item is left as it was.
bool ReadArqItem(std::span<const uint8_t> bytes, ArqItem& item) {
  CBIPack in;
  in.SetUnpackBuffer(bytes, /*borrow=*/true);
  std::span<const uint8_t> b;
  if (!in.GetBytesPtr(b, kArqItemBytes)) return false;
  item.sequence = static_cast<uint32_t>(LoadLittle(b.data() + 0, 4));
  item.requestTimeMs = static_cast<uint32_t>(LoadLittle(b.data() + 4, 4));
  item.type = static_cast<uint16_t>(LoadLittle(b.data() + 8, 2));
  item.answerTimeMs = static_cast<uint32_t>(LoadLittle(b.data() + 10, 4));
  item.count = static_cast<uint32_t>(LoadLittle(b.data() + 14, 4));
  item.one = static_cast<uint32_t>(LoadLittle(b.data() + 18, 4));
  item.requestTimeCopy = static_cast<uint32_t>(LoadLittle(b.data() + 22, 4));
  item.sequenceCopy = static_cast<uint32_t>(LoadLittle(b.data() + 26, 4));
  return true;
}

bool MakeArqRequestItem(std::span<const uint8_t> receiverItem,
                        std::span<uint8_t, kArqItemBytes> out) {
  if (receiverItem.size() < kArqItemBytes) return false;
  std::memcpy(out.data(), receiverItem.data(), 30);
  StoreLittle(out.data() + 8, kArqWireItemType, 2);
  std::memset(out.data() + 30, 0, kArqItemBytes - 30);
  return true;
}

bool MakeArqAnswerItem(std::span<const uint8_t> peerItem, uint32_t nowMs,
                       std::span<uint8_t, kArqItemBytes> out) {
  if (peerItem.size() < kArqItemBytes) return false;
  std::memcpy(out.data(), peerItem.data(), kArqItemBytes);
  // Only the answer tick changes; the peer's sequence and both copies of its request time go back
  // untouched.
  StoreLittle(out.data() + 10, nowMs, 4);
  return true;
}

SendHistory::SendHistory() = default;

void SendHistory::Add(std::span<const uint8_t> packet) {
  keld_fmt_info info;
  if (keld_fmt_dec(packet, &info) != 0 || packet.empty()) return;
  if (info.kind == kPacketKindCommand && info.command == kPacketCommandEndOfStream) return;
  ScopedLock hold(lock_);
  if (info.channels == 0 || info.codec == 0 || info.frameCount == 0) head_ = size_ = 0;
  // Trims to 500 before the append, so size_ peaks at 501, the capacity, and the slot written is
  // never one still in use. With 501 held, the oldest goes and the new packet takes its slot.
  while (size_ > kKeep) {
    head_ = (head_ + 1) % kCapacity;
    --size_;
  }
  Entry& e = entries_[(head_ + size_) % kCapacity];
  ++size_;
  e.sequence = info.sequence;
  // Capped rather than cut: 65537 cast straight to 16 bits would become 1 and pass the resend
  // length test.
  e.length = static_cast<uint16_t>(std::min<size_t>(packet.size(), 0xFFFF));
  // For a longer packet the slot may still hold an earlier packet's bytes; the stored length keeps
  // CarryAudioHistoryPacket from using them.
  if (packet.size() <= kMaxResendBytes) std::memcpy(e.bytes.data(), packet.data(), packet.size());
}

int32_t SendHistory::CarryAudioHistoryPacket(std::span<const uint8_t> item, uint32_t sequence,
                                             std::span<uint8_t> out) {
  if (item.size() < kArqItemBytes || out.size() < kArqItemBytes) return -1;
  std::memset(out.data(), 0, out.size());
  std::memcpy(out.data(), item.data(), kArqItemBytes);
  // Held until the copy is done, because found points into entries_ and Add could overwrite that
  // slot.
  ScopedLock hold(lock_);
  if (size_ == 0) return 0;
  const Entry* found = nullptr;
  for (size_t i = 0; i < size_ && found == nullptr; ++i) {
    const Entry& e = entries_[(head_ + i) % kCapacity];
    // Entries store 16 bits, so a request for 65541 matches the packet numbered 5.
    if (e.sequence == static_cast<uint16_t>(sequence)) found = &e;
  }
  if (found == nullptr) {
    KELD_LOG(kKeldInfo, "[ERROR][CarryAudioHistoryPacket :%d not found, Send list: %d.\n ",
             static_cast<int>(sequence), static_cast<int>(size_));
    return -1;
  }
  keld_fmt_info info;
  const uint8_t* frame = nullptr;
  int32_t frameLength = 0;
  const bool fits = found->length >= 1 && found->length <= kMaxResendBytes;
  // fits is tested first, so the decoder never gets a length beyond the 500 bytes an entry holds.
  if (!fits || keld_fmt_dec(found->bytes.data(), found->length, &info) != 0 ||
      keld_fmt_next_frame(&info, &frame, &frameLength) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][CarryAudioHistoryPacket] Decode audio cached data error");
    return -1;
  }
  // Both parts must fit: a 200-byte packet needs 236 bytes, which is also the result.
  if (out.size() < kArqItemBytes + found->length) return -1;
  std::memcpy(out.data() + kArqItemBytes, found->bytes.data(), found->length);
  return static_cast<int32_t>(kArqItemBytes + found->length);
}

size_t SendHistory::size() {
  ScopedLock hold(lock_);
  return size_;
}

void SendHistory::Clear() {
  ScopedLock hold(lock_);
  // The bytes stay in the entries, but searches stop at size_ and no longer reach them.
  head_ = size_ = 0;
}

uint32_t WriteEndOfStreamRepeat(std::span<const uint8_t> ofPacket, uint16_t counter,
                                uint32_t tickMs, std::span<uint8_t> out) {
  keld_fmt_info info;
  if (keld_fmt_dec(ofPacket, &info) != 0 || info.kind != kPacketKindCommand) return 0;
  keld_fmt_param param;
  param.kind = kPacketKindCommand;
  param.flags = kRepeatFlags;
  param.channels = info.channels;
  param.mode = info.mode;
  param.codec = info.codec;
  param.sequence = counter;
  param.timestamp = tickMs;
  keld_fmt_writer writer;
  uint8_t command[4];
  StoreBig(command, kPacketCommandEndOfStream, 4);
  uint32_t length = 0;
  // The three calls share writer and must run in this order; the first failure skips the rest.
  if (keld_fmt_enc_v3(&param, out.data(), static_cast<uint32_t>(out.size()), &writer) != 0 ||
      keld_fmt_enc_frame_v3(&writer, command, sizeof(command)) != 0 ||
      keld_fmt_enc_end_v3(&writer, &length) != 0) {
    return 0;
  }
  return length;
}
