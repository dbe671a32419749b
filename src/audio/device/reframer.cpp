#include "audio/device/reframer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/graph/log.h"

namespace {
constexpr uint32_t kFrameUnits = 200000;  // 20 ms in 100 ns
}  // namespace

CWWCRepacket::CWWCRepacket() {
  // 48000 Hz stereo until the device's format is known.
  rate_ = 48000;
  channels_ = 2;
  frameSize_ = rate_ * channels_ * 40 / 1000;
  capacity_ = channels_ * rate_ * 2;
  buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
  if (!buffer_) capacity_ = 0;
  threshold_ = frameSize_;
  timePerByte_ = static_cast<float>(kFrameUnits) / static_cast<float>(frameSize_);
}

int32_t CWWCRepacket::SetFormat(uint32_t rate, uint32_t channels) {
  if (rate == rate_ && channels == channels_) {
    KELD_LOG(kKeldInfo, "[!!!!!]same setting,KELD nSr = %u, nCh = %u\n", rate, channels);
    return 0;
  }
  KELD_LOG(kKeldInfo, "[!!!!!]KELD nSr = %u, nCh = %u\n", rate, channels);
  rate_ = rate;
  channels_ = channels;
  frameSize_ = rate * channels * 40 / 1000;
  KELD_LOG(kKeldInfo, "[!!!!!]KELD m_nFrameSize = %u\n", frameSize_);
  const uint32_t capacity = channels * rate * 2;
  capacity_ = capacity == 0 ? 4 : capacity;
  buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
  if (!buffer_) capacity_ = 0;
  threshold_ = frameSize_;
  timePerByte_ =
      frameSize_ ? static_cast<float>(kFrameUnits) / static_cast<float>(frameSize_) : 0.0f;
  count_ = read_ = write_ = 0;
  bytesBeforePacket_ = 0;
  return 0;
}

void CWWCRepacket::Compact() {
  if (read_ > 0 && count_ > 0) std::memmove(buffer_.get(), buffer_.get() + read_, count_);
  read_ = 0;
  write_ = count_;
}

void CWWCRepacket::MarkPacket(uint64_t packetTime) {
  packetTime_ = packetTime;
  bytesBeforePacket_ = count_;
}

int32_t CWWCRepacket::ReceivePacket(std::span<const uint8_t> packet) {
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(packet.size()), capacity_ - count_);
  if (n == 0) return static_cast<int32_t>(count_);
  if (write_ + n > capacity_) Compact();
  std::memcpy(buffer_.get() + write_, packet.data(), n);
  write_ += n;
  count_ += n;
  return static_cast<int32_t>(count_);
}

int32_t CWWCRepacket::ReceiveSilence(uint32_t length, uint64_t packetTime) {
  MarkPacket(packetTime);
  const uint32_t n = std::min(length, capacity_ - count_);
  if (n > 0) {
    if (write_ + n > capacity_) Compact();
    std::memset(buffer_.get() + write_, 0, n);
    write_ += n;
    count_ += n;
  }
  return count_ < frameSize_ ? 1 : 0;
}

bool CWWCRepacket::TakeFrame(std::span<uint8_t> out, uint64_t* frameTime) {
  if (!HasFrame() || frameSize_ == 0) return false;
  if (frameTime) {
    // Negative once a packet held more than one frame: its later frames are younger.
    *frameTime = packetTime_ - static_cast<uint64_t>(static_cast<int64_t>(
                                   static_cast<float>(bytesBeforePacket_) * timePerByte_));
  }
  bytesBeforePacket_ -= frameSize_;
  std::memcpy(out.data(), buffer_.get() + read_, std::min<size_t>(frameSize_, out.size()));
  const uint32_t taken = std::min(count_, frameSize_);
  read_ += taken;
  count_ -= taken;
  if (capacity_ - read_ < threshold_) Compact();
  return true;
}
