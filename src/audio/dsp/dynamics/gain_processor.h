// Owner classes of a range controller for the graph: CGainProcessor is the gain stage (a
// linear gain, then the hard limit at -3.5 dBFS) that the data observer, the render device and
// the capture nodes apply to frames; CLimiterProcessor mixes a second stream into the output
// through the two-input limiter. Each re-configures itself when a call brings another format
// (or gain). Used on the owner's processing thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/dynamics/drc.h"

// The stream format that callers pass; the processors compare rate and channels only.
struct PcmFormat {
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitsPerSample;
};

constexpr PcmFormat kDefaultProcessorFormat = {48000, 2, 16};

class CGainProcessor {
 public:
  CGainProcessor();
  ~CGainProcessor();
  CGainProcessor(const CGainProcessor&) = delete;
  CGainProcessor& operator=(const CGainProcessor&) = delete;

  // Stores format and gain first, then configures the stage. -1 without a state or for a gain
  // of 80 or more (the stored values then keep the next Process from retrying).
  int32_t SetGain(const PcmFormat& format, float gain);
  // Applies the gain to n interleaved samples (in place when in == out), re-configuring first
  // when format or gain changed. -1 without a state or for more than kDrcMaxSamples samples.
  int32_t Process(const PcmFormat& format, const int16_t* in, int32_t n, int16_t* out, float gain);

  const DrcState* state() const { return state_; }

 private:
  DrcState* state_ = nullptr;
  PcmFormat format_ = kDefaultProcessorFormat;
  float gain_ = 1.0f;
};

class CLimiterProcessor {
 public:
  CLimiterProcessor();
  ~CLimiterProcessor();
  CLimiterProcessor(const CLimiterProcessor&) = delete;
  CLimiterProcessor& operator=(const CLimiterProcessor&) = delete;

  // Mixes in1 and in2 (each at unity gain) through the limiter into out; callers pass the
  // output as in2 to mix a stream into it in place. -1 without a state or for more than
  // kDrcMaxSamples samples.
  int32_t Process(const PcmFormat& format, const int16_t* in1, const int16_t* in2, int16_t* out,
                  int32_t n);

  const DrcState* state() const { return state_; }

 private:
  DrcState* state_ = nullptr;
  PcmFormat format_ = kDefaultProcessorFormat;
  float gains_[2] = {1.0f, 1.0f};
};
