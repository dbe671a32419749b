// The client description that the client configuration request sends: who the application is,
// which SDK version and OS it runs, and the hardware values that the configuration service
// expects. The client configuration protocol maps these fields to its request message.
// The process-wide record is read and written on the task thread of the application logic; the
// request copies it, fills the copy and hands the copy on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr char kClientInfoUnknown[] = "Unknown";

class AVClientInfo {
 public:
  // Created on first use, never freed.
  static AVClientInfo& GetInstance();

  AVClientInfo() = default;
  // Copies are made with Copy: the copy keeps its own local_value.
  AVClientInfo(const AVClientInfo& other) { Copy(other); }
  AVClientInfo& operator=(const AVClientInfo& other) {
    Copy(other);
    return *this;
  }

  // The application version; empty when unset.
  const std::string& GetVersionText() const { return version_text; }
  // The system information text; empty when unset.
  const std::string& GetSystemText() const { return system_text; }
  // The device name, empty while it is the preset "Unknown".
  std::string GetDeviceText() const;
  // Takes every field of `other` but local_value.
  void Copy(const AVClientInfo& other);

  // Texts 1 to 8.
  std::string app_text;  // the application id as decimal text
  std::string text2;
  std::string text3;
  std::string text4;
  std::string version_text;
  std::string system_text;
  std::string text7;
  std::string text8;
  uint32_t sdk_version = 0;  // major << 24 | minor << 20 | patch << 16
  std::string text9 = kClientInfoUnknown;
  // The six numbers after text 9.
  uint32_t os_code = 0;
  std::array<uint32_t, 3> hardware_values = {0, 1, 0};
  std::array<uint32_t, 2> numbers_after_hardware = {0, 0};
  // Texts 10 to 16.
  std::string device_text = kClientInfoUnknown;
  std::string text11 = kClientInfoUnknown;
  std::array<std::string, 5> texts12_to_16;
  uint32_t number_after_texts = 0;
  // The five numbers that follow: the client value, then four more with the presets that the
  // configuration service expects.
  uint32_t client_value = 0;
  std::array<uint32_t, 4> numbers_after_client = {2048, 0, 0, 0};
  // Belongs to this record alone: Copy leaves it as it is.
  uint32_t local_value = 0;
};
