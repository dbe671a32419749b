// The C++ interface: one context, the poll's mapping of messages to events, and the methods
// that combine two exports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app_device.h"
#include "app/host_message_queue.h"
#include "vavezur/vavezur_interface.h"

namespace {

class Recorder final : public IWUBDelegate {
 public:
  void OnEvent(int type, const char* text) override { events.emplace_back(type, text); }
  std::vector<std::pair<int, std::string>> events;
};

nsvyra::av::HostMessageQueue& Queue() { return nsvyra::av::HostMessageQueue::Instance(); }

void DrainQueue() {
  unsigned time, type, code;
  char text[16];
  while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, nullptr, 0) == 0) {
  }
}

TEST(WubContext, OneContextWhosePollTurnsMessagesIntoEvents) {
  IWUBContext* context = IWUBContextGetInstance();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context, IWUBContextGetInstance());
  DrainQueue();

  Recorder recorder;
  ASSERT_EQ(context->SetWUBDelegate(&recorder), 0);
  EXPECT_EQ(context->Poll(), 1);  // nothing queued: nothing called
  EXPECT_TRUE(recorder.events.empty());

  Queue().PushMessage(VYRA_MSG_MEMBER_JOINED, 0, "42");
  Queue().PushMessage(VYRA_MSG_MEMBER_LEFT, 0, "42");
  Queue().PushRoomStateMessage(VYRA_ROOM_ENTERING, 7, "9", "r");
  Queue().PushRoomStateMessage(VYRA_ROOM_ENTERED, 7, "9", "r");
  Queue().PushRoomStateMessage(VYRA_ROOM_EXITED, 7, "9", "r");
  Queue().PushErrorMessage(10005, "enter VYRA room failed errCode=%d info=%s", 5, "x");
  Queue().PushMessage(VYRA_MSG_PTT_TEXT, 0, R"({"fileid":"abc","text":"hello"})");
  Queue().PushMessage(VYRA_MSG_MEMBER_JOINED, 0, std::string(1100, '7').c_str());
  EXPECT_EQ(context->Poll(), 1);

  ASSERT_EQ(recorder.events.size(), 8u);
  EXPECT_EQ(recorder.events[0], std::make_pair(int{WUB_EVENT_MEMBER}, std::string("in:  42")));
  EXPECT_EQ(recorder.events[1], std::make_pair(int{WUB_EVENT_MEMBER}, std::string("out: 42")));
  EXPECT_EQ(recorder.events[2].first, WUB_EVENT_ROOM_STATE);
  EXPECT_EQ(recorder.events[2].second.rfind("room entering:", 0), 0u);
  EXPECT_EQ(recorder.events[3].first, WUB_EVENT_ENTERED_OR_ERROR);
  EXPECT_EQ(recorder.events[4].first, WUB_EVENT_EXITED);
  // An error arrives as the same event as an entry, told apart by its text.
  EXPECT_EQ(recorder.events[5],
            std::make_pair(int{WUB_EVENT_ENTERED_OR_ERROR},
                           std::string("enter VYRA room failed errCode=5 info=x")));
  EXPECT_EQ(recorder.events[6], std::make_pair(int{VYRA_MSG_PTT_TEXT}, std::string("abc")));
  // A long member text keeps its prefix and is cut to the area, terminated.
  EXPECT_EQ(recorder.events[7].second, "in:  " + std::string(1018, '7'));

  // Without a delegate the messages are taken and dropped.
  ASSERT_EQ(context->SetWUBDelegate(nullptr), 0);
  Queue().PushMessage(VYRA_MSG_MEMBER_JOINED, 0, "1");
  EXPECT_EQ(context->Poll(), 1);
  EXPECT_EQ(Queue().SizeForTest(), 0u);
  EXPECT_EQ(recorder.events.size(), 8u);
}

TEST(WubContext, CombinedMethodsAndReservedSlots) {
  IWUBContext* context = IWUBContextGetInstance();
  IWUBAudioCtrl* audio = context->GetAudioCtrl();
  EXPECT_EQ(context->GetPTT()->Reserved3(), 0);
  EXPECT_EQ(audio->Reserved24(), 0);
  EXPECT_EQ(context->Reserved20(), 0);
  EXPECT_EQ(context->Pause(), VYRA_ERR_NOT_INITIALISED);

  ASSERT_EQ(context->Init(), 0);
  EXPECT_EQ(audio->SetMicVolume(40), 0);
  EXPECT_EQ(audio->GetMicVolume(), 40);
  EXPECT_EQ(context->GetAudioEffectCtrl()->SetAccompanyVolume(60), 0);
  EXPECT_EQ(context->GetAudioEffectCtrl()->GetAccompanyVolume(), 60);
  EXPECT_FALSE(context->IsRoomEntered());
  EXPECT_EQ(context->GetRoom()->SetSelfPosition(nullptr), VYRA_ERR_INVALID_ARGUMENT);

  // While a voice message records, the microphone is refused even though the send stream was
  // switched on: the first failure is the answer.
  nsvyra::av::AppDevice::GetInstance()->ptt_recording = true;
  EXPECT_EQ(audio->EnableMic(true), VYRA_PTT_RECORDING);
  EXPECT_TRUE(VAVEZUR_IsAudioSendStreamEnabled());
  EXPECT_FALSE(audio->GetMicState());
  nsvyra::av::AppDevice::GetInstance()->ptt_recording = false;
  EXPECT_EQ(audio->EnableMic(false), 0);

  EXPECT_EQ(context->Uninit(), 0);
  EXPECT_EQ(audio->GetMicVolume(), 100);
  DrainQueue();
}

}  // namespace
