/*
 * Keeps the process-wide client record and copies records field by field.
 */
#include "platform/sysinfo/client_info.h"

AVClientInfo& AVClientInfo::GetInstance() {
  // Never deleting the object keeps it usable by code that runs during static destruction.
  static AVClientInfo* instance = new AVClientInfo;
  return *instance;
}

std::string AVClientInfo::GetDeviceText() const {
  return device_text == kClientInfoUnknown ? std::string() : device_text;
}

// The copy constructor and assignment both rely on this list, so a new field must be added here to
// be copied. A newly constructed copy has local_value 0.
void AVClientInfo::Copy(const AVClientInfo& other) {
  if (this == &other) return;
  app_text = other.app_text;
  text2 = other.text2;
  text3 = other.text3;
  text4 = other.text4;
  version_text = other.version_text;
  system_text = other.system_text;
  text7 = other.text7;
  text8 = other.text8;
  sdk_version = other.sdk_version;
  text9 = other.text9;
  os_code = other.os_code;
  hardware_values = other.hardware_values;
  numbers_after_hardware = other.numbers_after_hardware;
  device_text = other.device_text;
  text11 = other.text11;
  texts12_to_16 = other.texts12_to_16;
  number_after_texts = other.number_after_texts;
  client_value = other.client_value;
  numbers_after_client = other.numbers_after_client;
}
