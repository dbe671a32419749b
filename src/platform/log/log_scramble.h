// The scrambled form of log lines, which keeps casual readers out of a user's log files: each
// line becomes the two mark bytes 7A 7B followed by its bytes, byte i XORed with byte (i mod 12)
// of the key, the key index starting again at every line. Readers need the same key, which is a
// build setting (VZ_LOG_SCRAMBLE_KEY). Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char kScrambleMark[] = {'\x7A', '\x7B'};
inline constexpr size_t kScrambleKeyBytes = 12;

// The key of this build.
std::string_view BuildScrambleKey();

// Appends the scrambled form of `line` (its line feed included) to *out. `key` holds
// kScrambleKeyBytes bytes.
void AppendScrambledLine(std::string_view line, std::string_view key, std::string* out);
