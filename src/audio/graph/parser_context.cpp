/*
 * Holds what the nodes of a graph share: the buffer pool, the registry of named nodes, event
 * sinks, callable methods and the clock. SetProperty reaches registered nodes by name and id,
 * while events go to the sinks listed for them or straight to the engine sink. Pool, registry,
 * sinks and methods each have their own lock. Sinks run with sinkLock_ released, but
 * HandleProperty and the methods run with their list's lock held.
 */
#include "audio/graph/parser_context.h"

#include <cstdio>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"

namespace {
// Sinks are called outside the list's lock, a few at a time, so that a sink may take locks of
// its own without ordering them against a start that empties the list.
constexpr size_t kSinkBatch = 16;
}  // namespace

CParCtx::CParCtx() : tickClock_(&SystemClock()) {}

CParCtx::~CParCtx() {
  // Nodes may outlive the graph they were placed in; they must not reach back into it.
  ScopedLock hold(registryLock_);
  for (const Registration& r : registry_) {
    if (r.node->context_ == this) r.node->context_ = nullptr;
  }
}

int32_t CParCtx::Init() {
  AVScopePtr<CDatBufAlloc> pool = NewKeldRef<CDatBufAlloc>();
  if (pool) pool->Commit(kSharedPoolBuffers, false);
  {
    ScopedLock hold(poolLock_);
    // The swap leaves the previous pool in the local pointer, which drops its reference after
    // poolLock_ is released.
    std::swap(sharedPool_, pool);
  }
  SetClockRenderer(nullptr);
  return keld::kOk;
}

void CParCtx::DropBufAlloc() {
  // Declared before the lock and so destroyed after it: the reference is released with poolLock_
  // free.
  AVScopePtr<CDatBufAlloc> dropped;
  ScopedLock hold(poolLock_);
  std::swap(sharedPool_, dropped);
}

// Answers kOk even after the pool was dropped, so the caller has to check *out.
int32_t CParCtx::GetBufAlloc(AVScopePtr<CDatBufAlloc>* out) {
  if (!out) return keld::kNullPointer;
  ScopedLock hold(poolLock_);
  *out = sharedPool_;
  return keld::kOk;
}

int32_t CParCtx::RegisterParser(CParserBase* node, const char* name, uint32_t* id) {
  if (!node) return keld::kOk;
  ScopedLock hold(registryLock_);
  for (const Registration& r : registry_) {
    // A repeated registration keeps the first id and leaves *id unwritten.
    if (r.node == node) return keld::kOk;
  }
  Registration r{};
  if (name) {
    std::snprintf(r.name, sizeof(r.name), "%s", name);
  }
  r.id = nextId_++;
  r.node = node;
  registry_.push_back(r);
  if (id) *id = r.id;
  return keld::kOk;
}

int32_t CParCtx::UnregisterParser(CParserBase* node) {
  ScopedLock hold(registryLock_);
  for (auto it = registry_.begin(); it != registry_.end(); ++it) {
    if (it->node == node) {
      registry_.erase(it);
      break;
    }
  }
  return keld::kOk;
}

uint32_t CParCtx::RegisteredCountForTest() {
  ScopedLock hold(registryLock_);
  return static_cast<uint32_t>(registry_.size());
}

int32_t CParCtx::SetProperty(const PropertyHeader* record) {
  if (!record) return keld::kNullPointer;
  if (record->size < sizeof(PropertyHeader)) return keld::kInvalidArgument;
  ScopedLock hold(registryLock_);
  // By index: a node's HandleProperty may register or unregister on this thread.
  for (size_t i = 0; i < registry_.size(); ++i) {
    // Not to be used after HandleProperty returns, since that call may change registry_ and move
    // its entries.
    const Registration& r = registry_[i];
    if (std::strncmp(r.name, record->target, kPropertyTextBytes) != 0) continue;
    if (record->targetId != kEveryNodeId && record->targetId != r.id) continue;
    r.node->HandleProperty(record);
  }
  return keld::kOk;
}

// Duplicates are kept: a sink added twice for an event is called twice.
int32_t CParCtx::AddNotify(uint32_t event, IParEventSink* sink) {
  if (!sink) return keld::kOk;
  ScopedLock hold(sinkLock_);
  sinks_.push_back({event, sink});
  return keld::kOk;
}

// With 20 matching sinks the first round calls 16 and the second 4; next carries the position
// over. A sink already copied into batch is still called if ClearNotify runs meanwhile, so it must
// stay alive until then.
int32_t CParCtx::Notify(uint32_t event, uintptr_t a, uintptr_t b) {
  size_t next = 0;
  for (;;) {
    IParEventSink* batch[kSinkBatch];
    size_t count = 0;
    bool done;
    {
      ScopedLock hold(sinkLock_);
      for (; next < sinks_.size() && count < kSinkBatch; ++next) {
        if (sinks_[next].event == event) batch[count++] = sinks_[next].sink;
      }
      done = next >= sinks_.size();
    }
    for (size_t i = 0; i < count; ++i) batch[i]->OnEvent(event, a, b);
    if (done) return keld::kOk;
  }
}

void CParCtx::ClearNotify() {
  ScopedLock hold(sinkLock_);
  sinks_.clear();
}

int32_t CParCtx::NotifyEngine(uint32_t event, uintptr_t a, uintptr_t b) {
  IParEventSink* sink = engineSink();
  return sink ? sink->OnEvent(event, a, b) : keld::kGenericError;
}

void CParCtx::SetTickClock(const IClock* clock) {
  tickClock_.store(clock ? clock : &SystemClock(), std::memory_order_release);
}

uint64_t CParCtx::MediaTimeNow() const {
  if (CRndBase* renderer = clockRenderer()) {
    uint64_t time = 0;
    if (renderer->GetRenderClock(&time) == keld::kOk) return time;
  }
  // Reached without a clock renderer or when it cannot give its time. Milliseconds become units of
  // 100 ns: 5 ms gives 50000.
  return tickClock().NowMs() * 10000;
}

int32_t CParCtx::add_methods(void* user, const char* name, ParMethodFn function) {
  ScopedLock hold(methodLock_);
  for (const ParMethod& m : methods_) {
    if (name && m.name && std::strcmp(m.name, name) == 0) {
      KELD_LOG(2, "[ERROR] %s :%p name:%s has exist!!!", "CParCtx::add_methods", user, name);
      return keld::kGenericError;
    }
  }
  // The position in methods_ is the id that call_method_id takes, so entries must not be
  // reordered.
  methods_.push_back({name, function, user});
  return keld::kOk;
}

int32_t CParCtx::call_method_name(const char* name, void* data, uint32_t size) {
  // call_method_id takes methodLock_ again on this thread, so the lock has to be re-entrant.
  // Holding it across both steps keeps index i on the method that was found.
  ScopedLock hold(methodLock_);
  for (size_t i = 0; i < methods_.size(); ++i) {
    if (name && methods_[i].name && std::strcmp(methods_[i].name, name) == 0) {
      return call_method_id(static_cast<uint32_t>(i), data, size);
    }
  }
  KELD_LOG(2, "[ERROR] %s method:%s not exist", "CParCtx::call_method_name", name ? name : "");
  return keld::kGenericError;
}

int32_t CParCtx::call_method_id(uint32_t id, void* data, uint32_t size) {
  ScopedLock hold(methodLock_);
  if (id >= methods_.size()) return keld::kGenericError;
  // A copy, because the function may add methods while it runs and so move the entries of
  // methods_.
  const ParMethod method = methods_[id];
  if (!method.function) return keld::kGenericError;
  return method.function(method.user, data, size, method);
}
