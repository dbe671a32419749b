// The encoder node: it picks its row from the input format and the requested codec, groups
// frames into packets stamped with their first frame's time, reports changes of type and of
// settings on its packets, ends the stream with one empty packet, and emits nothing without a
// fitting row.
#include "audio/nodes/codec/auto_enc.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "node_test_util.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;

std::vector<int16_t> Tone(uint32_t rate, uint32_t channels, uint32_t frame, double amplitude) {
  const uint32_t n = rate / 50;
  std::vector<int16_t> out(n * channels);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = (frame * n + i) / static_cast<double>(rate);
    for (uint32_t c = 0; c < channels; ++c) {
      out[i * channels + c] =
          static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * 440 * t));
    }
  }
  return out;
}

class AutoEncTest : public testing::Test {
 protected:
  AutoEncTest() { stat_ = CKELDEngineStat::CreateInstance(clock_); }
  ~AutoEncTest() override { CKELDEngineStat::DestroyEngineStatInstance(); }

  // Starts the node on PCM of that format.
  int32_t Start(uint32_t rate, uint32_t channels) {
    input_ = Pcm(rate, channels);
    EXPECT_EQ(encoder_.SetInputType(0, input_.get()), 0);
    return encoder_.StartParser();
  }

  struct Output {
    int32_t result;
    AVScopePtr<CDatBuf> buffer;
  };
  // Feeds frame number `frame` (time stamp frame x 20 ms) and asks for output.
  Output Feed(uint32_t frame, double amplitude = 8000.0) {
    const AudioFormat& f = *input_->GetAudioFormatPtr();
    AVScopePtr<CDatBuf> in = Frame(Tone(f.sampleRate, f.channels, frame, amplitude));
    in->timeStamp = (frame + 1) * uint64_t{kFrame20msUnits};
    in->captureTimeMs = 5000 + frame * 20;
    EXPECT_EQ(encoder_.ProcessInput(0, in.get()), 0);
    Output out{0, Empty(LargestEncodedFrameBytes())};
    out.result = encoder_.ProcessOutput(0, out.buffer.get());
    return out;
  }

  ManualClock clock_;
  CKELDEngineStat* stat_;
  CAutoEnc encoder_{clock_};
  AVScopePtr<CParStrmType> input_;
};

