// The whole graph of one engine against its own speaker: what it plays comes back into its
// microphone and must not be sent on; an accompaniment must be both played and sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

#include "audio/engine/accompaniment/accompany_interfaces.h"
#include "engine_fixture.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "wav_file.h"

namespace {

using namespace engine_test;

// A room in which the speaker is heard by the microphone: each captured frame holds, at half
// level, what the speaker sounded a fixed time before it (20 ms, and however late the first
// frame was read). Both devices keep real time, silence included when the speaker runs dry,
// so the path does not change when their threads are late.
struct EchoRoom {
  ScriptedRenderDevice* speaker = nullptr;
  std::mutex mutex;
  size_t sounded = 0;
  std::deque<int16_t> air;

  void Fill(int16_t* samples, uint32_t count, uint64_t frame) {
    std::lock_guard<std::mutex> hold(mutex);
    const std::vector<uint8_t> fresh = speaker->SoundedFrom(sounded);
    sounded += fresh.size();
    const auto* stereo = reinterpret_cast<const int16_t*>(fresh.data());
    for (size_t i = 0; i + 1 < fresh.size() / 2; i += 2) air.push_back(stereo[i]);
    if (frame == 0) {
      // A capture that starts hears the last 20 ms before this frame and this frame's time.
      while (air.size() > 2 * count) air.pop_front();
      while (air.size() < 2 * count) air.push_front(0);
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (air.empty()) {
        samples[i] = 0;
        continue;
      }
      samples[i] = static_cast<int16_t>(air.front() / 2);
      air.pop_front();
    }
  }
};

// Mean level in dB of the first channel of what a speaker was given from byte `from` on.
double LevelDb(ScriptedRenderDevice& speaker, size_t from, size_t to) {
  std::vector<uint8_t> bytes = speaker.Written();
  to = std::min(to, bytes.size());
  if (from >= to) return 0;
  const std::vector<uint8_t> window(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(to));
  const std::vector<double> energy = FrameEnergy(window, 2);
  double sum = 0;
  for (double e : energy) sum += e;
  return 10 * std::log10(sum / static_cast<double>(std::max<size_t>(1, energy.size())) + 1.0);
}

TEST(EngineEchoTest, TheSpeakersEchoIsRemovedInsideTheGraph) {
  // The far talker A is heard by B, whose speaker echoes into its microphone; C hears what B
  // sends.
  auto room = std::make_shared<EchoRoom>();
  ScriptedRenderDevice* cSpeaker = QueueRecordingSpeaker();
  auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
  mic->SetFill([room](int16_t* samples, uint32_t count, uint64_t frame) {
    room->Fill(samples, count, frame);
  });
  room->speaker = QueueRecordingSpeaker(std::move(mic));
  QueueDevices(TalkingMic(48000), nullptr);
  TestEngine c;
  Relay toC(c.mox, 2);
  TestEngine b;
  Relay toB(b.mox, 1);
  TestEngine a;
  ASSERT_EQ(a.mox->SetUserID(1, 0), 0);
  ASSERT_EQ(a.mox->SetNetworkSink(&toB), 0);
  ASSERT_EQ(b.mox->SetUserID(2, 0), 0);
  ASSERT_EQ(b.mox->SetNetworkSink(&toC), 0);
  for (TestEngine* e : {&c, &b, &a}) ASSERT_EQ(e->mox->StartEngine(), 0);
  ASSERT_EQ(c.mox->EnableSpeaker(true), 0);
  ASSERT_EQ(b.mox->EnableSpeaker(true), 0);
  ASSERT_EQ(b.mox->EnableMic(true), 0);
  ASSERT_EQ(b.mox->SetAudioFormat(48000, 1), 0);
  ASSERT_EQ(a.mox->EnableMic(true), 0);

  // Without the canceller C hears A through B's room; with it, after it has converged, far
  // less.
  const auto heardOver = [&](std::chrono::milliseconds settle, std::chrono::milliseconds span) {
    std::this_thread::sleep_for(settle);
    const size_t from = cSpeaker->Written().size();
    std::this_thread::sleep_for(span);
    return LevelDb(*cSpeaker, from, cSpeaker->Written().size());
  };
  ASSERT_EQ(b.mox->EnableEC(false), 0);
  const double withoutDb = heardOver(std::chrono::seconds(2), std::chrono::seconds(3));
  ASSERT_EQ(b.mox->EnableEC(true), 0);
  const double withDb = heardOver(std::chrono::seconds(3), std::chrono::seconds(3));
  const double farDb = LevelDb(*room->speaker, 0, room->speaker->Written().size());
  a.mox->SetNetworkSink(nullptr);
  b.mox->SetNetworkSink(nullptr);
  for (TestEngine* e : {&a, &b, &c}) e->mox->StopEngine();

  RecordProperty("far_db", std::to_string(farDb));
  RecordProperty("echo_sent_without_canceller_db", std::to_string(withoutDb));
  RecordProperty("echo_sent_with_canceller_db", std::to_string(withDb));
  EXPECT_GT(withoutDb, 50.0) << "the echo is not heard at all without the canceller";
  EXPECT_GT(withoutDb - withDb, 20.0) << "without " << withoutDb << " dB, with " << withDb;
}

TEST(EngineEchoTest, TheAccompanimentIsPlayedAndSent) {
  testsupport::TempFolder folder;
  constexpr double kToneHz = 440;
  std::vector<int16_t> tone(48000 * 2 * 3);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(
        8000 * std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i / 2) / 48000));
  }
  const std::string path = folder.Child("tone.wav");
  testsupport::WriteWholeFile(path, Wav(48000, 2, tone));

  ScriptedRenderDevice* played = QueueRecordingSpeaker();
  Recorder sent;
  std::vector<uint8_t> local;
  {
    TestEngine singer;
    ASSERT_EQ(singer.mox->SetUserID(9, 0), 0);
    ASSERT_EQ(singer.mox->SetNetworkSink(&sent), 0);
    ASSERT_EQ(singer.mox->StartEngine(), 0);
    ASSERT_EQ(singer.mox->EnableSpeaker(true), 0);
    ASSERT_EQ(singer.mox->EnableMic(true), 0);
    auto* accompany = singer.Get<CKELDFileAccompyInterface>("keld_fileAccompany");
    ASSERT_NE(accompany, nullptr);
    ASSERT_EQ(accompany->StartAccompany(path.c_str(), true, 1, 0, 0), 0);
    ASSERT_TRUE(WaitFor(
        [&] {
          std::lock_guard<std::mutex> hold(sent.mutex);
          return sent.packets.size() >= 150;
        },
        std::chrono::seconds(10)));
    accompany->StopAccompany(0);
    singer.mox->SetNetworkSink(nullptr);
    singer.mox->StopEngine();
    local = played->Written();
  }
  // The singer's own speaker played the tone.
  ASSERT_GT(local.size(), 192000u);
  EXPECT_GT(TonePower(local, kToneHz), 100 * TonePower(local, 1.5 * kToneHz) + 1e3);

  // A listener that receives the sent packets hears it too.
  ScriptedRenderDevice* heard = QueueRecordingSpeaker();
  TestEngine listener;
  ASSERT_EQ(listener.mox->StartEngine(), 0);
  ASSERT_EQ(listener.mox->EnableSpeaker(true), 0);
  auto next = std::chrono::steady_clock::now();
  uint32_t sequence = 0;
  for (const std::vector<uint8_t>& packet : sent.packets) {
    listener.mox->ReceiveNetPacketFromUser(packet.data(), static_cast<uint32_t>(packet.size()), 9,
                                           0, 0, 0, ++sequence);
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  listener.mox->StopEngine();
  std::vector<uint8_t> out = heard->Written();
  ASSERT_GT(out.size(), 192000u);
  out.erase(out.begin(), out.end() - 192000);
  EXPECT_GT(TonePower(out, kToneHz), 100 * TonePower(out, 1.5 * kToneHz) + 1e3);
}

}  // namespace
