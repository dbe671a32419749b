/*
 * Builds a command's bytes in one growing block, or reads fields from a block at a moving
 * position. Puts funnel through Append, which fixes write mode and has Grow make room before it
 * copies. Gets funnel through Take, which fixes read mode, checks the bytes left and advances.
 * Nothing here clears the failure flag that Fail sets, so a caller may issue a whole row of
 * operations and test failed() once at the end.
 */
#include "platform/pack/packer.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/pack/byte_order.h"

// Grow divides by the step, so a step of 0 is replaced by 1.
CBIPack::CBIPack(uint32_t growth_step) : growth_step_(growth_step == 0 ? 1 : growth_step) {}

// The first caller decides the mode and nothing sets it back to idle, so a packer whose bytes were
// taken out can still only write.
bool CBIPack::EnterMode(Mode mode) {
  if (mode_ == Mode::kIdle) mode_ = mode;
  return mode_ == mode;
}

// The block grows by whole steps when the shortfall is larger than the block, and doubles
// otherwise; the new block is zeroed and receives the whole old one.
bool CBIPack::Grow(uint32_t n) {
  // The limit is tested on the length before the append, so one put may pass it and the next then
  // fails. As runs stay below kMaxRun, the length reaches at most 0x3FFFFFFF + 0x3FFFFFFF =
  // 0x7FFFFFFE and cannot wrap.
  if (write_length_ > kMaxPackedLength) return false;
  const uint32_t free_bytes = write_capacity_ - write_length_;
  if (free_bytes >= n) return true;
  const uint64_t shortfall = n - free_bytes;
  // With a step of 512, a first put of 4 bytes gives (4 / 512 + 1) * 512 = 512. At length 510, 4
  // more bytes fall 2 short and double the block to 1024. A full block of 512 given 2000 bytes
  // becomes 512 + 4 * 512 = 2560.
  const uint64_t capacity = write_capacity_ < shortfall
                                ? write_capacity_ + (shortfall / growth_step_ + 1) * growth_step_
                                : uint64_t{write_capacity_} * 2;
  if (capacity > UINT32_MAX) return false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
  if (!block) return false;
  std::memset(block.get(), 0, capacity);
  if (write_capacity_ > 0) std::memcpy(block.get(), write_block_.get(), write_capacity_);
  write_block_ = std::move(block);
  write_capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

bool CBIPack::Append(const uint8_t* bytes, uint32_t n) {
  if (!EnterMode(Mode::kWrite)) return Fail();
  if (n == 0) return true;
  if (!Grow(n)) return Fail();
  std::memcpy(write_block_.get() + write_length_, bytes, n);
  write_length_ += n;
  return true;
}

// Both targets are little-endian: the bytes of a value in memory order are its little-endian
// bytes.
bool CBIPack::PutInteger(uint64_t value, int width, bool big_endian) {
  uint8_t bytes[8];
  if (big_endian) {
    StoreBig(bytes, value, width);
  } else {
    StoreLittle(bytes, value, width);
  }
  return Append(bytes, static_cast<uint32_t>(width));
}

bool CBIPack::PutUInt8(uint8_t value) { return Append(&value, 1); }
// A host value 0x1234 passed through ToNetworkOrder16 arrives as 0x3412, whose little-endian bytes
// are 12 34, the network order.
bool CBIPack::PutUInt16Raw(uint16_t value) { return PutInteger(value, 2, /*big_endian=*/false); }
bool CBIPack::PutUInt32(uint32_t value) { return PutInteger(value, 4, /*big_endian=*/true); }
bool CBIPack::PutUInt64(uint64_t value) { return PutInteger(value, 8, /*big_endian=*/true); }
bool CBIPack::PutUInt64Raw(uint64_t value) { return PutInteger(value, 8, /*big_endian=*/false); }

bool CBIPack::PutBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() >= kMaxRun) {
    // A rejected put still fixes write mode on an idle packer, as an accepted one does.
    EnterMode(Mode::kWrite);
    return Fail();
  }
  return Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool CBIPack::PutBytes(const void* bytes, uint32_t length) {
  if (bytes == nullptr && length != 0) {
    EnterMode(Mode::kWrite);
    return Fail();
  }
  return PutBytes({static_cast<const uint8_t*>(bytes), length});
}

