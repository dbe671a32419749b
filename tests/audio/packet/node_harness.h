// A small graph around one packet-path node under test: a feeding source pushes buffers into
// the node's input pin 0 and a collector copies whatever the node pushes out of each output pin.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/graph/result.h"
#include "audio/graph/script_node.h"
#include "audio/graph/topology.h"
#include "audio/packet/format/packet_format.h"

using Bytes = std::vector<uint8_t>;

// What the collector saw of one buffer.
struct Seen {
  Bytes bytes;
  DatBufProps props;
  DatBufFecWords fec;
  AVScopePtr<CParStrmType> type;
};

inline AVScopePtr<CParStrmType> MuxType() {
  AVScopePtr<CParStrmType> t;
  CParStrmType::CreateInstance(&t);
  t->SetCategory(kStrmCatMux);
  t->SetType(kStrmTypeMox);
  return t;
}

inline AVScopePtr<CParStrmType> CodecType(uint32_t code, uint32_t rate, uint32_t channels) {
  AVScopePtr<CParStrmType> t;
  CreateAudioStrmType(&t, code, rate, channels, 16, kFrame20msUnits, 0);
  return t;
}

class NodeHarness {
 public:
  // Links feeder -> node (in-pin 0) and node out-pin i -> collector i for `outs` pins. The
  // feeder's buffers hold `feedBytes`, or what the node asks for when that is more.
  NodeHarness(CParserBase* node, CParStrmType* inType, uint32_t outs = 1,
              CParStrmType* outType = nullptr, uint32_t feedBytes = 16384)
      : feeder_("feed", nullptr, 0, 1, kParserSource) {
    topo_.Init();
    feeder_.outNeeds = AllocProps{1, feedBytes, 0};
    feederNode_ = topo_.AddNode(&feeder_);
    node_ = topo_.AddNode(node);
    linked_ = topo_.LinkDefault(feederNode_, node_, inType, PAR_STRM_MODE_PUSH) == 0;
    seen_.resize(outs);
    collectors_.reserve(outs);
    for (uint32_t i = 0; i < outs; ++i) {
      collectors_.push_back(
          std::make_unique<ScriptNode>("collect", nullptr, 1, 0, kParserRenderer));
      ScriptNode& c = *collectors_.back();
      c.inNeeds = AllocProps{1, 256, 0};
      c.onInput = [this, i](uint32_t, CDatBuf* b) {
        Seen s;
        if (b->data()) s.bytes.assign(b->data(), b->data() + b->length());
        s.props = *b;
        s.fec = b->fec;
        s.type = AVScopePtr<CParStrmType>::Retain(b->strmType());
        seen_[i].push_back(std::move(s));
        return 0;
      };
      CTopoNode* cn = topo_.AddNode(&c);
      linked_ &= topo_.Link(node_, i, cn, 0, outType ? outType : inType, PAR_STRM_MODE_PUSH) == 0;
    }
  }
  ~NodeHarness() {
    if (topo_.started()) topo_.Stop();
    topo_.Uninit();
  }

  bool linked() const { return linked_; }
  int32_t Start() { return topo_.Start(); }
  int32_t Stop() { return topo_.Stop(); }
  CParCtx& context() { return topo_.context(); }
  CTopoNode* node() { return node_; }

  // Pushes a buffer holding `bytes` with the given properties through the node.
  int32_t Push(std::span<const uint8_t> bytes, const DatBufProps& props = {},
               CParStrmType* type = nullptr, const DatBufFecWords& fec = {}) {
    AVScopePtr<CDatBuf> b;
    if (feeder_.notify()->AllocOutBuf(0, &b) != 0) return -100;
    static_cast<DatBufProps&>(*b) = props;
    b->fec = fec;
    std::copy(bytes.begin(), bytes.end(), b->data());
    b->SetLength(static_cast<uint32_t>(bytes.size()));
    if (type) b->SetStrmType(type);
    return feeder_.notify()->Deliver(0, b.get());
  }
  // A null buffer, as the network source's idle tick.
  int32_t PushNull() { return feeder_.notify()->Deliver(0, nullptr); }

  std::vector<Seen>& seen(uint32_t pin = 0) { return seen_[pin]; }
  std::vector<Bytes> bytes(uint32_t pin = 0) {
    std::vector<Bytes> out;
    for (const Seen& s : seen_[pin]) out.push_back(s.bytes);
    return out;
  }

 private:
  CTopo topo_;
  ScriptNode feeder_;
  CTopoNode* feederNode_;
  CTopoNode* node_;
  std::vector<std::unique_ptr<ScriptNode>> collectors_;
  std::vector<std::vector<Seen>> seen_;
  bool linked_ = false;
};

// The header of a packet, or a record with error set.
inline keld_fmt_info Header(const Bytes& packet) {
  keld_fmt_info info;
  keld_fmt_dec(packet.data(), static_cast<int32_t>(packet.size()), &info);
  return info;
}

inline std::vector<Bytes> Frames(const Bytes& packet) {
  keld_fmt_info info = Header(packet);
  std::vector<Bytes> out;
  const uint8_t* f = nullptr;
  int32_t n = 0;
  while (keld_fmt_next_frame(&info, &f, &n) == 0) out.emplace_back(f, f + n);
  return out;
}
