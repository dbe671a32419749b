// The owned variable-length fields of command records, transport headers and bundle values:
// a byte run (tag_bi_buf), an 8-bit text (tag_bi_str) and a UTF-16 text (tag_bi_stru16).
//
// Each record owns one block, or none when empty; copies are deep, and a record may be
// assigned from itself or from its own block. A failed allocation leaves the record empty and
// is reported by the boolean result; nothing here throws or logs.
// Not thread-safe: a record belongs to the command record that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The block of a record: `length` units followed by `kSpare` zero units.
template <class Unit, size_t kSpare>
class BiOwnedUnits {
 public:
  uint32_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

 protected:
  BiOwnedUnits() = default;
  BiOwnedUnits(const BiOwnedUnits& other) { CopyFrom(other); }
  BiOwnedUnits& operator=(const BiOwnedUnits& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  BiOwnedUnits(BiOwnedUnits&& other) noexcept;
  BiOwnedUnits& operator=(BiOwnedUnits&& other) noexcept;
  ~BiOwnedUnits() = default;

  // Replaces the block with a copy of n units (n > 0). The copy is made before the old block
  // goes, so the source may lie inside it. False (and empty) when no block can be had.
  bool Copy(const Unit* units, size_t n);
  void Reset();
  void Adopt(std::unique_ptr<Unit[]> block, uint32_t length);
  const Unit* block() const { return data_.get(); }

 private:
  void CopyFrom(const BiOwnedUnits& other);

  uint32_t length_ = 0;
  std::unique_ptr<Unit[]> data_;
};

class tag_bi_stru16;

// Bytes without terminator. The block keeps two spare zero bytes after the data so that a
// run holding UTF-16 text can be read as a terminated text.
class tag_bi_buf : public BiOwnedUnits<uint8_t, 2> {
 public:
  // Replaces the contents with a copy. Null bytes or a zero length leave the record empty.
  // False when the block cannot be had (the record is then empty).
  bool Assign(const void* bytes, uint32_t length);
  bool Assign(std::span<const uint8_t> bytes) {
    return Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void Clear() { Reset(); }

  const uint8_t* data() const { return block(); }
  std::span<const uint8_t> bytes() const { return {block(), length()}; }

 private:
  friend class CBIPack;  // hands over its packed block without a copy
};

// 8-bit text (UTF-8 by convention), always followed by a zero byte when a block exists.
class tag_bi_str : public BiOwnedUnits<char, 1> {
 public:
  // Replaces the contents with a copy of the text. An empty text leaves the record empty.
  bool Assign(std::string_view text);
  // Replaces the contents with the UTF-8 form of a UTF-16 text. An empty source or an empty
  // conversion leaves the record empty.
  bool FromStrU16(const tag_bi_stru16& source);
  void Clear() { Reset(); }

  // The text, or a static empty text when the record has no block.
  const char* c_str() const { return block() ? block() : ""; }
  std::string_view view() const { return {c_str(), length()}; }
};

// UTF-16 text, always followed by a zero unit when a block exists. Lengths count units.
class tag_bi_stru16 : public BiOwnedUnits<char16_t, 1> {
 public:
  // The length that means "up to the terminating zero unit".
  static constexpr int32_t kUpToTerminator = -1;

  // Replaces the contents with a copy of `length` units (kUpToTerminator: up to the zero unit,
  // so an empty text empties the record). A null text or a length of 0 answers false and keeps
  // the old contents; a failed allocation answers false and leaves the record empty.
  bool Assign(const char16_t* text, int32_t length);
  void Clear() { Reset(); }

  const char16_t* c_str() const { return block() ? block() : u""; }
  std::u16string_view view() const { return {c_str(), length()}; }
};

namespace nsvyra::av {
using ::tag_bi_buf;
using ::tag_bi_str;
using ::tag_bi_stru16;
}  // namespace nsvyra::av