bool CBIPack::TakePackedBuffer(CBIBuffer& out) {
  // There is also no block when only empty runs were put, or when an earlier take has moved it
  // out.
  if (!EnterMode(Mode::kWrite) || !write_block_) return Fail();
  out.Adopt(std::move(write_block_), write_length_);
  // Both counters must return to 0 with the block gone: a stale capacity would let Grow report
  // room and Append copy to a null block.
  write_length_ = 0;
  write_capacity_ = 0;
  return true;
}

bool CBIPack::TakePackedBytes(tag_bi_buf& out) {
  if (!EnterMode(Mode::kWrite) || !write_block_ || !out.empty()) return Fail();
  // The record keeps two zero bytes after its run; the block is zeroed beyond the packed bytes.
  if (!Grow(2)) return Fail();
  // Grow adds room without changing write_length_, so the two zero bytes are not counted in the
  // record's length.
  out.Adopt(std::move(write_block_), write_length_);
  write_length_ = 0;
  write_capacity_ = 0;
  return true;
}

bool CBIPack::SetUnpackBuffer(std::span<const uint8_t> bytes, bool borrow) {
  if (!EnterMode(Mode::kRead)) return Fail();
  // The old state is dropped first and read_length_ is set last, so a failed copy leaves nothing
  // to read rather than a length without a block.
  owned_read_block_.reset();
  read_block_ = nullptr;
  read_position_ = 0;
  read_length_ = 0;
  borrowed_ = borrow;
  if (bytes.empty() || bytes.data() == nullptr) return true;
  if (bytes.size() > UINT32_MAX) return Fail();
  if (borrow) {
    read_block_ = bytes.data();
  } else {
    owned_read_block_.reset(new (std::nothrow) uint8_t[bytes.size()]);
    if (!owned_read_block_) return Fail();
    std::memcpy(owned_read_block_.get(), bytes.data(), bytes.size());
    read_block_ = owned_read_block_.get();
  }
  read_length_ = static_cast<uint32_t>(bytes.size());
  return true;
}

bool CBIPack::Take(uint32_t n, const uint8_t*& at) {
  // Comparing n with the bytes left, instead of adding it to the position, cannot overflow for a
  // large n. Without a block, only a take of 0 bytes passes.
  if (!EnterMode(Mode::kRead) || GetRemaining() < n) return Fail();
  at = read_block_ == nullptr ? nullptr : read_block_ + read_position_;
  read_position_ += n;
  return true;
}

bool CBIPack::GetInteger(int width, bool big_endian, uint64_t& out) {
  const uint8_t* at = nullptr;
  if (!Take(static_cast<uint32_t>(width), at)) return false;
  out = big_endian ? LoadBig(at, width) : LoadLittle(at, width);
  return true;
}

bool CBIPack::GetUInt8(uint8_t& out) {
  uint64_t value = 0;
  if (!GetInteger(1, true, value)) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

bool CBIPack::GetUInt16(uint16_t& out) {
  uint64_t value = 0;
  if (!GetInteger(2, /*big_endian=*/true, value)) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

bool CBIPack::GetUInt32(uint32_t& out, bool convert) {
  uint64_t value = 0;
  if (!GetInteger(4, /*big_endian=*/convert, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool CBIPack::GetUInt64(uint64_t& out, bool convert) {
  return GetInteger(8, /*big_endian=*/convert, out);
}

bool CBIPack::GetBytes(std::span<uint8_t> destination) {
  // Checked before the cast below, which would turn a size of 2^32 + 1 into 1.
  if (destination.size() > UINT32_MAX) return Fail();
  const uint8_t* at = nullptr;
  if (!Take(static_cast<uint32_t>(destination.size()), at)) return false;
  if (!destination.empty()) std::memcpy(destination.data(), at, destination.size());
  return true;
}

bool CBIPack::GetBytesPtr(std::span<const uint8_t>& out, uint32_t length) {
  // A span into the packer's own copy would dangle once the packer is gone; a borrowed one points
  // into the caller's memory.
  if (mode_ == Mode::kRead && !borrowed_) return Fail();
  const uint8_t* at = nullptr;
  if (!Take(length, at)) return false;
  out = {at, length};
  return true;
}

uint32_t CBIPack::GetRemaining() const {
  return mode_ == Mode::kRead ? read_length_ - read_position_ : 0;
}
