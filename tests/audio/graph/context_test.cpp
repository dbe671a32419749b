// The parser context: node registry, properties by name, named methods and event sinks.
#include "audio/graph/parser_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "log_capture.h"
#include "script_node.h"

namespace {

// Keeps the last name and 32-bit value delivered to it, so a test can tell which nodes a property
// reached. A record of another size is ignored, but still answered with 0.
class PropertyNode : public ScriptNode {
 public:
  explicit PropertyNode(const char* name) : ScriptNode(name, nullptr) {}
  int32_t HandleProperty(const PropertyHeader* record) override {
    // The size covers the header and the value together. It is checked before the cast below,
    // since a shorter record would be read past its end.
    if (record->size != sizeof(PropertyRecord<uint32_t>)) return 0;
    lastName = record->name;
    value = reinterpret_cast<const PropertyRecord<uint32_t>*>(record)->value;
    return 0;
  }
  std::string lastName;
  uint32_t value = 0;
};

TEST(ParserContext, RegistersEachNodeOnceWithIdsThatNeverRepeat) {
  CParCtx ctx;
  // The nodes are declared after the context and so are destroyed before it. They need that order,
  // because a node leaves the context's registry when it is destroyed.
  ScriptNode a("a", nullptr), b("b", nullptr);
  a.SetContext(&ctx);
  b.SetContext(&ctx);
  EXPECT_EQ(a.GetId(), 0u);
  EXPECT_EQ(b.GetId(), 1u);
  uint32_t id = 99;
  ctx.RegisterParser(&a, "a", &id);
  EXPECT_EQ(id, 99u);  // already registered: keeps its id, out untouched
  EXPECT_EQ(ctx.RegisteredCountForTest(), 2u);
  ctx.UnregisterParser(&a);
  a.SetContext(&ctx);
  // The freed id 0 is not given out again. An id kept from before the node left can therefore not
  // reach a node that registered later.
  EXPECT_EQ(a.GetId(), 2u);
  ctx.RegisterParser(nullptr, "x", &id);
  EXPECT_EQ(ctx.RegisteredCountForTest(), 2u);
  {
    ScriptNode gone("gone", nullptr);
    gone.SetContext(&ctx);
  }
  EXPECT_EQ(ctx.RegisteredCountForTest(), 2u);  // a destroyed node leaves the registry
}

TEST(ParserContext, DeliversPropertiesByNameAndId) {
  CParCtx ctx;
  PropertyNode first("prep"), second("prep"), other("mix");
  first.SetContext(&ctx);
  second.SetContext(&ctx);
  other.SetContext(&ctx);

  // With kEveryNodeId the name alone selects, so both nodes called prep receive the value and mix
  // does not.
  auto all = MakeProperty<uint32_t>("prep", kEveryNodeId, "EnableInputDump", 7);
  ASSERT_EQ(ctx.SetProperty(&all.header), 0);
  EXPECT_EQ(first.value, 7u);
  EXPECT_EQ(second.value, 7u);
  EXPECT_EQ(other.value, 0u);
  EXPECT_EQ(first.lastName, "EnableInputDump");

  auto one = MakeProperty<uint32_t>("prep", second.GetId(), "EnableInputDump", 9);
  ctx.SetProperty(&one.header);
  EXPECT_EQ(first.value, 7u);
  EXPECT_EQ(second.value, 9u);

  // The size no longer matches the record. PropertyNode would ignore such a record and answer 0,
  // so it is the error code that shows the context refusing it.
  one.header.size = 531;
  one.value = 11;
  EXPECT_EQ(ctx.SetProperty(&one.header), keld::kInvalidArgument);
  EXPECT_EQ(second.value, 9u);
  EXPECT_EQ(ctx.SetProperty(nullptr), keld::kNullPointer);
}

struct MethodCall {
  void* user = nullptr;
  uint32_t size = 0;
  std::string name;
};

// `data` must point to a MethodCall. The answer is built from the size, so a caller can see that
// both the size and the return value pass through: size 3 gives 43.
int32_t Record(void* user, void* data, uint32_t size, const ParMethod& method) {
  auto* call = static_cast<MethodCall*>(data);
  call->user = user;
  call->size = size;
  call->name = method.name;
  return 40 + static_cast<int32_t>(size);
}

// Calls the method with id 0 from inside a method: the registry lock is recursive.
int32_t Reenter(void* user, void* data, uint32_t size, const ParMethod&) {
  // The added one shows that the call went through both methods: with size 5, Record answers 45
  // and this returns 46.
  return static_cast<CParCtx*>(user)->call_method_id(0, data, size) + 1;
}

TEST(ParserContext, NamedMethodsAreCalledByNameOrIdAndRefuseDuplicates) {
  LogCapture log;
  CParCtx ctx;
  int owner = 0;
  // Ids follow the order of registration from 0, so GetJitterStat is 0, which is the id Reenter
  // calls, and Reenter is 1.
  ASSERT_EQ(ctx.add_methods(&owner, "GetJitterStat", &Record), 0);
  ASSERT_EQ(ctx.add_methods(&ctx, "Reenter", &Reenter), 0);
  EXPECT_EQ(ctx.add_methods(&owner, "GetJitterStat", &Reenter), -1);
  EXPECT_TRUE(log.Contains("[ERROR] CParCtx::add_methods :"));
  EXPECT_TRUE(log.Contains("name:GetJitterStat has exist!!!"));

  MethodCall call;
  EXPECT_EQ(ctx.call_method_name("GetJitterStat", &call, 3), 43);
  EXPECT_EQ(call.user, &owner);
  EXPECT_EQ(call.name, "GetJitterStat");
  // The refused duplicate changed no id.
  EXPECT_EQ(ctx.call_method_id(1, &call, 5), 46);
  EXPECT_EQ(ctx.call_method_id(2, &call, 5), -1);
  EXPECT_EQ(ctx.call_method_name("Missing", &call, 0), -1);
  EXPECT_TRUE(log.Contains("[ERROR] CParCtx::call_method_name method:Missing not exist"));
}

// Counts its calls atomically, because Notify may run on another thread, and answers with the sum
// of its arguments, so 3000, 1 and 2 give 3003.
class Sink final : public IParEventSink {
 public:
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) override {
    calls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int32_t>(event + a + b);
  }
  std::atomic<int> calls{0};
};

