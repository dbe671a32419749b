// Pools, blocks, media buffers and queues.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/data_buffer.h"
#include "audio/graph/result.h"
#include "platform/os/thread.h"

namespace {

// Polls a condition until it holds or two seconds pass.
template <class F>
bool WaitFor(F condition) {
  const uint64_t deadline = GetTickCountMs() + 2000;
  while (!condition()) {
    // The condition is tested before the clock, so one that already holds succeeds even after the
    // deadline. False therefore means that it was still unmet after the two seconds.
    if (GetTickCountMs() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The pool is filled before it is handed back. `wait` decides what GetBuffer does once the idle
// blocks are gone: with true the caller sleeps until a block returns, with false another block is
// made.
AVScopePtr<CDatBufAlloc> BufferPool(uint32_t count, bool wait) {
  AVScopePtr<CDatBufAlloc> alloc = NewKeldRef<CDatBufAlloc>();
  alloc->Commit(count, wait);
  return alloc;
}

TEST(BlockPool, CommitsBlocksHandsThemOutInFifoOrderAndGrowsOnDemand) {
  AVScopePtr<CDatBufAlloc> alloc = BufferPool(2, false);
  CRefBlkAllocRef* pool = alloc->pool();
  EXPECT_EQ(pool->IdleCountForTest(), 2u);

  AVScopePtr<CDatBuf> a, b, c;
  ASSERT_EQ(alloc->GetBuffer(&a), CRefBlkAllocRef::kGotBlock);
  ASSERT_EQ(alloc->GetBuffer(&b), CRefBlkAllocRef::kGotBlock);
  // The caller's pointer holds the single reference on a block just handed out, so a later reset
  // is the last release and sends the block back to the pool.
  EXPECT_EQ(a->RefCountForTest(), 1u);
  // Empty and not in wait mode: a third block is made.
  ASSERT_EQ(alloc->GetBuffer(&c), CRefBlkAllocRef::kGotBlock);
  // The two committed blocks and the one made on demand are all out: 2 + 1 = 3.
  EXPECT_EQ(pool->OutstandingCountForTest(), 3u);

  CDatBuf* first = a.get();
  CDatBuf* second = b.get();
  // The order of these two resets sets the order of the idle list, first and then second. Block c
  // stays out, so the idle count comes back to 2 and not to 3.
  a.reset();
  b.reset();
  EXPECT_EQ(pool->IdleCountForTest(), 2u);
  AVScopePtr<CDatBuf> again;
  alloc->GetBuffer(&again);
  EXPECT_EQ(again.get(), first);  // returned first, taken first
  // `again` still holds the first block here. Should that block go back before the take, it joins
  // behind the second one, so the second is at the front either way.
  alloc->GetBuffer(&again);
  EXPECT_EQ(again.get(), second);
}

TEST(BlockPool, PoolOutlivesItsAllocatorWhileABlockIsOutAndDestroysItOnReturn) {
  // The live count covers the whole process, so the test compares against a starting value and not
  // against zero.
  const int64_t before = CRefObj::LiveCount();
  AVScopePtr<CDatBuf> held;
  {
    AVScopePtr<CDatBufAlloc> alloc = BufferPool(3, false);
    alloc->GetBuffer(&held);
  }
  // The allocator and the idle blocks are gone; the pool stays for the held block.
  EXPECT_EQ(CRefObj::LiveCount(), before + 2);
  // This last release takes the count from two above the start to zero above it: the returned
  // block and the pool that was waiting for it both go.
  held.reset();
  EXPECT_EQ(CRefObj::LiveCount(), before);
}

TEST(BlockPoolThreaded, OneReturnWakesEveryWaiterAndOneOfThemGetsTheBlock) {
  // With a single block in wait mode, holding that block empties the pool and each further
  // GetBuffer has to sleep.
  AVScopePtr<CDatBufAlloc> alloc = BufferPool(1, true);
  CRefBlkAllocRef* pool = alloc->pool();
  AVScopePtr<CDatBuf> held;
  ASSERT_EQ(alloc->GetBuffer(&held), CRefBlkAllocRef::kGotBlock);

  constexpr int kWaiters = 3;
  std::atomic<int> served{0};
  std::atomic<bool> releaseAll{false};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      // `got` belongs to the thread's lambda, so the block returns to the pool when the lambda
      // ends. That return is what lets the next waiter go on.
      AVScopePtr<CDatBuf> got;
      if (alloc->GetBuffer(&got) == CRefBlkAllocRef::kGotBlock) {
        served.fetch_add(1);
        // Keep it until told, so the others must wait again.
        while (!releaseAll.load()) std::this_thread::yield();
      }
    });
  }
  // All three must be asleep before the block comes back. A thread that arrived later could take
  // it without sleeping, and the test would then say nothing about the wake-up.
  ASSERT_TRUE(WaitFor([&] { return pool->WaiterCountForTest() == kWaiters; }));
  held.reset();
  ASSERT_TRUE(WaitFor([&] { return served.load() == 1; }));
  // The two that lost went back to sleep.
  ASSERT_TRUE(WaitFor([&] { return pool->WaiterCountForTest() == kWaiters - 1; }));
  // The count is read again now that the losers are asleep. A second thread served between the two
  // waits would show here.
  EXPECT_EQ(served.load(), 1);
  // The flag stays true, so each later holder leaves its loop at once and its return serves the
  // next thread: served goes 1, 2, 3.
  releaseAll.store(true);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served.load(), kWaiters);
}

