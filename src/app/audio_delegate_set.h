// The host's audio delegates and the offer of each engine frame to them. The device object's
// frame callbacks (on the engine's data-observer thread) call the Raise operations; the host
// registers and unregisters from any of its threads. Each delegate sees its own copy of the
// frame and can only ask for the frame to be silenced; the two mix offers let it supply audio
// that is added into the capture or playout frame.
//
// `Delegate` is the host's delegate interface (OnRecording, OnSend, OnReceiving,
// OnMixReceiving, OnPlay, OnMixIntoPlayout, OnMixIntoCapture).
//
// Thread-safe: one recursive lock serialises registration and every offer, so no delegate is
// called concurrently with another. A delegate may register or unregister from inside its own
// callback; the running offer then goes on past the caller with the set as it is now (a
// delegate removed is not called again, one added after the caller is called at once).
// Nothing is allocated per frame unless the set changes during an offer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "platform/os/lock.h"

namespace nsvyra::av {

inline constexpr size_t kAudioDelegateAreaBytes = 8192;

// Adds `addend` into `frame` sample by sample as 16-bit little-endian PCM, saturating at the
// ends of the range. Both spans hold the same number of whole samples.
void AddSaturatingPcm16(std::span<uint8_t> frame, std::span<const uint8_t> addend);

// Writes the log line for a null frame offered where the engine should always have audio.
void LogSilentFrame();

template <typename Delegate>
class AudioDelegateSet {
 public:
  using SilentFrameNotice = void (*)();

  explicit AudioDelegateSet(SilentFrameNotice on_silent_frame = LogSilentFrame)
      : on_silent_frame_(on_silent_frame) {}
  AudioDelegateSet(const AudioDelegateSet&) = delete;
  AudioDelegateSet& operator=(const AudioDelegateSet&) = delete;

  // A pointer already present stays once; a null pointer is ignored. Answers 0.
  int Register(Delegate* delegate) {
    if (delegate == nullptr) return 0;
    ScopedLock hold(lock_);
    delegates_.insert(delegate);
    ++generation_;
    return 0;
  }

  // After it returns the delegate is not called again. Absent pointers are ignored. Answers 0.
  int Unregister(Delegate* delegate) {
    ScopedLock hold(lock_);
    if (delegates_.erase(delegate) > 0) ++generation_;
    return 0;
  }

  void RaiseOnRecording(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                        uint32_t bits) {
    OfferWithSumRule(capture_area_, frame, bytes, true, [&](Delegate* d, uint8_t* area) {
      return d->OnRecording(area, bytes, rate, channels, bits);
    });
  }
  void RaiseOnSend(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                   uint32_t bits) {
    OfferWithSumRule(capture_area_, frame, bytes, false, [&](Delegate* d, uint8_t* area) {
      return d->OnSend(area, bytes, rate, channels, bits);
    });
  }
  // The first delegate that answers non-zero silences the frame; the rest are skipped.
  void RaiseOnReceiving(const char* sender_id, uint8_t* frame, uint32_t bytes, uint32_t rate,
                        uint32_t channels, uint32_t bits) {
    ScopedLock hold(lock_);
    ForEachDelegate([&](Delegate* d) {
      if (!PrepareArea(playout_area_, frame, bytes, true)) return false;
      if (d->OnReceiving(sender_id, playout_area_.data(), bytes, rate, channels, bits) == 0) {
        return true;
      }
      Silence(frame, bytes);
      return false;
    });
  }
  void RaiseOnMixReceiving(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                           uint32_t bits) {
    OfferWithSumRule(playout_area_, frame, bytes, true, [&](Delegate* d, uint8_t* area) {
      return d->OnMixReceiving(area, bytes, rate, channels, bits);
    });
  }
  void RaiseOnPlay(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                   uint32_t bits) {
    OfferWithSumRule(playout_area_, frame, bytes, false, [&](Delegate* d, uint8_t* area) {
      return d->OnPlay(area, bytes, rate, channels, bits);
    });
  }

