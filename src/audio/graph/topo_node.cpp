/*
 * Links processing nodes pin to pin and moves buffers across the links. LinkTo records the peers,
 * then settles type, mode and pools in that order, and clears the link through UnlinkPair when a
 * step fails. At run time ReceiveInput hands a buffer to the node and DrainOutputs passes the
 * results on to the peers' ReceiveInput, while PullInput works the other way and asks the upstream
 * node for output. Both ends of a link share its pools; Start gives unlinked pins their own.
 */
#include "audio/graph/topo_node.h"

#include "audio/graph/data_block.h"
#include "audio/graph/data_buffer.h"
#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"

namespace {
// Block pools of unlinked pins hold one block, enough to hand out a buffer.
constexpr uint32_t kStubBlocks = 1;
constexpr size_t kTypeTextBytes = 128;

uint32_t ClampPins(uint32_t count) { return count > kMaxPins ? kMaxPins : count; }
}  // namespace

CTopoNode::CTopoNode(CParCtx* context) : context_(context) {}

CTopoNode::~CTopoNode() {
  // The node survives its graph node and must not call into it any more.
  if (node_ && node_->notify() == this) node_->SetNotify(nullptr);
}

bool CTopoNode::HasKind(uint32_t bit) const { return node_ && (node_->GetParserType() & bit) != 0; }

void CTopoNode::ReadPinCounts() {
  uint32_t outs = 0;
  uint32_t ins = 0;
  node_->GetOutPinCount(&outs);
  node_->GetInPinCount(&ins);
  if (outs > kMaxPins || ins > kMaxPins) {
    KELD_LOG(kKeldWarning, "[WARNING] TopoNode: [%s] declares %u inputs and %u outputs; %u used\n",
             node_->GetName(), ins, outs, kMaxPins);
  }
  // The stored counts bound the indexes into the fixed pin arrays, so a node that declares 30
  // outputs is used with its first 21.
  outCount_.store(ClampPins(outs), std::memory_order_relaxed);
  inCount_.store(ClampPins(ins), std::memory_order_relaxed);
}

void CTopoNode::RefreshOutPinCount() {
  uint32_t outs = 0;
  node_->GetOutPinCount(&outs);
  outCount_.store(ClampPins(outs), std::memory_order_relaxed);
}

int32_t CTopoNode::SetParser(CParserBase* node) {
  node_ = node;
  if (!node_) return keld::kOk;
  node_->SetContext(context_);
  // ReceiveInput reads this flag: the outputs of a node with its own thread are not drained there
  // after an input.
  pushSource_ = (node_->GetParserType() & kParserOwnThread) != 0;
  node_->SetNotify(this);
  ReadPinCounts();
  return keld::kOk;
}

int32_t CTopoNode::Deliver(uint32_t pin, CDatBuf* buffer) {
  if (pin >= GetOutPinCount()) return keld::kGenericError;
  const Pin& p = out_[pin];
  // An unlinked output is no error: the buffer goes no further and the node carries on.
  if (!p.peer) return keld::kOk;
  return p.peer->ReceiveInput(p.peerPin, buffer);
}

int32_t CTopoNode::AllocFrom(Pin& pin, AVScopePtr<CDatBuf>* out) {
  if (!pin.buffers || !pin.blocks) return keld::kGenericError;
  // The buffer first: a producer that waits in a wait-mode buffer pool holds no block meanwhile,
  // so the link's committed blocks suffice.
  AVScopePtr<CDatBuf> buffer;
  if (pin.buffers->GetBuffer(&buffer) != CRefBlkAllocRef::kGotBlock) return 1;
  AVScopePtr<CDatBlk> block;
  if (pin.blocks->GetBlock(&block) != CRefBlkAllocRef::kGotBlock) return 1;
  buffer->SetBlock(block.get(), 0, block->capacity());
  *out = std::move(buffer);
  return keld::kOk;
}