TEST(BlockPoolThreaded, AReturnWakesSleepersLeftFromWaitModeAfterACommitWithoutIt) {
  AVScopePtr<CDatBufAlloc> alloc = BufferPool(1, true);
  CRefBlkAllocRef* pool = alloc->pool();
  AVScopePtr<CDatBuf> held;
  ASSERT_EQ(alloc->GetBuffer(&held), CRefBlkAllocRef::kGotBlock);
  // The address is kept for comparison alone and holds no reference, so the reset below is still
  // the last release.
  CDatBuf* const block = held.get();
  std::atomic<CDatBuf*> got{nullptr};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    AVScopePtr<CDatBuf> taken;
    alloc->GetBuffer(&taken);
    got.store(taken.get());
    done.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return pool->WaiterCountForTest() == 1; }));
  // Zero blocks are added and wait mode is switched off while the thread sleeps. The return that
  // follows must still wake it, although a new caller would no longer wait.
  pool->Commit(0, false);
  held.reset();
  // The sleeper wakes on the return and takes that very block: none is made for it.
  const bool woke = WaitFor([&] { return done.load(); });
  if (!woke) pool->Decommit();  // frees the sleeper, so that the case ends
  // The join is needed on both paths, because destroying a std::thread that is still joinable ends
  // the program. That is why the check of `woke` comes after it and does not leave the test early.
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(got.load(), block);
  // `taken` is destroyed when the thread ends, before the join returns, so the block is back in
  // the pool by now.
  EXPECT_EQ(pool->OutstandingCountForTest(), 0u);
}

TEST(BlockPoolThreaded, DecommitWakesWaitersWithNoneAndLateReturnsAreDestroyed) {
  AVScopePtr<CDatBufAlloc> alloc = BufferPool(1, true);
  AVScopePtr<CRefBlkAllocRef> pool = AVScopePtr<CRefBlkAllocRef>::Retain(alloc->pool());
  AVScopePtr<CDatBuf> held;
  ASSERT_EQ(alloc->GetBuffer(&held), CRefBlkAllocRef::kGotBlock);
  std::atomic<int> result{-100};
  std::thread waiter([&] {
    AVScopePtr<CDatBuf> got;
    result.store(alloc->GetBuffer(&got));
  });
  ASSERT_TRUE(WaitFor([&] { return pool->WaiterCountForTest() == 1; }));
  // No block is returned here, so the waiter can finish only because Decommit ends its sleep. The
  // join below would hang otherwise.
  pool->Decommit();
  waiter.join();
  EXPECT_EQ(result.load(), CRefBlkAllocRef::kNoBlock);

  // The count is taken after the waiter has ended, so the fall of one below belongs to the held
  // block.
  const int64_t before = CRefObj::LiveCount();
  // After Decommit a returning block is destroyed and does not join the idle list: one live object
  // fewer, and nothing outstanding.
  held.reset();
  EXPECT_EQ(CRefObj::LiveCount(), before - 1);
  EXPECT_EQ(pool->OutstandingCountForTest(), 0u);
  AVScopePtr<CDatBuf> none;
  // The pool was committed in wait mode, yet a decommitted pool answers at once with no block. A
  // caller that slept here would have nobody to wake it.
  EXPECT_EQ(alloc->GetBuffer(&none), CRefBlkAllocRef::kNoBlock);
  EXPECT_FALSE(none);
}

TEST(DataBlock, SizesAndSizedCommit) {
  AVScopePtr<CDatBlk> empty;
  ASSERT_EQ(CDatBlk::Create(&empty, 0), keld::kOk);
  EXPECT_EQ(empty->capacity(), 0u);
  std::memset(empty->data(), 0xAB, 4);  // the storage that a zero capacity still has
  EXPECT_EQ(CDatBlk::Create(nullptr, 8), keld::kNullPointer);

  AVScopePtr<CDatBlkAlloc> blocks = NewKeldRef<CDatBlkAlloc>();
  // The cast picks the two-argument Commit of the base class. It carries no block size, so the
  // answer is -1; the three-argument form below gives the size in bytes first and then the count.
  EXPECT_EQ(static_cast<CRefBlkAlloc*>(blocks.get())->Commit(2, false), -1);
  ASSERT_EQ(blocks->Commit(3840, 2, false), keld::kOk);
  AVScopePtr<CDatBlk> block;
  ASSERT_EQ(blocks->GetBlock(&block), CRefBlkAllocRef::kGotBlock);
  EXPECT_EQ(block->capacity(), 3840u);
}

