// The system's endpoint notifications as a test sees them: on Windows fake Core Audio objects
// stand in for the system (installed for the fixture's life) and can raise a change; the
// native build has no system endpoints, so there is nothing to observe.
#pragma once

#include <cstddef>
#include <memory>

namespace engine_test {

class SystemDeviceChanges {
 public:
  SystemDeviceChanges();
  ~SystemDeviceChanges();
  // False natively: the counts and the raised change below do not apply.
  bool Observable() const;
  // Receivers the system holds.
  size_t Registered() const;
  // The default render endpoint changes; false when no receiver is registered.
  bool RaiseDefaultRenderChanged();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine_test
