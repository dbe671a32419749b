// The processing node base. Every node of the audio engine (devices, echo canceller,
// pre-processing, mixers, codecs, packet path, network source and sink) is a CParserBase: it has
// numbered input and output pins, a stream type and a stream mode per pin, and two data
// operations: ProcessInput (a buffer arrives on an input pin) and ProcessOutput (fill a buffer
// for an output pin). Its graph node (CTopoNode) calls the pin operations while linking and the
// data operations on whichever thread pushes or pulls; the topology calls the start and stop
// phases. A node reaches its graph node through the CParserNotify sink to obtain buffers,
// deliver output and send events along the links.
#pragma once

#include <cstdint>

#include "audio/graph/data_buffer.h"
#include "audio/graph/stream_type.h"

class CParCtx;

// Stream modes of a pin.
inline constexpr uint32_t PAR_STRM_MODE_NONE = 0;  // not negotiated
inline constexpr uint32_t PAR_STRM_MODE_PUSH = 1;  // the producer hands on each finished buffer
inline constexpr uint32_t PAR_STRM_MODE_PULL = 2;  // the consumer asks the producer for data

// Node kind bits (GetParserType).
inline constexpr uint32_t kParserSource = 1;       // a start point when the graph is ordered
inline constexpr uint32_t kParserRenderer = 2;     // a sink
inline constexpr uint32_t kParserClock = 4;        // the render device whose clock rules
inline constexpr uint32_t kParserOwnThread = 8;    // produces on its own thread
inline constexpr uint32_t kParserCapture = 16;     // a capture device
inline constexpr uint32_t kParserRenderSide = 32;  // started and stopped with the speakers

// A small parameter record of a pin whose meaning the sender and the node agree on (a PCM
// format, or the own user id as low word, high word and 0). Unset words are 0xFFFFFFFF.
struct PinFormat {
  uint32_t word[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

// What a pin needs of its link's pools.
inline constexpr uint32_t kAllocPrivatePool = 0x2;  // exactly `count` buffers; producers wait
struct AllocProps {
  uint32_t count = 0;
  uint32_t size = 0;  // bytes of each block
  uint32_t flags = 0;
};

// A property sent to nodes by name (CParCtx::SetProperty). The value follows the header; a node
// checks `size` against the record it expects and ignores others.
inline constexpr uint32_t kPropertyTextBytes = 260;
inline constexpr uint32_t kEveryNodeId = 0xFFFFFFFF;
struct PropertyHeader {
  uint32_t size;
  char target[kPropertyTextBytes];
  uint32_t targetId;
  char name[kPropertyTextBytes];
  uint32_t result;  // 0 from senders
};
static_assert(sizeof(PropertyHeader) == 532);

template <class V>
struct PropertyRecord {
  PropertyHeader header;
  V value;
};
static_assert(sizeof(PropertyRecord<uint32_t>) == 536);

// Fills a record for `target` (kEveryNodeId for every node of that name).
template <class V>
PropertyRecord<V> MakeProperty(const char* target, uint32_t targetId, const char* name, V value);

// The graph node's side, called by the wrapped node.
class CParserNotify {
 public:
  // Passes a finished buffer on through an output pin.
  virtual int32_t Deliver(uint32_t pin, CDatBuf* buffer) = 0;
  // A buffer from the pin's pools with a block attached (offset 0, length = capacity).
  virtual int32_t AllocOutBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) = 0;
  virtual int32_t AllocInBuf(uint32_t pin, AVScopePtr<CDatBuf>* out) = 0;
  // Pull mode: fills `buffer` from the upstream node; with `process` set it also goes through
  // this node's ProcessInput.
  virtual int32_t PullInput(uint32_t pin, CDatBuf* buffer, bool process) = 0;
  // Events along the links, one hop at a time.
  virtual int32_t NotifyUpstream(uint32_t inPin, uint32_t event, uintptr_t a, uintptr_t b) = 0;
  virtual int32_t NotifyDownstream(uint32_t outPin, uint32_t event, uintptr_t a, uintptr_t b) = 0;
  virtual int32_t GetDownstreamInputType(uint32_t outPin, uint32_t index,
                                         AVScopePtr<CParStrmType>* out) = 0;

 protected:
  ~CParserNotify() = default;
};

class CParserBase {
 public:
  // `name` is a constant text that outlives the node.
  explicit CParserBase(const char* name);
  CParserBase(const CParserBase&) = delete;
  CParserBase& operator=(const CParserBase&) = delete;
  // Unregisters the node from its context.
  virtual ~CParserBase();

