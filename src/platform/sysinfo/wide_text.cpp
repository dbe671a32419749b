#include "platform/sysinfo/wide_text.h"

#include <cstdint>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kFirstSupplementary = 0x10000;

// The lead-byte forms of UTF-8: the bits that identify the form, the length of the sequence it
// starts, and the smallest code point that this length may carry (smaller ones are overlong).
struct LeadForm {
  uint8_t mask;
  uint8_t tag;
  int length;
  char32_t min_code_point;
};

constexpr LeadForm kLeadForms[] = {
    {0x80, 0x00, 1, 0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

const LeadForm* FindLeadForm(uint8_t byte) {
  for (const LeadForm& form : kLeadForms) {
    if ((byte & form.mask) == form.tag) return &form;
  }
  return nullptr;
}

}  // namespace

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint8_t first = static_cast<uint8_t>(text[i]);
    const LeadForm* lead = FindLeadForm(first);
    if (!lead || text.size() - i < static_cast<size_t>(lead->length)) return {};
    char32_t code_point = first & static_cast<uint8_t>(~lead->mask);
    for (int k = 1; k < lead->length; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code_point = code_point << 6 | (next & 0x3Fu);
    }
    if (code_point < lead->min_code_point || code_point > kMaxCodePoint ||
        (code_point >= kSurrogateFirst && code_point <= kSurrogateLast)) {
      return {};
    }
    if (code_point >= kFirstSupplementary) {
      char32_t offset = code_point - kFirstSupplementary;
      wide.push_back(static_cast<char16_t>(kSurrogateFirst + (offset >> 10)));
      wide.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code_point));
    }
    i += static_cast<size_t>(lead->length);
  }
  return wide;
}
