// The codec nodes across threads: the encoder takes its settings from the control thread while
// the capture thread codes, and the decoder's statistics are read while the pulling thread
// follows format changes of the stream.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/codec/decoders/decoder_table.h"
#include "audio/codec/encoders/encoder_table.h"
#include "audio/graph/result.h"
#include "audio/nodes/codec/auto_dec.h"
#include "audio/nodes/codec/auto_enc.h"
#include "node_test_util.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;

constexpr uint32_t kFrames = 600;

TEST(CodecNodesThreaded, EncoderTakesSettingsFromTheControlThreadBetweenFrames) {
  ManualClock clock;
  CAutoEnc encoder(clock);
  const AVScopePtr<CParStrmType> in = Pcm(16000, 1);
  ASSERT_EQ(encoder.SetInputType(0, in.get()), 0);
  ASSERT_EQ(encoder.StartParser(), 0);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (uint32_t i = 0; !done; ++i) {
      encoder.SetCodec(i % 2 ? kStrmTypeOpus : kStrmTypeSilk, false);
      encoder.SetFrameCount(1 + i % 5, i % 3 == 0);
      encoder.SetBitRate(i % 2 == 0, 12000 + 1000 * (i % 20));
      encoder.SetExpectedLoss(i % 4 == 0, i % 30);
      encoder.EnableLevelReport(i % 2 == 0);
      EXPECT_EQ(encoder.GetErrorFlags(), 0u);
      std::this_thread::yield();
    }
  });
  uint32_t packets = 0;
  std::vector<int16_t> samples(320);
  for (uint32_t f = 0; f < kFrames; ++f) {
    for (uint32_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>(((f * 320 + i) * 37 % 2000) - 1000);
    }
    AVScopePtr<CDatBuf> frame = Frame(samples);
    frame->timeStamp = (f + 1) * uint64_t{kFrame20msUnits};
    ASSERT_EQ(encoder.ProcessInput(0, frame.get()), 0);
    AVScopePtr<CDatBuf> out = Empty(LargestEncodedFrameBytes());
    const int32_t r = encoder.ProcessOutput(0, out.get());
    ASSERT_TRUE(r == 0 || r == keld::kNeedInput) << r;
    if (r == 0) {
      ++packets;
      EXPECT_GT(out->length(), 0u);
      EXPECT_LE(out->length(), out->capacity());
    }
  }
  done = true;
  control.join();
  EXPECT_GT(packets, kFrames / 5);
  encoder.StopParser();
}

AVScopePtr<CParStrmType> Coded(uint32_t type, uint32_t rate, uint32_t channels) {
  AVScopePtr<CParStrmType> t;
  CreateAudioStrmType(&t, type, rate, channels, 16, kFrame20msUnits, 0);
  return t;
}

TEST(CodecNodesThreaded, DecoderStatisticsAreReadWhileTheStreamChangesFormat) {
  CAutoDec decoder;
  const AVScopePtr<CParStrmType> stereo = Coded(kStrmTypeOpus, 48000, 2);
  const AVScopePtr<CParStrmType> mono = Coded(kStrmTypeSilk, 16000, 1);
  ASSERT_EQ(decoder.SetInputType(0, stereo.get()), 0);
  ASSERT_EQ(decoder.StartParser(), 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const DecoderStats stats = decoder.GetDecStats();
      EXPECT_EQ(stats.lostFrames, 0u);
      std::this_thread::yield();
    }
  });
  for (uint32_t f = 0; f < kFrames; ++f) {
    const bool isStereo = (f / 10) % 2 == 0;
    AVScopePtr<CDatBuf> in = Frame(std::vector<int16_t>(isStereo ? 1920 : 320, 100));
    if (f % 10 == 0) {
      in->flags = DBF_TYPE_CHANGED;
      in->SetStrmType((isStereo ? stereo : mono).get());
    }
    ASSERT_EQ(decoder.ProcessInput(0, in.get()), 0);
    AVScopePtr<CDatBuf> out = Empty(LargestDecodedFrameBytes());
    ASSERT_EQ(decoder.ProcessOutput(0, out.get()), 0);
    EXPECT_EQ(out->length(), isStereo ? 3840u : 640u) << f;
  }
  done = true;
  reader.join();
  decoder.StopParser();
}

}  // namespace
