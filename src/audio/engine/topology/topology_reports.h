// Conversions between the reports of the receive-chain nodes and the records of the receive
// statistics, for the topology's own files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class RecvStatStore;

inline constexpr size_t kJitterReportWordCount = 11;
// The jitter buffer's report (at `report`) as the statistics' record: the sender's id, eight
// words, one more.
std::array<uint32_t, kJitterReportWordCount> JitterReportWords(uintptr_t report, uintptr_t sender);
