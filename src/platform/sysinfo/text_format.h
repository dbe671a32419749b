// Formatting values into text for reports and requests. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest text StringFormat gives, in bytes; a longer result is cut there.
inline constexpr size_t kStringFormatMaxBytes = 1023;

// printf-style formatting into a string of at most kStringFormatMaxBytes bytes.
// A null format or a failed conversion gives an empty string.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The decimal text of a value.
std::string UInt64ToString(uint64_t value);
