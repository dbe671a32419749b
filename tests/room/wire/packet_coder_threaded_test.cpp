// The coder encodes on the network thread and the media sender's thread while the room logic
// changes the room parameters; under ThreadSanitizer this shows that no encoder reads a key or
// number that is being written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "room/wire/packet_coder.h"
#include "room/wire/sdk_env.h"

namespace {

class FixedBodyCodec : public CsCmdCodecT<tagCsCmdDataSend, tagCsCmdDataReply> {
 protected:
  void EncodeBody() override { writer().PutUInt32(7); }
  void DecodeBody(uintptr_t) override {}
};

TEST(PacketCoderThreadedTest, EncodersRunWhileTheRoomParametersChange) {
  ZUNAPI_SetSDKEnv(1, 5, 0, 0);
  ManualClock clock;
  auto room = MakeRef<tagRoomInfo>();
  room->SetRoomKey(std::vector<uint8_t>(4, 0));
  auto coder = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(room, clock));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<uint32_t> mediaFrames{0}, commandFrames{0};

  std::thread media([&] {
    const std::vector<uint8_t> voice(40, 1);
    while (!stop.load()) {
      CBIBuffer frame;
      if (!coder->EncodeStreamOut(1, voice, frame) || frame.length() != 70) ++bad;
      ++mediaFrames;
    }
  });
  std::thread commands([&] {
    auto send = MakeRef<tagCsCmdDataSend>();
    FixedBodyCodec codec;
    while (!stop.load()) {
      CBIBuffer frame;
      // A key of 4 or 8 bytes: the frame is whole with either, never with a mix.
      if (!coder->EncodeCsRequest(2, send.get(), &codec, frame) ||
          (frame.length() != 27 + 4 + 4 && frame.length() != 27 + 8 + 4) ||
          frame.data()[25] + 27u + 4u != frame.length()) {
        ++bad;
      }
      ++commandFrames;
    }
  });
  // The parameters change until both encoders have run a good many frames meanwhile, so that
  // every change may meet an encode in progress.
  constexpr uint32_t kFramesDuringChanges = 500;
  const uint32_t mediaBefore = mediaFrames.load(), commandsBefore = commandFrames.load();
  const uint64_t deadline = GetTickCountMs() + 60000;
  uint32_t changes = 0;
  for (; changes < 2000 || mediaFrames.load() - mediaBefore < kFramesDuringChanges ||
         commandFrames.load() - commandsBefore < kFramesDuringChanges;
       ++changes) {
    room->SetRoomKey(std::vector<uint8_t>(changes % 2 == 0 ? 4 : 8, static_cast<uint8_t>(changes)));
    room->room_id = changes;
    room->context = changes * 3;
    clock.Advance(1);
    if (GetTickCountMs() > deadline) break;
  }
  const uint32_t mediaDuring = mediaFrames.load() - mediaBefore;
  const uint32_t commandsDuring = commandFrames.load() - commandsBefore;
  stop = true;
  media.join();
  commands.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(mediaDuring, kFramesDuringChanges) << "the stream encoder hardly ran";
  EXPECT_GE(commandsDuring, kFramesDuringChanges) << "the command encoder hardly ran";
}

}  // namespace
