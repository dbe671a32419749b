// The PCM converter node: rate and channel conversions keep the tone and the length of the
// stream, equal formats pass byte for byte, and the end of the stream comes out whole.
#include "audio/nodes/pcm_converter.h"

#include <gtest/gtest.h>

#include "audio/dsp/signal_util.h"
#include "node_test_util.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;

struct Format {
  uint32_t rate;
  uint32_t channels;
};

// A started converter between two formats, driven by hand in push mode.
struct Converter {
  Converter(Format in, Format out) {
    EXPECT_EQ(node.SetInputType(0, Pcm(in.rate, in.channels).get()), 0);
    EXPECT_EQ(node.SetOutputType(0, Pcm(out.rate, out.channels).get()), 0);
    node.SetInStrmMode(0, PAR_STRM_MODE_PUSH);
    node.SetOutStrmMode(0, PAR_STRM_MODE_PUSH);
    EXPECT_EQ(node.StartParser(), 0);
  }
  // Takes the input in buffers of `chunk` samples, then (optionally) the end of the stream,
  // draining the output after each buffer. Frames are checked for their size.
  std::vector<int16_t> Run(const std::vector<int16_t>& in, size_t chunk, bool end,
                           uint32_t frameBytes) {
    std::vector<int16_t> out;
    for (size_t pos = 0; pos < in.size(); pos += chunk) {
      const size_t n = std::min(chunk, in.size() - pos);
      AVScopePtr<CDatBuf> b = Frame({in.begin() + pos, in.begin() + pos + n});
      EXPECT_EQ(node.ProcessInput(0, b.get()), 0);
      Drain(out, frameBytes);
    }
    if (end) {
      AVScopePtr<CDatBuf> eos = CDatBuf::Create();
      eos->flags = DBF_EOS;
      EXPECT_EQ(node.ProcessInput(0, eos.get()), 0);
      Drain(out, frameBytes);
    }
    return out;
  }
  void Drain(std::vector<int16_t>& out, uint32_t frameBytes) {
    for (;;) {
      AVScopePtr<CDatBuf> b = Empty(CPCMConv::kBlockBytes);
      const int32_t r = node.ProcessOutput(0, b.get());
      if (r == keld::kNeedInput) return;
      ASSERT_EQ(r, 0);
      if (b->flags & DBF_EOS) {
        ended = true;
        return;
      }
      ASSERT_EQ(b->length(), frameBytes);
      EXPECT_TRUE(b->flags & DBF_PACKET);
      const auto s = node_test::Samples(b.get());
      out.insert(out.end(), s.begin(), s.end());
    }
  }
  CPCMConv node;
  bool ended = false;
};

struct ConversionCase {
  Format in, out;
};

TEST(PcmConverterTest, ConversionsKeepTheToneAndTheLengthOfTheStream) {
  const ConversionCase cases[] = {{{48000, 2}, {16000, 1}}, {{8000, 1}, {48000, 2}},
                                  {{16000, 2}, {8000, 2}},  {{48000, 1}, {48000, 2}},
                                  {{8000, 2}, {16000, 1}},  {{16000, 1}, {48000, 1}}};
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.rate << "/" << c.in.channels << " -> " << c.out.rate
                                    << "/" << c.out.channels);
    Converter conv(c.in, c.out);
    const double tone = 700.0;
    const size_t inFrames = c.in.rate;  // one second
    const auto in = dsp_test::Sine(tone, c.in.rate, inFrames, 9000.0, c.in.channels);
    // Buffers of 30 ms: the output is re-blocked into 20 ms frames.
    const uint32_t frameBytes = c.out.rate / 50 * c.out.channels * 2;
    const auto out = conv.Run(in, c.in.rate * 3 / 100 * c.in.channels, true, frameBytes);
    EXPECT_TRUE(conv.ended);
    // Every input frame comes out: one second, rounded up to whole output frames.
    EXPECT_EQ(out.size(), size_t{c.out.rate} * c.out.channels);
    for (uint32_t ch = 0; ch < c.out.channels; ++ch) {
      const auto y = dsp_test::Channel(out, c.out.channels, ch);
      const std::vector<double> middle(y.begin() + y.size() / 8, y.end() - y.size() / 8);
      EXPECT_NEAR(dsp_test::EstimateFrequency(middle, c.out.rate), tone, 1.0);
      EXPECT_NEAR(dsp_test::ToneAmplitude(middle, tone, c.out.rate), 9000.0, 150.0);
    }
  }
}

TEST(PcmConverterTest, EqualFormatsPassByteForByteInOutputFrames) {
  Converter conv({16000, 1}, {16000, 1});
  std::vector<int16_t> in(16000 / 50 * 7 + 123);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i * 7919);
  const auto out = conv.Run(in, 250, false, 640);
  ASSERT_EQ(out.size(), 320u * 7);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

