// A small audio graph for end-to-end tests:
//   source -(push)-> copy -(push)-> queue -(pull)-> decode -(pull)-> renderer
// The test makes each frame at the source and pulls it at the renderer. The copy node copies
// the samples into a buffer of its own output pool; the queue node decouples push from pull (it
// may be fed and drained on two threads); the decode node pulls its own input only when asked
// for output. Every frame of 20 ms stereo 48 kHz carries a pattern that depends on its index.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"
#include "audio/graph/topology.h"
#include "audio/graph/xform_parser.h"

inline constexpr uint32_t kFrameSamples = 960 * 2;
inline constexpr uint32_t kFrameBytes = kFrameSamples * 2;

inline int16_t PatternSample(uint32_t frame, uint32_t k) {
  return static_cast<int16_t>(((frame * kFrameSamples + k) * 2654435761u) >> 16);
}

inline AVScopePtr<CParStrmType> FramePcmType() {
  AVScopePtr<CPCMStrmType> t;
  CPCMStrmType::CreatePCM(&t, 48000, 2, 16, kFrame20msUnits);
  return t;
}

// Offers push or pull on one side only.
class SingleModeNode : public CParserBase {
 public:
  SingleModeNode(const char* name, uint32_t ins, uint32_t outs, uint32_t inMode, uint32_t outMode,
                 uint32_t kind)
      : CParserBase(name),
        ins_(ins),
        outs_(outs),
        inMode_(inMode),
        outMode_(outMode),
        kind_(kind) {}
  int32_t GetInPinCount(uint32_t* c) override { return *c = ins_, 0; }
  int32_t GetOutPinCount(uint32_t* c) override { return *c = outs_, 0; }
  int32_t GetInputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index > 0) return keld::kNoMoreItems;
    *out = FramePcmType();
    return 0;
  }
  int32_t GetOutputType(uint32_t p, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    return GetInputType(p, index, out);
  }
  int32_t SetInputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t SetOutputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index > 0) return keld::kNoMoreItems;
    *mode = inMode_;
    return 0;
  }
  int32_t EnumOutStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index > 0) return keld::kNoMoreItems;
    *mode = outMode_;
    return 0;
  }
  int32_t SetInStrmMode(uint32_t, uint32_t mode) override {
    return mode == inMode_ || mode == 0 ? 0 : -1;
  }
  int32_t SetOutStrmMode(uint32_t, uint32_t mode) override {
    return mode == outMode_ || mode == 0 ? 0 : -1;
  }
  int32_t GetInAllocProps(uint32_t, AllocProps* out) override {
    *out = inNeeds;
    return 0;
  }
  int32_t GetOutAllocProps(uint32_t, AllocProps* out) override {
    *out = outNeeds;
    return 0;
  }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return -1; }
  int32_t ProcessOutput(uint32_t, CDatBuf*) override { return -1; }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
  uint32_t GetParserType() override { return kind_; }

  AllocProps inNeeds{1, kFrameBytes, 0};
  AllocProps outNeeds{1, kFrameBytes, 0};

 private:
  uint32_t ins_, outs_, inMode_, outMode_, kind_;
};

// Makes frames on the caller's thread.
class FrameSource : public SingleModeNode {
 public:
  FrameSource() : SingleModeNode("source", 0, 1, 0, PAR_STRM_MODE_PUSH, kParserSource) {}
  int32_t Push(uint32_t frame) {
    AVScopePtr<CDatBuf> b;
    if (notify()->AllocOutBuf(0, &b) != 0) return -1;
    auto* samples = reinterpret_cast<int16_t*>(b->data());
    for (uint32_t k = 0; k < kFrameSamples; ++k) samples[k] = PatternSample(frame, k);
    b->SetLength(kFrameBytes);
    b->timeStamp = static_cast<uint64_t>(frame) * kFrame20msUnits;
    b->sequence = static_cast<uint16_t>(frame);
    return notify()->Deliver(0, b.get());
  }
};

// Copies each input into a buffer of its own output pool.
class CopyNode : public CXFormParserBase {
 public:
  CopyNode() : CXFormParserBase("copy") {}
  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index > 0) return keld::kNoMoreItems;
    *out = FramePcmType();
    return 0;
  }
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override {
    return EnumInputType(index, out);
  }
  int32_t CheckInputType(CParStrmType* t) override { return !t || t->IsAudioPcm() ? 0 : -1; }
  int32_t CheckOutputType(CParStrmType* t) override { return CheckInputType(t); }
  int32_t ProcessInput(uint32_t, CDatBuf* b) override {
    held_ = AVScopePtr<CDatBuf>::Retain(b);
    return 0;
  }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    if (!held_) return keld::kNeedInput;
    if (out->capacity() < held_->length()) return -1;
    held_->CopyProperties(out);
    std::memcpy(out->data(), held_->data(), held_->length());
    out->SetLength(held_->length());
    held_.reset();
    return 0;
  }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override {
    held_.reset();
    return 0;
  }

 protected:
  AVScopePtr<CDatBuf> held_;
};