TEST(DataBuffer, CopyToSharesTheBlockAndCarriesPropertiesAndFecWords) {
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, 64);
  AVScopePtr<CPCMStrmType> type;
  CPCMStrmType::CreatePCM(&type, 48000, 2, 16, kFrame20msUnits);

  AVScopePtr<CDatBuf> src = CDatBuf::Create();
  // The media starts 8 bytes into the 64-byte block and is 16 bytes long. The capacity of a buffer
  // counts from its offset, which gives the 64 - 8 = 56 checked further down.
  src->SetBlock(block.get(), 8, 16);
  src->SetStrmType(type.get());
  src->timeStamp = 200000;
  src->flags = DBF_TYPE_CHANGED;
  // The high half comes first: 0x11223344 and 0x55667788 join into 0x1122334455667788.
  src->SetUserId(0x11223344, 0x55667788);
  src->headerTimestamp = 960;
  src->level = 321;
  src->levelValid = 1;
  src->fec = {4, 2, 24000, 60};

  AVScopePtr<CDatBuf> props = CDatBuf::Create();
  ASSERT_EQ(src->CopyProperties(props.get()), keld::kOk);
  EXPECT_EQ(props->block(), nullptr);
  EXPECT_EQ(props->fec.groupSize, 0u);  // not a property
  EXPECT_EQ(props->userId, 0x1122334455667788ull);
  EXPECT_EQ(props->UserIdHigh(), 0x11223344u);
  EXPECT_EQ(props->strmType(), type.get());

  AVScopePtr<CDatBuf> dst = CDatBuf::Create();
  // The source already holds a reference on the block, so the count is read now and the copy is
  // expected to add exactly one.
  const uint32_t blockRefs = block->RefCountForTest();
  ASSERT_EQ(src->CopyTo(dst.get()), keld::kOk);
  EXPECT_EQ(block->RefCountForTest(), blockRefs + 1);
  // Equal addresses show that no bytes were copied. Both buffers see the same storage, so a write
  // through one shows in the other.
  EXPECT_EQ(dst->data(), src->data());
  EXPECT_EQ(dst->offset(), 8u);
  EXPECT_EQ(dst->length(), 16u);
  EXPECT_EQ(dst->capacity(), 56u);
  EXPECT_EQ(dst->headerTimestamp, 960u);
  EXPECT_EQ(dst->level, 321);
  EXPECT_EQ(dst->fec.arqDelayMs, 60u);
  EXPECT_EQ(dst->fec.recvBitRate, 24000u);
  EXPECT_EQ(src->CopyTo(nullptr), keld::kNullPointer);
  EXPECT_EQ(src->CopyProperties(nullptr), keld::kNullPointer);

  AVScopePtr<CParStrmType> got;
  ASSERT_EQ(dst->GetStrmType(&got), keld::kOk);
  EXPECT_EQ(got.get(), type.get());
  EXPECT_EQ(dst->GetStrmType(nullptr), keld::kNullPointer);
}

