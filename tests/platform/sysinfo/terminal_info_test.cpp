#include "platform/sysinfo/terminal_info.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/sysinfo/scripted_probe.h"

namespace {

TEST(TerminalInfoTest, StartsAsAPcWithNothingKnown) {
  TerminalInfo terminal;
  EXPECT_EQ(terminal.device_name, "PC");
  EXPECT_EQ(terminal.terminal_type, 6u);
  EXPECT_EQ(terminal.os_product_name, "");
  const tagZUNDevInfo& dev = terminal.dev_info;
  for (uint32_t number :
       {dev.cpu_speed_mhz, dev.cpu_code, dev.number3, dev.processor_count, dev.cpu_features,
        dev.number6, dev.cpu_extra_word1, dev.cpu_extra_word2, dev.last_number}) {
    EXPECT_EQ(number, 0u);
  }
  for (const CKYBString* text :
       {&dev.cpu_name, &dev.text2, &dev.text3, &dev.text4, &dev.text5, &dev.text6}) {
    EXPECT_EQ(text->view(), "");
  }
  EXPECT_EQ(terminal.access_point_type, 0u);
  EXPECT_EQ(terminal.access_point_name, "");
}

TEST(TerminalInfoTest, FillCopiesProductNameAndProcessorDescription) {
  ScriptedProbe probe;
  probe.processor_count = 8;
  probe.processor_name = "Ærø CPU";  // UTF-8 passes through unchanged
  ManualClock clock;
  CpuUsage cpu(probe, clock);
  TerminalInfo terminal;
  terminal.access_point_name = "kept";
  terminal.Fill(probe, cpu);

  EXPECT_EQ(terminal.os_product_name, "Windows 10 Pro");
  EXPECT_EQ(terminal.dev_info.cpu_speed_mhz, 2904u);
  EXPECT_EQ(terminal.dev_info.cpu_code, 0x70000000u);
  EXPECT_EQ(terminal.dev_info.processor_count, 8u);
  EXPECT_EQ(terminal.dev_info.cpu_features, 0u);
  EXPECT_EQ(terminal.dev_info.cpu_extra_word1, 0u);
  EXPECT_EQ(terminal.dev_info.cpu_extra_word2, 0u);
  EXPECT_EQ(terminal.dev_info.cpu_name.view(), "Ærø CPU");
  EXPECT_EQ(terminal.device_name, "PC");
  EXPECT_EQ(terminal.access_point_name, "kept");
}

TEST(TerminalInfoTest, UnreadableFactsLeaveFieldsAsTheyWere) {
  ScriptedProbe probe;
  probe.product_name.reset();
  probe.processor_count = 0;  // the processor description cannot be had
  ManualClock clock;
  CpuUsage cpu(probe, clock);
  TerminalInfo terminal;
  terminal.os_product_name = "earlier";
  terminal.dev_info.cpu_speed_mhz = 1234;
  terminal.Fill(probe, cpu);
  EXPECT_EQ(terminal.os_product_name, "earlier");
  EXPECT_EQ(terminal.dev_info.cpu_speed_mhz, 1234u);
}

TEST(TerminalInfoTest, FillOnRunningSystemDescribesItsProcessor) {
  TerminalInfo terminal;
  terminal.Fill();
  EXPECT_GE(terminal.dev_info.processor_count, 1u);
  EXPECT_GE(terminal.dev_info.cpu_speed_mhz, kMinPlausibleSpeedMhz);
  EXPECT_LE(terminal.dev_info.cpu_speed_mhz, kMaxPlausibleSpeedMhz);
}

}  // namespace
