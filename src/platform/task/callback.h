// A reference-counted callback that reports the outcome of an operation: a 32-bit result
// (0 success unless the operation says otherwise) and a text. Holders keep it in an
// AVScopePtr; a callback that must not keep its receiver alive captures an AVWeakPtr and
// promotes it for each call.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/object/object.h"

class AVCallback : public AVObject {
 public:
  virtual void Call(int32_t result, const std::string& text) = 0;

 protected:
  ~AVCallback() override = default;
};

template <class F>
class AVCallbackFn final : public AVCallback {
 public:
  explicit AVCallbackFn(F body) : body_(std::move(body)) {}
  void Call(int32_t result, const std::string& text) override { body_(result, text); }

 private:
  ~AVCallbackFn() override = default;
  F body_;
};

// A callback that runs body(result, text).
template <class F>
AVScopePtr<AVCallback> MakeCallback(F&& body) {
  return AVScopePtr<AVCallback>::Adopt(new AVCallbackFn<std::decay_t<F>>(std::forward<F>(body)));
}

namespace nsvyra::av {
using ::AVCallback;
}  // namespace nsvyra::av
