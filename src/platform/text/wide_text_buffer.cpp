#include "platform/text/wide_text_buffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

WideTextBuffer& WideTextBuffer::operator=(const WideTextBuffer& other) {
  if (this != &other) Assign(other.view());
  return *this;
}

void WideTextBuffer::Assign(std::u16string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("WideTextBuffer: text too long");
  }
  // The new array is filled before the old one goes, so a view of our own text stays valid.
  auto units = std::make_unique<char16_t[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), units.get());
  units_ = std::move(units);
  length_ = static_cast<uint32_t>(text.size());
}

void WideTextBuffer::Clear() {
  units_.reset();
  length_ = 0;
}
