/*
 * Moves one 32-bit position through a byte block, storing integers little-endian and runs behind
 * their lengths. Writes go through Write, which copies what the block can take and lets Advance
 * move the position, so a full pass without a block yields the size that a second pass needs.
 * Reads go through Read, which compares the request with remaining() before it touches the block.
 */
#include "platform/pack/bi_serialize.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/pack/byte_order.h"

bi_serialize_impl::bi_serialize_impl(uint32_t size) : owned_(size, 0), size_(size) {}

bi_serialize_impl::bi_serialize_impl(std::span<const uint8_t> input)
    : input_(input.data()),
      size_(input.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(input.size())) {}

// A sum past 32 bits pins the position at the top instead of wrapping: 4294967290 plus 10 is
// 4294967300, so the position becomes 4294967295 and the flag is set.
void bi_serialize_impl::Advance(uint64_t n) {
  const uint64_t next = uint64_t{position_} + n;
  if (next > UINT32_MAX) {
    overflowed_ = true;
    position_ = UINT32_MAX;
  } else {
    position_ = static_cast<uint32_t>(next);
  }
}

void bi_serialize_impl::Write(std::span<const uint8_t> bytes) {
  if (!owned_.empty() && !bytes.empty()) {
    // With a block of 10 bytes and the position at 8, a run of 4 copies 2 bytes and moves to 12;
    // remaining() is then 0.
    const size_t fits = std::min<size_t>(bytes.size(), remaining());
    if (fits > 0) std::memcpy(owned_.data() + position_, bytes.data(), fits);
  }
  Advance(bytes.size());
}

bool bi_serialize_impl::Read(std::span<uint8_t> destination) {
  if (destination.size() > remaining()) return false;
  // Ends here because a cursor without a block has a null pointer, which must not reach memcpy.
  if (destination.empty()) return true;
  const uint8_t* block = input_ != nullptr ? input_ : owned_.data();
  std::memcpy(destination.data(), block + position_, destination.size());
  position_ += static_cast<uint32_t>(destination.size());
  return true;
}

void bi_serialize_impl::WriteUInt32(uint32_t value) {
  uint8_t bytes[4];
  StoreLittle(bytes, value, 4);
  Write(bytes);
}

bool bi_serialize_impl::ReadUInt32(uint32_t& value) {
  uint8_t bytes[4];
  if (!Read(bytes)) return false;
  value = static_cast<uint32_t>(LoadLittle(bytes, 4));
  return true;
}

bool bi_serialize_impl::ReadUInt64(uint64_t& value) {
  uint8_t bytes[8];
  if (!Read(bytes)) return false;
  value = LoadLittle(bytes, 8);
  return true;
}

bool bi_serialize_impl::ExpectUInt32(uint32_t value, bool consume) {
  const uint32_t start = position_;
  uint32_t found = 0;
  if (!ReadUInt32(found)) return false;
  if (found != value || !consume) position_ = start;
  return found == value;
}

void bi_serialize_impl::WriteBlob(std::span<const uint8_t> bytes) {
  // Refused before the length field is written, since a length cut to 32 bits would not match the
  // bytes.
  if (bytes.size() > UINT32_MAX) {
    overflowed_ = true;
    return;
  }
  WriteUInt32(static_cast<uint32_t>(bytes.size()));
  Write(bytes);
}

bool bi_serialize_impl::ReadBlob(std::span<const uint8_t>& out) {
  const uint32_t start = position_;
  uint32_t length = 0;
  if (!ReadUInt32(length)) return false;
  if (length > remaining()) {
    position_ = start;
    return false;
  }
  const uint8_t* block = input_ != nullptr ? input_ : owned_.data();
  out = {block + position_, length};
  return true;
}

std::vector<uint8_t> bi_serialize_impl::Detach(uint32_t* position) {
  if (position != nullptr) *position = position_;
  std::vector<uint8_t> block = std::move(owned_);
  owned_.clear();
  input_ = nullptr;
  position_ = 0;
  size_ = 0;
  return block;
}

bool bi_serialize_impl::Seek(Origin origin, int64_t offset) {
  int64_t target;
  switch (origin) {
    case Origin::kBegin:
      target = offset;
      break;
    case Origin::kCurrent:
      target = int64_t{position_} + offset;
      break;
    case Origin::kEnd:
      target = size_;
      break;
    default:
      return false;
  }
  // A target past the size is accepted: reads there fail and writes copy nothing, but the position
  // still counts.
  if (target < 0 || target > int64_t{UINT32_MAX}) return false;
  position_ = static_cast<uint32_t>(target);
  return true;
}
