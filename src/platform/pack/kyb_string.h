// The library's own strings: CKYBString (8-bit, UTF-8 by convention) and CKYBWString (UTF-16),
// used for task names, log texts, paths and formatted text.
//
// A string owns a block of capacity + 1 units and keeps a zero unit after its text. The
// capacity is 0 or a power of two, chosen from the length (see KybStringBase::CapacityFor), so
// that a string that grows and shrinks reallocates rarely. The longest text is kMaxLength
// units; operations that would go beyond it, or whose block cannot be had, fail and leave the
// string as it was. Nothing here throws or logs.
// Not thread-safe: a string belongs to one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string_view>

template <class Unit>
class KybStringBase {
 public:
  // The capacity must stay a 32-bit power of two.
  static constexpr uint32_t kMaxLength = (1u << 30) - 2;

  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  // The text; a string without a block reads as a static empty text.
  const Unit* c_str() const { return data_ ? data_.get() : kEmpty; }
  std::basic_string_view<Unit> view() const { return {c_str(), length_}; }

  // Sets the length, keeping the text up to the old length (units after it read as zero), and
  // writes a zero unit at n. 0 frees the block. Answers the new length.
  uint32_t SetLength(uint32_t n);

  // 2^(k+1) for the highest power of two 2^k not above n + 1.
  static uint32_t CapacityFor(uint32_t n);

 protected:
  KybStringBase() = default;
  KybStringBase(const KybStringBase& other) { AssignUnits(other.c_str(), other.length_); }
  KybStringBase& operator=(const KybStringBase& other) {
    if (this != &other) AssignUnits(other.c_str(), other.length_);
    return *this;
  }
  KybStringBase(KybStringBase&& other) noexcept;
  KybStringBase& operator=(KybStringBase&& other) noexcept;
  ~KybStringBase() = default;

  // Copies `n` units (n > 0) with the capacity rule. The source may lie inside the string.
  bool AssignUnits(const Unit* text, uint32_t n);
  bool AppendUnits(const Unit* text, uint32_t n);
  void FreeBlock();
  Unit* mutable_data() { return data_.get(); }

 private:
  // Gives the string a block of `capacity` units holding its first `keep` units.
  bool Reallocate(uint32_t capacity, uint32_t keep);

  static constexpr Unit kEmpty[1] = {0};
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  std::unique_ptr<Unit[]> data_;
};

class CKYBWString;

class CKYBString : public KybStringBase<char> {
 public:
  // The formatter tries a buffer of at least kFormatFirstSize bytes, doubling it while it
  // stays within kFormatMaxSize; a longer result leaves the string empty.
  static constexpr uint32_t kFormatFirstSize = 1024;
  static constexpr uint32_t kFormatMaxSize = 0x80000;  // 524288 bytes

  CKYBString() = default;
  CKYBString(const char* text);  // NOLINT: converts like a text literal
  explicit CKYBString(std::string_view text);
  // UTF-16, converted to UTF-8. A length of 0 means up to the zero unit; null gives "".
  explicit CKYBString(const char16_t* text, uint32_t length = 0);
  explicit CKYBString(const CKYBWString& text);

  // A null text or zero length empties the string.
  bool Assign(const char* bytes, uint32_t length);
  bool Assign(std::string_view text);
  bool Append(const char* text);
  bool Append(const char* bytes, uint32_t length);

  CKYBString operator+(const char* text) const;
  CKYBString operator+(const CKYBString& other) const;

  // Lowers 'A' to 'Z' in place. Bytes of multi-byte sequences are left as they are.
  void MakeLower();

  // printf-style formatting into the string; false (and an empty string) when the result
  // does not fit within kFormatMaxSize bytes or the format is bad.
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool FormatV(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
};

class CKYBWString : public KybStringBase<char16_t> {
 public:
  CKYBWString() = default;
  // UTF-8, converted to UTF-16; malformed sequences become U+FFFD.
  explicit CKYBWString(std::string_view utf8);
  explicit CKYBWString(const char* utf8) : CKYBWString(std::string_view(utf8 ? utf8 : "")) {}

  // Copies `length` units (0: up to the zero unit). A null or empty text empties the string.
  bool Assign(const char16_t* text, uint32_t length);
  bool Assign(std::u16string_view text);
};

namespace nsvyra::av {
using ::CKYBString;
using ::CKYBWString;
}  // namespace nsvyra::av
