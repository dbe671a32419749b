// The cursor under the binary form of bundles and arrays (all integers in host byte order,
// little-endian on every target).
//
// Three kinds: a measuring cursor has no block, copies nothing and only advances, so that its
// position after a full write is the size the form needs; a writing cursor owns a zeroed
// block of a given size and copies what fits; a reading cursor reads the caller's bytes in
// place and never writes. Every read is bounds-checked and a failed read consumes nothing.
// Not thread-safe: a cursor belongs to the call that made it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class bi_serialize_impl {
 public:
  enum class Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

  // Measuring.
  bi_serialize_impl() = default;
  // Writing into an owned block of `size` zero bytes.
  explicit bi_serialize_impl(uint32_t size);
  // Reading the caller's bytes, which must stay alive and unchanged while the cursor reads.
  explicit bi_serialize_impl(std::span<const uint8_t> input);
  bi_serialize_impl(const bi_serialize_impl&) = delete;
  bi_serialize_impl& operator=(const bi_serialize_impl&) = delete;

  // Copies what fits between the position and the size (nothing while measuring or reading)
  // and always advances by the length.
  void Write(std::span<const uint8_t> bytes);
  // False when fewer bytes remain than the destination holds; otherwise copies and advances.
  bool Read(std::span<uint8_t> destination);
  void WriteUInt32(uint32_t value);
  // Reads a little-endian 32-bit value; false (nothing consumed) when fewer than 4 bytes remain.
  bool ReadUInt32(uint32_t& value);
  bool ReadUInt64(uint64_t& value);
  // True when at least 4 bytes remain and they hold `value`; consumes them only when they
  // match and `consume` is set.
  bool ExpectUInt32(uint32_t value, bool consume);
  // A 32-bit length, then the bytes.
  void WriteBlob(std::span<const uint8_t> bytes);
  // Reads a length and yields the bytes that follow in place, leaving the position just after
  // the length field; false (position restored) when the length or its bytes are missing.
  bool ReadBlob(std::span<const uint8_t>& out);

  // Hands over the written block and forgets it (position and size become 0). Empty for a
  // measuring or reading cursor.
  std::vector<uint8_t> Detach(uint32_t* position = nullptr);
  uint32_t GetPosition() const { return position_; }
  // False for an unknown origin or a position outside 0..2^32-1.
  bool Seek(Origin origin, int64_t offset);

  uint32_t size() const { return size_; }
  uint32_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  // A write ran past 2^32 bytes: the measured size means nothing.
  bool overflowed() const { return overflowed_; }

 private:
  void Advance(uint64_t n);

  std::vector<uint8_t> owned_;      // the block of a writing cursor
  const uint8_t* input_ = nullptr;  // the block of a reading cursor
  uint32_t position_ = 0;
  uint32_t size_ = 0;
  bool overflowed_ = false;
};

namespace nsvyra::av {
using ::bi_serialize_impl;
}  // namespace nsvyra::av
