#include "platform/sysinfo/client_info.h"

AVClientInfo& AVClientInfo::GetInstance() {
  static AVClientInfo* instance = new AVClientInfo;
  return *instance;
}

std::string AVClientInfo::GetDeviceText() const {
  return device_text == kClientInfoUnknown ? std::string() : device_text;
}
