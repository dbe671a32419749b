#include "platform/sysinfo/client_info.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientInfoTest, PresetsAndTextGetters) {
  AVClientInfo info;
  EXPECT_EQ(info.app_text, "");
  EXPECT_EQ(info.sdk_version, 0u);
  EXPECT_EQ(info.os_code, 0u);
  EXPECT_EQ(info.hardware_values, (std::array<uint32_t, 3>{0, 1, 0}));
  EXPECT_EQ(info.client_value, 0u);
  EXPECT_EQ(info.device_text, "Unknown");
  EXPECT_EQ(info.GetDeviceText(), "") << "the preset is not a device name";
  EXPECT_EQ(info.GetVersionText(), "");
  EXPECT_EQ(info.GetSystemText(), "");

  info.device_text = "Desk 7";
  info.version_text = "1.2";
  info.system_text = "sys";
  EXPECT_EQ(info.GetDeviceText(), "Desk 7");
  EXPECT_EQ(info.GetVersionText(), "1.2");
  EXPECT_EQ(info.GetSystemText(), "sys");
}

TEST(ClientInfoTest, CopyTakesEveryField) {
  AVClientInfo source;
  source.app_text = "1400000001";
  source.version_text = "3.1";
  source.system_text = "sys";
  source.sdk_version = 0x025B0000;
  source.os_code = 7;
  source.hardware_values = {5, 1, 0};
  source.device_text = "Desk";
  source.client_value = 9;
  AVClientInfo copy;
  copy.Copy(source);
  EXPECT_EQ(copy.app_text, "1400000001");
  EXPECT_EQ(copy.version_text, "3.1");
  EXPECT_EQ(copy.system_text, "sys");
  EXPECT_EQ(copy.sdk_version, 0x025B0000u);
  EXPECT_EQ(copy.os_code, 7u);
  EXPECT_EQ(copy.hardware_values, (std::array<uint32_t, 3>{5, 1, 0}));
  EXPECT_EQ(copy.device_text, "Desk");
  EXPECT_EQ(copy.client_value, 9u);
}

TEST(ClientInfoTest, ProcessWideRecordIsOneAndKeepsChanges) {
  AVClientInfo& first = AVClientInfo::GetInstance();
  EXPECT_EQ(&first, &AVClientInfo::GetInstance());
  uint32_t saved = first.hardware_values[0];
  first.hardware_values[0] = 5;
  EXPECT_EQ(AVClientInfo::GetInstance().hardware_values[0], 5u);
  first.hardware_values[0] = saved;
}

}  // namespace
