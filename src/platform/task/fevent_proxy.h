// The liveness proxy between a socket and its registrations on an input/output task thread.
//
// A registry entry must not point at the socket itself: the socket may be destroyed while the
// entry is still registered. Each entry points at the socket's proxy instead and holds one
// reference on it; the socket detaches the proxy when it is destroyed, and events that arrive
// afterwards are dropped. The socket layer registers through Add and AddTimeout, which install
// DispatchHandler and CloseHandler with the proxy as the entry's argument.
//
// Dispatch and Detach run on the input/output thread: the socket is destroyed there (or only
// after its registrations are gone).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/object/object.h"
#include "platform/task/fevent_registry.h"

// What a socket does with the events of one pass.
class IFEventTarget {
 public:
  // The socket failed: it closes itself and removes all its events.
  virtual void OnFEventError() = 0;
  virtual void OnFEventReadable() = 0;
  virtual void OnFEventWritable() = 0;
  virtual void OnFEventTimeout() = 0;

 protected:
  ~IFEventTarget() = default;
};

class CFEventProxy final : public CRefCountSafe {
 public:
  explicit CFEventProxy(IFEventTarget* target) : target_(target) {}

  // Called by the socket's destructor.
  void Detach() { target_.store(nullptr, std::memory_order_release); }
  bool attached() const { return target_.load(std::memory_order_acquire) != nullptr; }

  // fevent_add and fevent_add_timeout for this proxy's socket. The entry holds a reference on
  // the proxy until the registry drops it.
  int Add(FEventRegistry* registry, KybSocket socket, uint32_t wanted, uint32_t persistent);
  int AddTimeout(FEventRegistry* registry, KybSocket socket, uint32_t wanted, uint32_t timeout_ms);

  // An error is delivered alone; otherwise readable, writable and time-out in that order,
  // each only while the socket is still attached (a handler may destroy it).
  void Dispatch(uint32_t events);

  // The entry's handlers. `proxy` is a CFEventProxy; the close handler gives back the
  // entry's reference on it.
  static void DispatchHandler(FEventRegistry* registry, KybSocket socket, uint32_t events,
                              void* proxy);
  static void CloseHandler(FEventRegistry* registry, KybSocket socket, void* proxy);

 private:
  ~CFEventProxy() override = default;
  std::atomic<IFEventTarget*> target_;
};
