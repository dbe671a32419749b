// A system probe whose readings the test sets, counting how often the times are read.
#pragma once

#include <optional>
#include <string>

#include "platform/os/system_probe.h"

class ScriptedProbe final : public ISystemProbe {
 public:
  std::optional<uint32_t> ProcessorSpeedMhz() override { return speed_mhz; }
  std::string ProcessorName() override { return processor_name; }
  uint32_t ProcessorCount() override { return processor_count; }
  std::optional<std::string> OsProductName() override { return product_name; }
  std::optional<uint64_t> ProcessCpuTime100ns() override {
    ++time_reads;
    return process_time_100ns;
  }
  uint64_t WallTime100ns() override { return wall_time_100ns; }
  std::optional<SystemCpuTimes> SystemTimes() override { return system_times; }

  // Moves the clocks on: the process used `process_100ns` of `wall_100ns` wall time.
  void Run(uint64_t wall_100ns, uint64_t process_100ns) {
    wall_time_100ns += wall_100ns;
    *process_time_100ns += process_100ns;
  }
  // The machine was busy for `busy_100ns` of `total_100ns` processor time.
  void Machine(uint64_t total_100ns, uint64_t busy_100ns) {
    system_times->kernel_100ns += total_100ns / 2;
    system_times->user_100ns += total_100ns - total_100ns / 2;
    system_times->idle_100ns += total_100ns - busy_100ns;
  }

  std::optional<uint32_t> speed_mhz = 2904;
  std::string processor_name = "Test CPU @ 2.90GHz";
  uint32_t processor_count = 4;
  std::optional<std::string> product_name = "Windows 10 Pro";
  std::optional<uint64_t> process_time_100ns = 5000000;
  uint64_t wall_time_100ns = 130000000000000000;
  std::optional<SystemCpuTimes> system_times = SystemCpuTimes{40000000, 60000000, 30000000};
  int time_reads = 0;
};
