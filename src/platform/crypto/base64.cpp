/*
 * Turns bytes into Base64 text three at a time and text back into bytes four characters at a time.
 * The encoders size the output first, because EncodeInto checks no bounds. The decoder looks
 * characters up in a table built at compile time from the same alphabet.
 */
#include "platform/crypto/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int8_t kNotInAlphabet = -1;

// Each of the 256 byte values has an entry, so a lookup needs no range check. The pad character
// stays marked as outside the alphabet, which rejects it anywhere but in the counted padding.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

void EncodeInto(std::span<const uint8_t> bytes, char* out) {
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  // The missing low bytes count as zero: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  const uint32_t group = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  *out++ = kAlphabet[group >> 18];
  *out++ = kAlphabet[(group >> 12) & 63];
  *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : kPad;
  *out++ = kPad;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text(Base64EncodedLength(bytes.size()), '\0');
  EncodeInto(bytes, text.data());
  return text;
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::optional<size_t> Base64EncodeTo(std::span<const uint8_t> bytes, std::span<char> out) {
  const size_t length = Base64EncodedLength(bytes.size());
  // Equality is refused too, because the terminator needs one more place: 3 bytes give 4
  // characters and need room for 5.
  if (out.size() <= length) return std::nullopt;
  EncodeInto(bytes, out.data());
  out[length] = '\0';
  return length;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // A text that is not empty has at least 4 characters here, so size() - 2 is in range.
  if (!text.empty() && text.back() == kPad) padding = text[text.size() - 2] == kPad ? 2 : 1;

  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const size_t digits = last ? 4 - padding : 4;
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) {
      // A pad position adds six zero bits, which keeps the group 24 bits wide and the shifts below
      // the same for each case.
      int8_t value = 0;
      if (i < digits) {
        value = kDecode[static_cast<uint8_t>(text[at + i])];
        if (value == kNotInAlphabet) return std::nullopt;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // The bits below the last whole byte must be zero, so that every byte run has one text.
    if ((digits == 2 && (group & 0xFFFF) != 0) || (digits == 3 && (group & 0xFF) != 0)) {
      return std::nullopt;
    }
    // "TWE=" gives the group 0x4D6100 with 3 digits, so 0x4D and 0x61 are stored and the low byte
    // is dropped.
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (digits >= 3) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (digits == 4) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}
