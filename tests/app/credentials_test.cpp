// The credentials and the stream references over a room object of the test's own: which calls
// enter or leave the room (seen as its state messages), and what the voice messages are given
// when a credential changes.
#include "app/credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_room.h"
#include "app/host_message_queue.h"
#include "platform/task/task_test_support.h"

namespace {
using nsvyra::av::AppCredentials;
using nsvyra::av::AppRoom;
using nsvyra::av::HostMessageQueue;

constexpr const char* kKey = "0123456789abcdef";

class Account final : public nsvyra::av::IVoiceMessageAccount {
 public:
  void SetAppInfo(const std::string& app_id, const std::string& open_id) override {
    infos.push_back(app_id + "/" + open_id);
  }
  void ApplyAuthBuffer(const uint8_t*, int length) override { lengths.push_back(length); }
  void Stop() override {}
  std::vector<std::string> infos;
  std::vector<int> lengths;
};

class CredentialsTest : public ::testing::Test {
 protected:
  CredentialsTest() {
    nsvyra::av::AppRoomSettings settings;
    settings.queue = &queue;
    // One attempt of the enter-room request in the test's time: nothing answers it here.
    settings.enter_retry_interval_ms = 600000;
    room = MakeRef<AppRoom>(settings);
    credentials = std::make_unique<AppCredentials>(room.get());
  }
  ~CredentialsTest() override {
    credentials->Reset();
    TakeStates();
    credentials.reset();
    room.reset();
    Drain();
  }

  static void Drain() {
    AVScopePtr<AVMainThreadTaskSchedule> schedule;
    ASSERT_TRUE(AVMainThreadTaskSchedule::GetInstance(&schedule));
    ASSERT_TRUE(task_test::RunOn(*schedule->task(), [] {}));
  }
  // The room states announced since the last call.
  std::vector<uint32_t> TakeStates() {
    Drain();
    std::vector<uint32_t> states;
    uint32_t time, type, code;
    char text[256];
    while (queue.Poll(&time, &type, &code, text, sizeof text, nullptr, 0) == 0) {
      if (type == 101) states.push_back(code);
    }
    return states;
  }
  void StoreCredentials() {
    credentials->SetAppID("1400000001", true);
    credentials->SetUserID("1001", true);
    credentials->SetRoomID("room-a", true);
    credentials->SetAuthKey(kKey, true);
  }

  HostMessageQueue queue;
  AVScopePtr<AppRoom> room;
  std::unique_ptr<AppCredentials> credentials;
};

using States = std::vector<uint32_t>;

TEST_F(CredentialsTest, TheFirstStreamReferenceEntersAndTheLastLeavesUnlessTheHostEntered) {
  StoreCredentials();
  EXPECT_EQ(TakeStates(), States{});  // stored, nothing in use: no entry

  credentials->RefSend(true);
  EXPECT_EQ(TakeStates(), States{1});
  EXPECT_TRUE(room->IsSendEnabled());
  credentials->RefRecv(true);
  EXPECT_EQ(TakeStates(), States{});  // in the room already
  EXPECT_TRUE(room->IsRecvEnabled());
  credentials->RefRecv(false);
  EXPECT_EQ(TakeStates(), States{});
  credentials->RefSend(false);
  const States left = TakeStates();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back(), 0u);
  EXPECT_FALSE(room->IsSendEnabled());
  EXPECT_EQ(room->GetRoomState(), 0u);

  // Entered by the host, the room stays when the references go.
  credentials->EnterRoom("1400000001", kKey, "1001", "room-a");
  EXPECT_EQ(TakeStates(), States{1});
  credentials->RefSend(true);
  credentials->RefSend(false);
  EXPECT_EQ(TakeStates(), States{});
  EXPECT_EQ(room->GetRoomState(), 1u);
  credentials->ExitRoom();
  EXPECT_EQ(TakeStates().back(), 0u);
}

TEST_F(CredentialsTest, TheHostSwitchIsOneReferenceAndNeverEntersTheRoom) {
  StoreCredentials();
  credentials->EnableSend(true);
  credentials->EnableSend(true);
  EXPECT_EQ(credentials->send_count(), 1);
  EXPECT_TRUE(room->IsSendEnabled());
  EXPECT_EQ(TakeStates(), States{});

  credentials->RefSend(true);
  credentials->EnableSend(false);
  EXPECT_EQ(credentials->send_count(), 1);
  EXPECT_TRUE(room->IsSendEnabled());
  // Unclamped: a release without an acquire takes the count below 0.
  credentials->RefRecv(false);
  EXPECT_EQ(credentials->recv_count(), -1);
  credentials->RefRecv(true);
  EXPECT_EQ(credentials->recv_count(), 0);
  EXPECT_FALSE(room->IsRecvEnabled());
}

TEST_F(CredentialsTest, AChangedCredentialReentersARoomInUse) {
  StoreCredentials();
  credentials->RefRecv(true);
  EXPECT_EQ(TakeStates(), States{1});
  credentials->SetRoomID("room-a", true);  // unchanged: nothing
  EXPECT_EQ(TakeStates(), States{});
  credentials->SetRoomID("room-b", true);
  const States moved = TakeStates();
  ASSERT_GE(moved.size(), 2u);
  EXPECT_EQ(moved.back(), 1u);
  EXPECT_NE(std::find(moved.begin(), moved.end(), 0u), moved.end());
  // Not initialised: stored, and the room is left alone.
  credentials->SetRoomID("room-c", false);
  EXPECT_EQ(TakeStates(), States{});
}

TEST_F(CredentialsTest, TheVoiceMessagesGetTheAccountAndTheAuthenticationBuffer) {
  Account account;
  credentials->SetVoiceMessageAccount(&account);
  credentials->SetAppID("1400000001", false);
  EXPECT_TRUE(account.infos.empty());  // no open id yet
  credentials->SetUserID("1001", false);
  EXPECT_EQ(account.infos, std::vector<std::string>{"1400000001/1001"});
  EXPECT_TRUE(account.lengths.empty());  // no key yet

  credentials->SetAuthKey(kKey, false);
  ASSERT_EQ(account.lengths.size(), 1u);
  EXPECT_GT(account.lengths[0], 0);
  EXPECT_EQ(account.lengths[0] % 8, 0);
  // The same key again: still handed over.
  credentials->SetAuthKey(kKey, false);
  EXPECT_EQ(account.lengths.size(), 2u);

  struct KeyCase {
    std::string key;
    int length;
  };
  for (const KeyCase& c :
       {KeyCase{"0aFF10", 3}, KeyCase{"0aFF1", 2}, KeyCase{"zz00", 0},
        KeyCase{std::string(2050, 'a'), 0}, KeyCase{std::string(2048, 'a'), 1024}}) {
    credentials->SetAuthKey(c.key.c_str(), false);
    EXPECT_EQ(account.lengths.back(), c.length) << c.key.substr(0, 8);
  }
  // A key taken back empties the buffer, with or without the rest of the account.
  credentials->SetAuthKey(kKey, false);
  credentials->SetAppID(nullptr, false);
  const size_t handed = account.lengths.size();
  credentials->SetAuthKey(nullptr, false);
  ASSERT_EQ(account.lengths.size(), handed + 1);
  EXPECT_EQ(account.lengths.back(), 0);
  credentials->SetVoiceMessageAccount(nullptr);
}

}  // namespace
