/*
 * Fills the terminal record from two independent sources, the system probe for the product name
 * and the CPU sampler for the processor facts.
 */
#include "platform/sysinfo/terminal_info.h"

#include <optional>
#include <utility>

namespace {
// A description word of all ones means "not known"; the device record carries 0 for that.
constexpr uint32_t kUnknownDescriptionWord = 0xFFFFFFFF;
}  // namespace

void TerminalInfo::Fill() { Fill(OsSystemProbe(), CpuUsage::GetInstance()); }

void TerminalInfo::Fill(ISystemProbe& probe, CpuUsage& cpu) {
  if (std::optional<std::string> name = probe.OsProductName()) os_product_name = std::move(*name);

  CpuDescription description;
  // Leaving here keeps the earlier processor facts as a set, although the product name above may
  // already be new.
  if (cpu.GetCpuInfo(&description) != kSysInfoOk) return;
  dev_info.cpu_speed_mhz = description.speed_mhz;
  dev_info.cpu_code = description.cpu_code;
  dev_info.processor_count = description.processor_count;
  dev_info.cpu_features = description.features;
  dev_info.cpu_extra_word1 = description.extra_word1;
  // Only this word is translated; extra_word1 is copied as it stands.
  dev_info.cpu_extra_word2 =
      description.extra_word2 == kUnknownDescriptionWord ? 0 : description.extra_word2;
  dev_info.cpu_name.Assign(description.name);
}
