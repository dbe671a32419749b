// The process-wide words that the capture device node, the pre-processing node and the echo
// canceller share without a lock: the capture level estimate (written by the capture node, read
// by pre-processing), the far-end level (written by the mixer, read by the capture node), the
// pre-processing mode word and the canceller's noise-suppression flag (read by the capture
// node), and the meter inputs (written by pre-processing, read by the capture node's meter).
// Single atomic words with relaxed order: each has one writer at a time.
#pragma once

#include <atomic>
#include <cstdint>

struct CaptureSharedValues {
  std::atomic<float> captureLevelDb{-90.0f};
  std::atomic<float> farEndLevelDb{-95.0f};
  std::atomic<int32_t> prepModeWord{0};  // 1: the noise-suppression correction is not applied
  std::atomic<int32_t> echoNsFlag{0};    // 0 or 1
  std::atomic<float> meterVolume{0.0f};  // 0..1
  std::atomic<float> meterBoost{0.0f};
  std::atomic<float> meterDigitalGain{0.0f};
};

CaptureSharedValues& CaptureShared();
