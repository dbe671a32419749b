// Decoding of the multi-byte code pages that the library meets (UTF-8 and GBK) into UTF-16,
// through the system's own converter. The text conversions and the file functions call it;
// other code uses those. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class CodePage : uint32_t {
  kGbk = 936,  // simplified Chinese, double-byte
  kUtf8 = 65001,
};

enum class MalformedInput {
  kReplace,  // a byte that starts no valid sequence becomes a replacement character
  kReject,   // the whole conversion fails
};

// Replaces *out with the UTF-16 form of `bytes`. An empty input gives an empty text. False when
// the input is malformed and `malformed` is kReject, or when the system cannot convert from
// that code page at all; *out is then empty.
bool DecodeToUtf16(CodePage page, std::string_view bytes, MalformedInput malformed,
                   std::u16string* out);
