// Readers of the text files in which a POSIX system publishes what the Windows build takes from
// the registry and the kernel: /proc/cpuinfo, /proc/stat and /etc/os-release. Pure functions
// over the file's text, so that tests can feed them any variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/system_probe.h"

// The first processor's "cpu MHz", rounded to whole MHz.
std::optional<uint32_t> SpeedMhzFromCpuInfo(std::string_view cpuinfo);
// The first processor's "model name"; empty when there is none.
std::string ProcessorNameFromCpuInfo(std::string_view cpuinfo);
// PRETTY_NAME, else NAME, unquoted.
std::optional<std::string> ProductNameFromOsRelease(std::string_view os_release);
// The aggregate "cpu" line, counted in the clock ticks of sysconf(_SC_CLK_TCK), converted to
// 100 ns units and arranged as Windows counts them (kernel time includes idle time).
std::optional<SystemCpuTimes> SystemTimesFromProcStat(std::string_view stat,
                                                      uint64_t ticks_per_second);
