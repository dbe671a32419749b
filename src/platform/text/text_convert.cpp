#include "platform/text/text_convert.h"

#include <cstring>
#include <limits>

#include "platform/os/code_page.h"

namespace {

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
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) +
                          (static_cast<uint32_t>(units[i + 1]) - 0xDC00);
      emit(cp, 4);
      ++i;
    } else {
      emit(u, 3);  // also an unpaired surrogate
    }
  }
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

bool Utf16ToKybString(const char16_t* units, uint32_t length, std::string* out) {
  *out = Utf16ToUtf8(UnitsOf(units, length));
  return true;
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

bool Utf8ToKybWString(const char* text, uint32_t length, std::u16string* out) {
  if (!text) return false;
  DecodeToUtf16(CodePage::kUtf8, std::string_view(text, length), MalformedInput::kReplace, out);
  return true;
}

bool GbkToStrU16(const char* text, uint32_t length, std::u16string* out) {
  if (!text || length == 0) return false;
  const std::string_view bytes(text, length);
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  std::u16string result(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii < bytes.size()) {
    const std::string_view rest = bytes.substr(ascii);
    std::u16string converted;
    if (!DecodeToUtf16(CodePage::kGbk, rest, MalformedInput::kReplace, &converted) ||
        converted.empty()) {
      converted = GbkByHand(rest);
    }
    result += converted;
  }
  if (result.empty()) return false;
  *out = std::move(result);
  return true;
}
