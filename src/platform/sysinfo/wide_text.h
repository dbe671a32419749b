// UTF-8 to UTF-16 for the places that hand text to wide-character interfaces. Thread-safe.
#pragma once

#include <string>

// The UTF-16 form of a UTF-8 text. An empty text, or one that is not well-formed UTF-8
// (a stray or missing continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF), gives an empty result.
std::u16string Utf8ToWide(const std::string& text);
