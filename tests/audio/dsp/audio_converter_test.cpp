#include "audio/dsp/resample/audio_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/object/object.h"
#include "signal_util.h"

namespace {

using dsp_test::Channel;
using dsp_test::Sine;

// A converter in VyraAlloc memory, released with ResamplerDestroy.
struct Converter {
  Converter() : c(CAudioConverter::Init(VyraAlloc(sizeof(CAudioConverter)))) {}
  ~Converter() { ResamplerDestroy(c); }
  uint32_t Convert(const std::vector<int16_t>& in, std::vector<int16_t>& out, uint32_t capacity) {
    out.assign(capacity / 2 + 64, 0x1234);
    static const int16_t kNoInput = 0;
    const int16_t* data = in.empty() ? &kNoInput : in.data();
    const uint32_t n = c->convert(c, data, in.size() * 2, out.data(), capacity);
    for (size_t i = capacity / 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0x1234) << "overrun";
    if (n != static_cast<uint32_t>(-1)) out.resize(n / 2);
    return n;
  }
  CAudioConverter* c;
};

struct PathCase {
  uint32_t inRate;
  int inChannels;
  uint32_t outRate;
  int outChannels;
};

// Each path, in 20 ms blocks with room for exactly 20 ms out: every block fills the room, the
// tone keeps its pitch and every output channel carries it.
TEST(AudioConverterTest, EveryPathDeliversWholeBlocksWithPitch) {
  const PathCase cases[] = {{48000, 2, 16000, 1}, {16000, 1, 48000, 2}, {48000, 2, 48000, 1},
                            {16000, 1, 16000, 2}, {44100, 2, 48000, 2}, {48000, 1, 44100, 1},
                            {8000, 1, 192000, 2}, {192000, 2, 8000, 1}, {48000, 2, 48000, 2},
                            {22050, 1, 16000, 2}, {11025, 2, 8000, 2}};
  for (const PathCase& p : cases) {
    SCOPED_TRACE(testing::Message()
                 << p.inRate << "/" << p.inChannels << " -> " << p.outRate << "/" << p.outChannels);
    Converter conv;
    ASSERT_EQ(CAudioConverter::SetFormat(conv.c, p.inRate, p.inChannels, p.outRate, p.outChannels),
              0);
    CAudioConverter::Prime(conv.c);
    const double tone = std::min(p.inRate, p.outRate) * 0.05;
    const auto in = Sine(tone, p.inRate, p.inRate / 2, 8000.0, p.inChannels);
    const uint32_t inBlock = p.inRate / 50 * p.inChannels;
    const uint32_t outBlockBytes = p.outRate / 50 * p.outChannels * 2;
    std::vector<int16_t> all;
    int shortBlocks = 0;
    for (size_t pos = 0; pos + inBlock <= in.size(); pos += inBlock) {
      std::vector<int16_t> block(in.begin() + pos, in.begin() + pos + inBlock), out;
      const uint32_t n = conv.Convert(block, out, outBlockBytes);
      ASSERT_LE(n, outBlockBytes);
      if (n != outBlockBytes) ++shortBlocks;
      all.insert(all.end(), out.begin(), out.end());
    }
    // The speexdsp paths start with their filter delay; after that every block is whole
    // (when 20 ms is a whole number of output samples).
    if (static_cast<uint64_t>(p.inRate / 50) * p.outRate % p.inRate == 0) {
      EXPECT_LE(shortBlocks, 1);
    }
    for (int ch = 0; ch < p.outChannels; ++ch) {
      const auto y = Channel(all, p.outChannels, ch);
      const std::vector<double> tail(y.begin() + y.size() / 4, y.end());
      EXPECT_NEAR(dsp_test::EstimateFrequency(tail, p.outRate), tone, tone * 0.003);
      EXPECT_NEAR(dsp_test::ToneAmplitude(tail, tone, p.outRate), 8000.0, 900.0);
    }
  }
}

// 20 ms of 48 kHz stereo becomes exactly 20 ms of 16 kHz mono, and the reverse path fills a
// 3840-byte room exactly with nothing left in the FIFO.
TEST(AudioConverterTest, TwentyMillisecondBlocksAreExact) {
  Converter down;
  CAudioConverter::SetFormat(down.c, 48000, 2, 16000, 1);
  EXPECT_EQ(down.c->channelsFirst, 1);
  EXPECT_EQ(down.c->rateChannels, 1);
  std::vector<int16_t> out;
  EXPECT_EQ(down.Convert(std::vector<int16_t>(1920, 100), out, 4000), 640u);

  Converter up;
  CAudioConverter::SetFormat(up.c, 16000, 1, 48000, 2);
  EXPECT_EQ(up.c->channelsAfter, 1);
  EXPECT_EQ(up.Convert(std::vector<int16_t>(320, 100), out, 3840), 3840u);
  EXPECT_EQ(up.c->fifo.fill, 0u);
}

// Large blocks and small rooms: nothing is written past the room, and what did not fit comes
// out at the next call, so the stream equals one converted in a single large call.
TEST(AudioConverterTest, SmallRoomsCarryTheRest) {
  const PathCase cases[] = {
      {8000, 2, 192000, 2}, {8000, 1, 192000, 2}, {48000, 2, 8000, 1}, {16000, 1, 48000, 1}};
  std::mt19937 rng(11);
  for (const PathCase& p : cases) {
    SCOPED_TRACE(testing::Message()
                 << p.inRate << "/" << p.inChannels << " -> " << p.outRate << "/" << p.outChannels);
    const auto in = Sine(300.0, p.inRate, p.inRate / 10, 9000.0, p.inChannels);  // 100 ms
    Converter whole;
    CAudioConverter::SetFormat(whole.c, p.inRate, p.inChannels, p.outRate, p.outChannels);
    std::vector<int16_t> expected;
    const uint32_t bigRoom =
        static_cast<uint32_t>(in.size()) * 2 * p.outRate / p.inRate * p.outChannels / p.inChannels;
    whole.Convert(in, expected, bigRoom);
    EXPECT_EQ(expected.size() * 2, bigRoom);

    Converter chunked;
    CAudioConverter::SetFormat(chunked.c, p.inRate, p.inChannels, p.outRate, p.outChannels);
    std::vector<int16_t> got, out;
    const uint32_t inBlock = p.inRate / 100 * p.inChannels;  // 10 ms
    const uint32_t blockOut = bigRoom / 10;
    std::uniform_int_distribution<uint32_t> room(blockOut / 2, blockOut * 3 / 2);
    for (size_t pos = 0; pos < in.size(); pos += inBlock) {
      std::vector<int16_t> block(in.begin() + pos, in.begin() + pos + inBlock);
      // Rooms from half to one and a half blocks: the carry fills and drains as it goes.
      chunked.Convert(block, out, room(rng) / 4 * 4);
      got.insert(got.end(), out.begin(), out.end());
    }
    for (int i = 0; i < 4; ++i) {
      chunked.Convert({}, out, bigRoom);
      got.insert(got.end(), out.begin(), out.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(mismatch.first - got.begin(), static_cast<ptrdiff_t>(got.size()));
  }
}

TEST(AudioConverterTest, SameFormatKeepsHistoryEqualFormatsCopy) {
  Converter conv;
  CAudioConverter::SetFormat(conv.c, 16000, 1, 48000, 1);
  std::vector<int16_t> out;
  conv.Convert(std::vector<int16_t>(320, 5000), out, 1920);
  // The same format again must not clear the filters: the next block starts settled.
  CAudioConverter::SetFormat(conv.c, 16000, 1, 48000, 1);
  conv.Convert(std::vector<int16_t>(320, 5000), out, 1920);
  EXPECT_NEAR(out[0], 5000, 2);
  // A change clears them.
  CAudioConverter::SetFormat(conv.c, 16000, 1, 32000, 1);
  CAudioConverter::SetFormat(conv.c, 16000, 1, 48000, 1);
  conv.Convert(std::vector<int16_t>(320, 5000), out, 1920);
  EXPECT_LT(out[0], 1000);

  Converter copy;
  CAudioConverter::SetFormat(copy.c, 48000, 2, 48000, 2);
  const std::vector<int16_t> in = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(copy.Convert(in, out, 8), 8u);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4}));
  // A converter whose format was never set copies too.
  Converter fresh;
  EXPECT_EQ(fresh.Convert(in, out, 100), 12u);
}

