// Conversions between the three text encodings that the library meets: GBK (from older servers
// and signalling fields), UTF-8 (every text inside the library) and UTF-16 (the wide strings,
// Windows file names and the debugger). Free functions, thread-safe.
//
// UTF-16 to UTF-8 follows the library's own rules, which older peers expect: a zero unit is
// written as the two bytes C0 80 and an unpaired surrogate as its three-byte form, so that any
// UTF-16 text survives the trip. UTF-8 is read by Unicode's table of well-formed sequences, the
// same on every system; GBK goes through the system's converter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pack/bi_records.h"
#include "platform/pack/kyb_string.h"

std::string Utf16ToUtf8(std::u16string_view units);
// Each malformed sequence (the longest start of a well-formed one, or one stray byte) becomes
// one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);
// False, *out empty, for anything but well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF).
bool Utf8ToUtf16Strict(std::string_view bytes, std::u16string* out);

// The UTF-8 form of `length` units (null counts as none) into *out. True unless the string
// cannot hold the result.
bool Utf16ToKybString(const char16_t* units, uint32_t length, CKYBString* out);

// The UTF-8 form of `length` units in a new zero-terminated block. Answers its byte count
// without the terminator, or -1 (and no block) when the result would not fit in 31 bits.
int32_t Utf16ToUtf8Alloc(const char16_t* units, uint32_t length, std::unique_ptr<char[]>* out);

// The UTF-16 form of `length` UTF-8 bytes, malformed sequences becoming replacement characters.
// False, *out untouched, only for a null text.
bool Utf8ToKybWString(const char* text, uint32_t length, CKYBWString* out);

// The UTF-16 form of `length` GBK bytes. A text that the system cannot convert still gives one
// unit for each ASCII byte and '?' for each double-byte character. False, *out untouched, for a
// null text or a length of 0.
bool GbkToStrU16(const char* text, uint32_t length, tag_bi_stru16* out);