  virtual int32_t HandleProperty(const PropertyHeader* record) { return 0; }

  virtual int32_t GetInPinCount(uint32_t* count) = 0;
  virtual int32_t GetOutPinCount(uint32_t* count) = 0;
  // 0 with one reference in *out, or keld::kNoMoreItems past the last type.
  virtual int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) = 0;
  // A null type resets the pin.
  virtual int32_t SetInputType(uint32_t pin, CParStrmType* type) = 0;
  virtual int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) = 0;
  virtual int32_t SetOutputType(uint32_t pin, CParStrmType* type) = 0;

  // The base offers push only.
  virtual int32_t EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode);
  virtual int32_t SetInStrmMode(uint32_t pin, uint32_t mode);
  virtual int32_t EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode);
  virtual int32_t SetOutStrmMode(uint32_t pin, uint32_t mode);

  // keld::kInputTaken when there is nothing to drain now; the node takes its own reference on a
  // buffer that it keeps.
  virtual int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) = 0;
  // 0 when it filled the buffer, kNeedInput when it needs input first, kNoMoreItems when it has
  // nothing more to give. The buffer comes with a block attached and length = capacity.
  virtual int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) = 0;

  virtual int32_t GetInFormat(uint32_t pin, PinFormat* out) { return -1; }
  virtual int32_t SetInFormat(uint32_t pin, const PinFormat* format) { return 0; }
  virtual int32_t GetOutFormat(uint32_t pin, PinFormat* out) { return -1; }
  virtual int32_t SetOutFormat(uint32_t pin, const PinFormat* format) { return 0; }

  virtual int32_t GetInAllocProps(uint32_t pin, AllocProps* out) = 0;
  virtual int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) = 0;

  // The start and stop phases, in the order the topology runs them: Prepare, Start, (running),
  // AfterStart; BeforeStop, (not running), Stop, Unprepare.
  virtual int32_t StartParser() = 0;
  virtual int32_t StopParser() = 0;
  virtual int32_t PrepareParser() { return 0; }
  virtual int32_t UnprepareParser() { return 0; }
  virtual int32_t AfterStartParser() { return 0; }
  virtual int32_t BeforeStopParser() { return 0; }

  virtual uint32_t GetParserType() { return 0; }
  // Stores the context; a non-null context registers the node's name and gives it its id.
  virtual int32_t SetContext(CParCtx* context);
  const char* GetName() const { return name_; }
  uint32_t GetId() const { return id_; }

  // An event on an output pin from downstream; the base forwards it to every input pin's
  // upstream neighbour and returns the OR of the results.
  virtual int32_t NotifyOutPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b);
  // An event on an input pin from upstream; the base forwards it downstream likewise.
  virtual int32_t NotifyInPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b);
  virtual int32_t SetNotify(CParserNotify* sink);

  CParCtx* context() const { return context_; }
  CParserNotify* notify() const { return notify_; }

 private:
  friend class CParCtx;  // forgets itself in nodes that outlive it
  // Passes an event on through every input pin (upstream) or every output pin.
  int32_t Forward(bool upstream, uint32_t event, uintptr_t a, uintptr_t b);

  CParCtx* context_ = nullptr;
  const char* name_;
  uint32_t id_ = 0;
  CParserNotify* notify_ = nullptr;
};

template <class V>
PropertyRecord<V> MakeProperty(const char* target, uint32_t targetId, const char* name, V value) {
  PropertyRecord<V> r{};
  r.header.size = sizeof(PropertyRecord<V>);
  for (uint32_t i = 0; target && target[i] && i + 1 < kPropertyTextBytes; ++i) {
    r.header.target[i] = target[i];
  }
  r.header.targetId = targetId;
  for (uint32_t i = 0; name && name[i] && i + 1 < kPropertyTextBytes; ++i) {
    r.header.name[i] = name[i];
  }
  r.value = value;
  return r;
}
