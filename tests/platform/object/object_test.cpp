#include "platform/object/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_destroyed{0};

class Counted : public AVObject {
 public:
  ~Counted() override { g_destroyed.fetch_add(1); }
};

class Record : public tag_st_obj {
 public:
  explicit Record(bool* gone) : gone_(gone) {}
  ~Record() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(AVObjectRefs, SmartPointerBalancesReferences) {
  g_destroyed = 0;
  auto a = MakeRef<Counted>();
  EXPECT_EQ(a->RefCountForTest(), 1u);
  {
    AVScopePtr<Counted> b = a;
    EXPECT_EQ(a->RefCountForTest(), 2u);
    AVScopePtr<AVObject> base = std::move(b);
    EXPECT_EQ(a->RefCountForTest(), 2u);
  }
  EXPECT_EQ(a->RefCountForTest(), 1u);
  a.reset();
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(AVObjectRefs, WeakHandleFailsCleanlyAfterTheObjectIsGone) {
  g_destroyed = 0;
  auto strong = MakeRef<Counted>();
  AVWeakPtr<Counted> weak(strong.get());
  {
    auto promoted = weak.Lock();
    ASSERT_TRUE(promoted);
    EXPECT_EQ(strong->RefCountForTest(), 2u);
  }
  strong.reset();
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(weak.Lock());
  EXPECT_FALSE(weak.Lock());  // a second failed promotion does not revive anything either
}

// An object whose count is already zero (inside its final Release) cannot be stored: the
// storing rule gives null and leaves the count at zero, however often it is tried.
class Dying : public AVObject {
 public:
  AVScopePtr<Dying> stored1, stored2;
  bool Release() override { return AVObject::Release(); }

 protected:
  void DeleteThis() override {
    stored1 = AVScopePtr<Dying>::Retain(this);
    stored2 = AVScopePtr<Dying>::Retain(this);
    EXPECT_FALSE(stored1);
    EXPECT_FALSE(stored2);
    EXPECT_EQ(RefCountForTest(), 0u);
    AVObject::DeleteThis();
  }
};

TEST(AVObjectRefs, StoringADyingObjectStoresNull) {
  Dying* d = new Dying;
  EXPECT_TRUE(d->Release());
}

TEST(AVObjectRefsThreaded, PromotionsRacingTheFinalReleaseDestroyExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    g_destroyed = 0;
    auto* object = new Counted;
    AVWeakPtr<Counted> weak(object);
    std::atomic<bool> go{false};
    std::vector<std::thread> promoters;
    for (int i = 0; i < 4; ++i) {
      promoters.emplace_back([&] {
        while (!go.load()) {
        }
        for (int k = 0; k < 50; ++k) {
          if (auto p = weak.Lock()) {
            EXPECT_GT(p->RefCountForTest(), 0u);
          }
        }
      });
    }
    go = true;
    object->Release();
    for (auto& t : promoters) t.join();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_FALSE(weak.Lock());
  }
}

TEST(RefCountTest, CountsAndDeletesAtZeroForEveryBase) {
  struct Plain : CRefCount {
    explicit Plain(int* d) : d(d) {}
    ~Plain() override { ++*d; }
    int* d;
  };
  struct Safe : CRefCountSafe {
    explicit Safe(int* d) : d(d) {}
    ~Safe() override { ++*d; }
    int* d;
  };
  struct Own : AVRefCount {
    explicit Own(int* d) : d(d) {}
    void DeleteThis() override {
      ++*d;
      delete this;
    }
    int* d;
  };
  int plain = 0, safe = 0, own = 0;
  auto* a = new Plain(&plain);
  auto* b = new Safe(&safe);
  auto* c = new Own(&own);
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(b->AddRef(), 2u);
  EXPECT_EQ(c->AddRef(), 2u);
  EXPECT_FALSE(a->Release());
  EXPECT_FALSE(b->Release());
  EXPECT_FALSE(c->Release());
  EXPECT_EQ(plain + safe + own, 0);
  EXPECT_EQ(a->GetRefObject(), a);
  EXPECT_TRUE(a->IsAlive());
  EXPECT_TRUE(a->Release());
  EXPECT_TRUE(b->Release());
  EXPECT_TRUE(c->Release());  // through its own deletion step
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(safe, 1);
  EXPECT_EQ(own, 1);
}

TEST(TagStObj, CountsAndDeletesAtZero) {
  bool gone = false;
  auto* r = new Record(&gone);
  EXPECT_EQ(r->AddRef(), 2u);
  EXPECT_FALSE(r->Release());
  EXPECT_FALSE(gone);
  EXPECT_TRUE(r->Release());
  EXPECT_TRUE(gone);
}

TEST(VyraAlloc, ZeroSizeGivesAUsableBlockAndNullFreeIsIgnored) {
  auto* block = static_cast<unsigned char*>(VyraAlloc(0));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(i);
  VyraFree(block);
  VyraFree(nullptr);
}

}  // namespace
