/*
 * Both encoders go byte by byte and share one test for the characters that may stand unchanged;
 * they differ in the treatment of the rest.
 */
#include "platform/text/url_encode.h"

namespace {
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}
}  // namespace

namespace PTTUtil {

std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsUnreserved(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

std::string UrlEncodeForm(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  // One byte takes at most three characters, so the loop never has to grow the string.
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, so that byte 0xE4 gives the digit indexes 14 and 4 instead of a negative one.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace PTTUtil
