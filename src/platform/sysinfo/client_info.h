// The client description that the client configuration request sends: who the application is,
// which SDK version and OS it runs, and three hardware values.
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

  // The application version; empty when unset.
  const std::string& GetVersionText() const { return version_text; }
  // The system information text; empty when unset.
  const std::string& GetSystemText() const { return system_text; }
  // The device name, empty while it is the preset "Unknown".
  std::string GetDeviceText() const;
  void Copy(const AVClientInfo& other) { *this = other; }

  std::string app_text;  // the application id as decimal text
  std::string version_text;
  std::string system_text;
  uint32_t sdk_version = 0;  // major << 24 | minor << 20 | patch << 16
  uint32_t os_code = 0;
  std::array<uint32_t, 3> hardware_values = {0, 1, 0};
  std::string device_text = kClientInfoUnknown;
  uint32_t client_value = 0;
};