  void RaiseMixIntoCapture(uint8_t* frame, uint32_t* bytes, uint32_t* rate, uint32_t* channels,
                           uint32_t* bits) {
    OfferMix(capture_area_, frame, bytes, [&](Delegate* d, uint8_t* area) {
      return d->OnMixIntoCapture(area, bytes, rate, channels, bits);
    });
  }
  void RaiseMixIntoPlayout(uint8_t* frame, uint32_t* bytes, uint32_t* rate, uint32_t* channels,
                           uint32_t* bits) {
    OfferMix(playout_area_, frame, bytes, [&](Delegate* d, uint8_t* area) {
      return d->OnMixIntoPlayout(area, bytes, rate, channels, bits);
    });
  }

 private:
  using Area = std::array<uint8_t, kAudioDelegateAreaBytes>;

  // Calls `visit` for each delegate in ascending pointer order while it answers true. When a
  // delegate changes the set, the walk goes on after it through the changed set. Runs under
  // the lock.
  template <typename Visit>
  void ForEachDelegate(Visit visit) {
    if (delegates_.empty()) return;
    const uint64_t generation = generation_;
    auto it = delegates_.begin();
    while (it != delegates_.end()) {
      Delegate* const current = *it;
      if (!visit(current)) return;
      if (generation_ == generation) {
        ++it;
        continue;
      }
      // The set changed under us and `it` may be gone: go on after the one just called.
      return FinishChangedOffer(current, visit);
    }
  }

  template <typename Visit>
  void FinishChangedOffer(Delegate* last, Visit& visit) {
    std::vector<Delegate*> remaining;
    {
      auto it = delegates_.upper_bound(last);
      for (; it != delegates_.end(); ++it) remaining.push_back(*it);
    }
    for (Delegate* d : remaining) {
      if (delegates_.count(d) == 0) continue;
      if (!visit(d)) return;
    }
  }

  // The frame's copy (or zeros for a null frame) in the area. False when the byte count does
  // not fit the area: such a frame is passed on untouched.
  bool PrepareArea(Area& area, const uint8_t* frame, uint32_t bytes, bool log_null) {
    if (bytes > area.size()) return false;
    if (frame == nullptr) {
      std::memset(area.data(), 0, bytes);
      if (log_null && on_silent_frame_ != nullptr) on_silent_frame_();
    } else {
      std::memcpy(area.data(), frame, bytes);
    }
    return true;
  }

  static void Silence(uint8_t* frame, uint32_t bytes) {
    if (frame != nullptr) std::memset(frame, 0, bytes);
  }

  template <typename Call>
  void OfferWithSumRule(Area& area, uint8_t* frame, uint32_t bytes, bool log_null, Call call) {
    ScopedLock hold(lock_);
    if (delegates_.empty()) return;
    // Added as 32-bit integers, wrapping as the host's own sums would.
    uint32_t sum = 0;
    ForEachDelegate([&](Delegate* d) {
      if (!PrepareArea(area, frame, bytes, log_null)) return false;
      sum += static_cast<uint32_t>(call(d, area.data()));
      return true;
    });
    if (sum != 0) Silence(frame, bytes);
  }

  template <typename Call>
  void OfferMix(Area& area, uint8_t* frame, uint32_t* bytes, Call call) {
    if (bytes == nullptr) return;
    ScopedLock hold(lock_);
    // The frame's own size: a delegate that raises the count is not allowed past it.
    const uint32_t frame_bytes = *bytes;
    ForEachDelegate([&](Delegate* d) {
      if (*bytes > area.size()) return false;
      std::memset(area.data(), 0, *bytes);
      if (call(d, area.data()) == 0 || frame == nullptr) return true;
      const size_t mixed = std::min<size_t>({*bytes, frame_bytes, area.size()}) & ~size_t{1};
      AddSaturatingPcm16(std::span<uint8_t>(frame, mixed),
                         std::span<const uint8_t>(area.data(), mixed));
      return true;
    });
  }

  SilentFrameNotice on_silent_frame_;
  CKYBLock lock_;
  std::set<Delegate*> delegates_;
  uint64_t generation_ = 0;
  Area capture_area_{};
  Area playout_area_{};
};

}  // namespace nsvyra::av
