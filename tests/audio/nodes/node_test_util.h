// Helpers shared by the node tests: PCM types and frames, and a graph node stand-in that
// answers a node's questions about its neighbours from a script.
#pragma once

#include <cstring>
#include <vector>

#include "audio/graph/data_buffer.h"
#include "audio/graph/parser.h"
#include "audio/graph/result.h"

namespace node_test {

inline AVScopePtr<CParStrmType> Pcm(uint32_t rate, uint32_t channels, uint32_t bits = 16) {
  AVScopePtr<CPCMStrmType> t;
  CPCMStrmType::CreatePCM(&t, rate, channels, bits, kFrame20msUnits);
  return t;
}

// A free-standing buffer holding a copy of the samples (room for `capacity` bytes at least).
inline AVScopePtr<CDatBuf> Frame(const std::vector<int16_t>& samples, uint32_t capacity = 0) {
  AVScopePtr<CDatBuf> b = CDatBuf::Create();
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, capacity > bytes ? capacity : bytes);
  if (bytes) std::memcpy(block->data(), samples.data(), bytes);
  b->SetBlock(block.get(), 0, bytes);
  return b;
}

// An empty buffer with a block of `capacity` bytes, length = capacity, as the graph hands out.
inline AVScopePtr<CDatBuf> Empty(uint32_t capacity) {
  AVScopePtr<CDatBuf> b = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, capacity);
  b->SetBlock(block.get(), 0, capacity);
  return b;
}

inline std::vector<int16_t> Samples(const CDatBuf* b) {
  const auto* p = reinterpret_cast<const int16_t*>(b->data());
  return std::vector<int16_t>(p, p + b->length() / 2);
}

// Answers GetDownstreamInputType from one list of types per output pin; every other call
// fails.
class ScriptedSink : public CParserNotify {
 public:
  std::vector<std::vector<AVScopePtr<CParStrmType>>> downstream;

  int32_t Deliver(uint32_t, CDatBuf*) override { return -1; }
  int32_t AllocOutBuf(uint32_t, AVScopePtr<CDatBuf>*) override { return -1; }
  int32_t AllocInBuf(uint32_t, AVScopePtr<CDatBuf>*) override { return -1; }
  int32_t PullInput(uint32_t, CDatBuf*, bool) override { return -1; }
  int32_t NotifyUpstream(uint32_t, uint32_t, uintptr_t, uintptr_t) override { return -1; }
  int32_t NotifyDownstream(uint32_t, uint32_t, uintptr_t, uintptr_t) override { return -1; }
  int32_t GetDownstreamInputType(uint32_t pin, uint32_t index,
                                 AVScopePtr<CParStrmType>* out) override {
    if (pin >= downstream.size() || index >= downstream[pin].size()) return keld::kNoMoreItems;
    *out = downstream[pin][index];
    return keld::kOk;
  }
};

}  // namespace node_test
