#include "app/host_message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace nsvyra::av {
namespace {

struct Polled {
  int result = -1;
  uint32_t time = 77, type = 77, code = 77;
  std::string text1, text2;
};

Polled PollInto(HostMessageQueue& queue, int size1 = 64, int size2 = 64) {
  Polled out;
  std::vector<char> a(static_cast<size_t>(size1) + 1, 'x');
  std::vector<char> b(static_cast<size_t>(size2) + 1, 'x');
  out.result = queue.Poll(&out.time, &out.type, &out.code, a.data(), size1, b.data(), size2);
  // The byte past each area must never be written.
  EXPECT_EQ(a[size1], 'x');
  EXPECT_EQ(b[size2], 'x');
  out.text1.assign(a.data(), strnlen(a.data(), static_cast<size_t>(size1)));
  out.text2.assign(b.data(), strnlen(b.data(), static_cast<size_t>(size2)));
  return out;
}

TEST(HostMessageQueue, DeliversInOrderWithTimeAndTexts) {
  ManualClock clock(1000, 1767225600123);
  HostMessageQueue queue(clock);
  queue.PushRoomStateMessage(kRoomStateEntered, 1234, "42", "room-7");
  queue.PushErrorMessage(10007, "Cannot connect VYRA server. result=%d", -3);
  queue.PushMessage(kHostMessageMemberJoined, 0, nullptr);

  Polled first = PollInto(queue);
  EXPECT_EQ(first.result, kPollTaken);
  EXPECT_EQ(first.time, 1767225600u);
  EXPECT_EQ(first.type, kHostMessageRoomState);
  EXPECT_EQ(first.code, kRoomStateEntered);
  EXPECT_EQ(first.text1, "room entered: appid=1234,openid=42,roomID=room-7");
  EXPECT_EQ(first.text2, "");
  Polled second = PollInto(queue);
  EXPECT_EQ(second.type, kHostMessageError);
  EXPECT_EQ(second.code, 10007u);
  EXPECT_EQ(second.text1, "Cannot connect VYRA server. result=-3");
  Polled third = PollInto(queue);
  EXPECT_EQ(third.type, kHostMessageMemberJoined);
  EXPECT_EQ(third.text1, "");
  EXPECT_EQ(queue.SizeForTest(), 0u);
}

TEST(HostMessageQueue, RoomStatePrefixes) {
  HostMessageQueue queue;
  const struct {
    uint32_t state;
    const char* text;
  } cases[] = {{0, "room exited: appid=1,openid=u,roomID=r"},
               {1, "room entering: appid=1,openid=u,roomID=r"},
               {3, "room exiting: appid=1,openid=u,roomID=r"},
               {9, " appid=1,openid=u,roomID=r"}};
  for (const auto& c : cases) {
    queue.PushRoomStateMessage(c.state, 1, "u", "r");
    Polled got = PollInto(queue);
    EXPECT_EQ(got.code, c.state);
    EXPECT_EQ(got.text1, c.text);
  }
}

TEST(HostMessageQueue, EmptyQueueAndNullArgumentsTouchNothing) {
  HostMessageQueue queue;
  Polled empty = PollInto(queue);
  EXPECT_EQ(empty.result, kPollEmpty);
  EXPECT_EQ(empty.time, 77u);
  EXPECT_EQ(empty.text1, std::string(64, 'x'));
  EXPECT_EQ(empty.text2, std::string(64, 'x'));

  queue.PushMessage(kHostMessageError, 5, "kept");
  uint32_t t = 0, ty = 0, c = 0;
  char text[8] = {};
  EXPECT_EQ(queue.Poll(nullptr, &ty, &c, text, 8, text, 8), kPollInvalidArgument);
  EXPECT_EQ(queue.Poll(&t, nullptr, &c, text, 8, text, 8), kPollInvalidArgument);
  EXPECT_EQ(queue.Poll(&t, &ty, nullptr, text, 8, text, 8), kPollInvalidArgument);
  EXPECT_EQ(queue.Poll(&t, &ty, &c, nullptr, 8, text, 8), kPollInvalidArgument);
  EXPECT_EQ(queue.SizeForTest(), 1u);
}

TEST(HostMessageQueue, VoiceMessageRecordsHandOutJsonMembers) {
  HostMessageQueue queue;
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string deep_object = R"({"fileid":)" + deep + "}";
  const struct {
    uint32_t type;
    const char* json;
    const char* fileid;
    const char* text;
  } cases[] = {
      {kHostMessageSpeechToText, R"({"fileid":"abc","text":"hello"})", "abc", "hello"},
      {kHostMessageRecorded, "not json", "", ""},
      {kHostMessageVoiceDuration, R"({"fileid":"f","text":12})", "f", ""},
      {kHostMessagePlayed, R"({"fileid":7})", "", ""},
      {kHostMessageRecorded, R"(["fileid","abc"])", "", ""},
      // Deep nesting is refused quietly, never thrown out of the poll.
      {kHostMessageSpeechToText, deep.c_str(), "", ""},
      {kHostMessageSpeechToText, deep_object.c_str(), "", ""},
  };
  for (const auto& c : cases) {
    queue.PushMessage(c.type, 3, c.json);
    Polled got = PollInto(queue);
    EXPECT_EQ(got.result, kPollTaken);
    EXPECT_EQ(got.text1, c.fileid) << c.json;
    EXPECT_EQ(got.text2, c.text) << c.json;
  }
  // A partial recognition carries its text as it is.
  queue.PushMessage(kHostMessagePartialText, 0, "hel");
  EXPECT_EQ(PollInto(queue).text1, "hel");
}

TEST(HostMessageQueue, CutsToAreaSizeAndHonoursOddSizes) {
  HostMessageQueue queue;
  const std::string long_text(2000, 'L');
  queue.PushMessage(kHostMessageError, 1, long_text.c_str());
  Polled cut = PollInto(queue, 1024, 4);
  EXPECT_EQ(cut.text1, std::string(1023, 'L'));
  EXPECT_EQ(queue.SizeForTest(), 0u) << "the rest is lost with the record";

  queue.PushMessage(kHostMessageSpeechToText, 0, R"({"fileid":"abcdef","text":"xyz"})");
  Polled tiny = PollInto(queue, 1, 3);
  EXPECT_EQ(tiny.text1, "");
  EXPECT_EQ(tiny.text2, "xy");

  // Zero and negative sizes write nothing into those areas; a null second area is never
  // written, whatever its size says.
  queue.PushMessage(kHostMessageError, 1, "abc");
  queue.PushMessage(kHostMessageError, 1, "abc");
  uint32_t t, ty, c;
  char a[4] = {'x', 'x', 'x', 'x'};
  char b[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(queue.Poll(&t, &ty, &c, a, 0, b, -5), kPollTaken);
  EXPECT_EQ(std::string(a, 4), "xxxx");
  EXPECT_EQ(std::string(b, 4), "xxxx");
  EXPECT_EQ(queue.Poll(&t, &ty, &c, a, -1, nullptr, 4096), kPollTaken);
  EXPECT_EQ(std::string(a, 4), "xxxx");
}

TEST(HostMessageQueueThreaded, ProducersAndPollersLoseNothing) {
  HostMessageQueue queue;
  constexpr int kPerProducer = 2000;
  std::thread producer([&] {
    for (int i = 0; i < kPerProducer; ++i) queue.PushMessage(kHostMessageError, i, "m");
  });
  std::vector<uint32_t> codes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (codes.size() < kPerProducer && std::chrono::steady_clock::now() < deadline) {
    uint32_t t, ty, c;
    char text[4];
    if (queue.Poll(&t, &ty, &c, text, 4, nullptr, 0) == kPollTaken)
      codes.push_back(c);
    else
      std::this_thread::yield();
  }
  producer.join();
  ASSERT_EQ(codes.size(), static_cast<size_t>(kPerProducer));
  for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(codes[i], static_cast<uint32_t>(i));
}

}  // namespace
}  // namespace nsvyra::av
