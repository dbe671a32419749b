// The context that all nodes of one graph share: the registry of node names and ids, delivery
// of properties by node name, the per-event notification sinks, the engine's event sink, the
// graph clock, the shared buffer pool, and the registry of named methods through which the
// engine's callers reach topology functions by name or number.
//
// Thread-safe: the node and method registries and the sink list have their own locks. A method
// and a HandleProperty run under their registry's (recursive) lock, so they may call back into
// the same registry on the same thread; sinks run without the list's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/graph/data_buffer.h"
#include "audio/graph/parser.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

class CRndBase;

// Receives engine and graph events: (event id, two arguments whose meaning the event defines).
class IParEventSink {
 public:
  virtual int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) = 0;

 protected:
  ~IParEventSink() = default;
};

struct ParMethod;
using ParMethodFn = int32_t (*)(void* user, void* data, uint32_t size, const ParMethod& method);
struct ParMethod {
  const char* name;  // a constant text, not copied
  ParMethodFn function;
  void* user;
};

inline constexpr uint32_t kParserNameChars = 259;
inline constexpr uint32_t kSharedPoolBuffers = 2;

class CParCtx {
 public:
  CParCtx();
  ~CParCtx();
  CParCtx(const CParCtx&) = delete;
  CParCtx& operator=(const CParCtx&) = delete;

  // A new shared buffer pool; no clock renderer.
  int32_t Init();
  // Drops the shared buffer pool (the topology's Uninit).
  void DropBufAlloc();

  // A node registered once keeps its first id (and *id is not written again).
  int32_t RegisterParser(CParserBase* node, const char* name, uint32_t* id);
  int32_t UnregisterParser(CParserBase* node);
  // Every registered node of the record's target name (and id, unless kEveryNodeId) gets it.
  int32_t SetProperty(const PropertyHeader* record);

  int32_t AddNotify(uint32_t event, IParEventSink* sink);
  // Calls every sink registered for the event, in registration order.
  int32_t Notify(uint32_t event, uintptr_t a, uintptr_t b);
  void ClearNotify();

  void SetEngineSink(IParEventSink* sink) { engineSink_.store(sink, std::memory_order_release); }
  IParEventSink* engineSink() const { return engineSink_.load(std::memory_order_acquire); }
  // The engine event sink's answer, or -1 without one.
  int32_t NotifyEngine(uint32_t event, uintptr_t a, uintptr_t b);

  // The shared pool with one added reference (null when there is none).
  int32_t GetBufAlloc(AVScopePtr<CDatBufAlloc>* out);

  // The graph clock: the clock renderer chosen at start, else the tick clock (x 10000).
  void SetClockRenderer(CRndBase* node) { clock_.store(node, std::memory_order_release); }
  CRndBase* clockRenderer() const { return clock_.load(std::memory_order_acquire); }
  // Tests pass a manual clock; null restores the system clock. The clock must outlive the graph.
  void SetTickClock(const IClock* clock);
  const IClock& tickClock() const { return *tickClock_.load(std::memory_order_acquire); }
  // Media time now, 100 ns units.
  uint64_t MediaTimeNow() const;

  // -1 (with a log line) for a name that exists already; the method's id is its index.
  int32_t add_methods(void* user, const char* name, ParMethodFn function);
  int32_t call_method_name(const char* name, void* data, uint32_t size);
  // -1 for an id at or beyond the number of methods.
  int32_t call_method_id(uint32_t id, void* data, uint32_t size);

  uint32_t RegisteredCountForTest();

 private:
  struct Registration {
    char name[kParserNameChars + 1];
    uint32_t id;
    CParserBase* node;
  };
  struct SinkEntry {
    uint32_t event;
    IParEventSink* sink;
  };

  AVScopePtr<CDatBufAlloc> sharedPool_;
  CKYBLock poolLock_;
  std::atomic<CRndBase*> clock_{nullptr};
  std::atomic<const IClock*> tickClock_;
  std::atomic<IParEventSink*> engineSink_{nullptr};

  CKYBLock sinkLock_;
  std::vector<SinkEntry> sinks_;

  CKYBLock registryLock_;
  uint32_t nextId_ = 0;
  std::vector<Registration> registry_;

  CKYBLock methodLock_;
  std::vector<ParMethod> methods_;
};
