#include "audio/graph/signal.h"

#include <algorithm>

CKYBLock& SignalBase::Lock() {
  // Never destroyed: signals of static objects may disconnect while the process exits.
  static CKYBLock* lock = new CKYBLock;
  return *lock;
}

void SignalBase::Add(SlotHolder* holder) {
  holders_.push_back(holder);
  auto& listed = holder->signals_;
  if (std::find(listed.begin(), listed.end(), this) == listed.end()) listed.push_back(this);
}

void SignalBase::Forget(SlotHolder* holder) {
  for (size_t i = holders_.size(); i-- > 0;) {
    if (holders_[i] != holder) continue;
    if (emitting_ > 0) {
      holders_[i] = nullptr;
      dirty_ = true;
    } else {
      holders_.erase(holders_.begin() + static_cast<std::ptrdiff_t>(i));
      EraseCall(i);
    }
  }
}

void SignalBase::Compact() {
  for (size_t i = holders_.size(); i-- > 0;) {
    if (holders_[i]) continue;
    holders_.erase(holders_.begin() + static_cast<std::ptrdiff_t>(i));
    EraseCall(i);
  }
  dirty_ = false;
}

void SignalBase::Disconnect(SlotHolder* holder) {
  if (!holder) return;
  ScopedLock hold(Lock());
  Forget(holder);
  auto& listed = holder->signals_;
  listed.erase(std::remove(listed.begin(), listed.end(), this), listed.end());
}

void SignalBase::DisconnectAll() {
  ScopedLock hold(Lock());
  while (!holders_.empty()) {
    SlotHolder* holder = nullptr;
    for (SlotHolder* h : holders_) {
      if (h) holder = h;
    }
    if (!holder) break;
    Disconnect(holder);
  }
  if (emitting_ == 0) Compact();
}

size_t SignalBase::ConnectionCount() const {
  ScopedLock hold(Lock());
  return static_cast<size_t>(
      std::count_if(holders_.begin(), holders_.end(), [](SlotHolder* h) { return h != nullptr; }));
}

void SlotHolder::DisconnectAll() {
  ScopedLock hold(SignalBase::Lock());
  for (SignalBase* signal : signals_) signal->Forget(this);
  signals_.clear();
}

SlotHolder::~SlotHolder() { DisconnectAll(); }
