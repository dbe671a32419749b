// Small graphs around one device node: a scripted microphone pushing into a recording sink,
// and a pull source feeding a render node, each in its own topology.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/graph/frame_graph.h"
#include "audio/graph/topology.h"
#include "support/scripted_devices.h"
#include "support/wait_for.h"

struct CapturedFrame {
  uint32_t length;
  uint64_t timeStamp;
  uint64_t arrivalTime;
  uint32_t flags;
  uint32_t captureLevel;
  uint32_t levelTag;
  std::vector<int16_t> samples;
};

// Records every buffer the capture node pushes.
class CaptureSink : public SingleModeNode {
 public:
  CaptureSink() : SingleModeNode("capsink", 1, 0, PAR_STRM_MODE_PUSH, 0, kParserRenderer) {
    inNeeds = {1, kCaptureMaxFrameBytes, 0};
  }
  int32_t ProcessInput(uint32_t, CDatBuf* b) override {
    // Copies the fields and samples, so a record does not depend on the buffer after this call
    // returns.
    CapturedFrame f{b->length(), b->timeStamp,    b->arrivalTime,
                    b->flags,    b->captureLevel, b->captureLevelTag,
                    {}};
    // A buffer without data, such as an end-of-stream mark, is still recorded, with no samples.
    if (b->data()) {
      const auto* s = reinterpret_cast<const int16_t*>(b->data());
      f.samples.assign(s, s + b->length() / 2);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    frames_.push_back(std::move(f));
    return keld::kInputTaken;
  }
  // Returns a copy made under the lock, so a test can look through it while more buffers arrive.
  std::vector<CapturedFrame> Frames() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_;
  }
  // Audio frames only (end-of-stream buffers left out).
  std::vector<CapturedFrame> AudioFrames() {
    std::vector<CapturedFrame> out;
    // Moving the samples out is harmless to the sink, since the loop runs over the copy from
    // Frames().
    for (CapturedFrame& f : Frames()) {
      if (!(f.flags & DBF_EOS)) out.push_back(std::move(f));
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedFrame> frames_;
};

// The graph does not own the microphone, which must outlive it: the destructor still stops a
// topology that uses the node.
struct CaptureGraph {
  explicit CaptureGraph(ScriptedCaptureDevice* device) : mic(device) {}
  ~CaptureGraph() {
    topo.Stop();
    topo.Uninit();
  }
  // Returns the first nonzero result of linking or starting; a failed link leaves the topology
  // unstarted. A given clock is set before Start, so the running graph uses it from its first
  // frame.
  int32_t Build(const IClock* clock = nullptr) {
    topo.Init();
    if (clock) topo.context().SetTickClock(clock);
    CTopoNode* m = topo.AddNode(mic);
    CTopoNode* s = topo.AddNode(&sink);
    const int32_t r = topo.LinkDefault(m, s, nullptr, PAR_STRM_MODE_PUSH);
    return r != 0 ? r : topo.Start();
  }
  ScriptedCaptureDevice* mic;
  CaptureSink sink;
  CTopo topo;
};

// Gives pulled frames of 48000 Hz stereo with the frame pattern; can give empty frames or a
// format change instead. Remembers the time stamp of every pull.
class PullSource : public SingleModeNode {
 public:
  PullSource() : SingleModeNode("pullsrc", 0, 1, 0, PAR_STRM_MODE_PULL, kParserSource) {}
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    std::lock_guard<std::mutex> hold(mutex_);
    stamps_.push_back(out->timeStamp);
    // Every pull takes a number, including an empty one or a format change. With emptyAt = 5, the
    // pull after the gap therefore carries pattern 6, not 5.
    const uint32_t frame = frames_++;
    if (formatChangeAt == frame) {
      AVScopePtr<CPCMStrmType> t;
      CPCMStrmType::CreatePCM(&t, 16000, 1, 16, kFrame20msUnits);
      out->SetStrmType(t.get());
      out->flags |= DBF_TYPE_CHANGED;
      // 20 ms at 16000 Hz mono is 320 samples of 2 bytes, so 640 bytes. No pattern is written for
      // this pull.
      out->SetLength(640);
      return 0;
    }
    if (emptyAt == frame) {
      out->SetLength(0);
      return 0;
    }
    auto* samples = reinterpret_cast<int16_t*>(out->data());
    for (uint32_t k = 0; k < kFrameSamples; ++k) samples[k] = PatternSample(frame, k);
    out->SetLength(kFrameBytes);
    return 0;
  }
  std::vector<uint64_t> Stamps() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stamps_;
  }
  size_t Pulls() { return Stamps().size(); }
  // Set this and formatChangeAt before Build: ProcessOutput may run on another thread once the
  // topology starts, and tests write them without the lock. The default is a pull number that no
  // test reaches.
  uint32_t emptyAt = 0xFFFFFFFF;
  uint32_t formatChangeAt = 0xFFFFFFFF;

 private:
  std::mutex mutex_;
  std::vector<uint64_t> stamps_;
  uint32_t frames_ = 0;
};

// The source is a member, but the speaker belongs to the caller and must outlive the graph.
// Stopping in the destructor ends the pulls before the source is destroyed.
struct RenderGraph {
  explicit RenderGraph(CAudRndBase* device) : speaker(device) {}
  ~RenderGraph() {
    topo.Stop();
    topo.Uninit();
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* s = topo.AddNode(&source);
    CTopoNode* r = topo.AddNode(speaker);
    AVScopePtr<CParStrmType> t = FramePcmType();
    const int32_t linked = topo.LinkDefault(s, r, t.get(), PAR_STRM_MODE_PULL);
    return linked != 0 ? linked : topo.Start();
  }
  PullSource source;
  CAudRndBase* speaker;
  CTopo topo;
};
