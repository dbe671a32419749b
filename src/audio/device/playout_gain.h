// The playout volume's gain stage (the dynamics library's gain processor) behind a small
// interface of its own, for the render node. Render thread only.
#pragma once

#include <cstdint>
#include <memory>

class CGainProcessor;

class PlayoutGain {
 public:
  PlayoutGain();
  ~PlayoutGain();
  PlayoutGain(const PlayoutGain&) = delete;
  PlayoutGain& operator=(const PlayoutGain&) = delete;

  // Stores the format and gain and configures the stage; -1 when it cannot.
  int32_t Set(uint32_t rate, uint32_t channels, float gain);
  // Applies `gain` to n interleaved samples in place; -1 when the stage refuses.
  int32_t Process(uint32_t rate, uint32_t channels, int16_t* samples, int32_t n, float gain);

 private:
  std::unique_ptr<CGainProcessor> stage_;
};