TEST_F(AutoEncTest, PicksItsRowByFormatAndRequestedCodec) {
  struct Case {
    uint32_t rate, channels, requested;
    bool any;
    int32_t row;
    uint32_t bitRate;
  };
  const Case cases[] = {
      {48000, 1, kStrmTypeOpus, false, 3, 40000}, {48000, 1, kStrmTypeSilk, true, 3, 40000},
      {16000, 1, kStrmTypeSilk, false, 0, 42200}, {16000, 1, kStrmTypeOpus, false, 4, 40000},
      {16000, 1, kStrmTypeOpus, true, 0, 42200},  {8000, 1, kStrmTypePcm, false, 2, 128000},
      {8000, 1, kStrmTypeOpus, false, 1, 15000},  {48000, 2, kStrmTypeSilk, false, 5, 40000},
      {16000, 2, kStrmTypeOpus, false, 6, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz x" << c.channels << " type " << c.requested);
    CAutoEnc encoder(clock_);
    encoder.SetCodec(c.requested, c.any);
    const AVScopePtr<CParStrmType> in = Pcm(c.rate, c.channels);
    ASSERT_EQ(encoder.SetInputType(0, in.get()), 0);
    ASSERT_EQ(encoder.StartParser(), 0);
    EXPECT_EQ(encoder.CurrentRow(), c.row);
    AVScopePtr<CParStrmType> out;
    ASSERT_EQ(encoder.GetOutputType(0, 0, &out), 0);
    EXPECT_EQ(out->GetType(), EncoderTable()[c.row].type);
    EXPECT_EQ(out->GetBitRate(), c.bitRate);
    EXPECT_EQ(out->GetAudioFormatPtr()->sampleRate, c.rate);
    EXPECT_EQ(stat_->EncoderBitRate(), static_cast<int32_t>(c.bitRate));
    EXPECT_EQ(encoder.CheckOutputType(out.get()), 0);
    encoder.StopParser();
  }
}

TEST_F(AutoEncTest, WithoutAFittingRowNothingIsEmitted) {
  // 44.1 kHz PCM of 20 ms is no row's input, so the type is refused...
  const AVScopePtr<CParStrmType> odd = Pcm(44100, 1);
  EXPECT_EQ(encoder_.SetInputType(0, odd.get()), -1);
  EXPECT_EQ(encoder_.GetErrorFlags(), 0xFFFFFFFFu);
  // So is a type of another category, whatever its format says.
  AVScopePtr<CParStrmType> video;
  CParStrmType::CreateInstance(&video);
  video->SetCategory(kStrmCatVideo);
  video->SetType(kStrmTypeSilk);  // the format of row 0, which the node falls back to
  const AudioFormat f{.sampleRate = 16000, .bitsPerSample = 16, .channels = 1};
  video->SetAudioFormat(&f);
  EXPECT_EQ(encoder_.CheckInputType(video.get()), -1);
  EXPECT_EQ(encoder_.CheckOutputType(video.get()), -1);
  // ... and a node that never got a format has no codec.
  EXPECT_EQ(encoder_.StartParser(), -1);
  AVScopePtr<CDatBuf> in = Frame(Tone(44100, 1, 0, 1000));
  EXPECT_EQ(encoder_.ProcessInput(0, in.get()), keld::kNullPointer);
  AVScopePtr<CDatBuf> out = Empty(LargestEncodedFrameBytes());
  EXPECT_EQ(encoder_.ProcessOutput(0, out.get()), keld::kNeedInput);
}

TEST_F(AutoEncTest, GroupsFramesIntoPacketsStampedWithTheirFirstFrame) {
  encoder_.SetCodec(kStrmTypeOpus, false);
  encoder_.SetFrameCount(3, false);
  ASSERT_EQ(Start(48000, 1), 0);
  std::vector<Output> packets;
  for (uint32_t frame = 0; frame < 12; ++frame) {
    Output out = Feed(frame);
    if (frame % 3 != 2) {
      EXPECT_EQ(out.result, keld::kNeedInput) << frame;
      continue;
    }
    ASSERT_EQ(out.result, 0) << frame;
    const CDatBuf& p = *out.buffer;
    EXPECT_EQ(opus_packet_get_nb_samples(p.data(), static_cast<opus_int32>(p.length()), 48000),
              2880);
    EXPECT_EQ(p.flags & (DBF_PACKET | DBF_STAMPED), DBF_PACKET | DBF_STAMPED);
    // The codec's look-ahead and the frame itself come off the capture time.
    EXPECT_EQ(p.captureTimeMs, 5000 + frame * 20 - 20);
    packets.push_back(std::move(out));
  }
  ASSERT_EQ(packets.size(), 4u);
  // The first packet carries the time of its third frame, the later ones that of their first.
  EXPECT_EQ(packets[0].buffer->timeStamp, 3 * uint64_t{kFrame20msUnits});
  for (size_t k = 1; k < packets.size(); ++k) {
    EXPECT_EQ(packets[k].buffer->timeStamp, (3 * k + 1) * uint64_t{kFrame20msUnits}) << k;
  }
  // The first packet announces the type; the next one reports the settings.
  const CDatBuf& first = *packets[0].buffer;
  EXPECT_TRUE(first.flags & DBF_TYPE_CHANGED);
  ASSERT_TRUE(first.strmType());
  EXPECT_EQ(first.strmType()->GetType(), kStrmTypeOpus);
  EXPECT_FALSE(first.flags & DBF_ENC_FORMAT);
  const CDatBuf& second = *packets[1].buffer;
  EXPECT_TRUE(second.flags & DBF_ENC_FORMAT);
  EXPECT_FALSE(second.flags & DBF_TYPE_CHANGED);
  EXPECT_EQ(second.framesPerPacket, 3u);
  EXPECT_EQ(second.lossPercent, 0u);
  // Both tell the packetiser how many 20 ms frames a buffer holds, for the packet header.
  EXPECT_EQ(first.framesPerBuffer, 3u);
  EXPECT_EQ(second.framesPerBuffer, 3u);
  EXPECT_FALSE(packets[2].buffer->flags & (DBF_ENC_FORMAT | DBF_TYPE_CHANGED));
}

TEST_F(AutoEncTest, FrameCountsOutsideOneToFiveMeanFive) {
  encoder_.SetCodec(kStrmTypeOpus, false);
  encoder_.SetFrameCount(0, false);
  ASSERT_EQ(Start(16000, 1), 0);
  for (uint32_t frame = 0; frame < 5; ++frame) {
    Output out = Feed(frame);
    ASSERT_EQ(out.result, frame == 4 ? 0 : keld::kNeedInput) << frame;
    if (frame == 4) {
      EXPECT_EQ(opus_packet_get_nb_samples(out.buffer->data(),
                                           static_cast<opus_int32>(out.buffer->length()), 16000),
                1600);
    }
  }
}

TEST_F(AutoEncTest, SilkPacketsLeadWithTheirLengthAndFixedFramingSendsSingleFrames) {
  encoder_.SetCodec(kStrmTypeSilk, false);
  encoder_.SetFrameCount(4, true);
  ASSERT_EQ(Start(16000, 1), 0);
  for (uint32_t frame = 0; frame < 5; ++frame) {
    Output out = Feed(frame);
    ASSERT_EQ(out.result, 0) << frame;
    const uint8_t* p = out.buffer->data();
    EXPECT_EQ(p[0] + (p[1] << 8) + 2u, out.buffer->length());
  }
}

TEST_F(AutoEncTest, FollowsCodecAndFormatChangesBetweenFrames) {
  ASSERT_EQ(Start(16000, 1), 0);
  EXPECT_EQ(encoder_.CurrentRow(), 0);  // any type: the first row of 16 kHz mono, SILK
  EXPECT_EQ(Feed(0).result, 0);
  EXPECT_FALSE(Feed(1).buffer->flags & DBF_TYPE_CHANGED);
  encoder_.SetCodec(kStrmTypeOpus, false);
  Output changed = Feed(2);
  ASSERT_EQ(changed.result, 0);
  EXPECT_EQ(encoder_.CurrentRow(), 4);
  EXPECT_TRUE(changed.buffer->flags & DBF_TYPE_CHANGED);
  EXPECT_EQ(changed.buffer->strmType()->GetType(), kStrmTypeOpus);

  // A frame that brings a new format (flag 0x80) moves to that format's row.
  input_ = Pcm(48000, 2);
  AVScopePtr<CDatBuf> in = Frame(Tone(48000, 2, 3, 8000));
  in->flags = DBF_TYPE_CHANGED;
  in->SetStrmType(input_.get());
  ASSERT_EQ(encoder_.ProcessInput(0, in.get()), 0);
  EXPECT_EQ(encoder_.CurrentRow(), 5);
  AVScopePtr<CDatBuf> out = Empty(LargestEncodedFrameBytes());
  ASSERT_EQ(encoder_.ProcessOutput(0, out.get()), 0);
  EXPECT_TRUE(out->flags & DBF_TYPE_CHANGED);
  EXPECT_EQ(out->strmType()->GetAudioFormatPtr()->channels, 2u);
  EXPECT_EQ(opus_packet_get_nb_channels(out->data()), 2);
}

TEST_F(AutoEncTest, EndsTheStreamWithOneEmptyPacket) {
  ASSERT_EQ(Start(16000, 1), 0);
  ASSERT_EQ(Feed(0).result, 0);
  AVScopePtr<CDatBuf> eos = CDatBuf::Create();
  eos->flags = DBF_EOS;
  eos->captureTimeMs = 7000;
  ASSERT_EQ(encoder_.ProcessInput(0, eos.get()), 0);
  AVScopePtr<CDatBuf> out = Empty(LargestEncodedFrameBytes());
  ASSERT_EQ(encoder_.ProcessOutput(0, out.get()), 0);
  EXPECT_EQ(out->flags, DBF_EOS);
  EXPECT_EQ(out->length(), 0u);
  EXPECT_EQ(out->captureTimeMs, 7000u - 20u);
  AVScopePtr<CDatBuf> after = Empty(LargestEncodedFrameBytes());
  EXPECT_EQ(encoder_.ProcessOutput(0, after.get()), keld::kNeedInput);
}

TEST_F(AutoEncTest, ReportsTheRmsLevelAndSurvivesAnEmptyFrame) {
  encoder_.EnableLevelReport(true);
  ASSERT_EQ(Start(8000, 1), 0);  // PCM: any row of 8 kHz mono, the first being SILK
  encoder_.SetCodec(kStrmTypePcm, false);
  AVScopePtr<CDatBuf> in = Frame(std::vector<int16_t>(160, -1000));
  ASSERT_EQ(encoder_.ProcessInput(0, in.get()), 0);
  AVScopePtr<CDatBuf> out = Empty(LargestEncodedFrameBytes());
  ASSERT_EQ(encoder_.ProcessOutput(0, out.get()), 0);
  EXPECT_EQ(encoder_.CurrentRow(), 2);
  EXPECT_EQ(out->level, 1000);
  EXPECT_EQ(out->levelValid, 1);
  EXPECT_EQ(node_test::Samples(out.get()), std::vector<int16_t>(160, -1000));

  AVScopePtr<CDatBuf> empty = Frame({});
  ASSERT_EQ(encoder_.ProcessInput(0, empty.get()), 0);
  AVScopePtr<CDatBuf> none = Empty(LargestEncodedFrameBytes());
  EXPECT_EQ(encoder_.ProcessOutput(0, none.get()), keld::kNeedInput);
}

}  // namespace