TEST(PcmConverterTest, TheLastPartialFrameIsPaddedOnlyWhenAtLeastHalfFull) {
  for (const uint32_t leftBytes : {400u, 300u}) {
    SCOPED_TRACE(leftBytes);
    Converter conv({16000, 1}, {16000, 1});
    std::vector<int16_t> in(320 + leftBytes / 2, 1000);
    const auto out = conv.Run(in, in.size(), true, 640);
    EXPECT_TRUE(conv.ended);
    const size_t expected = leftBytes >= 320 ? 640 : 320;
    ASSERT_EQ(out.size(), expected);
    if (leftBytes >= 320) {
      EXPECT_EQ(out[320 + leftBytes / 2 - 1], 1000);
      EXPECT_EQ(out[320 + leftBytes / 2], 0);
    }
    // The node starts again after the end of the stream.
    AVScopePtr<CDatBuf> b = Empty(640);
    EXPECT_EQ(conv.node.ProcessOutput(0, b.get()), keld::kNeedInput);
  }
}

TEST(PcmConverterTest, ARequestedOutputFormatAppliesAtTheNextInput) {
  Converter conv({48000, 2}, {48000, 2});
  conv.node.RequestOutputFormat(8000, 1, kFrame20msUnits);
  const auto in = dsp_test::Sine(500.0, 48000, 4800, 6000.0, 2);
  AVScopePtr<CDatBuf> b = Frame(in);
  ASSERT_EQ(conv.node.ProcessInput(0, b.get()), 0);
  AVScopePtr<CDatBuf> out = Empty(CPCMConv::kBlockBytes);
  ASSERT_EQ(conv.node.ProcessOutput(0, out.get()), 0);
  EXPECT_EQ(out->length(), 320u);
  ASSERT_TRUE(out->flags & DBF_TYPE_CHANGED);
  EXPECT_EQ(out->strmType()->GetAudioFormatPtr()->sampleRate, 8000u);
  AVScopePtr<CDatBuf> next = Empty(CPCMConv::kBlockBytes);
  ASSERT_EQ(conv.node.ProcessOutput(0, next.get()), 0);
  EXPECT_FALSE(next->flags & DBF_TYPE_CHANGED);
}

TEST(PcmConverterTest, AnInputTypeChangeIsFollowedAndAnUnknownOneRefused) {
  Converter conv({48000, 2}, {16000, 1});
  AVScopePtr<CDatBuf> b = Frame(dsp_test::Sine(500.0, 8000, 160, 6000.0, 1));
  b->flags = DBF_TYPE_CHANGED;
  b->SetStrmType(Pcm(8000, 1).get());
  ASSERT_EQ(conv.node.ProcessInput(0, b.get()), 0);
  AVScopePtr<CParStrmType> in;
  EXPECT_EQ(conv.node.GetInputType(0, 5, &in), 0);
  std::vector<int16_t> out;
  conv.Drain(out, 640);
  AVScopePtr<CDatBuf> more = Frame(dsp_test::Sine(500.0, 8000, 1600, 6000.0, 1));
  ASSERT_EQ(conv.node.ProcessInput(0, more.get()), 0);
  conv.Drain(out, 640);
  EXPECT_GE(out.size(), 320u * 9);

  AVScopePtr<CDatBuf> odd = Frame({1, 2, 3, 4});
  odd->flags = DBF_TYPE_CHANGED;
  odd->SetStrmType(Pcm(44100, 1).get());
  EXPECT_EQ(conv.node.ProcessInput(0, odd.get()), keld::kGenericError);
}

TEST(PcmConverterTest, TypesComeFromTheTable) {
  CPCMConv node;
  AVScopePtr<CParStrmType> t;
  EXPECT_EQ(node.GetInputType(0, 5, &t), 0);
  EXPECT_EQ(t->GetAudioFormatPtr()->sampleRate, 8000u);
  EXPECT_EQ(t->GetAudioFormatPtr()->channels, 1u);
  EXPECT_EQ(node.GetInputType(0, 6, &t), keld::kNoMoreItems);
  EXPECT_EQ(node.SetInputType(0, Pcm(44100, 2).get()), keld::kGenericError);
  EXPECT_EQ(node.SetInputType(0, Pcm(16000, 2, 24).get()), keld::kGenericError);
  AVScopePtr<CParStrmType> opus;
  CreateAudioStrmType(&opus, kStrmTypeOpus, 48000, 2, 16, kFrame20msUnits, 32000);
  EXPECT_EQ(node.SetOutputType(0, opus.get()), keld::kGenericError);
  EXPECT_EQ(node.SetOutputType(0, nullptr), 0);
  AllocProps props;
  EXPECT_EQ(node.GetOutAllocProps(0, &props), 0);
  EXPECT_EQ(props.size, CPCMConv::kBlockBytes);
  EXPECT_EQ(node.GetOutAllocProps(1, &props), keld::kInvalidArgument);
}

}  // namespace