// Takes its input with 7 and gives it out only when asked for output.
class DecodeNode : public CopyNode {
 public:
  int32_t ProcessInput(uint32_t, CDatBuf* b) override {
    held_ = AVScopePtr<CDatBuf>::Retain(b);
    return keld::kInputTaken;
  }
};

// Push in, pull out, through a locked queue. With a wait-mode input pool it paces the producer.
class QueueNode : public SingleModeNode {
 public:
  QueueNode() : SingleModeNode("queue", 1, 1, PAR_STRM_MODE_PUSH, PAR_STRM_MODE_PULL, 0) {}
  int32_t ProcessInput(uint32_t, CDatBuf* b) override {
    queue_.PushBack(b);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++queued_;
    }
    arrived_.notify_one();
    return keld::kInputTaken;
  }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    AVScopePtr<CDatBuf> b;
    if (queue_.PopFront(&b) != 0) return keld::kNeedInput;
    // A copy, not a shared block: the queued block goes back with its buffer, so the producer,
    // once a buffer comes free, always finds a block too.
    if (out->capacity() < b->length()) return -1;
    b->CopyProperties(out);
    std::memcpy(out->data(), b->data(), b->length());
    out->SetLength(b->length());
    return 0;
  }
  // Waits up to `ms` for a frame to be queued.
  bool WaitForFrame(uint32_t ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    const bool ok =
        arrived_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return queued_ > 0; });
    if (ok) --queued_;
    return ok;
  }

 private:
  CSafeBufQueue queue_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint32_t queued_ = 0;
};

// Pulls frames on the caller's thread and checks them.
class FrameRenderer : public SingleModeNode {
 public:
  FrameRenderer() : SingleModeNode("renderer", 1, 0, PAR_STRM_MODE_PULL, 0, kParserRenderer) {}
  // 0 when the next frame arrived intact; its result otherwise, or -100 for wrong content.
  int32_t PullAndCheck(uint32_t frame) {
    AVScopePtr<CDatBuf> b;
    if (notify()->AllocInBuf(0, &b) != 0) return -1;
    const int32_t r = notify()->PullInput(0, b.get(), false);
    if (r != 0) return r;
    if (b->length() != kFrameBytes || b->timeStamp != uint64_t{frame} * kFrame20msUnits ||
        b->sequence != static_cast<uint16_t>(frame)) {
      return -100;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(b->data());
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      if (samples[k] != PatternSample(frame, k)) return -100;
    }
    return 0;
  }
};

struct FrameGraph {
  FrameSource source;
  CopyNode copy;
  QueueNode queue;
  DecodeNode decode;
  FrameRenderer renderer;
  CTopo topo;

  // With `queueDepth` above 0 every link gets a private pool in wait mode, the queue's input one
  // of that many buffers, so that two threads never make a pool grow; else the links share the
  // graph's pool, as far as their nodes allow.
  int32_t Build(uint32_t queueDepth = 0) {
    if (queueDepth > 0) {
      source.outNeeds.flags = kAllocPrivatePool;
      queue.inNeeds = {queueDepth, kFrameBytes, kAllocPrivatePool};
      queue.outNeeds.flags = kAllocPrivatePool;
      renderer.inNeeds.flags = kAllocPrivatePool;
    }
    topo.Init();
    CTopoNode* s = topo.AddNode(&source);
    CTopoNode* c = topo.AddNode(&copy);
    CTopoNode* q = topo.AddNode(&queue);
    CTopoNode* d = topo.AddNode(&decode);
    CTopoNode* r = topo.AddNode(&renderer);
    AVScopePtr<CParStrmType> t = FramePcmType();
    int32_t result = topo.LinkDefault(s, c, t.get(), PAR_STRM_MODE_PUSH);
    result |= topo.LinkDefault(c, q, t.get(), PAR_STRM_MODE_PUSH);
    result |= topo.LinkDefault(q, d, t.get(), PAR_STRM_MODE_PULL);
    result |= topo.LinkDefault(d, r, t.get(), PAR_STRM_MODE_PULL);
    return result != 0 ? result : topo.Start();
  }
  ~FrameGraph() {
    topo.Stop();
    topo.Uninit();
  }
};
