#include "platform/os/event.h"

#include <cerrno>
#include <chrono>

#include "platform/log/kyblog.h"

void KybEvent::Signal() {
  // Notified under the lock: a waiter that returns may destroy the event at once, and must not
  // find this thread still about to notify it.
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_ = true;
  changed_.notify_all();
}

void KybEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_ = false;
}

bool KybEvent::WaitMs(uint32_t ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (ms == kWaitForeverMs) {
    changed_.wait(hold, [this] { return signalled_; });
    return true;
  }
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return signalled_; });
}

bool KybEvent::IsSignalled() {
  std::lock_guard<std::mutex> hold(mutex_);
  return signalled_;
}

int kybevent_signal(KybEvent* event) {
  if (!event) {
    kyblog(1, "event", __LINE__, "signal illegal argument!");
    errno = 9;
    return 9;
  }
  event->Signal();
  return 0;
}

int kybevent_destroy(KybEvent* event) {
  if (!event) {
    kyblog(1, "event", __LINE__, "destroy illegal argument!");
    errno = 9;
    return 9;
  }
  delete event;
  return 0;
}
