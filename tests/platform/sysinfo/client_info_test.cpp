#include "platform/sysinfo/client_info.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ClientInfoTest, EveryFieldStartsWithItsPreset) {
  AVClientInfo info;
  for (const std::string* text :
       {&info.app_text, &info.text2, &info.text3, &info.text4, &info.version_text,
        &info.system_text, &info.text7, &info.text8}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_EQ(info.sdk_version, 0u);
  EXPECT_EQ(info.text9, "Unknown");
  EXPECT_EQ(info.os_code, 0u);
  EXPECT_EQ(info.hardware_values, (std::array<uint32_t, 3>{0, 1, 0}));
  EXPECT_EQ(info.numbers_after_hardware, (std::array<uint32_t, 2>{0, 0}));
  EXPECT_EQ(info.device_text, "Unknown");
  EXPECT_EQ(info.text11, "Unknown");
  for (const std::string& text : info.texts12_to_16) EXPECT_EQ(text, "");
  EXPECT_EQ(info.number_after_texts, 0u);
  EXPECT_EQ(info.client_value, 0u);
  EXPECT_EQ(info.numbers_after_client, (std::array<uint32_t, 4>{2048, 0, 0, 0}));
  EXPECT_EQ(info.local_value, 0u);
}

TEST(ClientInfoTest, TextGettersHideUnsetTexts) {
  AVClientInfo info;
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

TEST(ClientInfoTest, CopyTakesEveryFieldButTheLocalValue) {
  AVClientInfo source;
  source.app_text = "1400000001";
  source.text2 = "t2";
  source.text3 = "t3";
  source.text4 = "t4";
  source.version_text = "3.1";
  source.system_text = "sys";
  source.text7 = "t7";
  source.text8 = "t8";
  source.sdk_version = 0x025B0000;
  source.text9 = "t9";
  source.os_code = 7;
  source.hardware_values = {5, 1, 0};
  source.numbers_after_hardware = {8, 9};
  source.device_text = "Desk";
  source.text11 = "t11";
  source.texts12_to_16 = {"a", "b", "c", "d", "e"};
  source.number_after_texts = 10;
  source.client_value = 11;
  source.numbers_after_client = {12, 13, 14, 15};
  source.local_value = 99;

  AVClientInfo copy;
  copy.local_value = 3;
  copy.Copy(source);
  const AVClientInfo constructed(source);
  for (const AVClientInfo* c : {static_cast<const AVClientInfo*>(&copy), &constructed}) {
    EXPECT_EQ(c->app_text, "1400000001");
    EXPECT_EQ(c->text2 + c->text3 + c->text4 + c->text7 + c->text8, "t2t3t4t7t8");
    EXPECT_EQ(c->version_text, "3.1");
    EXPECT_EQ(c->system_text, "sys");
    EXPECT_EQ(c->sdk_version, 0x025B0000u);
    EXPECT_EQ(c->text9, "t9");
    EXPECT_EQ(c->os_code, 7u);
    EXPECT_EQ(c->hardware_values, (std::array<uint32_t, 3>{5, 1, 0}));
    EXPECT_EQ(c->numbers_after_hardware, (std::array<uint32_t, 2>{8, 9}));
    EXPECT_EQ(c->device_text, "Desk");
    EXPECT_EQ(c->text11, "t11");
    EXPECT_EQ(c->texts12_to_16, (std::array<std::string, 5>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(c->number_after_texts, 10u);
    EXPECT_EQ(c->client_value, 11u);
    EXPECT_EQ(c->numbers_after_client, (std::array<uint32_t, 4>{12, 13, 14, 15}));
  }
  EXPECT_EQ(copy.local_value, 3u) << "the last number is not carried over";
  EXPECT_EQ(constructed.local_value, 0u);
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
