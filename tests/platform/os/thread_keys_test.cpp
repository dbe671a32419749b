#include "platform/os/thread_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "platform/os/thread.h"

namespace {

// Slots of one thread, handed out in order; can be told to run out or to refuse a store.
class ScriptedSlots final : public ThreadKeyTable::SlotSource {
 public:
  bool Allocate(uint32_t* slot) override {
    if (!allocating) return false;
    *slot = static_cast<uint32_t>(values.size());
    values.push_back(nullptr);
    return true;
  }
  bool Set(uint32_t slot, void* value) override {
    if (!storing) return false;
    values.at(slot) = value;
    return true;
  }
  void* Get(uint32_t slot) override { return values.at(slot); }

  std::vector<void*> values;
  bool allocating = true;
  bool storing = true;
};

void* Tag(uint32_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 8 + 8); }

TEST(ThreadKeyTableTest, TheKeyAfterTheLastThatFitsGetsNoSlot) {
  ScriptedSlots slots;
  ThreadKeyTable table(slots, kThreadKeyCapacity);
  // Keys arrive in no order; each must find its own slot again by the sorted search.
  std::vector<uint32_t> keys(kThreadKeyCapacity);
  std::iota(keys.begin(), keys.end(), 0u);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (uint32_t& k : keys) k = k * 3 + 0x80000000u;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.Set(keys[i], Tag(i)), ThreadKeyTable::SetResult::kStored) << i;
  }
  EXPECT_EQ(table.size(), kThreadKeyCapacity);
  EXPECT_EQ(table.Set(0x12345, Tag(0)), ThreadKeyTable::SetResult::kNoSlot);
  EXPECT_EQ(table.Get(0x12345), nullptr);
  EXPECT_EQ(slots.values.size(), kThreadKeyCapacity);  // no slot was taken for it
  // A key that has its slot keeps working in a full table.
  EXPECT_EQ(table.Set(keys[5], Tag(999)), ThreadKeyTable::SetResult::kStored);
  for (uint32_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.Get(keys[i]), i == 5 ? Tag(999) : Tag(i)) << i;
  }
}

TEST(ThreadKeyTableTest, ReservedKeysKeepTheirSlotsInAFullTable) {
  ScriptedSlots slots;
  ThreadKeyTable table(slots, 3);
  EXPECT_TRUE(table.Reserve(kKeyThreadTask));
  EXPECT_TRUE(table.Reserve(kKeyThreadTask));  // once only
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.Get(kKeyThreadTask), nullptr);
  EXPECT_EQ(table.Set(1, Tag(1)), ThreadKeyTable::SetResult::kStored);
  EXPECT_EQ(table.Set(2, Tag(2)), ThreadKeyTable::SetResult::kStored);
  EXPECT_EQ(table.Set(3, Tag(3)), ThreadKeyTable::SetResult::kNoSlot);
  EXPECT_FALSE(table.Reserve(4));
  EXPECT_EQ(table.Set(kKeyThreadTask, Tag(9)), ThreadKeyTable::SetResult::kStored);
  EXPECT_EQ(table.Get(kKeyThreadTask), Tag(9));
}

TEST(ThreadKeyTableTest, KeyThatTheSystemCannotGiveASlotIsNotKept) {
  ScriptedSlots slots;
  ThreadKeyTable table(slots, kThreadKeyCapacity);
  slots.allocating = false;
  EXPECT_EQ(table.Set(42, Tag(1)), ThreadKeyTable::SetResult::kNoSlot);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.Get(42), nullptr);
  slots.allocating = true;
  EXPECT_EQ(table.Set(42, Tag(1)), ThreadKeyTable::SetResult::kStored);
  EXPECT_EQ(table.Get(42), Tag(1));
  slots.storing = false;
  EXPECT_EQ(table.Set(42, Tag(2)), ThreadKeyTable::SetResult::kRefused);
  EXPECT_EQ(table.Get(42), Tag(1));
}

}  // namespace
