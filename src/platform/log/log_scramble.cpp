/*
 * Supplies the key set at build time and appends lines in their scrambled form.
 */
#include "platform/log/log_scramble.h"

#ifndef VZ_LOG_SCRAMBLE_KEY
#error "VZ_LOG_SCRAMBLE_KEY is a build setting of the platform library"
#endif

namespace {
constexpr char kBuildKey[] = VZ_LOG_SCRAMBLE_KEY;
static_assert(sizeof(kBuildKey) == kScrambleKeyBytes + 1, "the log scramble key has 12 bytes");
}  // namespace

std::string_view BuildScrambleKey() { return {kBuildKey, kScrambleKeyBytes}; }

void AppendScrambledLine(std::string_view line, std::string_view key, std::string* out) {
  out->append(kScrambleMark, sizeof(kScrambleMark));
  for (size_t i = 0; i < line.size(); ++i) {
    // A byte equal to its key byte becomes 0, so the result must be handled by its length, not as
    // a C string.
    out->push_back(static_cast<char>(line[i] ^ key[i % kScrambleKeyBytes]));
  }
}