TEST(AudioConverterTest, ChannelsOnlyRespectsRoomAndBadCountsFail) {
  Converter conv;
  CAudioConverter::SetFormat(conv.c, 16000, 1, 16000, 2);
  std::vector<int16_t> out;
  EXPECT_EQ(conv.Convert({7, 8, 9, 10}, out, 10), 8u);  // two frames fit
  EXPECT_EQ(out, (std::vector<int16_t>{7, 7, 8, 8}));

  Converter bad;
  CAudioConverter::SetFormat(bad.c, 16000, 3, 16000, 1);
  EXPECT_EQ(bad.Convert({1, 2, 3}, out, 100), static_cast<uint32_t>(-1));
  EXPECT_EQ(bad.c->convert(bad.c, nullptr, 4, out.data(), 4), static_cast<uint32_t>(-1));
}

TEST(ChannelConverterTest, DownmixTruncatesTowardZeroAndUpmixDuplicates) {
  ChannelConverter c{};
  ASSERT_EQ(ChannelConverter_Init(&c, 2, 1), 0);
  const int16_t stereo[] = {-3, 0, 32767, 32767, -32768, -32767, 5, 6};
  int16_t mono[4];
  EXPECT_EQ(c.convertBlock(stereo, mono, sizeof stereo), 8u);
  EXPECT_EQ(mono[0], -1);
  EXPECT_EQ(mono[1], 32767);
  EXPECT_EQ(mono[2], -32767);
  EXPECT_EQ(mono[3], 5);
  EXPECT_EQ(c.inputBytesFor(10), 20u);
  EXPECT_EQ(c.outputBytesFor(10), 5u);

  ASSERT_EQ(ChannelConverter_Init(&c, 1, 2), 0);
  int16_t buf[6] = {1, 2, 3};
  EXPECT_EQ(c.convertBlock(buf, buf, 6), 12u);  // in place
  EXPECT_EQ(std::vector<int16_t>(buf, buf + 6), (std::vector<int16_t>{1, 1, 2, 2, 3, 3}));

  EXPECT_EQ(ChannelConverter_Init(&c, 2, 2), -1);
  EXPECT_EQ(c.convertBlock, nullptr);
  EXPECT_EQ(ChannelConverter_Init(nullptr, 1, 2), -1);
}

