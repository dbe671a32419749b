/*
 * Checks the parts of the retransmission logic one at a time, without network or threads: how a
 * parameter record is taken over, how gaps in sequence numbers become a list of missing packets,
 * and how requests for a number are counted. The tests share no state and do not connect the
 * parts. The tracker reckons time from packet timestamps and the request manager from a
 * ManualClock, so the expected times can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/packet/arq/arq_param.h"
#include "audio/packet/arq/arq_request_manager.h"
#include "audio/packet/arq/nack_tracker.h"
#include "platform/os/clock.h"

namespace {

using KeldARQ::ArqReqManager;
using KeldARQ::ArqRequestItem;
using KeldARQ::NackTracker;

TEST(KeldArqParamTest, TakesTwoGroupsWithCaps) {
  KeldArqParam held;
  const KeldArqParam zero = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ApplyKeldArqParam(&zero, held), 0);
  EXPECT_EQ(held.ulCurJitterVarTh, 35000u);
  EXPECT_EQ(held.ulMaxArqDelayTh, 2000u);

  // The leading 0 keeps the first group out although 999 and 999 follow it. Both flags start as
  // the opposite of what is expected, which shows that the call writes them.
  const KeldArqParam second = {0, 999, 999, 3000, 500, 1, 1, 1, 1};
  bool first = true;
  bool secondChanged = false;
  ASSERT_EQ(ApplyKeldArqParam(&second, held, &first, &secondChanged), 0);
  EXPECT_FALSE(first);
  EXPECT_TRUE(secondChanged);
  EXPECT_EQ(held.ulCurAvgJitterTh, 200u);  // its group was not taken
  EXPECT_EQ(held.ulMaxArqDelayTh, 3000u);
  EXPECT_EQ(held.ulMaxArqRequestCnTh, 100u);  // 500 capped
  EXPECT_EQ(held.ulArqJitterListBTh, 1u);

  const KeldArqParam huge = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  ASSERT_EQ(ApplyKeldArqParam(&huge, held), 0);
  // Walks both records as nine values in a row from ulCurJitterVarTh, so the count here has to
  // follow the fields of the record.
  const uint32_t* h = &held.ulCurJitterVarTh;
  const uint32_t* c = &kKeldArqParamCaps.ulCurJitterVarTh;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h[i], c[i]) << i;
  EXPECT_EQ(ApplyKeldArqParam(nullptr, held), -1);
}

// Returns the numbers worth asking for: those that count as missing and whose time to play is
// longer than the round trip. At exactly the round trip, an entry is left out.
std::vector<uint32_t> NackList(NackTracker& t, uint32_t rtt) {
  std::vector<uint32_t> out(1000);
  out.resize(t.GetNackList(rtt, out));
  return out;
}

// Packets of 20 ms at 16 kHz: 320 samples a packet.
constexpr uint32_t kStep = 320;

TEST(NackTrackerTest, GapsBecomeMissingBehindTheThreshold) {
  auto t = std::make_unique<NackTracker>();
  t->UpdateSampleRate(16000);
  for (uint16_t s : {1, 2, 5}) t->UpdateLastReceivedPacket(s, s * kStep);
  bool missing = true;
  ASSERT_TRUE(t->Contains(3, &missing));
  EXPECT_FALSE(missing);
  ASSERT_TRUE(t->Contains(4, &missing));
  EXPECT_FALSE(missing);
  // A gap counts as missing once the newest packet is three numbers ahead: 6 - 3 = 3 is enough for
  // packet 3, while 6 - 4 = 2 is not for packet 4.
  t->UpdateLastReceivedPacket(6, 6 * kStep);
  t->Contains(3, &missing);
  EXPECT_TRUE(missing);
  t->Contains(4, &missing);
  EXPECT_FALSE(missing);
  t->UpdateLastReceivedPacket(7, 7 * kStep);
  t->Contains(4, &missing);
  EXPECT_TRUE(missing);
  // A late arrival leaves the list; an old duplicate changes nothing else.
  t->UpdateLastReceivedPacket(3, 3 * kStep);
  EXPECT_FALSE(t->Contains(3));
  EXPECT_EQ(NackList(*t, 0), (std::vector<uint32_t>{4}));
  // Time to play: packet 4 is 60 ms after the last decoded one (packet 1).
  uint32_t ttp = 0;
  t->Contains(4, nullptr, &ttp);
  EXPECT_EQ(ttp, 60u);
  EXPECT_TRUE(NackList(*t, 60).empty());
  // The same decoded number twice ages every entry by 20 ms.
  t->UpdateLastDecodedPacket(1, 1 * kStep);
  t->Contains(4, nullptr, &ttp);
  EXPECT_EQ(ttp, 40u);
  // Decoding past an entry removes it.
  t->UpdateLastDecodedPacket(4, 4 * kStep);
  EXPECT_EQ(t->size(), 0u);
}

TEST(NackTrackerTest, WrapsAndBoundsLongJumps) {
  auto t = std::make_unique<NackTracker>();
  t->UpdateSampleRate(16000);
  t->UpdateLastReceivedPacket(65534, 0);
  t->UpdateLastReceivedPacket(65535, kStep);
  t->UpdateLastReceivedPacket(1, 3 * kStep);
  EXPECT_TRUE(t->Contains(0));
  EXPECT_EQ(t->size(), 1u);
  t->UpdateLastReceivedPacket(4, 6 * kStep);
  EXPECT_EQ(NackList(*t, 0), (std::vector<uint32_t>{0}));  // 2 and 3 not missing yet
  t->UpdateLastReceivedPacket(10, 12 * kStep);
  EXPECT_EQ(NackList(*t, 0), (std::vector<uint32_t>{0, 2, 3, 5, 6, 7}));

  // A jump of 32000 numbers keeps at most the list size, all in order.
  t->SetMaxNackListSize(200);
  t->UpdateLastReceivedPacket(32010, 32012u * kStep);
  EXPECT_EQ(t->size(), 200u);
  const auto list = NackList(*t, 0);
  // The tracker holds 31810 to 32009, but 32008 and 32009 are less than three behind 32010 and not
  // yet missing, which leaves 198.
  ASSERT_EQ(list.size(), 198u);
  EXPECT_EQ(list.front(), 31810u);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i], list[i - 1] + 1);
  t->Reset();
  EXPECT_EQ(t->size(), 0u);
}

TEST(ArqReqManagerTest, CountsRequestsAndKeepsTheNewest) {
  ManualClock clock(5000);
  auto m = std::make_unique<ArqReqManager>(clock);
  m->ManageMultiARQList(7, false);
  clock.Advance(300);
  m->ManageMultiARQList(7, false);
  clock.Advance(300);
  m->ManageMultiARQList(7, true);  // held: no count
  ArqRequestItem item;
  ASSERT_EQ(m->GetMultiARQItem(7, &item), 0);
  EXPECT_EQ(item.count, 2u);
  // Counted from the first request, 5600 - 5000, not from the latest one; the held call does not
  // restart it.
  EXPECT_EQ(item.elapsedMs, 600u);
  EXPECT_EQ(item.firstRequestMs, 5000u);
  clock.Advance(5000);
  m->ManageMultiARQList(7, false);
  m->GetMultiARQItem(7, &item);
  // The real distance is now 10600 - 5000 = 5600 ms, which the cap cuts down.
  EXPECT_EQ(item.elapsedMs, ArqReqManager::kMaxElapsedMs);
  EXPECT_EQ(m->MarkReceived(7, &item), 0);
  EXPECT_TRUE(item.received);
  EXPECT_EQ(m->MarkReceived(8), -1);
  EXPECT_EQ(m->GetMultiARQItem(7, nullptr), -1);

  for (uint32_t s = 100; s < 400; ++s) m->ManageMultiARQList(s, false);
  // Of the numbers up to 399 the newest 201 stay, 199 to 399; the older ones, 7 among them, were
  // pushed out.
  EXPECT_EQ(m->request_count(), 201u);
  EXPECT_FALSE(m->IsRequested(198));
  EXPECT_TRUE(m->IsRequested(199));
  EXPECT_TRUE(m->IsRequested(399));
}

}  // namespace
