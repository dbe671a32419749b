// The native build is not shipped and has no HTTP stack of its own: its clients get a
// transport from test support (InstallDefaultHttpTransport), and without one every request
// fails at its first step.
#include <cerrno>
#include <memory>

#include "services/http/http_transport.h"

namespace {

class NoTransport final : public HttpTransport {
 public:
  std::unique_ptr<HttpSessionHandle> Open(std::string_view, const HttpTimeouts&) override {
    return nullptr;
  }
  uint32_t LastError() override { return ENOSYS; }
};

}  // namespace

AVScopePtr<HttpTransport> SystemHttpTransport() {
  static NoTransport* transport = new NoTransport;  // one reference kept for ever
  return AVScopePtr<HttpTransport>::Retain(transport);
}
