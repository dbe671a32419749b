// The SILK codec layer against a synthetic talker: it must compress, come back close to what
// went in, ignore bytes behind a payload, restore a lost frame better from recovery data than
// by concealment, and refuse what is not its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/codec/codec_measure.h"
#include "audio/codec/silk/silk_sdk.h"
#include "audio/dsp/speech_like.h"

namespace {

using Packet = std::vector<uint8_t>;

constexpr int32_t kRateHz = 16000;
constexpr int32_t kFrame = kRateHz * kSilkFrameMs / 1000;

std::vector<int16_t> Talker(double seconds) {
  return dsp_test::SpeechLike(kRateHz, seconds, 9000.0, 140.0);
}

struct EncodeSettings {
  int32_t frames = 1;
  int32_t bitRate = 20000;
  int32_t loss = 0;
  int32_t fec = 0;
};

// Every call's output, empty while a packet is being gathered.
std::vector<Packet> Encode(const std::vector<int16_t>& pcm, const EncodeSettings& settings) {
  SilkEncoderState state;
  SKP_SILK_SDK_EncControlStruct control;
  EXPECT_EQ(SKP_Silk_SDK_InitEncoder(&state, &control), kSilkOk);
  control.API_sampleRate = kRateHz;
  control.packetSize = kFrame * settings.frames;
  control.bitRate = settings.bitRate;
  control.packetLossPercentage = settings.loss;
  control.useInBandFEC = settings.fec;
  std::vector<Packet> out;
  for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
    Packet packet(kSilkMaxPayloadBytes);
    int16_t bytes = static_cast<int16_t>(packet.size());
    EXPECT_EQ(SKP_Silk_SDK_Encode(&state, &control, pcm.data() + at, kFrame, packet.data(), &bytes),
              kSilkOk);
    packet.resize(bytes);
    out.push_back(packet);
  }
  return out;
}

class Decoder {
 public:
  Decoder() { control_.API_sampleRate = kRateHz; }

  // One frame from `payload` (null: lost); empty on failure.
  std::vector<int16_t> Frame(const Packet* payload) {
    std::vector<int16_t> pcm(kSilkMaxFrameSamples);
    int16_t samples = static_cast<int16_t>(pcm.size());
    const int32_t result = SKP_Silk_SDK_Decode(
        &state_, &control_, payload ? 0 : 1, payload ? payload->data() : nullptr,
        payload ? static_cast<int32_t>(payload->size()) : 0, pcm.data(), &samples);
    if (result != kSilkOk) {
      EXPECT_EQ(samples, 0);
      return {};
    }
    pcm.resize(samples);
    return pcm;
  }
  const SKP_SILK_SDK_DecControlStruct& control() const { return control_; }
  const SilkDecoderState& state() const { return state_; }

 private:
  SilkDecoderState state_;
  SKP_SILK_SDK_DecControlStruct control_{};
};

// Decodes one-frame packets in order.
std::vector<int16_t> DecodeAll(const std::vector<Packet>& packets) {
  Decoder decoder;
  std::vector<int16_t> pcm;
  for (const Packet& p : packets) {
    const auto frame = decoder.Frame(&p);
    pcm.insert(pcm.end(), frame.begin(), frame.end());
  }
  return pcm;
}

double Energy(std::span<const int16_t> x) {
  double e = 0;
  for (int16_t v : x) e += static_cast<double>(v) * v;
  return e;
}

double ErrorEnergy(std::span<const int16_t> a, std::span<const int16_t> b) {
  double e = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    e += d * d;
  }
  return e;
}

TEST(SilkCodec, CompressesSpeechAndGivesItBack) {
  const auto in = Talker(3.0);
  double lastSnrDb = 0;
  for (const int32_t bitRate : {12000, 24000, 40000}) {
    const auto packets = Encode(in, {.bitRate = bitRate});
    size_t bytes = 0;
    for (const Packet& p : packets) {
      ASSERT_FALSE(p.empty());
      EXPECT_EQ(p.size(), p[1] + (p[2] << 8) + 3u);  // the payload carries its own length
      bytes += p.size();
    }
    const double bitsPerSecond = bytes * 8.0 / 3.0;
    EXPECT_LT(bitsPerSecond, bitRate * 1.5) << bitRate;  // PCM would be 256000
    const auto out = DecodeAll(packets);
    ASSERT_EQ(out.size(), in.size() / kFrame * kFrame);
    const auto [correlation, lag] = codec_test::BestCorrelation(in, out);
    const double snrDb = 10 * std::log10(Energy(in) / ErrorEnergy(in, std::span(out).subspan(lag)));
    EXPECT_GT(correlation, 0.95) << bitRate << " bit/s, delay " << lag;
    EXPECT_GT(snrDb, 10.0) << bitRate << " bit/s";
    EXPECT_GT(snrDb, lastSnrDb + 3.0) << bitRate << " bit/s";  // more bits, closer
    lastSnrDb = snrDb;
  }
}

