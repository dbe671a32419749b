/*
 * Stores zero-terminated text in an owned block, with one template serving both char and char16_t
 * units. The base decides when a block is replaced and keeps the capacity above the length, so the
 * terminator has a place. The two string classes sort out null, empty and oversized input first
 * and then pass plain unit runs to AssignUnits or AppendUnits. Conversion between the two
 * encodings goes through the text converters, and formatted text is built in a separate string and
 * moved in.
 */
#include "platform/pack/kyb_string.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/text/text_convert.h"

// KybStringBase

template <class Unit>
uint32_t KybStringBase<Unit>::CapacityFor(uint32_t n) {
  // Gives a power of two above n + 1 and at most 2 * (n + 1): 5 gives 8, 7 gives 16. A block of
  // this size therefore meets neither of the replacement tests in SetLength and AssignUnits for
  // the same n.
  return std::bit_floor(n + 1) << 1;
}

template <class Unit>
KybStringBase<Unit>::KybStringBase(KybStringBase&& other) noexcept
    : capacity_(std::exchange(other.capacity_, 0)),
      length_(std::exchange(other.length_, 0)),
      data_(std::move(other.data_)) {}

template <class Unit>
KybStringBase<Unit>& KybStringBase<Unit>::operator=(KybStringBase&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

template <class Unit>
void KybStringBase<Unit>::FreeBlock() {
  data_.reset();
  capacity_ = 0;
  length_ = 0;
}

template <class Unit>
bool KybStringBase<Unit>::Reallocate(uint32_t capacity, uint32_t keep) {
  std::unique_ptr<Unit[]> block(new (std::nothrow) Unit[size_t{capacity} + 1]);
  if (!block) return false;
  if (keep > 0) std::memcpy(block.get(), data_.get(), keep * sizeof(Unit));
  // Clears everything after the kept units, including the one extra unit, so the new tail needs no
  // further clearing in SetLength.
  std::memset(block.get() + keep, 0, (size_t{capacity} + 1 - keep) * sizeof(Unit));
  data_ = std::move(block);
  capacity_ = capacity;
  return true;
}

template <class Unit>
uint32_t KybStringBase<Unit>::SetLength(uint32_t n) {
  if (n == 0) {
    FreeBlock();
    return 0;
  }
  // Failure shows as a returned length that differs from the one asked for; the text stays as it
  // was.
  if (n > kMaxLength) return length_;
  // Shrinks when far below the capacity, grows when it no longer fits.
  if (uint64_t{n + 1} * 2 < capacity_ || n >= capacity_) {
    const uint32_t keep = std::min(length_, n);
    if (!Reallocate(CapacityFor(n), keep)) return length_;
  } else if (n > length_) {
    // A shorter length leaves old units behind the terminator, so they are cleared before they
    // become part of the text again.
    std::memset(data_.get() + length_, 0, (n - length_) * sizeof(Unit));
  }
  length_ = n;
  data_[n] = 0;
  return n;
}

template <class Unit>
bool KybStringBase<Unit>::AssignUnits(const Unit* text, uint32_t n) {
  if (n > kMaxLength) return false;
  // Copied into a fresh block when the block changes, so that a source inside the old one
  // (or the string itself) stays readable.
  const bool reblock = uint64_t{n + 1} * 2 < capacity_ || n >= capacity_;
  if (reblock) {
    const uint32_t capacity = CapacityFor(n);
    std::unique_ptr<Unit[]> block(new (std::nothrow) Unit[size_t{capacity} + 1]);
    if (!block) return false;
    std::memcpy(block.get(), text, n * sizeof(Unit));
    data_ = std::move(block);
    capacity_ = capacity;
  } else {
    // The source may overlap the block that is being written, as when a string is assigned a part
    // of itself.
    std::memmove(data_.get(), text, n * sizeof(Unit));
  }
  length_ = n;
  data_[n] = 0;
  return true;
}

template <class Unit>
bool KybStringBase<Unit>::AppendUnits(const Unit* text, uint32_t n) {
  if (n == 0) return true;
  const uint64_t total = uint64_t{length_} + n;
  if (total > kMaxLength) return false;
  const auto length = static_cast<uint32_t>(total);
  // Unlike assignment, appending never shrinks the block. Growth goes to a power of two, so a
  // series of short appends does not allocate each time.
  if (length >= capacity_) {
    const uint32_t capacity = CapacityFor(length);
    std::unique_ptr<Unit[]> block(new (std::nothrow) Unit[size_t{capacity} + 1]);
    if (!block) return false;
    if (length_ > 0) std::memcpy(block.get(), data_.get(), length_ * sizeof(Unit));
    std::memcpy(block.get() + length_, text, n * sizeof(Unit));
    // The old block is released only after both copies, because `text` may point into it.
    data_ = std::move(block);
    capacity_ = capacity;
  } else {
    std::memmove(data_.get() + length_, text, n * sizeof(Unit));
  }
  length_ = length;
  data_[length] = 0;
  return true;
}

template class KybStringBase<char>;
template class KybStringBase<char16_t>;

// CKYBString

CKYBString::CKYBString(const char* text) {
  if (text != nullptr) Assign(std::string_view(text));
}

CKYBString::CKYBString(std::string_view text) { Assign(text); }

CKYBString::CKYBString(const char16_t* text, uint32_t length) {
  if (text == nullptr) return;
  // A length of 0 means that the text ends at its zero unit and is counted here.
  const size_t count = length == 0 ? std::char_traits<char16_t>::length(text) : length;
  Assign(Utf16ToUtf8(std::u16string_view(text, count)));
}

CKYBString::CKYBString(const CKYBWString& text) { Assign(Utf16ToUtf8(text.view())); }

bool CKYBString::Assign(const char* bytes, uint32_t length) {
  // Here a length of 0 means empty text, whereas the wide Assign that takes a pointer counts the
  // units in that case.
  if (bytes == nullptr || length == 0) {
    FreeBlock();
    return true;
  }
  return AssignUnits(bytes, length);
}

bool CKYBString::Assign(std::string_view text) {
  // Compared before the cast, which would otherwise cut a huge size down to a small, wrong length.
  if (text.size() > kMaxLength) return false;
  return Assign(text.data(), static_cast<uint32_t>(text.size()));
}

bool CKYBString::Append(const char* text) {
  if (text == nullptr) return true;
  const size_t n = std::strlen(text);
  if (n > kMaxLength) return false;
  return AppendUnits(text, static_cast<uint32_t>(n));
}

bool CKYBString::Append(const char* bytes, uint32_t length) {
  // Null with a length of 0 adds nothing and succeeds; null with any other length is refused.
  if (bytes == nullptr) return length == 0;
  return AppendUnits(bytes, length);
}

CKYBString CKYBString::operator+(const char* text) const {
  CKYBString sum(*this);
  sum.Append(text);
  return sum;
}

CKYBString CKYBString::operator+(const CKYBString& other) const {
  CKYBString sum(*this);
  sum.Append(other.c_str(), other.length());
  return sum;
}

// Changes only the ASCII letters A to Z, in place, so the length stays the same. In the bytes C3
// 89 41, C3 has bit 0x20 clear and skips 89, then 41 becomes 61. A lead byte cut off at the end
// just moves the index past n and stops the loop.
void CKYBString::MakeLower() {
  char* text = mutable_data();
  if (text == nullptr) return;
  const uint32_t n = length();
  for (uint32_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      // A lead byte: its one (bit 0x20 clear) or two following bytes stay as they are.
      i += (byte & 0x20) ? 2 : 1;
    } else if (byte >= 'A' && byte <= 'Z') {
      text[i] = static_cast<char>(byte + ('a' - 'A'));
    }
  }
}

