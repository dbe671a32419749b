#include "net/proxy/proxy_settings.h"

#include "platform/os/lock.h"

namespace {
constexpr size_t kMaxHostLength = 255;

// Never destroyed: sockets may still be made while the process exits.
struct Store {
  CKYBLock lock;
  ProxySettings settings;
};

Store& TheStore() {
  static Store* store = new Store();
  return *store;
}
}  // namespace

bool IsSendableHost(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

ProxySettings GetProxySettings() {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  return store.settings;
}

void SetProxySettings(const ProxySettings& settings) {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  store.settings = settings;
}