int32_t CTopoNode::AllocOutBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) {
  if (!out) return keld::kNullPointer;
  if (pin >= GetOutPinCount()) return keld::kInvalidArgument;
  return AllocFrom(out_[pin], out);
}

int32_t CTopoNode::AllocInBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) {
  if (!out) return keld::kNullPointer;
  if (pin >= GetInPinCount()) return keld::kInvalidArgument;
  return AllocFrom(in_[pin], out);
}

int32_t CTopoNode::NotifyUpstream(uint32_t inPin, uint32_t event, uintptr_t a, uintptr_t b) {
  if (inPin >= GetInPinCount()) return keld::kInvalidArgument;
  const Pin& p = in_[inPin];
  if (!p.peer || !p.peer->node_) return keld::kGenericError;
  // The pin number changes sides here. When the upstream node's output 1 feeds input 0 of this
  // node, an event sent for input 0 arrives there for output 1.
  return p.peer->node_->NotifyOutPins(p.peerPin, event, a, b);
}

int32_t CTopoNode::NotifyDownstream(uint32_t outPin, uint32_t event, uintptr_t a, uintptr_t b) {
  if (outPin >= GetOutPinCount()) return keld::kInvalidArgument;
  const Pin& p = out_[outPin];
  if (!p.peer || !p.peer->node_) return keld::kGenericError;
  return p.peer->node_->NotifyInPins(p.peerPin, event, a, b);
}

int32_t CTopoNode::GetDownstreamInputType(uint32_t outPin, uint32_t index,
                                          AVScopePtr<CParStrmType>* out) {
  if (node_) RefreshOutPinCount();
  // A missing pin or peer answers like the end of a type list, so a caller that counts index
  // upwards simply stops.
  if (outPin >= GetOutPinCount()) return keld::kNoMoreItems;
  const Pin& p = out_[outPin];
  if (!p.peer || !p.peer->node_) return keld::kNoMoreItems;
  return p.peer->node_->GetInputType(p.peerPin, index, out);
}

int32_t CTopoNode::GetOutPeer(uint32_t pin, CTopoNode** out) const {
  if (pin >= GetOutPinCount()) return keld::kGenericError;
  // An unlinked pin still succeeds and yields null; with a null out the call only checks the pin
  // number.
  if (out) *out = out_[pin].peer;
  return keld::kOk;
}

int32_t CTopoNode::LinkTo(uint32_t outPin, CTopoNode* d, uint32_t inPin, CParStrmType* type,
                          uint32_t mode) {
  if (!node_) return keld::kGenericError;
  // The negotiation helpers below index the pin arrays without checking again, so both numbers
  // must be proved in range here.
  if (outPin >= GetOutPinCount() || !d || inPin >= d->GetInPinCount())
    return keld::kInvalidArgument;
  if (!d->node_) return keld::kGenericError;

  // Both ends are recorded before the negotiation, so a node that calls GetDownstreamInputType
  // while it is being offered a type or mode already reaches its new peer.
  out_[outPin].peer = d;
  out_[outPin].peerPin = inPin;
  d->in_[inPin].peer = this;
  d->in_[inPin].peerPin = outPin;

  AVScopePtr<CParStrmType> chosen;
  // Each step runs only when the one before succeeded, so the nodes are asked for their buffer
  // needs after both have accepted a type and a mode.
  int32_t r = NegotiateType(outPin, d, inPin, type, &chosen);
  if (r == keld::kOk) r = NegotiateMode(outPin, d, inPin, mode);
  if (r == keld::kOk) r = SetUpPools(outPin, d, inPin);
  if (r == keld::kOk) {
    char text[kTypeTextBytes] = "";
    if (chosen) chosen->ToString(text, sizeof(text));
    KELD_LOG(kKeldInfo, "[INFO] TopoNode: LINK [%s[%u](%u) ==> %s[%u](%u), type=%s]\n",
             node_->GetName(), node_->GetId(), outPin, d->node_->GetName(), d->node_->GetId(),
             inPin, text);
    return keld::kOk;
  }
  UnlinkPair(outPin, d, inPin);
  KELD_LOG(kKeldInfo, "[Error]Link Faild, TopoNode: LINK [%s[%u](%u) ==> %s[%u](%u)]\n",
           node_->GetName(), node_->GetId(), outPin, d->node_->GetName(), d->node_->GetId(), inPin);
  return r;
}