TEST(DataBuffer, LastReleaseResetsEveryFieldBeforeTheBufferReturnsToItsPool) {
  // With one block in the pool, the GetBuffer after the scope receives the same buffer that was
  // filled inside it. That is what makes the reset visible.
  AVScopePtr<CDatBufAlloc> alloc = BufferPool(1, false);
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, 32);
  AVScopePtr<CParStrmType> type;
  CParStrmType::CreateInstance(&type);
  {
    AVScopePtr<CDatBuf> used;
    alloc->GetBuffer(&used);
    used->SetBlock(block.get(), 4, 20);
    used->SetStrmType(type.get());
    used->timeStamp = 1;
    used->arrivalTime = 2;
    used->captureTime = 3;
    used->captureTimeMs = 4;
    used->flags = DBF_EOS | DBF_CONCEAL;
    used->userId = 5;
    used->framesPerBuffer = 3;
    used->framesPerPacket = 2;
    used->lossPercent = 10;
    used->sequence = 77;
    used->recvIndex = 9;
    used->arrivalTickMs = 10;
    used->headerTimestamp = 11;
    used->encoderSampleTime = 12;
    used->senderSeq = 13;
    used->level = 14;
    used->levelValid = 1;
    used->captureLevel = 4500;
    used->captureLevelTag = kCaptureLevelTag;
    used->fec = {1, 2, 3, 4};
  }
  // Both counts are back to one while the buffer lies idle in its pool. The references are dropped
  // on the return and not at the next use, so an idle buffer pins neither its block nor its stream
  // type.
  EXPECT_EQ(type->RefCountForTest(), 1u);
  EXPECT_EQ(block->RefCountForTest(), 1u);

  AVScopePtr<CDatBuf> again;
  alloc->GetBuffer(&again);
  EXPECT_EQ(again->block(), nullptr);
  EXPECT_EQ(again->strmType(), nullptr);
  EXPECT_EQ(again->offset(), 0u);
  EXPECT_EQ(again->length(), 0u);
  // A freshly made set of properties supplies the expected times, so a change of those defaults
  // needs no change here.
  const DatBufProps defaults;
  const DatBufProps& p = *again;
  EXPECT_EQ(p.timeStamp, defaults.timeStamp);
  EXPECT_EQ(p.arrivalTime, defaults.arrivalTime);
  EXPECT_EQ(p.captureTime, defaults.captureTime);
  EXPECT_EQ(p.captureTimeMs, defaults.captureTimeMs);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.userId, 0u);
  EXPECT_EQ(p.framesPerBuffer, 1u);
  EXPECT_EQ(p.framesPerPacket, 1u);
  EXPECT_EQ(p.lossPercent, 0u);
  EXPECT_EQ(p.sequence, 0);
  // The reset is not a plain zeroing: recvIndex goes back to all ones, and the two frame counts
  // above go back to one.
  EXPECT_EQ(p.recvIndex, 0xFFFFFFFFu);
  EXPECT_EQ(p.arrivalTickMs, 0u);
  EXPECT_EQ(p.headerTimestamp, 0u);
  EXPECT_EQ(p.encoderSampleTime, 0u);
  EXPECT_EQ(p.senderSeq, 0u);
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(p.levelValid, 0);
  EXPECT_EQ(p.captureLevel, 0u);
  EXPECT_EQ(p.captureLevelTag, 0u);
  EXPECT_EQ(again->fec.groupSize, 0u);
  EXPECT_EQ(again->fec.arqDelayMs, 0u);
}

TEST(BufferQueue, KeepsFifoOrderAcrossGrowthAndPutBackAndReleasesOnClear) {
  std::vector<AVScopePtr<CDatBuf>> bufs;
  for (int i = 0; i < 20; ++i) {
    bufs.push_back(CDatBuf::Create());
    // Each buffer carries its own index as its sequence, so the order of the pops can be read from
    // the buffers.
    bufs.back()->sequence = static_cast<uint16_t>(i);
  }
  CBufQueue q;
  EXPECT_EQ(q.PushBack(nullptr), -1);
  EXPECT_EQ(q.PushFront(nullptr), -1);
  // `out` starts with a buffer in it, which shows that a failed pop empties the pointer and does
  // not leave the old value.
  AVScopePtr<CDatBuf> out = CDatBuf::Create();
  EXPECT_EQ(q.PopFront(&out), -1);
  EXPECT_FALSE(out);

  // Wrap the ring before it grows, so growth must unroll it.
  for (int i = 0; i < 5; ++i) q.PushBack(bufs[i].get());
  q.PopFront(&out);
  q.PopFront(&out);
  for (int i = 5; i < 19; ++i) q.PushBack(bufs[i].get());
  // Two of the first five were popped, fourteen were added and one goes in front: 5 - 2 + 14 + 1 =
  // 18.
  q.PushFront(bufs[19].get());
  EXPECT_EQ(q.GetCount(), 18u);
  // One reference is the vector's and one the queue's. Once the buffer has been popped and `out`
  // has moved on, the vector's is left alone.
  EXPECT_EQ(bufs[3]->RefCountForTest(), 2u);

  std::vector<int> order;
  while (q.PopFront(&out) == keld::kOk) order.push_back(out->sequence);
  // Buffer 19 was pushed to the front, 0 and 1 have left, and 2 to 18 follow in the order of their
  // pushes.
  std::vector<int> expected = {19};
  for (int i = 2; i < 19; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  out.reset();
  EXPECT_EQ(bufs[3]->RefCountForTest(), 1u);

  CSafeBufDeque safe;
  safe.PushBack(bufs[0].get());
  safe.PushBack(bufs[1].get());
  EXPECT_EQ(safe.GetCount(), 2u);
  // Clear must give up the queue's references as well as its count; buffer 0 falls from two
  // references to the vector's one.
  safe.Clear();
  EXPECT_EQ(safe.GetCount(), 0u);
  EXPECT_EQ(bufs[0]->RefCountForTest(), 1u);
}

}  // namespace
