// The unit of work that a task thread runs: a function with its owner and argument, guarded by
// a validity object that is asked whether the work still has a target.
//
// An item is a value: copying it takes references on its validity object and its argument,
// destroying it gives them back, so a queued item keeps what it needs alive by itself.
#pragma once

#include <cstdint>

#include "platform/object/object.h"

// A task function answers a 32-bit result. For a repeating task the answer
// kTaskResultTargetGone ends the repetition.
using KybTaskFunction = uint32_t (*)(CRefCount* owner, CRefCount* argument);

inline constexpr uint32_t kTaskResultTargetGone = 9;

struct CKYBTaskItem {
  // Asked IsAlive just before the call; the call is skipped when it answers false.
  AVScopePtr<CRefCount> validity;
  // The function's first argument. The item holds no reference on it: the validity object
  // (usually the owner itself) decides whether it may still be used.
  CRefCount* owner = nullptr;
  KybTaskFunction function = nullptr;
  AVScopePtr<CRefCount> argument;
  // Receives the function's result when non-null. Written on the task thread.
  uint32_t* result = nullptr;
};