int32_t CTopoNode::NegotiateType(uint32_t outPin, CTopoNode* d, uint32_t inPin,
                                 CParStrmType* preferred, AVScopePtr<CParStrmType>* chosen) {
  CParserBase* s = node_;
  CParserBase* k = d->node_;
  // The source is asked first, and the sink only when the source agrees. After a refusal by the
  // sink the source still holds the type, until the next attempt replaces it or the reset at the
  // end clears it.
  const auto bothAccept = [&](CParStrmType* t) {
    return s->SetOutputType(outPin, t) == keld::kOk && k->SetInputType(inPin, t) == keld::kOk;
  };
  if (preferred && bothAccept(preferred)) {
    *chosen = AVScopePtr<CParStrmType>::Retain(preferred);
    return keld::kOk;
  }
  // The source's own offers come before the sink's. Even the node that made an offer has to accept
  // it through its setter, and the first type both take wins.
  for (uint32_t index = 0;; ++index) {
    AVScopePtr<CParStrmType> t;
    if (s->GetOutputType(outPin, index, &t) != keld::kOk) break;
    if (t && bothAccept(t.get())) {
      *chosen = std::move(t);
      return keld::kOk;
    }
  }
  for (uint32_t index = 0;; ++index) {
    AVScopePtr<CParStrmType> t;
    if (k->GetInputType(inPin, index, &t) != keld::kOk) break;
    if (t && bothAccept(t.get())) {
      *chosen = std::move(t);
      return keld::kOk;
    }
  }
  s->SetOutputType(outPin, nullptr);
  k->SetInputType(inPin, nullptr);
  return keld::kGenericError;
}

// Sets the sink, then the source, and records the mode in a pin only after its node has accepted
// it. When the source refuses, the sink keeps the mode; the next attempt overwrites it, or
// NegotiateMode resets both sides at its end.
int32_t CTopoNode::TryMode(uint32_t outPin, CTopoNode* d, uint32_t inPin, uint32_t mode) {
  d->in_[inPin].mode = PAR_STRM_MODE_NONE;
  if (d->node_->SetInStrmMode(inPin, mode) != keld::kOk) return keld::kGenericError;
  d->in_[inPin].mode = mode;
  out_[outPin].mode = PAR_STRM_MODE_NONE;
  if (node_->SetOutStrmMode(outPin, mode) != keld::kOk) return keld::kGenericError;
  out_[outPin].mode = mode;
  return keld::kOk;
}

int32_t CTopoNode::NegotiateMode(uint32_t outPin, CTopoNode* d, uint32_t inPin,
                                 uint32_t requested) {
  CParserBase* s = node_;
  CParserBase* k = d->node_;
  if (requested != PAR_STRM_MODE_NONE && TryMode(outPin, d, inPin, requested) == keld::kOk) {
    return keld::kOk;
  }
  int32_t last = keld::kNoMoreItems;
  // The sink's offers first, then the source's, then the sink's again: a transform's offer
  // changes once the other side of it is set.
  for (uint32_t index = 0;; ++index) {
    uint32_t mode = PAR_STRM_MODE_NONE;
    last = k->EnumInStrmMode(inPin, index, &mode);
    // Here kFalse ends the list too, unlike in the two passes below.
    if (last != keld::kOk || mode == PAR_STRM_MODE_NONE) break;
    if (TryMode(outPin, d, inPin, mode) == keld::kOk) return keld::kOk;
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t index = 0;; ++index) {
      uint32_t mode = PAR_STRM_MODE_NONE;
      last = pass == 0 ? s->EnumOutStrmMode(outPin, index, &mode)
                       : k->EnumInStrmMode(inPin, index, &mode);
      if (last != keld::kOk && last != keld::kFalse) break;
      // kFalse means no usable mode at this index, but later ones may follow, so the count goes
      // on.
      if (last == keld::kFalse || mode == PAR_STRM_MODE_NONE) continue;
      if (TryMode(outPin, d, inPin, mode) == keld::kOk) return keld::kOk;
    }
  }
  k->SetInStrmMode(inPin, PAR_STRM_MODE_NONE);
  d->in_[inPin].mode = PAR_STRM_MODE_NONE;
  s->SetOutStrmMode(outPin, PAR_STRM_MODE_NONE);
  out_[outPin].mode = PAR_STRM_MODE_NONE;
  // The passes above end only on a result that is neither kOk nor kFalse, so LinkTo sees a failure
  // here.
  return last;
}

