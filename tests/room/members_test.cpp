// The member list: full fetches and member-change pushes merged in sequence order, on a task
// thread with a hand-moved clock and a room network that the test answers by hand.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "room/members/user_info_mgr.h"
#include "room/support/fake_processor.h"
#include "room/support/room_task_thread.h"

namespace {
using room_test::FakeProcessor;
using room_test::RoomTaskThread;

// The number of this client. The list is created for it, and a fetched list that leaves it out is
// ignored.
constexpr uint64_t kSelf = 1000;

// Writes each event down as text: "join:2,3", "delete:2", "update:2/5", "order:1000,2,3".
class SinkRecorder final : public IZUNUserInfoSink {
 public:
  // The network is kept as a bare pointer and has to outlive the recorder. The fixture declares
  // network_ before sink_, so its own reference to the recorder goes first.
  explicit SinkRecorder(FakeProcessor* network) : network_(network) {}
  // Every fetch gets a new job attached to the fake network, where the test picks the command up
  // and answers it.
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> CreateFetchJob() override {
    auto job = MakeRef<Cs0x0B_0x0C::CCsCmdJob>(kSelf);
    job->AttachNetwork(network_);
    return job;
  }
  void OnRefused(uint16_t kind, int32_t code) override {
    Add("refused:" + std::to_string(kind) + "/" + std::to_string(code));
  }
  void OnUserDelete(const UserInfoList& members) override { Add("delete:" + Uins(members)); }
  void OnUserInfoUpdate(const UserInfoList& members) override {
    std::string text = "update:";
    // Several members would run together without a separator, as in "2/53/5"; the update expected
    // below has one member.
    for (const auto& m : members) text += std::to_string(m.uin) + "/" + std::to_string(m.flag);
    Add(text);
  }
  void OnUserJoin(const UserInfoList& members) override { Add("join:" + Uins(members)); }
  void OnUserPosChanged(const UserInfoList* members) override {
    // A null list is written apart from an empty one: "order:none" against "order:" with nothing
    // behind it.
    Add(members ? "order:" + Uins(*members) : "order:none");
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Taking also empties the record, so an expectation sees just the events since the previous
    // Take().
    return std::exchange(events_, {});
  }

 private:
  static std::string Uins(const UserInfoList& members) {
    std::string text;
    for (const auto& m : members) text += (text.empty() ? "" : ",") + std::to_string(m.uin);
    return text;
  }
  void Add(std::string event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(std::move(event));
  }
  FakeProcessor* network_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Builds a push with a single change. With the defaults it has mode 0 and a member flag of 1, the
// same flag that AnswerFetch gives its members.
AVScopePtr<Sc0x19_0x1A::tagDataRecv> Push(uint32_t seq, uint16_t op, uint64_t uin,
                                          uint32_t mode = 0, uint8_t flag = 1) {
  auto push = MakeRef<Sc0x19_0x1A::tagDataRecv>();
  push->update_seq = seq;
  push->entries.push_back({uin, flag, 0, op});
  push->mode = mode;
  return push;
}

class MembersTest : public testing::Test {
 protected:
  void SetUp() override {
    thread_.Run([&] {
      list_ = MakeRef<CZUNUserInfoMgr>(thread_.room_task(), kSelf, sink_.get());
      // A fetch period of 20 s, and three unanswered fetches in a row before the list is cleared.
      // A fetch is already pending after this: the tests answer one before they ask for any.
      list_->SetFetchTimer(20000, 3);
    });
  }
  void TearDown() override {
    thread_.Run([&] {
      // The sink is detached while the list still exists, and both steps run on the task thread,
      // where the list was created.
      list_->ClearSink();
      list_.reset();
    });
  }
  // Answers the pending fetch with the members (self first) and update sequence.
  void AnswerFetch(uint32_t seq, const std::vector<uint64_t>& uins, int32_t ret_code = 0) {
    FakeProcessor::Command fetch = network_->Take();
    ASSERT_TRUE(fetch.send);
    // 0x0B is the fetch command; another command here would mean that the test answers the wrong
    // thing.
    ASSERT_EQ(fetch.send->send_sub_command, 0x0B);
    auto reply = MakeRef<Cs0x0B_0x0C::tagDataReply>();
    reply->ret_code = ret_code;
    reply->update_seq = seq;
    for (uint64_t uin : uins) reply->members.push_back({uin, 1, 0});
    FakeProcessor::Answer(fetch, kCsCmdResultOk, reply.get());
    // The empty task runs behind the work that the answer has queued on the task thread, so the
    // caller can check events and counts right afterwards.
    thread_.Run([] {});
  }
  bool Deliver(const AVScopePtr<Sc0x19_0x1A::tagDataRecv>& push) {
    // The push is handed in on the test's own thread and merged on the task thread, hence the
    // empty task before the result is returned. The result tells whether the push is to be
    // answered.
    const bool answered = list_->HandleRecvData(push.get());
    thread_.Run([] {});
    return answered;
  }