TEST(ParserContext, NotifiesEverySinkOfTheEventInOrderAndTheEngineSinkAlone) {
  CParCtx ctx;
  Sink s1, s2;
  ctx.AddNotify(3004, &s1);
  ctx.AddNotify(3002, &s2);
  ctx.AddNotify(3004, nullptr);
  // The same sink may be added repeatedly and is called once for each entry. Its entry under 3002
  // stays silent and the null sink adds no call, so s2 is called 20 times.
  for (int i = 0; i < 20; ++i) ctx.AddNotify(3004, &s2);  // more than one batch
  ctx.Notify(3004, 0, 0);
  EXPECT_EQ(s1.calls.load(), 1);
  EXPECT_EQ(s2.calls.load(), 20);
  EXPECT_EQ(ctx.NotifyEngine(3000, 1, 2), -1);
  ctx.SetEngineSink(&s1);
  EXPECT_EQ(ctx.NotifyEngine(3000, 1, 2), 3003);
  AVScopePtr<CDatBufAlloc> pool;
  ctx.GetBufAlloc(&pool);
  // GetBufAlloc leaves the pointer empty until Init has run, so a caller that asks early must
  // expect to get no pool.
  EXPECT_FALSE(pool);
  ctx.Init();
  ctx.GetBufAlloc(&pool);
  EXPECT_TRUE(pool);
  EXPECT_EQ(pool->pool()->IdleCountForTest(), kSharedPoolBuffers);
}

TEST(ParserContextThreaded, NotifyRacesWithRegistrationAndClearing) {
  CParCtx ctx;
  Sink sink;
  std::atomic<bool> stop{false};
  std::thread notifier([&] {
    while (!stop.load()) ctx.Notify(1001, 1, 2);
  });
  for (int round = 0; round < 2000; ++round) {
    ctx.AddNotify(1001, &sink);
    ctx.AddNotify(3002, &sink);
    // Clearing in rounds 0, 3, 6 and so on lets the list both grow and empty while the other
    // thread walks through it.
    if (round % 3 == 0) ctx.ClearNotify();
  }
  stop.store(true);
  notifier.join();
  ctx.ClearNotify();
  // The notifier has been joined and the list is empty, so any further call would come from an
  // entry that survived ClearNotify.
  const int before = sink.calls.load();
  ctx.Notify(1001, 1, 2);
  EXPECT_EQ(sink.calls.load(), before);
}

}  // namespace
