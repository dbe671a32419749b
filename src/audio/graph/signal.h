// Typed notifications between engine objects: a Signal<Args...> calls every method connected to
// it, in the order of connection. An object that receives notifications derives from SlotHolder,
// which disconnects it from every signal when it is destroyed; a signal disconnects its slots
// when it is destroyed. For example a render device announces that it started:
//   Signal<> started;
//   started.Connect(observer, &DataObserver::SetSystemPlayReady);
//   started.Emit();
//
// Thread-safe: connecting, disconnecting, destroying and emitting are serialised by one lock
// for all signals, held while the slots run, so a slot never runs after its disconnection has
// returned. Slots must therefore be short and must not wait for another thread that emits. A
// slot may connect or disconnect on its own thread (the lock is recursive); slots connected
// during an emission are called from the next one.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/os/lock.h"

class SignalBase;

class SlotHolder {
 public:
  SlotHolder() = default;
  SlotHolder(const SlotHolder&) = delete;
  SlotHolder& operator=(const SlotHolder&) = delete;

  // Disconnects this object from every signal.
  void DisconnectAll();

 protected:
  ~SlotHolder();

 private:
  friend class SignalBase;
  std::vector<SignalBase*> signals_;
};

class SignalBase {
 public:
  SignalBase(const SignalBase&) = delete;
  SignalBase& operator=(const SignalBase&) = delete;

  void Disconnect(SlotHolder* holder);
  void DisconnectAll();
  size_t ConnectionCount() const;

 protected:
  SignalBase() = default;
  ~SignalBase() = default;

  static CKYBLock& Lock();
  // Records a connection whose call the derived signal appended.
  void Add(SlotHolder* holder);
  // Calls call(i) for every connection i that was present when the emission began and is
  // still connected.
  template <class F>
  void ForEach(F&& call);

 private:
  friend class SlotHolder;
  virtual void EraseCall(size_t index) = 0;
  void Forget(SlotHolder* holder);
  void Compact();

  std::vector<SlotHolder*> holders_;  // null: disconnected during an emission
  int emitting_ = 0;
  bool dirty_ = false;
};

template <class... Args>
class Signal final : public SignalBase {
 public:
  Signal() = default;
  ~Signal() { DisconnectAll(); }

  template <class H>
  void Connect(H* holder, void (H::*method)(Args...)) {
    ScopedLock hold(Lock());
    calls_.push_back([holder, method](Args... args) { (holder->*method)(args...); });
    Add(holder);
  }

  void Emit(Args... args) {
    ScopedLock hold(Lock());
    ForEach([&](size_t i) { calls_[i](args...); });
  }

 private:
  void EraseCall(size_t index) override {
    calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  std::vector<std::function<void(Args...)>> calls_;
};

template <class F>
void SignalBase::ForEach(F&& call) {
  ++emitting_;
  const size_t count = holders_.size();
  for (size_t i = 0; i < count; ++i) {
    if (holders_[i]) call(i);
  }
  if (--emitting_ == 0 && dirty_) Compact();
}