  RoomTaskThread thread_;
  AVScopePtr<FakeProcessor> network_ = MakeRef<FakeProcessor>();
  AVScopePtr<SinkRecorder> sink_ = MakeRef<SinkRecorder>(network_.get());
  AVScopePtr<CZUNUserInfoMgr> list_;
};

TEST_F(MembersTest, PushesOutOfOrderMergeInSequenceOrder) {
  AnswerFetch(4, {kSelf, 2});
  // Sequence 4 is now the base, so push 5 is the next in line. The join event lists the members by
  // number, while the order event keeps the order of the fetch.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"join:2,1000", "order:1000,2"}));

  EXPECT_TRUE(Deliver(Push(5, Sc0x19_0x1A::kAdd, 3)));
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"join:3", "order:1000,2,3"}));
  EXPECT_TRUE(Deliver(Push(7, Sc0x19_0x1A::kAdd, 5)));
  // Push 7 skips 6, so it is held back and raises nothing. When 6 arrives, both are merged in
  // turn, each with its own join and order event.
  EXPECT_TRUE(sink_->Take().empty());
  EXPECT_TRUE(Deliver(Push(6, Sc0x19_0x1A::kAdd, 4)));
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"join:4", "order:1000,2,3,4", "join:5",
                                                     "order:1000,2,3,4,5"}));
  EXPECT_EQ(list_->update_seq(), 7u);
  EXPECT_EQ(list_->GetMemberCount(), 5u);

  // No merge timer is left: the next fetch is the periodic one, 20 s after the first.
  thread_.Advance(19000);
  // A merge timer still running would have brought a fetch after about 5 s, as the next test
  // shows. Together the two steps make 20.1 s, just past the period.
  EXPECT_EQ(network_->CommandCount(), 0u);
  thread_.Advance(1100);
  EXPECT_EQ(network_->CommandCount(), 1u);
}

TEST_F(MembersTest, GapThatStaysOpenBringsAFetch) {
  AnswerFetch(4, {kSelf});
  sink_->Take();
  EXPECT_TRUE(Deliver(Push(7, Sc0x19_0x1A::kAdd, 5)));
  // The waiting time for push 5 and 6 ends between 4.9 s and 5.1 s after push 7 was queued.
  thread_.Advance(4900);
  EXPECT_EQ(network_->CommandCount(), 0u);
  thread_.Advance(200);
  ASSERT_EQ(network_->CommandCount(), 1u);
  // The queued push was dropped: a full list with sequence 9 is taken as it comes.
  AnswerFetch(9, {kSelf, 6});
  // Member 5 of the dropped push does not appear; the events come from the fetched list alone.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"join:6", "order:1000,6"}));
  EXPECT_EQ(list_->update_seq(), 9u);
}

TEST_F(MembersTest, RemovalsKeepSelfAndModeOneKeepsQuittedMembers) {
  AnswerFetch(1, {kSelf, 2, 3});
  sink_->Take();
  // Removing this client changes nothing in the list and raises no event, yet the push uses up
  // sequence 2: push 3 below is merged without waiting.
  EXPECT_TRUE(Deliver(Push(2, Sc0x19_0x1A::kRemove, kSelf)));
  EXPECT_TRUE(list_->GetUserInfo(kSelf, nullptr) == false);  // no out: false, nothing read
  ZUNMemberInfo self;
  EXPECT_TRUE(list_->GetUserInfo(kSelf, &self));
  EXPECT_TRUE(sink_->Take().empty());

  EXPECT_TRUE(Deliver(Push(3, Sc0x19_0x1A::kRemove, 2, Sc0x19_0x1A::kModeKeepQuitted)));
  // The member's flag goes from 1 to 5, so 4 is added to it. He stays in the list and is reported
  // as updated, but no longer counts as a media member.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"update:2/5"}));
  EXPECT_EQ(list_->GetMemberCount(), 3u);
  EXPECT_EQ(list_->GetMediaMemberCount(), 2u);

  EXPECT_TRUE(Deliver(Push(4, Sc0x19_0x1A::kRemove, 3)));
  // Without the keep mode the member is really deleted. Member 2, who has quit but was kept, still
  // has his place in the order.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"delete:3", "order:1000,2"}));
}

TEST_F(MembersTest, SameFetchRaisesNothingAndAnotherOrderOnlyTheOrder) {
  AnswerFetch(1, {kSelf, 2, 3});
  sink_->Take();
  thread_.Run([&] { list_->FetchAll(); });
  AnswerFetch(1, {kSelf, 2, 3});
  // Same members, same flags and same order: the fetched list is compared with the present one,
  // and no difference means no event.
  EXPECT_TRUE(sink_->Take().empty());
  thread_.Run([&] { list_->FetchAll(); });
  AnswerFetch(2, {kSelf, 3, 2});
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"order:1000,3,2"}));
}

TEST_F(MembersTest, RefusalsAndFailuresClearTheList) {
  AnswerFetch(1, {kSelf, 2});
  sink_->Take();
  // A push that deletes this client is not answered and reported as a refusal.
  EXPECT_FALSE(list_->HandleRecvData(Push(2, Sc0x19_0x1A::kUserDeleted, kSelf).get()));
  // The refusal is the whole outcome: no delete or order event comes with it.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"refused:4/-11"}));
  // A list without this client is ignored.
  thread_.Run([&] { list_->FetchAll(); });
  AnswerFetch(3, {2, 4});
  EXPECT_TRUE(sink_->Take().empty());
  // These are still the two members of the first fetch; neither the refusal push nor the list
  // without this client has changed them.
  EXPECT_EQ(list_->GetMemberCount(), 2u);
  // Three fetches in a row without a reply clear it.
  for (int i = 0; i < 3; ++i) {
    thread_.Run([&] { list_->FetchAll(); });
    FakeProcessor::Command fetch = network_->Take();
    ASSERT_TRUE(fetch.send);
    FakeProcessor::Answer(fetch, kCsCmdResultNoReply, nullptr);
    thread_.Run([] {});
  }
  // The events appear once for three failures, so the first two left the list alone. Clearing
  // takes this client out as well and reports the order as a null list.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"delete:2,1000", "order:none"}));
  EXPECT_EQ(list_->GetMemberCount(), 0u);
  // A refused fetch clears it too and reports the refusal.
  thread_.Run([&] { list_->FetchAll(); });
  AnswerFetch(5, {kSelf}, -12);
  // The list was already empty, so there is no delete event, but the order is still reported, and
  // before the refusal.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"order:none", "refused:12/-12"}));
}

}  // namespace