// The upmix, eight samples at a time, against sample-by-sample duplication: apart, in place
// and with the output starting a little after the input in one buffer, at lengths around the
// block size and a 20 ms frame.
TEST(ChannelConverterTest, UpmixByBlocksDuplicatesLikeTheSampleLoop) {
  ChannelConverter c{};
  ASSERT_EQ(ChannelConverter_Init(&c, 1, 2), 0);
  std::mt19937 rng(3);
  for (uint32_t samples : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 960u}) {
    std::vector<int16_t> mono(samples);
    for (int16_t& v : mono) v = static_cast<int16_t>(rng());
    std::vector<int16_t> expected;
    for (int16_t v : mono) expected.insert(expected.end(), {v, v});
    for (uint32_t offset : {0u, 1u, 3u, 8u}) {
      // `offset` samples between the input's start and the output's, in one buffer.
      std::vector<int16_t> buffer(offset + 2 * samples + 1, 0x5A5A);
      std::copy(mono.begin(), mono.end(), buffer.begin());
      ASSERT_EQ(c.convertBlock(buffer.data(), buffer.data() + offset, 2 * samples), 4 * samples);
      EXPECT_EQ(
          std::vector<int16_t>(buffer.begin() + offset, buffer.begin() + offset + 2 * samples),
          expected)
          << samples << " samples, output " << offset << " after the input";
      EXPECT_EQ(buffer.back(), 0x5A5A);
    }
    std::vector<int16_t> apart(2 * samples);
    c.convertBlock(mono.data(), apart.data(), 2 * samples);
    EXPECT_EQ(apart, expected) << samples << " samples";
  }
}

}  // namespace
