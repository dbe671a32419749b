// printf-style formatting into a caller's area that never writes past it. Thread-safe.
#pragma once

#include <cstdarg>
#include <span>

// Formats into `buffer`, always zero-terminated when it has room for anything. Answers the
// characters written, or -1 when the text did not fit (it is then cut) or the format failed.
int kyb_sprintf(std::span<char> buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int kyb_vsprintf(std::span<char> buffer, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
