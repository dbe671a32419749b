// A small pulled graph for the render-side nodes: tone sources in any PCM format, the node
// under test, and a renderer that pulls 20 ms frames and accepts a chosen list of formats.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/graph/result.h"
#include "audio/graph/topology.h"
#include "node_test_util.h"

namespace node_test {

struct Tone {
  uint32_t rate;
  uint32_t channels;
  double frequency;
  double amplitude;
};

// Gives one 20 ms frame of its tone for every pull; fails while stopped. A format change is
// announced on the next frame with the new type attached.
class ToneSource : public CParserBase {
 public:
  explicit ToneSource(Tone tone) : CParserBase("tone"), tone_(tone) {}

  void ChangeTone(Tone tone) {
    tone_ = tone;
    announce_ = true;
  }
  bool stopped = false;
  bool endOfStream = false;
  uint64_t userId = 0;

  int32_t GetInPinCount(uint32_t* c) override { return *c = 0, 0; }
  int32_t GetOutPinCount(uint32_t* c) override { return *c = 1, 0; }
  int32_t GetInputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return 3; }
  int32_t SetInputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t GetOutputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index > 0) return keld::kNoMoreItems;
    *out = Pcm(tone_.rate, tone_.channels);
    return 0;
  }
  int32_t SetOutputType(uint32_t, CParStrmType* t) override {
    return !t || (t->GetAudioFormatPtr()->sampleRate == tone_.rate &&
                  t->GetAudioFormatPtr()->channels == tone_.channels)
               ? 0
               : -1;
  }
  int32_t EnumOutStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index > 0) return keld::kNoMoreItems;
    *mode = PAR_STRM_MODE_PULL;
    return 0;
  }
  int32_t SetOutStrmMode(uint32_t, uint32_t mode) override {
    return mode == PAR_STRM_MODE_PULL || mode == 0 ? 0 : -1;
  }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return -1; }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    if (stopped) return -1;
    if (endOfStream) {
      out->flags |= DBF_EOS;
      out->SetLength(0);
      return 0;
    }
    const uint32_t frames = tone_.rate / 50;
    auto* s = reinterpret_cast<int16_t*>(out->data());
    if (out->capacity() < frames * tone_.channels * 2) return -1;
    for (uint32_t i = 0; i < frames; ++i, ++position_) {
      const double v = tone_.amplitude *
                       std::sin(2.0 * std::numbers::pi * tone_.frequency * position_ / tone_.rate);
      for (uint32_t c = 0; c < tone_.channels; ++c) {
        s[i * tone_.channels + c] = static_cast<int16_t>(std::lround(v));
      }
    }
    out->SetLength(frames * tone_.channels * 2);
    out->userId = userId;
    if (announce_) {
      out->flags |= DBF_TYPE_CHANGED;
      out->SetStrmType(Pcm(tone_.rate, tone_.channels).get());
      announce_ = false;
    }
    return 0;
  }
  int32_t GetInAllocProps(uint32_t, AllocProps*) override { return -1; }
  int32_t GetOutAllocProps(uint32_t, AllocProps* out) override {
    *out = {1, 3840, 0};
    return 0;
  }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
  uint32_t GetParserType() override { return kParserSource; }

 private:
  Tone tone_;
  bool announce_ = false;
  uint64_t position_ = 0;
};

// Pulls frames and keeps what it got; accepts the formats it was given, in that order.
class PullRenderer : public CParserBase {
 public:
  explicit PullRenderer(std::vector<std::pair<uint32_t, uint32_t>> accepts)
      : CParserBase("renderer"), accepts_(std::move(accepts)) {}

  int32_t GetInPinCount(uint32_t* c) override { return *c = 1, 0; }
  int32_t GetOutPinCount(uint32_t* c) override { return *c = 0, 0; }
  int32_t GetInputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index >= accepts_.size()) return keld::kNoMoreItems;
    *out = Pcm(accepts_[index].first, accepts_[index].second);
    return 0;
  }
  int32_t SetInputType(uint32_t, CParStrmType* t) override {
    if (!t) return 0;
    for (const auto& a : accepts_) {
      if (a.first == t->GetAudioFormatPtr()->sampleRate &&
          a.second == t->GetAudioFormatPtr()->channels) {
        return 0;
      }
    }
    return -1;
  }
  int32_t GetOutputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return -1; }
  int32_t SetOutputType(uint32_t, CParStrmType*) override { return -1; }
  int32_t EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index > 0) return keld::kNoMoreItems;
    *mode = PAR_STRM_MODE_PULL;
    return 0;
  }
  int32_t SetInStrmMode(uint32_t, uint32_t mode) override {
    return mode == PAR_STRM_MODE_PULL || mode == 0 ? 0 : -1;
  }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return -1; }
  int32_t ProcessOutput(uint32_t, CDatBuf*) override { return -1; }
  int32_t GetInAllocProps(uint32_t, AllocProps* out) override {
    *out = {1, 512, 0};
    return 0;
  }
  int32_t GetOutAllocProps(uint32_t, AllocProps*) override { return -1; }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
  uint32_t GetParserType() override { return kParserRenderer; }

  // Pulls one frame; its result. The frame is kept in `last`.
  int32_t Pull() {
    last.reset();
    AVScopePtr<CDatBuf> b;
    if (notify()->AllocInBuf(0, &b) != 0) return -100;
    const int32_t r = notify()->PullInput(0, b.get(), false);
    if (r == 0) last = std::move(b);
    return r;
  }
  // Pulls `frames` frames and appends their samples.
  std::vector<int16_t> PullSamples(int frames) {
    std::vector<int16_t> all;
    for (int i = 0; i < frames; ++i) {
      if (Pull() != 0) break;
      const auto s = Samples(last.get());
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  }

  AVScopePtr<CDatBuf> last;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> accepts_;
};

// Takes pushed frames and keeps their samples (the echo canceller's reference input).
class PushSink : public PullRenderer {
 public:
  PushSink() : PullRenderer({{48000, 2}}) {}
  int32_t EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index > 0) return keld::kNoMoreItems;
    *mode = PAR_STRM_MODE_PUSH;
    return 0;
  }
  int32_t SetInStrmMode(uint32_t, uint32_t mode) override {
    return mode == PAR_STRM_MODE_PUSH || mode == 0 ? 0 : -1;
  }
  int32_t ProcessInput(uint32_t, CDatBuf* b) override {
    const auto s = Samples(b);
    received.insert(received.end(), s.begin(), s.end());
    return keld::kInputTaken;
  }
  std::vector<int16_t> received;
};

}  // namespace node_test
