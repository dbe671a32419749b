// Formatting values into text for reports and requests. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

// printf-style formatting into a string of exactly the length the text needs (no limit).
// A null format or a failed conversion gives an empty string.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The decimal text of a value.
std::string UInt64ToString(uint64_t value);
