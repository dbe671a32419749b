// The reference-counted base of the audio engine's own objects: media buffers, data blocks,
// stream types, pools and allocators. Counts start at 0: whoever makes an object takes the first
// reference (the creation functions hand it out through an AVScopePtr). Hold these objects in
// AVScopePtr like every other counted object. AddRef and Release may be called on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/object/object.h"

class CRefObj {
 public:
  CRefObj();
  CRefObj(const CRefObj&) = delete;
  CRefObj& operator=(const CRefObj&) = delete;

  // Both return the new count. The Release that reaches 0 destroys the object.
  virtual uint32_t AddRef();
  virtual uint32_t Release();
  // The storing rule of AVScopePtr::Retain: a reference only while the count is not 0.
  bool TryAddRef();

  uint32_t RefCountForTest() const { return count_.load(std::memory_order_relaxed); }
  // Engine objects alive in the process; a diagnostic figure.
  static int64_t LiveCount();

 protected:
  virtual ~CRefObj();
  std::atomic<uint32_t> count_{0};
};

// Makes an engine object and hands its first reference to a smart pointer; null when memory
// runs out.
template <class T, class... Args>
AVScopePtr<T> NewKeldRef(Args&&... args) {
  T* object = new (std::nothrow) T(static_cast<Args&&>(args)...);
  if (!object) return nullptr;
  object->AddRef();
  return AVScopePtr<T>::Adopt(object);
}
