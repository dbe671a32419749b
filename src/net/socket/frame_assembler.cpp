#include "net/socket/frame_assembler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "CombineTCP";
}  // namespace

bool FrameAssembler::Configure(uint32_t head_len, PacketLengthFunction function,
                               uint32_t max_size) {
  if (head_len == 0 || !function || max_size < head_len) return false;
  head_len_ = head_len;
  function_ = function;
  if (max_size != capacity_) {
    // Bytes already held move along, and a packet under way keeps its room.
    capacity_ = std::max({max_size, held_, total_});
    if (buffer_ && !Grow(capacity_)) buffer_.reset();
  }
  return true;
}

bool FrameAssembler::Grow(uint32_t capacity) {
  std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
  if (!bigger) return false;
  if (buffer_ && held_ > 0) std::memcpy(bigger.get(), buffer_.get(), held_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

FrameAssembler::Step FrameAssembler::OnReadable(IStreamReader& stream) {
  grew_ = false;
  if (!configured()) return Step::kWaiting;
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
    if (!buffer_) return Step::kWaiting;
  }
  const uint32_t wanted = held_ < head_len_ ? head_len_ : total_;
  const uint32_t n = std::min(stream.Pending(), wanted - held_);
  if (n > 0) {
    const int32_t got = stream.Read(buffer_.get() + held_, n);
    if (got < 0) return Step::kWaiting;
    held_ += static_cast<uint32_t>(got);
  }
  if (held_ == head_len_ && total_ == 0) {
    const Step step = TakeHead();
    if (step != Step::kWaiting) {
      // The stream can't be read on from here; its owner ends it.
      held_ = 0;
      return step;
    }
    if (total_ > held_) {
      const uint32_t rest = total_ - held_;
      if (stream.Pending() < rest) return Step::kWaiting;
      const int32_t got = stream.Read(buffer_.get() + held_, rest);
      if (got < 0) return Step::kWaiting;
      held_ += static_cast<uint32_t>(got);
    }
  }
  return Finish();
}

FrameAssembler::Step FrameAssembler::TakeHead() {
  uint64_t total = 0;
  if (!function_(buffer_.get(), head_len_, &total) || total < head_len_) {
    kyblog(1, kTag, __LINE__,
           "m_pgetpklenfun fail or m_uRecvPacketTotalLen[%u] < m_uPacketHeadLen[%u]",
           static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)), head_len_);
    return Step::kBadHead;
  }
  if (total >= kMaxPacketLen) {
    kyblog(1, kTag, __LINE__, "m_pgetpklenfun m_uRecvPacketTotalLen[%u] > MAX_PACKET_LEN[%u]",
           static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)), kMaxPacketLen);
    return Step::kTooLong;
  }
  const uint32_t total32 = static_cast<uint32_t>(total);
  if (total32 > capacity_) {
    const uint32_t bigger = total32 + kPacketSlack;
    kyblog(3, kTag, __LINE__, "Reset m_uMaxRecvPacketSize[%u->%u]", capacity_, bigger);
    // Without the room the packet can't be held; the stream can't go on either.
    if (!Grow(bigger)) return Step::kTooLong;
    grew_ = true;
  }
  total_ = total32;
  return Step::kWaiting;
}

FrameAssembler::Step FrameAssembler::Finish() {
  if (total_ == 0 || held_ != total_) return Step::kWaiting;
  packet_len_ = total_;
  held_ = 0;
  total_ = 0;
  return Step::kPacket;
}
