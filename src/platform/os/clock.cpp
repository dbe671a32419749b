#include "platform/os/clock.h"

#include "platform/os/thread.h"

namespace {
class OsClock final : public IClock {
 public:
  uint64_t NowMs() const override { return GetTickCountMs(); }
  int64_t WallMs() const override {
    KybTimeval tv;
    kyb_gettimeofday(&tv);
    return static_cast<int64_t>(tv.seconds) * 1000 + tv.microseconds / 1000;
  }
};
}  // namespace

IClock& SystemClock() {
  static OsClock clock;
  return clock;
}
