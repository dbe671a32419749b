// Wall-clock time as reports and requests stamp it. Thread-safe.
#pragma once

#include <cstdint>

// Milliseconds since 1970-01-01 UTC: seconds × 1000 + microseconds ÷ 1000 of kyb_gettimeofday.
int64_t GetTimeMsSinceEpoch();
