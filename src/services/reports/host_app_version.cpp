#include "services/reports/host_app_version.h"

#include "platform/os/lock.h"

namespace nsvyra::av {
namespace {

struct VersionSetting {
  CKYBLock lock;
  std::string text = kUnknownHostAppVersion;
};

// Never destroyed: the exported setter may run while the library is being unloaded.
VersionSetting& Setting() {
  static VersionSetting* const setting = new VersionSetting;
  return *setting;
}

}  // namespace

void SetHostAppVersion(std::string_view version) {
  VersionSetting& s = Setting();
  ScopedLock hold(s.lock);
  s.text.assign(version);
}

std::string GetHostAppVersion() {
  VersionSetting& s = Setting();
  ScopedLock hold(s.lock);
  return s.text;
}

}  // namespace nsvyra::av
