// Byte strings written as hexadecimal text in tests: "08 05 12 02" and back.
#pragma once

#include <cctype>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testhex {

// Pairs of hexadecimal digits; blanks between them are ignored.
inline std::string Bytes(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    // Only the space is skipped, even inside a pair ("0 8" gives the byte 8); a tab or a line
    // break throws.
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not hex");
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    // `high` holds the first digit of a pair until the second arrives and is -1 when none waits:
    // "1f" gives 1 * 16 + 15 = 31.
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  // A digit still waiting here has no partner; empty text passes and gives no bytes.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

inline std::vector<uint8_t> ByteVector(std::string_view hex) {
  const std::string bytes = Bytes(hex);
  return {bytes.begin(), bytes.end()};
}

// Lower-case pairs separated by blanks.
inline std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // The blank goes before each pair but the first, so none trails the text.
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  return Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace testhex
