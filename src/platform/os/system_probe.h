// The operating-system readings behind the system information: the processor's name, speed and
// count, the OS product name, and the processor time of this process and of the whole machine.
// The system information takes an ISystemProbe so that tests can feed it scripted readings;
// production code passes OsSystemProbe().
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The machine's processor times since start-up, in 100 ns units. As Windows counts them, the
// kernel time includes the idle time.
struct SystemCpuTimes {
  uint64_t idle_100ns = 0;
  uint64_t kernel_100ns = 0;
  uint64_t user_100ns = 0;
};

class ISystemProbe {
 public:
  // The processor's nominal speed in MHz as the system records it; none when it is not recorded.
  virtual std::optional<uint32_t> ProcessorSpeedMhz() = 0;
  // The processor's marketing name in UTF-8; empty when the system does not record one.
  virtual std::string ProcessorName() = 0;
  // The number of processors the system reports; 0 when it cannot tell.
  virtual uint32_t ProcessorCount() = 0;
  // The operating system's product name in UTF-8 ("Windows 10 Pro"); none when unreadable.
  virtual std::optional<std::string> OsProductName() = 0;
  // Kernel plus user time of this process in 100 ns units; none when the system refuses.
  virtual std::optional<uint64_t> ProcessCpuTime100ns() = 0;
  // Wall-clock time in 100 ns units (any fixed origin).
  virtual uint64_t WallTime100ns() = 0;
  // The machine's processor times; none when the system offers no such reading.
  virtual std::optional<SystemCpuTimes> SystemTimes() = 0;

 protected:
  ~ISystemProbe() = default;
};

// The probe of the running system. Thread-safe; lives for the whole process.
ISystemProbe& OsSystemProbe();
