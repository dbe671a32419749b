// The seams of the thread layer: the steps that its tests drive one by one. Product code uses
// thread.h; only this folder and its tests include this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_api.h"
#include "platform/os/thread.h"

// The system priority (os::kThreadPriority...) of a priority code of kybthread_create.
int PriorityFromCode(uint32_t priority_code);

using KybPrioritySetter = bool (*)(os::ThreadHandle handle, int priority);
// kybthread_create with the step that sets the new thread's priority given.
KybThread* kybthread_create_with(KybThreadEntry entry, void* argument, uint32_t priority_code,
                                 KybPrioritySetter set_priority);
// Thread records not yet freed, by their owner or by their thread.
int kybthread_live_records();

// The counter in milliseconds, without overflowing early and keeping the sub-second part.
uint64_t CounterToMs(uint64_t counter, uint64_t frequency);
// One step of the random generator over the given state.
int KybRandNext(std::atomic<uint64_t>& state);
