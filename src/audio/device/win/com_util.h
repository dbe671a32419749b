// COM helpers of the Windows devices: a COM out-parameter that lands in the one smart pointer,
// memory of CoTaskMemAlloc, a PROPVARIANT that clears itself, and the UTF-8 and UTF-16 texts
// that cross the device interface.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <propidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/object/object.h"

// Hands a COM call's out pointer to an AVScopePtr, which then owns the reference the call
// gave; the pointer is set as soon as the call returns, so the same expression may test it:
//   if (FAILED(enumerator->GetDevice(id, ComOut(&device))) || !device) ...
template <class T>
class ComOutParam {
 public:
  explicit ComOutParam(AVScopePtr<T>* target) : target_(target) {}
  operator T**() const { return Slot(); }
  operator void**() const { return reinterpret_cast<void**>(Slot()); }

 private:
  // The smart pointer is one raw pointer, standard layout: its address is its pointer's.
  static_assert(sizeof(AVScopePtr<T>) == sizeof(T*));
  static_assert(std::is_standard_layout_v<AVScopePtr<T>>);
  T** Slot() const { return reinterpret_cast<T**>(target_); }
  AVScopePtr<T>* target_;
};

template <class T>
ComOutParam<T> ComOut(AVScopePtr<T>* target) {
  target->reset();
  return ComOutParam<T>(target);
}

// Endpoint properties read by the devices.
inline constexpr PROPERTYKEY kKeyFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
inline constexpr PROPERTYKEY kKeyDeviceFormat = {
    {0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};
inline constexpr PROPERTYKEY kKeyEndpointGuid = {
    {0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 4};

// A new reference on a live COM object.
template <class T>
AVScopePtr<T> ComRetain(T* p) {
  if (p) p->AddRef();
  return AVScopePtr<T>::Adopt(p);
}

struct CoTaskMemDeleter {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
template <class T>
using CoTaskPtr = std::unique_ptr<T, CoTaskMemDeleter>;

class PropVariant {
 public:
  PropVariant() { PropVariantInit(&value_); }
  ~PropVariant() { PropVariantClear(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }

 private:
  PROPVARIANT value_;
};

// UTF-8 of a wide text; false when the system cannot convert it.
bool WideToUtf8(const wchar_t* text, std::string* out);
bool Utf8ToWide(const char* text, std::wstring* out);
// Copies the text into a caller's buffer of `size` bytes (at most size - 1 and a terminator);
// false for a missing buffer or an empty text.
bool CopyDeviceText(const std::string& text, char* out, uint32_t size);