bool CKYBString::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool ok = FormatV(format, arguments);
  va_end(arguments);
  return ok;
}

// Any failure leaves the string empty, unlike Assign and Append, which keep the old text.
bool CKYBString::FormatV(const char* format, va_list arguments) {
  if (format == nullptr) {
    FreeBlock();
    return false;
  }
  // One measuring pass decides which of the doubling buffer sizes would hold the text.
  va_list measure;
  // Each vsnprintf call uses up its argument list, so both passes work on copies and the caller's
  // list stays usable.
  va_copy(measure, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // Doubling starts from the current length when that is larger, so the largest size reached
  // depends on the text already held.
  uint32_t size = std::max(length(), kFormatFirstSize);
  if (needed >= 0) {
    while (static_cast<uint32_t>(needed) >= size && size * 2 <= kFormatMaxSize) size *= 2;
  }
  // A text as long as the size is refused too, because the terminator needs one more place.
  if (needed < 0 || static_cast<uint32_t>(needed) >= size) {
    FreeBlock();
    return false;
  }
  if (needed == 0) {
    FreeBlock();
    return true;
  }
  // The arguments may point into this string: format into a fresh one.
  CKYBString result;
  if (result.SetLength(static_cast<uint32_t>(needed)) != static_cast<uint32_t>(needed)) {
    FreeBlock();
    return false;
  }
  va_list write;
  va_copy(write, arguments);
  // The bound counts the terminator, for which SetLength has left room after the text.
  std::vsnprintf(result.mutable_data(), size_t{result.length()} + 1, format, write);
  va_end(write);
  *this = std::move(result);
  return true;
}

// CKYBWString

CKYBWString::CKYBWString(std::string_view utf8) { Assign(std::u16string_view(Utf8ToUtf16(utf8))); }

bool CKYBWString::Assign(const char16_t* text, uint32_t length) {
  if (text == nullptr) {
    FreeBlock();
    return true;
  }
  const size_t count = length == 0 ? std::char_traits<char16_t>::length(text) : length;
  if (count == 0) {
    FreeBlock();
    return true;
  }
  if (count > kMaxLength) return false;
  return AssignUnits(text, static_cast<uint32_t>(count));
}

bool CKYBWString::Assign(std::u16string_view text) {
  // Handled before the pointer is used: an empty view need not point at a zero unit, so its units
  // must not be counted.
  if (text.empty()) {
    FreeBlock();
    return true;
  }
  if (text.size() > kMaxLength) return false;
  return AssignUnits(text.data(), static_cast<uint32_t>(text.size()));
}
