// A small owned UTF-16 text: a length and a heap array, terminated for the system's wide
// functions. Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class WideTextBuffer {
 public:
  WideTextBuffer() = default;
  explicit WideTextBuffer(std::u16string_view text) { Assign(text); }
  WideTextBuffer(const WideTextBuffer& other) { Assign(other.view()); }
  WideTextBuffer& operator=(const WideTextBuffer& other);
  WideTextBuffer(WideTextBuffer&&) noexcept = default;
  WideTextBuffer& operator=(WideTextBuffer&&) noexcept = default;

  // Replaces the text with a copy; `text` may lie inside this buffer.
  void Assign(std::u16string_view text);
  // Frees the array; the length becomes 0.
  void Clear();

  uint32_t length() const { return length_; }
  // Zero-terminated; null while empty.
  const char16_t* data() const { return units_.get(); }
  std::u16string_view view() const { return {units_.get(), length_}; }

 private:
  uint32_t length_ = 0;
  std::unique_ptr<char16_t[]> units_;
};
