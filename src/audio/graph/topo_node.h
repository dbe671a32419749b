// A node's place in a graph. CTopoNode wraps one processing node: it owns the node's pin records
// (peer, pools, stream mode), links an output pin to another node's input pin by negotiating a
// stream type, a stream mode and the link's buffer pools, and moves buffers along the links. In
// push mode it drains a node's outputs into the next node as soon as the node has taken an
// input, depth-first on the delivering thread; in pull mode a node asks its upstream neighbour
// for data, recursively. It is also the node's CParserNotify sink.
//
// Linking, unlinking and the start and stop phases are called by the topology on one thread.
// The data path runs on the threads that push and pull: a node's drain lock is held only while
// its outputs are drained, so locks are taken in link direction (upstream before downstream).
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/graph/parser.h"
#include "platform/os/lock.h"

class CParCtx;
class CDatBlkAlloc;
class CDatBufAlloc;

inline constexpr uint32_t kMaxPins = 21;
inline constexpr uint32_t kNoPin = 0xFFFFFFFF;

class CTopoNode final : public CParserNotify {
 public:
  explicit CTopoNode(CParCtx* context);
  // Drops the pools of every pin; the topology unlinks the peers first.
  ~CTopoNode();
  CTopoNode(const CTopoNode&) = delete;
  CTopoNode& operator=(const CTopoNode&) = delete;

  // CParserNotify, for the wrapped node.
  int32_t Deliver(uint32_t pin, CDatBuf* buffer) override;
  int32_t AllocOutBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) override;
  int32_t AllocInBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) override;
  int32_t PullInput(uint32_t pin, CDatBuf* buffer, bool process) override;
  int32_t NotifyUpstream(uint32_t inPin, uint32_t event, uintptr_t a, uintptr_t b) override;
  int32_t NotifyDownstream(uint32_t outPin, uint32_t event, uintptr_t a, uintptr_t b) override;
  int32_t GetDownstreamInputType(uint32_t outPin, uint32_t index,
                                 AVScopePtr<CParStrmType>* out) override;

  // Binds the node: context, kind, sink and pin counts (each at most kMaxPins).
  int32_t SetParser(CParserBase* node);
  CParserBase* parser() const { return node_; }
  // Links output `outPin` to `destination`'s input `inPin`, with a preferred type (or null) and
  // a requested mode (or PAR_STRM_MODE_NONE). Leaves both pins unlinked when it fails.
  int32_t LinkTo(uint32_t outPin, CTopoNode* destination, uint32_t inPin, CParStrmType* type,
                 uint32_t mode);
  int32_t UnlinkOutputs();
  uint32_t GetOutPinCount() const { return outCount_.load(std::memory_order_relaxed); }
  uint32_t GetInPinCount() const { return inCount_.load(std::memory_order_relaxed); }
  int32_t GetOutPeer(uint32_t pin, CTopoNode** out) const;
  uint32_t OutPinMode(uint32_t pin) const { return pin < kMaxPins ? out_[pin].mode : 0; }
  uint32_t InPinMode(uint32_t pin) const { return pin < kMaxPins ? in_[pin].mode : 0; }

  bool IsSource() const { return HasKind(kParserSource); }
  bool IsRenderer() const { return HasKind(kParserRenderer); }
  bool IsClockRenderer() const { return HasKind(kParserClock); }
  bool IsCaptureDevice() const { return HasKind(kParserCapture); }
  bool IsRenderSide() const { return HasKind(kParserRenderSide); }

  // The phases; each -1 without a node. Start first gives unlinked pins their own pools.
  int32_t Start();
  int32_t Stop();
  int32_t Prepare();
  int32_t Unprepare();
  int32_t AfterStart();
  int32_t BeforeStop();
  // A node that is not running refuses input.
  int32_t SetRunning(bool running);
  bool running() const { return running_.load(std::memory_order_acquire); }

  // Push mode: the node takes the buffer, then its push outputs are drained downstream.
  int32_t ReceiveInput(uint32_t pin, CDatBuf* buffer);

 private:
  struct Pin {
    CTopoNode* peer = nullptr;
    uint32_t peerPin = kNoPin;
    AVScopePtr<CDatBufAlloc> buffers;
    AVScopePtr<CDatBlkAlloc> blocks;
    uint32_t mode = PAR_STRM_MODE_NONE;
  };

  bool HasKind(uint32_t bit) const;
  void ReadPinCounts();
  void RefreshOutPinCount();
  int32_t NegotiateType(uint32_t outPin, CTopoNode* d, uint32_t inPin, CParStrmType* preferred,
                        AVScopePtr<CParStrmType>* chosen);
  int32_t NegotiateMode(uint32_t outPin, CTopoNode* d, uint32_t inPin, uint32_t requested);
  int32_t TryMode(uint32_t outPin, CTopoNode* d, uint32_t inPin, uint32_t mode);
  int32_t SetUpPools(uint32_t outPin, CTopoNode* d, uint32_t inPin);
  void UnlinkPair(uint32_t outPin, CTopoNode* d, uint32_t inPin);
  void StubUnconnected();
  static int32_t AllocFrom(Pin& pin, AVScopePtr<CDatBuf>* out);
  int32_t DrainOutputs();
  int32_t PullOwnInputs(CDatBuf* model);

  CParserBase* node_ = nullptr;
  CParCtx* context_;
  Pin out_[kMaxPins];
  Pin in_[kMaxPins];
  // Both are read from the node when it is bound; the output count again at each
  // GetDownstreamInputType, which a node calls on its data thread (a mixer choosing its output
  // format on the render thread) while the topology orders the graph on the engine's thread.
  // So they are shared without a lock. They only bound indexes into the fixed pin records,
  // whose links are made before data flows, so no ordering is needed beyond the word itself.
  std::atomic<uint32_t> outCount_{0};
  std::atomic<uint32_t> inCount_{0};
  bool pushSource_ = false;
  CKYBLock drainLock_;
  std::atomic<bool> running_{false};
};
