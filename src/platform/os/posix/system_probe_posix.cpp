#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/posix/proc_readings.h"
#include "platform/os/system_probe.h"

namespace {

constexpr char kCpuInfoPath[] = "/proc/cpuinfo";
constexpr char kStatPath[] = "/proc/stat";
constexpr char kOsReleasePath[] = "/etc/os-release";
constexpr char kOsReleaseFallbackPath[] = "/usr/lib/os-release";
constexpr uint64_t k100nsPerSecond = 10000000;
constexpr uint64_t kNsPer100ns = 100;
constexpr uint64_t k100nsPerMicrosecond = 10;

// The whole text of a small file; /proc files report no size, so it is read to the end.
std::optional<std::string> ReadTextFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t From(const timeval& t) {
  return static_cast<uint64_t>(t.tv_sec) * k100nsPerSecond +
         static_cast<uint64_t>(t.tv_usec) * k100nsPerMicrosecond;
}

class PosixSystemProbe final : public ISystemProbe {
 public:
  std::optional<uint32_t> ProcessorSpeedMhz() override {
    std::optional<std::string> text = ReadTextFile(kCpuInfoPath);
    return text ? SpeedMhzFromCpuInfo(*text) : std::nullopt;
  }

  std::string ProcessorName() override {
    std::optional<std::string> text = ReadTextFile(kCpuInfoPath);
    return text ? ProcessorNameFromCpuInfo(*text) : std::string();
  }

  uint32_t ProcessorCount() override {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
  }

  std::optional<std::string> OsProductName() override {
    for (const char* path : {kOsReleasePath, kOsReleaseFallbackPath}) {
      std::optional<std::string> text = ReadTextFile(path);
      if (!text) continue;
      if (std::optional<std::string> name = ProductNameFromOsRelease(*text)) return name;
    }
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return std::string(names.sysname) + " " + names.release;
  }

  std::optional<uint64_t> ProcessCpuTime100ns() override {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    return From(usage.ru_utime) + From(usage.ru_stime);
  }

  uint64_t WallTime100ns() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * k100nsPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / kNsPer100ns;
  }

  std::optional<SystemCpuTimes> SystemTimes() override {
    std::optional<std::string> text = ReadTextFile(kStatPath);
    long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (!text || ticks_per_second <= 0) return std::nullopt;
    return SystemTimesFromProcStat(*text, static_cast<uint64_t>(ticks_per_second));
  }
};

}  // namespace

ISystemProbe& OsSystemProbe() {
  static PosixSystemProbe* probe = new PosixSystemProbe;
  return *probe;
}
