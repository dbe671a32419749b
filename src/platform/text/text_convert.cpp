#include "platform/text/text_convert.h"

#include <cstring>
#include <limits>

#include "platform/os/code_page.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint32_t kFirstSupplementary = 0x10000;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks the units as the library encodes them, handing each code point (or lone unit) and its
// byte count to `emit`.
template <typename Emit>
void ForEachUtf8Sequence(std::u16string_view units, Emit&& emit) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0) {
      emit(0u, 2);  // written as C0 80, so that no zero byte appears inside the text
    } else if (u < 0x80) {
      emit(u, 1);
    } else if (u < 0x800) {
      emit(u, 2);
    } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      const uint32_t cp = kFirstSupplementary + ((static_cast<uint32_t>(u) - 0xD800) << 10) +
                          (static_cast<uint32_t>(units[i + 1]) - 0xDC00);
      emit(cp, 4);
      ++i;
    } else {
      emit(u, 3);  // also an unpaired surrogate
    }
  }
}

// The length of the well-formed UTF-8 sequence at `p` with its code point, or, for a malformed
// one, the length of its longest well-formed start (at least 1) negated.
int Utf8Sequence(const uint8_t* p, size_t left, uint32_t* code_point) {
  const uint8_t lead = p[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int trailing;
  uint8_t low = 0x80, high = 0xBF;  // the range of the byte after the lead byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  uint32_t cp = lead & (0x3F >> trailing);
  for (int i = 1; i <= trailing; ++i) {
    if (static_cast<size_t>(i) >= left) return -i;
    const uint8_t b = p[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return -i;
    cp = (cp << 6) | (b & 0x3F);
  }
  *code_point = cp;
  return trailing + 1;
}

// Decodes `bytes`; a malformed sequence gives U+FFFD, or stops the decoding when `strict`.
bool DecodeUtf8(std::string_view bytes, bool strict, std::u16string* out) {
  out->clear();
  out->reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const int n = Utf8Sequence(p + i, bytes.size() - i, &cp);
    if (n < 0) {
      if (strict) {
        out->clear();
        return false;
      }
      out->push_back(kReplacement);
      i += static_cast<size_t>(-n);
      continue;
    }
    i += static_cast<size_t>(n);
    if (cp >= kFirstSupplementary) {
      cp -= kFirstSupplementary;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

size_t Utf8Length(std::u16string_view units) {
  size_t bytes = 0;
  ForEachUtf8Sequence(units, [&](uint32_t, int count) { bytes += static_cast<size_t>(count); });
  return bytes;
}

void WriteUtf8(std::u16string_view units, char* out) {
  auto put = [&out](uint32_t byte) { *out++ = static_cast<char>(byte); };
  ForEachUtf8Sequence(units, [&](uint32_t cp, int count) {
    switch (count) {
      case 1:
        put(cp);
        break;
      case 2:
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
        break;
      case 3:
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
        break;
      default:
        put(0xF0 | ((cp >> 18) & 0x07));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
        break;
    }
  });
}

std::u16string_view UnitsOf(const char16_t* units, uint32_t length) {
  return units ? std::u16string_view(units, length) : std::u16string_view();
}

// What remains of a GBK text when the system cannot convert it: ASCII as it stands and one '?'
// for each double-byte character.
std::u16string GbkByHand(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out.push_back(byte);
    } else {
      out.push_back(u'?');
      ++i;  // its second byte
    }
  }
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out(Utf8Length(units), '\0');
  WriteUtf8(units, out.data());
  return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string units;
  DecodeUtf8(bytes, false, &units);
  return units;
}

bool Utf8ToUtf16Strict(std::string_view bytes, std::u16string* out) {
  return DecodeUtf8(bytes, true, out);
}

bool Utf16ToKybString(const char16_t* units, uint32_t length, CKYBString* out) {
  return out->Assign(std::string_view(Utf16ToUtf8(UnitsOf(units, length))));
}

int32_t Utf16ToUtf8Alloc(const char16_t* units, uint32_t length, std::unique_ptr<char[]>* out) {
  const std::u16string_view text = UnitsOf(units, length);
  const size_t bytes = Utf8Length(text);
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    out->reset();
    return -1;
  }
  auto block = std::make_unique<char[]>(bytes + 1);  // zeroed, so terminated
  WriteUtf8(text, block.get());
  *out = std::move(block);
  return static_cast<int32_t>(bytes);
}

bool Utf8ToKybWString(const char* text, uint32_t length, CKYBWString* out) {
  if (!text) return false;
  const std::u16string units = Utf8ToUtf16(std::string_view(text, length));
  return out->Assign(std::u16string_view(units));
}

bool GbkToStrU16(const char* text, uint32_t length, tag_bi_stru16* out) {
  if (!text || length == 0) return false;
  const std::string_view bytes(text, length);
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  std::u16string result(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii < bytes.size()) {
    const std::string_view rest = bytes.substr(ascii);
    std::u16string converted;
    if (!DecodeGbk(rest, &converted) || converted.empty()) {
      converted = GbkByHand(rest);
    }
    result += converted;
  }
  if (result.empty() || result.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  return out->Assign(result.data(), static_cast<int32_t>(result.size()));
}
