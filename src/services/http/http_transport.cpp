#include "services/http/http_transport.h"

#include <utility>

#include "platform/os/lock.h"

namespace {

struct Installed {
  CKYBLock lock;
  AVScopePtr<HttpTransport> transport;  // under lock
};

Installed& TheInstalled() {
  static Installed* installed = new Installed;  // outlives every worker thread
  return *installed;
}

}  // namespace

AVScopePtr<HttpTransport> DefaultHttpTransport() {
  Installed& installed = TheInstalled();
  ScopedLock hold(installed.lock);
  if (installed.transport) return installed.transport;
  return SystemHttpTransport();
}

void InstallDefaultHttpTransport(AVScopePtr<HttpTransport> transport) {
  Installed& installed = TheInstalled();
  ScopedLock hold(installed.lock);
  installed.transport = std::move(transport);
}
