// The thread base of the reliable UDP transport's receiver. The derived class supplies Run and
// its own stop condition; StopThread only waits.
// StartThread and StopThread are called by the thread's owner, never by the thread itself.
#pragma once

#include <atomic>
#include <cstdint>

struct KybThread;

class VThread {
 public:
  VThread() = default;
  VThread(const VThread&) = delete;
  VThread& operator=(const VThread&) = delete;
  virtual ~VThread();

  // Starts a thread that runs Run. False when it could not be started or runs already.
  bool StartThread();
  // Waits, without a time limit, for Run to return. Tell Run to stop first.
  void StopThread();
  bool thread_started() const { return thread_ != nullptr; }
  // The running thread's id, 0 before it has started.
  uint32_t thread_id() const { return thread_id_.load(std::memory_order_acquire); }

 protected:
  virtual void Run() = 0;

 private:
  static void ThreadFunc(void* self);

  KybThread* thread_ = nullptr;
  std::atomic<uint32_t> thread_id_{0};
};

// Names the calling thread "UDTRecv" for a debugger.
void SetUDTRecvThreadName();