int32_t CTopoNode::SetUpPools(uint32_t outPin, CTopoNode* d, uint32_t inPin) {
  if (!context_ || !node_ || !d || !d->node_) return keld::kGenericError;
  AllocProps sourceNeeds;
  AllocProps sinkNeeds;
  int32_t r = node_->GetOutAllocProps(outPin, &sourceNeeds);
  // The two results are ORed, so the sum is good for a test against kOk, but with two failures it
  // need not equal either code.
  r |= d->node_->GetInAllocProps(inPin, &sinkNeeds);
  AVScopePtr<CDatBlkAlloc> blocks;
  AVScopePtr<CDatBufAlloc> buffers;
  if (r == keld::kOk) {
    // The larger need wins for count and size separately: a source asking for 4 blocks of 1000 and
    // a sink asking for 2 of 4000 get 4 blocks of 4000.
    const uint32_t count =
        sourceNeeds.count > sinkNeeds.count ? sourceNeeds.count : sinkNeeds.count;
    const uint32_t size = sourceNeeds.size > sinkNeeds.size ? sourceNeeds.size : sinkNeeds.size;
    const uint32_t flags = sourceNeeds.flags | sinkNeeds.flags;
    blocks = NewKeldRef<CDatBlkAlloc>();
    if (!blocks) {
      r = keld::kOutOfMemory;
    } else {
      blocks->Commit(size, count, false);
      // One side asking for a private pool is enough, since the flags were combined. Otherwise the
      // buffers come from the context's allocator, while the blocks belong to this link in both
      // cases.
      if (flags & kAllocPrivatePool) {
        buffers = NewKeldRef<CDatBufAlloc>();
        if (buffers) buffers->Commit(count, true);
      } else {
        context_->GetBufAlloc(&buffers);
      }
      if (!buffers) r = keld::kOutOfMemory;
    }
  }
  // Pools left from an earlier setup are dropped at both ends, so a failed call leaves neither pin
  // able to hand out buffers.
  if (r != keld::kOk) {
    out_[outPin].blocks.reset();
    out_[outPin].buffers.reset();
    d->in_[inPin].blocks.reset();
    d->in_[inPin].buffers.reset();
    return r;
  }
  // Both pins refer to the same pools, so AllocOutBuf on the source and AllocInBuf on the sink
  // draw on one common stock.
  out_[outPin].blocks = blocks;
  out_[outPin].buffers = buffers;
  d->in_[inPin].blocks = blocks;
  d->in_[inPin].buffers = buffers;
  return keld::kOk;
}

void CTopoNode::UnlinkPair(uint32_t outPin, CTopoNode* d, uint32_t inPin) {
  if (d && inPin < kMaxPins) {
    Pin& in = d->in_[inPin];
    if (d->node_) d->node_->SetInputType(inPin, nullptr);
    in.mode = PAR_STRM_MODE_NONE;
    if (d->node_) d->node_->SetInStrmMode(inPin, PAR_STRM_MODE_NONE);
    in.buffers.reset();
    in.blocks.reset();
    in.peer = nullptr;
    in.peerPin = kNoPin;
  }
  // The source side is cleared even when the sink part above was skipped for a null peer or an
  // inPin out of range.
  Pin& out = out_[outPin];
  if (node_) node_->SetOutputType(outPin, nullptr);
  out.mode = PAR_STRM_MODE_NONE;
  if (node_) node_->SetOutStrmMode(outPin, PAR_STRM_MODE_NONE);
  out.buffers.reset();
  out.blocks.reset();
  out.peer = nullptr;
  out.peerPin = kNoPin;
}

