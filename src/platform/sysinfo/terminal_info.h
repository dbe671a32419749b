// The description of this terminal that the quality, log and voice-message reports carry: what
// kind of device it is, its operating system, and its processor.
// A plain record: Fill it on the thread that owns it, then read the fields.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/system_probe.h"
#include "platform/pack/kyb_string.h"
#include "platform/sysinfo/cpu_usage.h"

// The device facts in the form the room and report messages copy them: eight numbers, six
// texts and a last number. Fill sets the processor's; the others stay zero or empty here and
// are the messages' to define.
struct tagZUNDevInfo {
  uint32_t cpu_speed_mhz = 0;  // number 1
  uint32_t cpu_code = 0;       // number 2, as CpuDescription::cpu_code
  uint32_t number3 = 0;
  uint32_t processor_count = 0;  // number 4
  uint32_t cpu_features = 0;     // number 5
  uint32_t number6 = 0;
  uint32_t cpu_extra_word1 = 0;  // number 7
  uint32_t cpu_extra_word2 = 0;  // number 8; 0 also when the description holds 0xFFFFFFFF
  CKYBString cpu_name;           // text 1, UTF-8
  CKYBString text2;
  CKYBString text3;
  CKYBString text4;
  CKYBString text5;
  CKYBString text6;
  uint32_t last_number = 0;
};

inline constexpr char kTerminalDeviceName[] = "PC";
inline constexpr uint32_t kTerminalTypePc = 6;

class TerminalInfo {
 public:
  TerminalInfo() = default;

  // Refreshes the OS product name (left as it was when the system does not tell it) and the
  // processor facts (left as they were when the processor description cannot be had).
  void Fill();
  // The same from the given sources.
  void Fill(ISystemProbe& probe, CpuUsage& cpu);

  std::string device_name = kTerminalDeviceName;
  std::string os_product_name;  // UTF-8, "Windows 10 Pro"
  uint32_t terminal_type = kTerminalTypePc;
  tagZUNDevInfo dev_info;
  uint64_t access_point_type = 0;
  std::string access_point_name;
};
