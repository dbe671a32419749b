#include "audio/monitor/data_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/graph/log.h"

int32_t CRingBuf::Init(int32_t size) {
  if (data_ || size < 0) return -1;
  const int32_t bytes = size == 0 ? 4 : size;
  data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (!data_) return -1;
  capacity_ = bytes;
  Clear();
  return 0;
}

int32_t CRingBuf::ReInit(int32_t size) {
  if (data_ && size == capacity_) {
    KELD_LOG(kKeldInfo, "ReInit SameSize\n");
    return 0;
  }
  data_.reset();
  capacity_ = 0;
  return Init(size);
}

int32_t CRingBuf::GetBufferedSize() const {
  if (!data_) {
    KELD_LOG(kKeldInfo, "GetBufferedSize m_ppbufInst == NULL");
    return 0;
  }
  return write_ - read_ + (wrapped_ ? capacity_ : 0);
}

int32_t CRingBuf::WriteBuffer(const void* data, int32_t n) {
  if (!data_) {
    KELD_LOG(kKeldInfo, "WriteBuffer m_ppbufInst == NULL");
    return -1;
  }
  if (n < 0 || n > capacity_ || (n > 0 && !data)) return -1;
  const auto* in = static_cast<const uint8_t*>(data);
  int32_t copied = 0;
  while (copied < n) {
    const int32_t limit = wrapped_ ? read_ : capacity_;
    const int32_t chunk = std::min(n - copied, limit - write_);
    if (chunk <= 0) break;
    std::memcpy(data_.get() + write_, in + copied, static_cast<size_t>(chunk));
    copied += chunk;
    write_ += chunk;
    if (write_ == capacity_) {
      write_ = 0;
      wrapped_ = true;
    }
  }
  return copied;
}

int32_t CRingBuf::WriteFrame(const void* data, int32_t n) {
  if (!data_) {
    KELD_LOG(kKeldInfo, "WriteBuffer m_ppbufInst == NULL");
    return -1;
  }
  if (n < 0 || n > capacity_) return -1;
  if (capacity_ - GetBufferedSize() < n) return 0;
  return WriteBuffer(data, n);
}

int32_t CRingBuf::ReadBuffer(void* data, int32_t n) {
  if (!data_) {
    KELD_LOG(kKeldInfo, "ReadBuffer m_ppbufInst == NULL");
    return -1;
  }
  if (n < 1 || n > capacity_ || !data) return -1;
  auto* out = static_cast<uint8_t*>(data);
  int32_t copied = 0;
  while (copied < n) {
    const int32_t limit = wrapped_ ? capacity_ : write_;
    const int32_t chunk = std::min(n - copied, limit - read_);
    if (chunk <= 0) break;
    std::memcpy(out + copied, data_.get() + read_, static_cast<size_t>(chunk));
    copied += chunk;
    read_ += chunk;
    if (read_ == capacity_) {
      read_ = 0;
      wrapped_ = false;
    }
  }
  return copied;
}

void CRingBuf::Clear() {
  read_ = 0;
  write_ = 0;
  wrapped_ = false;
  if (data_) std::memset(data_.get(), 0, static_cast<size_t>(capacity_));
}
