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

// What the nodes contribute to the module report: the error-correction sender's report value
// (a), the packetiser's error flags (b), the encoder's codec status and error flags (c, d),
// the network source's and sink's error flags (e, f), and of the reporting receive stream its
// packet decoder's error flags (g), its decoder's error flags and codec status (h1, h2) and
// its error-correction decoder's report value (j); the mixer's error flags (m).
struct ModuleReportValues {
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h1 = 0, h2 = 0, j = 0, m = 0;
};
// ORs the values into the second and third words of the report. The fields are not masked:
// a wide value overlaps its neighbours, as the readers of the report expect.
void PackModuleReport(const ModuleReportValues& v, uint32_t& second, uint32_t& third);
