// The local time of day with milliseconds, as the log and the voice-message statistics print it
// ("13:05:09.042"). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

std::string FormatTimeMs(uint64_t ms_since_1970);
