/*
 * Implements the single owned block behind the byte, 8-bit and UTF-16 records. The Assign methods
 * settle empty input themselves and leave the rest to Copy, which allocates, fills and only then
 * swaps in the new block. Length and block change together, so a record without a block has length
 * 0.
 */
#include "platform/pack/bi_records.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/text/text_convert.h"

// BiOwnedUnits

template <class Unit, size_t kSpare>
BiOwnedUnits<Unit, kSpare>::BiOwnedUnits(BiOwnedUnits&& other) noexcept
    : length_(std::exchange(other.length_, 0)), data_(std::move(other.data_)) {}

template <class Unit, size_t kSpare>
BiOwnedUnits<Unit, kSpare>& BiOwnedUnits<Unit, kSpare>::operator=(BiOwnedUnits&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    // Zeroing the source's length matches its now empty pointer; otherwise it would report units
    // it no longer has.
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

// The limit keeps length plus spare units within 32 bits: with 2 spare units the longest run is
// 0xFFFFFFFD. Copying "abc" with 1 spare allocates 4 units and records a length of 3.
template <class Unit, size_t kSpare>
bool BiOwnedUnits<Unit, kSpare>::Copy(const Unit* units, size_t n) {
  if (n > UINT32_MAX - kSpare) {
    Reset();
    return false;
  }
  std::unique_ptr<Unit[]> block(new (std::nothrow) Unit[n + kSpare]);
  if (!block) {
    Reset();
    return false;
  }
  std::memcpy(block.get(), units, n * sizeof(Unit));
  std::memset(block.get() + n, 0, kSpare * sizeof(Unit));
  data_ = std::move(block);
  length_ = static_cast<uint32_t>(n);
  return true;
}

template <class Unit, size_t kSpare>
void BiOwnedUnits<Unit, kSpare>::Reset() {
  data_.reset();
  length_ = 0;
}

template <class Unit, size_t kSpare>
void BiOwnedUnits<Unit, kSpare>::Adopt(std::unique_ptr<Unit[]> block, uint32_t length) {
  data_ = std::move(block);
  // A null block forces the length to 0, whatever the caller passed.
  length_ = data_ ? length : 0;
}

template <class Unit, size_t kSpare>
void BiOwnedUnits<Unit, kSpare>::CopyFrom(const BiOwnedUnits& other) {
  if (other.empty()) {
    Reset();
  } else {
    Copy(other.data_.get(), other.length_);
  }
}

// The member templates are defined in this file, so another unit and spare pair needs its own line
// here to link.
template class BiOwnedUnits<uint8_t, 2>;
template class BiOwnedUnits<char, 1>;
template class BiOwnedUnits<char16_t, 1>;

// tag_bi_buf

bool tag_bi_buf::Assign(const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) {
    Reset();
    return true;
  }
  return Copy(static_cast<const uint8_t*>(bytes), length);
}

// tag_bi_str

bool tag_bi_str::Assign(std::string_view text) {
  if (text.empty()) {
    Reset();
    return true;
  }
  return Copy(text.data(), text.size());
}

bool tag_bi_str::FromStrU16(const tag_bi_stru16& source) {
  if (source.empty()) {
    Reset();
    return true;
  }
  // The converted temporary lives until Assign has copied it.
  return Assign(Utf16ToUtf8(source.view()));
}

// tag_bi_stru16

bool tag_bi_stru16::Assign(const char16_t* text, int32_t length) {
  if (text == nullptr || length == 0 || length < kUpToTerminator) return false;
  // For -1 this cast gives the largest size_t, which the branch below replaces with the counted
  // length.
  size_t count = static_cast<size_t>(length);
  if (length == kUpToTerminator) {
    count = std::char_traits<char16_t>::length(text);
    if (count == 0) {
      Reset();
      return true;
    }
  }
  return Copy(text, count);
}
