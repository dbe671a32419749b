/*
 * Runs a derived class's Run on a platform thread. The owner's side keeps the handle, while the
 * new thread publishes its own id through an atomic, so the id can still read 0 just after
 * StartThread returns.
 */
#include "net/udt/udt_thread.h"

#include <exception>

#include "net/udt/udt_log.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

namespace {
constexpr char kUdtLogTag[] = "VThread";
constexpr char kUdtLogSource[] = "VThread";
}  // namespace

VThread::~VThread() {
  // The owner stops the thread first; a thread left running keeps its own record.
  if (thread_) kybthread_detach(thread_);
  UDT_LOG(1, "VThread free");
}

bool VThread::StartThread() {
  if (thread_) return false;
  thread_ = kybthread_create(&VThread::ThreadFunc, this, kPriorityNormal);
  UDT_LOG(1, "VThread start");
  return thread_ != nullptr;
}

void VThread::StopThread() {
  UDT_LOG(1, "VThread stop1");
  if (thread_) {
    kybthread_stop_within(thread_, kWaitForeverMs);
    // Clearing the handle lets StartThread work again and keeps the destructor from detaching a
    // thread that has already been waited for.
    thread_ = nullptr;
    thread_id_.store(0, std::memory_order_release);
  }
  UDT_LOG(1, "VThread stop2");
}

void VThread::ThreadFunc(void* argument) {
  auto* self = static_cast<VThread*>(argument);
  self->thread_id_.store(kybthread_id(), std::memory_order_release);
  // An exception from Run ends here, so the thread function still returns normally.
  try {
    self->Run();
  } catch (const std::exception& e) {
    UDT_LOG(1, "VThread run failed: %s", e.what());
  } catch (...) {
    UDT_LOG(1, "VThread run failed");
  }
  UDT_LOG(1, "VThread run end");
}

void SetUDTRecvThreadName() { kybthread_setname("UDTRecv"); }
