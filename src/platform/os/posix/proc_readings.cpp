#include "platform/os/posix/proc_readings.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

constexpr uint64_t k100nsPerSecond = 10000000;

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Calls `visit(line)` for every line until it answers true.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The value of the first "key : value" line of /proc/cpuinfo whose key is `key`.
std::optional<std::string_view> CpuInfoValue(std::string_view cpuinfo, std::string_view key) {
  std::optional<std::string_view> found;
  ForEachLine(cpuinfo, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != key) return false;
    found = Trim(line.substr(colon + 1));
    return true;
  });
  return found;
}

std::string Unquote(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

std::optional<uint32_t> SpeedMhzFromCpuInfo(std::string_view cpuinfo) {
  std::optional<std::string_view> value = CpuInfoValue(cpuinfo, "cpu MHz");
  if (!value) return std::nullopt;
  // strtod would follow the locale; the kernel always writes a '.'.
  double mhz = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), mhz);
  if (error != std::errc() || end == value->data() || !(mhz >= 0) || mhz > 4e9) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(std::lround(mhz));
}

std::string ProcessorNameFromCpuInfo(std::string_view cpuinfo) {
  return std::string(CpuInfoValue(cpuinfo, "model name").value_or(std::string_view()));
}

std::optional<std::string> ProductNameFromOsRelease(std::string_view os_release) {
  std::optional<std::string> pretty, name;
  ForEachLine(os_release, [&](std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = Trim(line.substr(0, equals));
    if (key == "PRETTY_NAME") pretty = Unquote(line.substr(equals + 1));
    if (key == "NAME") name = Unquote(line.substr(equals + 1));
    return false;
  });
  if (pretty && !pretty->empty()) return pretty;
  if (name && !name->empty()) return name;
  return std::nullopt;
}

std::optional<SystemCpuTimes> SystemTimesFromProcStat(std::string_view stat,
                                                      uint64_t ticks_per_second) {
  if (ticks_per_second == 0) return std::nullopt;
  std::vector<uint64_t> fields;
  ForEachLine(stat, [&](std::string_view line) {
    if (line.substr(0, 4) != "cpu ") return false;
    line.remove_prefix(4);
    while (true) {
      line = Trim(line);
      if (line.empty()) break;
      uint64_t value = 0;
      auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
      if (error != std::errc()) break;
      fields.push_back(value);
      line.remove_prefix(static_cast<size_t>(end - line.data()));
    }
    return true;
  });
  // user nice system idle [iowait irq softirq steal ...]
  if (fields.size() < 4) return std::nullopt;
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : 0; };
  uint64_t idle = field(3) + field(4);
  uint64_t system = field(2) + field(5) + field(6) + field(7);
  uint64_t user = field(0) + field(1);
  auto to100ns = [&](uint64_t ticks) {
    return ticks / ticks_per_second * k100nsPerSecond +
           ticks % ticks_per_second * k100nsPerSecond / ticks_per_second;
  };
  return SystemCpuTimes{to100ns(idle), to100ns(system + idle), to100ns(user)};
}