int32_t CTopoNode::UnlinkOutputs() {
  // Goes through all kMaxPins records, not the current count: RefreshOutPinCount may have lowered
  // that since a pin was linked, and its peer would keep pointing here.
  for (uint32_t i = 0; i < kMaxPins; ++i) {
    if (out_[i].peer) UnlinkPair(i, out_[i].peer, out_[i].peerPin);
  }
  return keld::kOk;
}

// DrainOutputs gives up with an error at the first output without pools, so a single unlinked
// output would hold back the ones after it.
void CTopoNode::StubUnconnected() {
  if (!node_ || !context_) return;
  const auto stub = [this](Pin& pin, uint32_t index, bool output) {
    if (pin.peer) return;
    if (!pin.buffers) context_->GetBufAlloc(&pin.buffers);
    // Pools from an earlier Start are kept, so a restart does not commit them again.
    if (pin.blocks) return;
    AllocProps needs;
    const int32_t r =
        output ? node_->GetOutAllocProps(index, &needs) : node_->GetInAllocProps(index, &needs);
    pin.blocks = NewKeldRef<CDatBlkAlloc>();
    // When the node cannot state its needs, the pool is committed with size 0.
    if (pin.blocks) pin.blocks->Commit(r == keld::kOk ? needs.size : 0, kStubBlocks, false);
    KELD_LOG(kKeldInfo,
             output ? "[INFO] TopoNode: Stub Unconnected Output [%s] [%u]\n"
                    : "[INFO] TopoNode: Stub Unconnected Input [%s] [%u]\n",
             node_->GetName(), index);
  };
  const uint32_t outs = GetOutPinCount();
  const uint32_t ins = GetInPinCount();
  for (uint32_t i = 0; i < outs; ++i) stub(out_[i], i, true);
  for (uint32_t i = 0; i < ins; ++i) stub(in_[i], i, false);
}

int32_t CTopoNode::Start() {
  if (!node_) return keld::kGenericError;
  // Comes before StartParser, because the node may ask for buffers as soon as it runs.
  StubUnconnected();
  return node_->StartParser();
}

int32_t CTopoNode::Stop() { return node_ ? node_->StopParser() : keld::kGenericError; }
int32_t CTopoNode::Prepare() { return node_ ? node_->PrepareParser() : keld::kGenericError; }
int32_t CTopoNode::Unprepare() { return node_ ? node_->UnprepareParser() : keld::kGenericError; }
int32_t CTopoNode::AfterStart() { return node_ ? node_->AfterStartParser() : keld::kGenericError; }
int32_t CTopoNode::BeforeStop() { return node_ ? node_->BeforeStopParser() : keld::kGenericError; }

int32_t CTopoNode::SetRunning(bool running) {
  // Pairs with the acquire load in running(): a data thread that sees true also sees what was
  // written before this store.
  running_.store(running, std::memory_order_release);
  return keld::kOk;
}

int32_t CTopoNode::ReceiveInput(uint32_t pin, CDatBuf* buffer) {
  if (!running() || !node_) return keld::kGenericError;
  const int32_t r = node_->ProcessInput(pin, buffer);
  // kInputTaken ends the work for this buffer. After other results the outputs are drained, and
  // the sender gets the result of that, not of ProcessInput.
  if (r == keld::kInputTaken || pushSource_) return keld::kOk;
  return DrainOutputs();
}

