#include "platform/task/fevent_proxy.h"

int CFEventProxy::Add(FEventRegistry* registry, KybSocket socket, uint32_t wanted,
                      uint32_t persistent) {
  AVScopePtr<CFEventProxy> entry_reference = AVScopePtr<CFEventProxy>::Retain(this);
  const int error =
      fevent_add(registry, socket, wanted, persistent, &DispatchHandler, &CloseHandler, this);
  // Registered: the reference now belongs to the entry, and CloseHandler gives it back.
  if (error == 0) static_cast<void>(entry_reference.Detach());
  return error;
}

int CFEventProxy::AddTimeout(FEventRegistry* registry, KybSocket socket, uint32_t wanted,
                             uint32_t timeout_ms) {
  AVScopePtr<CFEventProxy> entry_reference = AVScopePtr<CFEventProxy>::Retain(this);
  const int error = fevent_add_timeout(registry, socket, wanted, &DispatchHandler, &CloseHandler,
                                       this, timeout_ms);
  if (error == 0) static_cast<void>(entry_reference.Detach());
  return error;
}

void CFEventProxy::Dispatch(uint32_t events) {
  // The call holds the proxy: a handler may drop the socket and, with it, the entry.
  AVScopePtr<CFEventProxy> hold = AVScopePtr<CFEventProxy>::Retain(this);
  if (!hold) return;
  auto target = [this] { return target_.load(std::memory_order_acquire); };
  if (events & kFEventError) {
    if (IFEventTarget* t = target()) t->OnFEventError();
    return;
  }
  if (events & kFEventRead) {
    if (IFEventTarget* t = target()) t->OnFEventReadable();
  }
  if (events & kFEventWrite) {
    if (IFEventTarget* t = target()) t->OnFEventWritable();
  }
  if (events & kFEventTimeout) {
    if (IFEventTarget* t = target()) t->OnFEventTimeout();
  }
}

void CFEventProxy::DispatchHandler(FEventRegistry*, KybSocket, uint32_t events, void* proxy) {
  if (proxy) static_cast<CFEventProxy*>(proxy)->Dispatch(events);
}

void CFEventProxy::CloseHandler(FEventRegistry*, KybSocket, void* proxy) {
  // Takes back the reference that Add gave the entry.
  AVScopePtr<CFEventProxy>::Adopt(static_cast<CFEventProxy*>(proxy));
}
