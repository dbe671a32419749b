// The packer and reader of command fields: 16-, 32- and 64-bit integers in network byte order
// (most significant byte first) and raw byte runs, with no padding between fields. A run has
// no length or terminator of its own; a command that needs its length writes it before it.
//
// A packer is made for one command: the first operation fixes its mode (a put or take makes it
// a write packer, a get or SetUnpackBuffer a read packer) and every later operation of the
// other kind fails and changes nothing. Reads are bounds-checked: a get that finds too few
// bytes answers false, consumes nothing and leaves its output as it was. Every failed
// operation is remembered (failed()), so that a codec cannot report success for a command
// that was not written or read whole. Nothing here throws or logs.
// Not thread-safe: a packer belongs to the call that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/pack/bi_records.h"
#include "platform/pack/byte_buffer.h"

// 16-bit fields are packed with PutUInt16Raw, which writes its argument's bytes as they lie in
// memory; callers pass the value through this first, so the field is big-endian on the wire.
constexpr uint16_t ToNetworkOrder16(uint16_t host) {
  return static_cast<uint16_t>((host >> 8) | (host << 8));
}

class CBIPack {
 public:
  enum class Mode { kIdle, kWrite, kRead };

  // The growth step of every packer of the library.
  static constexpr uint32_t kGrowthStep = 512;
  // A packed length above this fails further puts; a run must be shorter than kMaxRun.
  static constexpr uint32_t kMaxPackedLength = 0x3FFFFFFF;
  static constexpr uint32_t kMaxRun = 0x40000000;

  explicit CBIPack(uint32_t growth_step = kGrowthStep);
  CBIPack(const CBIPack&) = delete;
  CBIPack& operator=(const CBIPack&) = delete;
  ~CBIPack() = default;

  // Write side; each answers true when the bytes were appended.
  bool PutUInt8(uint8_t value);
  bool PutUInt16Raw(uint16_t value);  // the two bytes in memory order: see ToNetworkOrder16
  bool PutUInt32(uint32_t value);     // big-endian
  bool PutUInt64(uint64_t value);     // big-endian
  bool PutUInt64Raw(uint64_t value);  // the eight bytes in memory order
  // Appends the run as it is; an empty run succeeds and appends nothing.
  bool PutBytes(std::span<const uint8_t> bytes);
  bool PutBytes(const void* bytes, uint32_t length);

  // Moves the packed bytes out (the buffer's old contents are freed, its growth step kept) and
  // empties the write side. False in read mode and when nothing was ever packed.
  bool TakePackedBuffer(CBIBuffer& out);
  // The same into an empty record; false when the record holds bytes.
  bool TakePackedBytes(tag_bi_buf& out);

  // Read side. Borrowing reads the caller's bytes in place: they must stay alive and unchanged
  // until the packer is done. Otherwise the packer reads its own copy. Does nothing in write
  // mode (false); false also when the copy cannot be had (the packer then has nothing to read).
  bool SetUnpackBuffer(std::span<const uint8_t> bytes, bool borrow);
  bool GetUInt8(uint8_t& out);
  bool GetUInt16(uint16_t& out);  // from network order
  // From network order when `convert` is set; otherwise the bytes as they lie (little-endian).
  bool GetUInt32(uint32_t& out, bool convert = true);
  bool GetUInt64(uint64_t& out, bool convert = true);
  bool GetBytes(std::span<uint8_t> destination);
  // Only over a borrowed block: the next `length` bytes in place, which are then skipped.
  bool GetBytesPtr(std::span<const uint8_t>& out, uint32_t length);
  // Unread bytes in read mode, otherwise 0.
  uint32_t GetRemaining() const;

  Mode mode() const { return mode_; }
  bool failed() const { return failed_; }
  uint32_t packed_length() const { return write_length_; }
  uint32_t write_capacity() const { return write_capacity_; }
  uint32_t read_position() const { return read_position_; }

 private:
  bool EnterMode(Mode mode);
  bool PutInteger(uint64_t value, int width, bool big_endian);
  bool GetInteger(int width, bool big_endian, uint64_t& out);
  // Appends n bytes, growing the block first; false (nothing written) when it cannot.
  bool Append(const uint8_t* bytes, uint32_t n);
  bool Grow(uint32_t n);
  // Points `at` to the next n unread bytes and skips them; false (position unchanged) when
  // fewer remain.
  bool Take(uint32_t n, const uint8_t*& at);
  bool Fail() {
    failed_ = true;
    return false;
  }

  uint32_t write_length_ = 0;
  uint32_t write_capacity_ = 0;
  std::unique_ptr<uint8_t[]> write_block_;
  const uint8_t* read_block_ = nullptr;
  std::unique_ptr<uint8_t[]> owned_read_block_;  // the copy, when not borrowed
  uint32_t read_position_ = 0;
  uint32_t read_length_ = 0;
  uint32_t growth_step_;
  bool borrowed_ = false;
  Mode mode_ = Mode::kIdle;
  bool failed_ = false;
};

namespace nsvyra::av {
using ::CBIPack;
}  // namespace nsvyra::av
