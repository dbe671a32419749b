// Two engines on the system's own devices: one talks into the default microphone, its network
// sink feeds the other, which plays what it hears to the default speaker. The speaker's output
// is judged outside the process (system_device_call_check.py records it and compares it with
// what was spoken); here the devices must be the event-driven WASAPI ones, the requested codec
// must run, and the packets must leave at the pace of the packet span.
//
// Runs only when VZ_SYSTEM_DEVICE_CALL is set, by that script, which gives the process a
// microphone and a speaker of their own, and in VZ_SYSTEM_DEVICE_CALL_SENTENCE the sentence
// as 16000 Hz mono samples. VZ_SYSTEM_DEVICE_CALL=muted turns the listener's speaker volume to 0,
// so that the script can show that its measure hears silence then.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/device/device_factory.h"
#include "audio/engine/engine_fixture.h"
#include "audio/nodes/codec/auto_enc.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

// What the packet rate is measured over, once the requested codec runs.
constexpr auto kMeasuredSpan = std::chrono::seconds(17);
// The index of the WASAPI kind among the engine's device kinds.
constexpr int32_t kWasapiKind = 0;

// The format the microphone delivers, which the uplink keeps up to the encoder.
std::string MicFormat(TestEngine& engine) {
  AVScopePtr<CParStrmType> type;
  if (engine.topo().capture()->GetOutputType(0, 0, &type) != 0 || !type) {
    return "no microphone format";
  }
  const AudioFormat& f = *type->GetAudioFormatPtr();
  return "the microphone delivers " + std::to_string(f.sampleRate) + " Hz, " +
         std::to_string(f.channels) + " channels";
}

// A microphone of 16000 Hz mono that plays 16-bit mono samples from a file in a loop.
std::unique_ptr<ScriptedCaptureDevice> FileMic(const char* path) {
  std::ifstream in(path, std::ios::binary);
  auto said = std::make_shared<std::vector<int16_t>>();
  int16_t sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) said->push_back(sample);
  if (said->empty()) return nullptr;
  auto mic = std::make_unique<ScriptedCaptureDevice>(16000, 1, true);
  mic->SetFill([said](int16_t* samples, uint32_t count, uint64_t frame) {
    for (uint32_t i = 0; i < count; ++i) samples[i] = (*said)[(frame * count + i) % said->size()];
  });
  return mic;
}

class EngineSystemDeviceCallTest : public ::testing::TestWithParam<std::pair<uint32_t, int32_t>> {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("VZ_SYSTEM_DEVICE_CALL");
    if (!mode || !*mode) GTEST_SKIP() << "needs devices set up by system_device_call_check.py";
    muted_ = std::strcmp(mode, "muted") == 0;
    // Once an engine test has run, the scripted devices stand first in the factory lists.
    DeviceQueue::Install();
    reset_ = true;
  }
  void TearDown() override {
    if (!reset_) return;
    ResetDeviceFactoriesForTest();
    AppendCaptureDeviceFactory(&DeviceQueue::NextMic);
    AppendRenderDeviceFactory(&DeviceQueue::NextSpeaker);
  }
  // With the lists emptied, the next engine registers the system's own factories.
  static void UseSystemDevices() { ResetDeviceFactoriesForTest(); }
  bool muted_ = false;
  bool reset_ = false;
};