TEST(SilkCodec, GathersFramesIntoOnePacketAndHandsThemBackOneByOne) {
  const auto in = Talker(0.6);
  const auto calls = Encode(in, {.frames = 3});
  ASSERT_EQ(calls.size(), 30u);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].empty(), i % 3 != 2) << i;

  Decoder decoder;
  Decoder reference;
  const Packet& packet = calls[2];
  for (int32_t more : {2, 1, 0}) {
    const auto frame = decoder.Frame(&packet);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kFrame));
    EXPECT_EQ(decoder.control().framesPerPacket, 3);
    EXPECT_EQ(decoder.control().moreInternalDecoderFrames, more);
  }
  EXPECT_EQ(decoder.state().InternalRateKHz(), 16);
  EXPECT_EQ(reference.state().InternalRateKHz(), 24);
}

TEST(SilkCodec, BytesBehindThePayloadChangeNoSample) {
  const auto packets = Encode(Talker(1.0), {});
  std::vector<Packet> padded = packets;
  for (Packet& p : padded) p.insert(p.end(), {0x00, 0x00});
  const auto plain = DecodeAll(packets);
  EXPECT_EQ(DecodeAll(padded), plain);
  for (Packet& p : padded) std::fill(p.end() - 2, p.end(), 0xA5);
  EXPECT_EQ(DecodeAll(padded), plain);
}

int16_t RecoveryBytes(const Packet& packet) {
  Packet copy(kSilkMaxPayloadBytes);
  int16_t bytes = static_cast<int16_t>(copy.size());
  SKP_Silk_SDK_search_for_LBRR(packet.data(), static_cast<int32_t>(packet.size()),
                               static_cast<int32_t>(packet.size()), copy.data(), &bytes);
  return bytes;
}

TEST(SilkCodec, RecoveryDataIsFoundOnlyWhereItWasCoded) {
  const auto talker = Talker(2.0);
  int found = 0;
  for (const Packet& p : Encode(talker, {.bitRate = 24000, .loss = 20, .fec = 0})) {
    found += RecoveryBytes(p) > 0;
  }
  EXPECT_EQ(found, 0);
  found = 0;
  const auto packets = Encode(talker, {.bitRate = 24000, .loss = 20, .fec = 1});
  for (const Packet& p : packets) found += RecoveryBytes(p) > 0;
  // Every packet that follows speech (60 % of the time) carries it.
  EXPECT_GT(found, static_cast<int>(packets.size()) / 2);
}

TEST(SilkCodec, InBandRecoveryBeatsConcealment) {
  const auto packets = Encode(Talker(2.0), {.bitRate = 24000, .loss = 20, .fec = 1});
  const auto reference = DecodeAll(packets);
  double concealedError = 0, recoveredError = 0, energy = 0;
  // Lose one packet in each voiced stretch (syllables of 300 ms every 500 ms).
  for (size_t lostAt : {7u, 31u, 57u, 81u}) {
    Decoder concealing;
    Decoder recovering;
    for (size_t i = 0; i < lostAt; ++i) {
      concealing.Frame(&packets[i]);
      recovering.Frame(&packets[i]);
    }
    const auto concealed = concealing.Frame(nullptr);
    Packet copy(kSilkMaxPayloadBytes);
    int16_t copyBytes = static_cast<int16_t>(copy.size());
    const Packet& next = packets[lostAt + 1];
    SKP_Silk_SDK_search_for_LBRR(next.data(), static_cast<int32_t>(next.size()),
                                 static_cast<int32_t>(next.size()), copy.data(), &copyBytes);
    ASSERT_GT(copyBytes, 0);
    copy.resize(copyBytes);
    const auto recovered = recovering.Frame(&copy);
    ASSERT_EQ(recovered.size(), static_cast<size_t>(kFrame));
    const std::span truth(reference.data() + lostAt * kFrame, kFrame);
    concealedError += ErrorEnergy(truth, concealed);
    recoveredError += ErrorEnergy(truth, recovered);
    energy += Energy(truth);
    // Decoding goes on normally from the next packet.
    EXPECT_EQ(recovering.Frame(&next).size(), static_cast<size_t>(kFrame));
  }
  ASSERT_GT(energy, 0);
  EXPECT_LT(recoveredError, concealedError * 0.5)
      << "recovered SNR " << 10 * std::log10(energy / recoveredError) << " dB, concealed "
      << 10 * std::log10(energy / concealedError) << " dB";
}

