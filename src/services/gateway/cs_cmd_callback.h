// The callbacks of IM-channel requests.
//
// Callers implement MultiVideoCsCmdCallback and usually wrap it in
// MultiVideoCsCmdCallbackOnMainThread, which re-delivers on the task thread "sdk_task_default".
// For each request the channel makes one IMultiVideoCsCmdCallback (or, for the reports, an
// AVCallBackAdapter2): it receives the request's one result on whatever thread has it, moves
// it to the task thread, hands it to the caller's callback there and then deletes itself. So
// every request delivers once, and a caller's callback is only ever called on the task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/object/object.h"
#include "platform/pack/byte_buffer.h"
#include "platform/task/thread_bound.h"

namespace nsvyra::av {

// What callers of RequestCmd and RequestConfig implement. Called on the task thread.
class MultiVideoCsCmdCallback : public AVObject {
 public:
  virtual void OnSuccess(const CBIBuffer& reply) = 0;
  virtual void OnError(int32_t code, const std::string& text) = 0;

 protected:
  ~MultiVideoCsCmdCallback() override = default;
};

// What callers of the report operations may pass to learn the outcome: 0 for success, 1 for
// any failure, on the task thread.
class AVReportCompletion : public AVObject {
 public:
  virtual void OnResult(int32_t code, const std::string& text) = 0;

 protected:
  ~AVReportCompletion() override = default;
};

// Delivers to the wrapped callback on the task thread. While `defer_always` is set (it is at
// construction) every delivery is queued behind what the task thread has queued already, also
// when it arrives on the task thread itself, so a caller still inside its request call is
// never re-entered.
class MultiVideoCsCmdCallbackOnMainThread final : public MultiVideoCsCmdCallback,
                                                  public AVThreadBound<AVMainThreadTaskSchedule> {
 public:
  MultiVideoCsCmdCallbackOnMainThread() = default;

  void SetInner(AVScopePtr<MultiVideoCsCmdCallback> inner);
  void SetDeferAlways(bool defer) { defer_always_.store(defer, std::memory_order_release); }

  void OnSuccess(const CBIBuffer& reply) override;
  void OnError(int32_t code, const std::string& text) override;

 private:
  ~MultiVideoCsCmdCallbackOnMainThread() override = default;
  void OnSuccessInternal(const CBIBuffer& reply);
  void OnErrorInternal(int32_t code, const std::string& text);
  AVScopePtr<MultiVideoCsCmdCallback> inner();

  std::atomic<bool> defer_always_{true};
  CKYBLock lock_;
  AVScopePtr<MultiVideoCsCmdCallback> inner_;  // under lock_
};

// The channel's callback of one request. Not counted: it deletes itself on the task thread
// after its one delivery. `kind` 4 marks the application-server command, whose outcome is
// also recorded for the room visit's node report.
class IMultiVideoCsCmdCallback : public AVMainThreadObject {
 public:
  static constexpr uint32_t kKindCommand = 4;
  static constexpr uint32_t kKindOther = 0;

  // Keeps a reference on `caller` unless it is null or already being released.
  IMultiVideoCsCmdCallback(MultiVideoCsCmdCallback* caller, uint32_t kind);

  // Called once, on any thread. `reserved` is 0.
  virtual void OnSuccess(uint32_t reserved, const CBIBuffer& reply);
  virtual void OnError(uint32_t reserved, int32_t code, const std::string& text);

 protected:
  ~IMultiVideoCsCmdCallback() override;
  // On the task thread: the result to the caller. The object is deleted afterwards.
  virtual void DeliverSuccess();
  virtual void DeliverError(int32_t code);

  void OnSuccessSafe();
  void OnErrorSafe(int32_t code);

  AVScopePtr<MultiVideoCsCmdCallback> caller_;
  const uint32_t kind_;
  std::string text_;
  CBIBuffer reply_;
};

// The callback of the report operations: the reply and the text are dropped, and the optional
// completion learns 0 or 1.
class AVCallBackAdapter2 final : public IMultiVideoCsCmdCallback {
 public:
  explicit AVCallBackAdapter2(AVReportCompletion* completion);

  void OnSuccess(uint32_t reserved, const CBIBuffer& reply) override;
  void OnError(uint32_t reserved, int32_t code, const std::string& text) override;

 private:
  ~AVCallBackAdapter2() override = default;
  void DeliverSuccess() override;
  void DeliverError(int32_t code) override;

  AVScopePtr<AVReportCompletion> completion_;
};

}  // namespace nsvyra::av