TEST_P(EngineSystemDeviceCallTest, SpeechReachesTheOtherEnginesSpeaker) {
  const uint32_t codec = GetParam().first;
  const int32_t spanMs = GetParam().second;
  const bool silk = codec == kStrmTypeSilk;
  const uint32_t rate = silk ? 16000 : 48000;
  // Torn down in reverse: the talker stops sending before the relay and the listener go.
  std::optional<TestEngine> listener;
  std::optional<Relay> relay;
  std::optional<TestEngine> talker;
  if (silk) {
    // SILK codes 16000 Hz mono only, and the encoder takes the format that capture delivers:
    // a WASAPI microphone gives its device's own format, which Wine reports as stereo. The
    // SILK talker speaks the sentence from a scripted microphone; its listener is on the
    // system's devices all the same.
    const char* sentence = std::getenv("VZ_SYSTEM_DEVICE_CALL_SENTENCE");
    ASSERT_NE(sentence, nullptr) << "no sentence file for the scripted microphone";
    std::unique_ptr<ScriptedCaptureDevice> mic = FileMic(sentence);
    ASSERT_NE(mic, nullptr) << "cannot read " << sentence;
    QueueDevices(std::move(mic), nullptr);
    talker.emplace();
    UseSystemDevices();
  } else {
    UseSystemDevices();
    talker.emplace();
    ASSERT_EQ(talker->topo().GetCapDevType(), kWasapiKind);
  }
  listener.emplace();
  ASSERT_EQ(listener->topo().GetRndDevType(), kWasapiKind);
  relay.emplace(listener->mox, 1234);

  ASSERT_EQ(talker->mox->SetUserID(1234, 0), 0);
  ASSERT_EQ(talker->mox->SetCodec(codec, false), 0);
  ASSERT_EQ(talker->mox->SetPacketSpan(spanMs), 0);
  ASSERT_EQ(talker->mox->SetNetworkSink(&*relay), 0);
  ASSERT_EQ(listener->mox->StartEngine(), 0);
  ASSERT_EQ(listener->mox->EnableSpeaker(true), 0);
  if (muted_) {
    CSpeakerControl* speaker = nullptr;
    ASSERT_EQ(listener->mox->GetSpeakerControl(&speaker), 0);
    ASSERT_EQ(speaker->SetVolume(0), 0);
  }
  ASSERT_EQ(talker->mox->StartEngine(), 0);
  ASSERT_EQ(talker->mox->EnableMic(true), 0);
  ASSERT_EQ(talker->mox->SetAudioFormat(rate, 1), 0);
  ASSERT_EQ(talker->mox->EnableEC(true), 0);
  auto* level = talker->Get<CKELDEnergyReport>("keld_energyreport");
  ASSERT_EQ(level->EnableEnergyReport(true), 0);

  CAutoEnc* encoder = talker->topo().encoder();
  ASSERT_TRUE(WaitFor(
      [&] {
        const int32_t row = encoder->CurrentRow();
        return row >= 0 && EncoderTable()[static_cast<size_t>(row)].type == codec;
      },
      std::chrono::seconds(3)))
      << "the encoder's row follows its input: " << MicFormat(*talker);
  const auto start = std::chrono::steady_clock::now();
  const uint32_t first = relay->packets.load();
  // The loudest frame the microphone gave while the rate was measured.
  int32_t loudest = 0;
  while (std::chrono::steady_clock::now() - start < kMeasuredSpan) {
    loudest = std::max(loudest, level->GetEnergyReport());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double packetRate = (relay->packets.load() - first) / seconds;
  talker->mox->SetNetworkSink(nullptr);
  talker->mox->StopEngine();
  listener->mox->StopEngine();

  // For the script's report.
  std::printf("figures: codec=%s span_ms=%d packets_per_s=%.2f loudest_mic_level=%d\n",
              codec == kStrmTypeSilk ? "silk" : "opus", spanMs, packetRate, loudest);
  std::fflush(stdout);
  const double expected = 1000.0 / spanMs;
  EXPECT_NEAR(packetRate, expected, expected * 0.15) << "packets per second";
  // The talker's microphone carried the sentence that the script plays into it.
  EXPECT_GT(loudest, 100);
}

// The names select one case on the command line: .../Opus20, .../Silk60.
INSTANTIATE_TEST_SUITE_P(Codecs, EngineSystemDeviceCallTest,
                         ::testing::Values(std::make_pair(kStrmTypeOpus, 20),
                                           std::make_pair(kStrmTypeOpus, 60),
                                           std::make_pair(kStrmTypeSilk, 20),
                                           std::make_pair(kStrmTypeSilk, 60)),
                         [](const auto& info) {
                           return std::string(info.param.first == kStrmTypeSilk ? "Silk" : "Opus") +
                                  std::to_string(info.param.second);
                         });

}  // namespace
