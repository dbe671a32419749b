// The system's converter for the GBK code page (936, simplified Chinese), which older servers
// and signalling fields use: MultiByteToWideChar on Windows, iconv natively. The text
// conversions call it; other code uses those. Thread-safe.
#pragma once

#include <string>
#include <string_view>

// Replaces *out with the UTF-16 form of `bytes`; bytes that start no valid character become
// '?' (an empty input gives an empty text). False, *out empty, when the system cannot convert
// from GBK at all.
bool DecodeGbk(std::string_view bytes, std::u16string* out);