TEST(SilkCodec, RefusesWhatIsNotItsOwn) {
  const Packet good = Encode(Talker(0.1), {})[2];
  Packet longWord = good;
  longWord[1] = static_cast<uint8_t>(good.size());  // claims more than is there
  Packet badKind = good;
  badKind[0] = 0x00;
  Packet celt = good;
  celt[3] = 0xF8;  // a first byte of a full-band mode
  const std::vector<Packet> bad = {
      {},      {0x53}, {0x53, 0x00, 0x00}, Packet(good.begin(), good.begin() + 3), longWord,
      badKind, celt};
  for (size_t i = 0; i < bad.size(); ++i) {
    Decoder decoder;
    EXPECT_TRUE(decoder.Frame(&bad[i]).empty()) << i;
    Packet copy(64);
    int16_t copyBytes = static_cast<int16_t>(copy.size());
    SKP_Silk_SDK_search_for_LBRR(bad[i].data(), static_cast<int32_t>(bad[i].size()),
                                 static_cast<int32_t>(bad[i].size()), copy.data(), &copyBytes);
    EXPECT_EQ(copyBytes, 0) << i;
    // The same decoder still takes a good packet.
    EXPECT_EQ(decoder.Frame(&good).size(), static_cast<size_t>(kFrame)) << i;
  }
  // A packet coded without in-band recovery has none to give.
  Packet none(kSilkMaxPayloadBytes);
  int16_t noneBytes = static_cast<int16_t>(none.size());
  SKP_Silk_SDK_search_for_LBRR(good.data(), static_cast<int32_t>(good.size()),
                               static_cast<int32_t>(good.size()), none.data(), &noneBytes);
  EXPECT_EQ(noneBytes, 0);
  // A recovery copy that does not fit is not written.
  const Packet withRecovery = Encode(Talker(0.1), {.bitRate = 24000, .loss = 20, .fec = 1})[3];
  Packet small(4);
  int16_t smallBytes = 4;
  SKP_Silk_SDK_search_for_LBRR(withRecovery.data(), static_cast<int32_t>(withRecovery.size()),
                               static_cast<int32_t>(withRecovery.size()), small.data(),
                               &smallBytes);
  EXPECT_EQ(smallBytes, 0);
}

TEST(SilkCodec, RefusesBadSettings) {
  SilkEncoderState state;
  SKP_SILK_SDK_EncControlStruct control;
  ASSERT_EQ(SKP_Silk_SDK_InitEncoder(&state, &control), kSilkOk);
  EXPECT_EQ(control.API_sampleRate, 24000);
  EXPECT_EQ(control.packetSize, 480);
  std::vector<int16_t> pcm(kSilkMaxPacketSamples);
  std::vector<uint8_t> out(kSilkMaxPayloadBytes);
  struct Case {
    int32_t rate, packetSize, samples, room, result;
  };
  const Case cases[] = {
      {44100, 882, 882, 1250, kSilkErrBadSampleRate},
      {16000, 0, 320, 1250, kSilkErrBadPacketSize},
      {16000, 1920, 320, 1250, kSilkErrBadPacketSize},  // six frames
      {16000, 480, 320, 1250, kSilkErrBadPacketSize},   // a frame and a half
      {16000, 320, 321, 1250, kSilkErrBadInputSize},
      {16000, 320, 640, 1250, kSilkErrBadInputSize},  // more than the packet
      {16000, 320, 320, 3, kSilkErrOutputTooSmall},
      {16000, 320, 160, 1250, kSilkOk},  // 10 ms are gathered
  };
  for (const Case& c : cases) {
    control.API_sampleRate = c.rate;
    control.packetSize = c.packetSize;
    int16_t bytes = static_cast<int16_t>(c.room);
    EXPECT_EQ(SKP_Silk_SDK_Encode(&state, &control, pcm.data(), c.samples, out.data(), &bytes),
              c.result)
        << c.rate << " " << c.packetSize << " " << c.samples;
  }
  SilkDecoderState decoder;
  SKP_SILK_SDK_DecControlStruct decControl{.API_sampleRate = 44100};
  int16_t samples = 960;
  EXPECT_EQ(SKP_Silk_SDK_Decode(&decoder, &decControl, 1, nullptr, 0, pcm.data(), &samples),
            kSilkErrBadSampleRate);
  decControl.API_sampleRate = 48000;
  samples = 959;
  EXPECT_EQ(SKP_Silk_SDK_Decode(&decoder, &decControl, 1, nullptr, 0, pcm.data(), &samples),
            kSilkErrOutputTooSmall);
}

}  // namespace
