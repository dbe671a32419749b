// The process-wide data observer and engine statistics for the node tests, on a manual clock:
// the observer's thread runs its first tick and is then held, so that a test runs each further
// tick by hand. Callbacks reach their test objects through the registration's user pointer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/clock.h"
#include "support/wait_for.h"

namespace node_test {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;

class ObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stat_ = CKELDEngineStat::CreateInstance(clock_);
    observer_ = CKELDDataObserver::CreateInstance(clock_);
    ASSERT_NE(observer_, nullptr);
    ASSERT_EQ(observer_->Start(), 0u);
    ASSERT_TRUE(WaitFor([&] { return observer_->TickCount() == 1; }));
  }
  void TearDown() override {
    observer_->Stop();
    CKELDDataObserver::DestroyInstance();
    CKELDEngineStat::DestroyEngineStatInstance();
  }

  ManualClock clock_;
  CKELDEngineStat* stat_ = nullptr;
  CKELDDataObserver* observer_ = nullptr;
};

// What a host supplies (a tone of its own, or a constant) and what it receives.
struct HostAudio {
  double frequency = 0.0;  // 0: the constant `level`
  double amplitude = 0.0;
  int16_t level = 0;
  uint64_t position = 0;
  std::vector<int16_t> received;
  int calls = 0;

  // Supplies audio in the format it is offered.
  static int32_t Supply(int32_t, int16_t* data, uint32_t* len, audio_param* format,
                        extra_param* extra) {
    auto* self = static_cast<HostAudio*>(extra->user);
    ++self->calls;
    const uint32_t channels = format->channels;
    for (uint32_t i = 0; i < *len / 2 / channels; ++i, ++self->position) {
      const double v = self->frequency == 0.0
                           ? self->level
                           : self->amplitude *
                                 std::sin(2.0 * std::numbers::pi * self->frequency *
                                          static_cast<double>(self->position) / format->sampleRate);
      for (uint32_t c = 0; c < channels; ++c) {
        data[i * channels + c] = static_cast<int16_t>(std::lround(v));
      }
    }
    return 0;
  }
  // Keeps what it receives.
  static int32_t Receive(int32_t, int16_t* data, uint32_t* len, audio_param*, extra_param* extra) {
    auto* self = static_cast<HostAudio*>(extra->user);
    ++self->calls;
    self->received.insert(self->received.end(), data, data + *len / 2);
    return 0;
  }
  // Negates the frame in place.
  static int32_t Negate(int32_t, int16_t* data, uint32_t* len, audio_param*, extra_param* extra) {
    ++static_cast<HostAudio*>(extra->user)->calls;
    for (uint32_t i = 0; i < *len / 2; ++i) data[i] = static_cast<int16_t>(-data[i]);
    return 0;
  }
};

}  // namespace node_test
