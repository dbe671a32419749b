// Reference-counted objects, the one smart pointer over AddRef/Release, and the one weak handle.
//
// Every long-lived object of the library counts its references and is never deleted directly
// ("Do not delete directly, use AddRef and Release instead."): the Release that takes the count
// to zero deletes it through its class's deletion path. Holders keep objects in AVScopePtr;
// holders that must not keep an object alive keep an AVWeakPtr and promote it before each use.
//
// The storing rule: a holder only takes a reference on an object whose count is not already
// zero (TryAddRef). An object inside its final Release can therefore never be revived.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/os/lock.h"

// Plain count, for objects that one thread owns (a timer's argument record).
class CRefCount {
 public:
  CRefCount() = default;
  CRefCount(const CRefCount&) = delete;
  CRefCount& operator=(const CRefCount&) = delete;

  virtual uint32_t AddRef();
  virtual bool Release();
  // Takes a reference only while the count is non-zero.
  virtual bool TryAddRef();
  // The object that task items ask for liveness.
  virtual CRefCount* GetRefObject() { return this; }
  virtual bool IsAlive() { return true; }

  uint32_t RefCountForTest() const { return count_.load(std::memory_order_relaxed); }

 protected:
  virtual ~CRefCount() = default;
  std::atomic<uint32_t> count_{1};
};

// The same with interlocked counting; usable from any thread.
class CRefCountSafe : public CRefCount {
 public:
  uint32_t AddRef() override;
  bool Release() override;
  bool TryAddRef() override;
};

// Atomic count whose deletion is a virtual step of its own.
class AVRefCount {
 public:
  AVRefCount() = default;
  AVRefCount(const AVRefCount&) = delete;
  AVRefCount& operator=(const AVRefCount&) = delete;

  virtual uint32_t AddRef();
  virtual bool Release();
  virtual bool TryAddRef();

 protected:
  virtual ~AVRefCount() = default;
  virtual void DeleteThis() { delete this; }
  std::atomic<uint32_t> count_{1};
};

class AVObject;
class AVWeakRef;
bool AVWeakRefLock(AVWeakRef* record, AVObject* object);

// The liveness record of one AVObject. It outlives the object while weak holders reference it.
class AVWeakRef final : public CRefCountSafe {
 public:
  AVWeakRef() = default;
  bool alive() const { return alive_.load(std::memory_order_acquire); }

 private:
  friend class AVObject;
  friend bool AVWeakRefLock(AVWeakRef* record, AVObject* object);
  // Promotion: takes a reference on the object while it is alive. False once the object is
  // in its final Release or gone.
  bool Promote(AVObject* object);
  void MarkDead();

  CKYBLock lock_;
  std::atomic<bool> alive_{true};
};

// The base of the library's reference-counted objects.
class AVObject {
 public:
  AVObject();
  AVObject(const AVObject&) = delete;
  AVObject& operator=(const AVObject&) = delete;

  virtual uint32_t AddRef();
  virtual bool Release();
  virtual bool TryAddRef();

  AVWeakRef* weak_record() const { return weak_; }
  uint32_t RefCountForTest() const { return count_.load(std::memory_order_relaxed); }

 protected:
  virtual ~AVObject();
  // The deletion path of the final Release. Objects bound to the task thread override it so
  // that destruction runs there.
  virtual void DeleteThis() { delete this; }
  // For deletion paths that finish later (on another thread): the deleting destructor.
  void DeleteNow() { delete this; }

 private:
  friend class AVWeakRef;
  AVWeakRef* weak_;
  std::atomic<uint32_t> count_{1};
};

// Base of command request and response records: a plain atomic count, deleted at zero.
// Records carry no per-thread guard: nothing in the library shares a record between threads
// in a way that would need one.
class tag_st_obj {
 public:
  tag_st_obj() = default;
  tag_st_obj(const tag_st_obj&) = delete;
  tag_st_obj& operator=(const tag_st_obj&) = delete;

  uint32_t AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  bool Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }
  bool TryAddRef();

 protected:
  virtual ~tag_st_obj() = default;

 private:
  std::atomic<uint32_t> count_{1};
};

// The one smart pointer. Holds one reference on a counted object of any of the bases above.
template <class T>
class AVScopePtr {
 public:
  AVScopePtr() = default;
  AVScopePtr(std::nullptr_t) {}
  // Shares the holder's object: the object is alive, so a plain AddRef is enough.
  AVScopePtr(const AVScopePtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  template <class U>
  AVScopePtr(const AVScopePtr<U>& other) : p_(other.get()) {
    if (p_) p_->AddRef();
  }
  AVScopePtr(AVScopePtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  AVScopePtr(AVScopePtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~AVScopePtr() { reset(); }

  AVScopePtr& operator=(AVScopePtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference that the caller owns (the creation reference of `new`).
  static AVScopePtr Adopt(T* p) {
    AVScopePtr r;
    r.p_ = p;
    return r;
  }
  // The storing rule: a new reference on p, or null when p is null or already dying.
  static AVScopePtr Retain(T* p) {
    AVScopePtr r;
    if (p && p->TryAddRef()) r.p_ = p;
    return r;
  }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const AVScopePtr& o) const { return p_ == o.p_; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Creates a counted object and hands its creation reference to a smart pointer.
template <class T, class... Args>
AVScopePtr<T> MakeRef(Args&&... args) {
  return AVScopePtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// The one weak handle: {liveness record, object}. Keeps the record alive, never the object.
template <class T>
class AVWeakPtr {
 public:
  AVWeakPtr() = default;
  AVWeakPtr(T* object) { *this = object; }
  AVWeakPtr& operator=(T* object) {
    object_ = object;
    record_ = object ? AVScopePtr<AVWeakRef>::Retain(object->weak_record()) : nullptr;
    return *this;
  }
  // A strong reference for the length of a use, or null when the object is gone.
  AVScopePtr<T> Lock() const;
  bool expired() const { return !record_ || !record_->alive(); }
  void reset() {
    record_.reset();
    object_ = nullptr;
  }

 private:
  AVScopePtr<AVWeakRef> record_;
  T* object_ = nullptr;
};

// Promotion of a weak reference, under the liveness record's lock.
bool AVWeakRefLock(AVWeakRef* record, AVObject* object);

template <class T>
AVScopePtr<T> AVWeakPtr<T>::Lock() const {
  if (!record_ || !object_) return nullptr;
  if (!AVWeakRefLock(record_.get(), object_)) return nullptr;
  return AVScopePtr<T>::Adopt(object_);
}

// The working memory of the signal-processing blocks. A size of 0 is raised to 4.
void* VyraAlloc(size_t size);
void VyraFree(void* block);

// The names under which the application layer knows these types.
namespace nsvyra::av {
using ::AVRefCount;
using ::AVScopePtr;
using ::AVWeakPtr;
using ::CRefCount;
using ::CRefCountSafe;
using ::tag_st_obj;
}  // namespace nsvyra::av
