// The data observer's inner records: one for each callback, each source and each member of
// the per-member source. Only the observer's own files include this.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/dsp/dynamics/gain_ramp.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/data_ring.h"
#include "audio/monitor/uin_list.h"
#include "platform/os/lock.h"

// One registration: the callback, its volume, its own converter and gain stage, and its fades.
struct CKELDDataObserver::Listener {
  data_callback callback = nullptr;
  void* user = nullptr;
  float volume = 1.0f;
  ConverterPtr converter;                     // null when memory ran out
  std::unique_ptr<CGainProcessor> gainStage;  // null when memory ran out
  FadeState fadeIn{};
  FadeState fadeOut{};
};

inline constexpr int32_t kMeterSlots = 5;
inline constexpr uint32_t kMeterFramesPerSlot = 100;

struct CKELDDataObserver::Source {
  CKYBLock lock;
  std::atomic<bool> enabled{false};
  std::atomic<bool> muted{false};
  CUinList members;
  std::vector<std::unique_ptr<Listener>> listeners;  // in registration order
  CRingBuf ring;
  audio_param format{48000, 2, 16};
  std::unique_ptr<int16_t[]> work;
  int32_t workBytes = 0;
  ConverterPtr inbound;   // caller's format into the source's
  ConverterPtr outbound;  // source's format into the caller's
  // The same for 10 ms frames of the in-place sources; each source has its own pair, because
  // the capture and the render thread process their sources at the same time.
  ConverterPtr tenMsInbound;
  ConverterPtr tenMsOutbound;
  CLimiterProcessor limiter;
  float lastVolume = 1.0f;
  int32_t meter[kMeterSlots] = {};
  int32_t meterIndex = 0;
  uint32_t meterFrames = 0;
  uint32_t notFilled = 0;
  uint32_t emptyReads = 0;
  uint64_t externalBytes = 0;  // bytes handed to an external source so far
};

struct CKELDDataObserver::Member {
  ConverterPtr inbound;
  ConverterPtr outbound;
  uint32_t high = 0;  // both 0: free
  uint32_t low = 0;
  uint64_t stampMs = 0;
};
