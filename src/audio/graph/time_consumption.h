// Logs how long a scope took: "[CTC] [CEngine::StartEngine] -- 12 (MS)." when it ends (or at
// each Tick). Engine start and stop, the mixer and the device threads time themselves with it:
//   KELD_TIME_SCOPE("open device");
// Used by one thread.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"

class CSysCalcTimeConsumption {
 public:
  static constexpr uint32_t kTextBytes = 128;

  // `signature` is the compiler's full function signature; the function's qualified name is
  // taken from it. `extra` (or "") is printed in angle brackets when not empty.
  CSysCalcTimeConsumption(const char* file, int line, const char* signature, const char* extra,
                          const IClock& clock = SystemClock());
  ~CSysCalcTimeConsumption();
  CSysCalcTimeConsumption(const CSysCalcTimeConsumption&) = delete;
  CSysCalcTimeConsumption& operator=(const CSysCalcTimeConsumption&) = delete;

  void Tick();
  const char* functionName() const { return function_; }

 private:
  const IClock& clock_;
  uint64_t startMs_;
  int line_;
  const char* file_;
  char function_[kTextBytes];
  char extra_[kTextBytes];
};

#define KELD_TIME_SCOPE(extra) \
  CSysCalcTimeConsumption keld_time_scope_(__FILE__, __LINE__, __PRETTY_FUNCTION__, (extra))
