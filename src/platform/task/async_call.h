// Calls that cross to a task thread, written once for every method that needs one.
//
// A call is a named record holding a callable (and, in its captures, copies of the
// arguments). It travels in a CAsynCallArg, which owns it: the record is destroyed with the
// argument, whether the call ran, was skipped or was dropped. The target of a call mixes in
// CAsynCall; its proxy outlives it, and a call whose target has gone is skipped.
//
// Records are built on the calling thread and run on the task thread, so their captures must
// not refer to the caller's memory: capture values and strong references, and `this` only of
// the target itself.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/object/object.h"
#include "platform/task/task_item.h"

class CAsynCall;

// The liveness proxy of a CAsynCall: {count, back pointer}, the pointer cleared when the
// target is destroyed.
class CAsynCallProxy final : public CRefCountSafe {
 public:
  explicit CAsynCallProxy(CAsynCall* target) : target_(target) {}
  CAsynCall* target() const { return target_.load(std::memory_order_acquire); }

 private:
  friend class CAsynCall;
  ~CAsynCallProxy() override = default;
  std::atomic<CAsynCall*> target_;
};

// Mixed into every object that receives posted calls. Its destruction turns the calls still
// queued for the object into no-ops.
class CAsynCall {
 public:
  CAsynCall() : proxy_(MakeRef<CAsynCallProxy>(this)) {}
  CAsynCall(const CAsynCall&) = delete;
  CAsynCall& operator=(const CAsynCall&) = delete;
  virtual ~CAsynCall() { proxy_->target_.store(nullptr, std::memory_order_release); }

  CAsynCallProxy* async_proxy() const { return proxy_.get(); }

 private:
  AVScopePtr<CAsynCallProxy> proxy_;
};

// The one record form: a method's name and the call itself.
class tag_ac_base {
 public:
  explicit tag_ac_base(const char* name) : name_(name) {}
  tag_ac_base(const tag_ac_base&) = delete;
  tag_ac_base& operator=(const tag_ac_base&) = delete;
  virtual ~tag_ac_base() = default;

  virtual void Call() = 0;
  const char* name() const { return name_; }

 private:
  const char* name_;  // a static text
};

template <class F>
class tag_ac_call final : public tag_ac_base {
 public:
  tag_ac_call(const char* name, F body) : tag_ac_base(name), body_(std::move(body)) {}
  void Call() override { body_(); }

 private:
  F body_;
};

// Carries one record through a task queue and owns it.
class CAsynCallArg final : public CRefCountSafe {
 public:
  explicit CAsynCallArg(std::unique_ptr<tag_ac_base> record) : record_(std::move(record)) {}
  const char* name() const { return record_ ? record_->name() : nullptr; }

 private:
  friend uint32_t RunAsynCallRecord(CRefCount* proxy, CRefCount* argument);
  ~CAsynCallArg() override = default;
  std::unique_ptr<tag_ac_base> record_;
};

// A record named `name` that runs `body`.
template <class F>
AVScopePtr<CAsynCallArg> MakeAsynCallArg(const char* name, F&& body) {
  using Body = std::decay_t<F>;
  return MakeRef<CAsynCallArg>(std::make_unique<tag_ac_call<Body>>(name, std::forward<F>(body)));
}

// The task function of every posted call: runs the record while the proxy's target lives,
// and destroys the record in every case. Answers 0.
uint32_t RunAsynCallRecord(CRefCount* proxy, CRefCount* argument);

// The task item of a posted call for the proxy's target.
CKYBTaskItem MakeAsynCallTask(CAsynCallProxy* proxy, AVScopePtr<CAsynCallArg> argument);

namespace nsvyra::av {
using ::CAsynCall;
using ::MakeAsynCallTask;
}  // namespace nsvyra::av