int32_t CTopoNode::DrainOutputs() {
  // Keeps threads that deliver to different inputs of this node from draining its outputs at the
  // same time. It stays held while the peers below process each buffer, so a slow node downstream
  // delays them all.
  ScopedLock hold(drainLock_);
  int32_t result = keld::kOk;
  const uint32_t outs = GetOutPinCount();
  for (uint32_t i = 0; i < outs; ++i) {
    Pin& pin = out_[i];
    if (!pin.buffers || !pin.blocks) return keld::kGenericError;
    // Outputs in pull mode are left for the downstream node to fetch through PullInput.
    if (pin.mode != PAR_STRM_MODE_PUSH) continue;
    for (;;) {
      AVScopePtr<CDatBuf> buffer;
      // An empty pool ends this pin's turn without marking an error.
      if (AllocFrom(pin, &buffer) != keld::kOk) break;
      const int32_t r = node_->ProcessOutput(i, buffer.get());
      if (r != keld::kOk) {
        // These two codes are the normal end of the loop. An input that yields two buffers takes
        // three rounds: two are delivered, and the third returns kNeedInput or kNoMoreItems.
        if (r != keld::kNoMoreItems && r != keld::kNeedInput) result |= r;
        break;
      }
      // Without a peer the buffer is dropped, but the node has still been emptied. With one, the
      // whole chain below finishes before the next buffer is asked for.
      if (pin.peer) result |= pin.peer->ReceiveInput(pin.peerPin, buffer.get());
    }
  }
  return result;
}

int32_t CTopoNode::PullInput(uint32_t pin, CDatBuf* buffer, bool process) {
  if (!node_ || pin >= GetInPinCount() || !buffer) return keld::kGenericError;
  const Pin& in = in_[pin];
  CTopoNode* up = in.peer;
  // Both ends must be in pull mode; this tests the input, and the check below tests the upstream
  // output and its pools.
  if (in.mode != PAR_STRM_MODE_PULL || !up || !up->node_ || in.peerPin >= up->GetOutPinCount()) {
    return keld::kGenericError;
  }
  const Pin& upOut = up->out_[in.peerPin];
  if (!upOut.buffers || !upOut.blocks || upOut.mode != PAR_STRM_MODE_PULL) {
    return keld::kGenericError;
  }
  int32_t r = up->node_->ProcessOutput(in.peerPin, buffer);
  // The upstream node writes into the caller's buffer. If it lacks input, it pulls from its own
  // upstream first and is asked again, so a sink's request climbs through a transform to the
  // source. The loop ends when output comes, another code is returned, or no input brought data.
  while (r == keld::kNeedInput) {
    const int32_t pulled = up->PullOwnInputs(buffer);
    if (pulled != keld::kOk) {
      r = pulled;
      break;
    }
    r = up->node_->ProcessOutput(in.peerPin, buffer);
  }
  // With process false the caller only wants the filled buffer, and the node's ProcessInput is not
  // called.
  if (r != keld::kOk || !process) return r;
  // Lets a node with pull inputs and push outputs send its results on at once. The caller still
  // gets kOk for the pull, whatever the draining returns.
  if (node_->ProcessInput(pin, buffer) != keld::kInputTaken) DrainOutputs();
  return r;
}

// Feeds each linked pull input at most one buffer. One success is enough for kOk: with three
// inputs of which one has data, the caller tries its output again. With none it returns
// kNoMoreItems, which ends the loop in PullInput.
int32_t CTopoNode::PullOwnInputs(CDatBuf* model) {
  int32_t result = keld::kNoMoreItems;
  const uint32_t ins = GetInPinCount();
  for (uint32_t q = 0; q < ins; ++q) {
    if (in_[q].mode != PAR_STRM_MODE_PULL || !in_[q].peer) continue;
    AVScopePtr<CDatBuf> fresh;
    if (AllocInBuf(q, &fresh) != keld::kOk || !fresh) continue;
    model->CopyProperties(fresh.get());
    // Passing true makes this node process the buffer, which gives the caller's next ProcessOutput
    // something to work on.
    if (PullInput(q, fresh.get(), true) == keld::kOk) result = keld::kOk;
  }
  return result;
}
