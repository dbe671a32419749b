// The frame encoders and decoders of the codec tables: every encoder row at 1 to 5 frames a
// packet gives back its input (PCM exactly, the speech codecs closely and at full length),
// libopus itself reads our Opus packets, stereo keeps its channels apart, and the decoders keep
// within the room they are given, recover from in-band data and count their losses.
#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "audio/codec/codec_measure.h"
#include "audio/codec/decoders/decoder_table.h"
#include "audio/codec/encoders/encoder_table.h"
#include "audio/codec/encoders/opus_enc.h"
#include "audio/codec/encoders/silk_enc.h"
#include "audio/dsp/signal_util.h"
#include "audio/dsp/speech_like.h"

namespace {

using Bytes = std::vector<uint8_t>;

AVScopePtr<CDatBuf> MakeBuffer(std::span<const uint8_t> bytes) {
  AVScopePtr<CDatBuf> buffer = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  EXPECT_EQ(CDatBlk::Create(&block, static_cast<uint32_t>(bytes.size())), 0);
  if (!bytes.empty()) std::memcpy(block->data(), bytes.data(), bytes.size());
  buffer->SetBlock(block.get(), 0, static_cast<uint32_t>(bytes.size()));
  return buffer;
}

std::span<const uint8_t> AsBytes(std::span<const int16_t> pcm) {
  return {reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size_bytes()};
}

std::span<uint8_t> Writable(std::vector<int16_t>& pcm) {
  return {reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * sizeof(int16_t)};
}

int32_t DecoderRowFor(int32_t encoderRow) {
  const EncoderRow& r = EncoderTable()[encoderRow];
  return FindDecoderRow(r.type, r.rateHz, r.channels, r.bitsPerSample);
}

// Interleaved test audio for a row: a talker on the first channel, a steady tone on the second.
// The talker's pitch sits well above the speech high-pass of libopus's voice application, whose
// phase shift would otherwise blur the comparison with the input.
constexpr double kSeconds = 1.2;  // 60 frames: a whole number of packets of 1 to 5 frames
constexpr double kToneHz = 700.0;
std::vector<int16_t> TestAudio(const EncoderRow& row) {
  const auto talker = dsp_test::SpeechLike(row.rateHz, kSeconds, 9000.0, 220.0);
  if (row.channels == 1) return talker;
  const auto tone = dsp_test::Sine(kToneHz, row.rateHz, talker.size(), 6000.0);
  std::vector<int16_t> out;
  for (size_t i = 0; i < talker.size(); ++i) out.insert(out.end(), {talker[i], tone[i]});
  return out;
}

std::vector<Bytes> EncodeAll(CEncBase& encoder, const std::vector<int16_t>& pcm,
                             uint32_t frameBytes) {
  std::vector<Bytes> packets;
  const auto bytes = AsBytes(pcm);
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    encoder.SetInput(MakeBuffer(bytes.subspan(at, frameBytes)).get());
    Bytes out(LargestEncodedFrameBytes());
    uint64_t info = 1;
    const int32_t n = encoder.GetEncoded(out, &info);
    EXPECT_LE(n, static_cast<int32_t>(out.size()));
    EXPECT_EQ(info, 0u);
    if (n > 0) packets.emplace_back(out.begin(), out.begin() + n);
  }
  return packets;
}

// Every frame the decoder gives for the packets, as the jitter buffer asks for them.
std::vector<int16_t> DecodeAll(CDecBase& decoder, const std::vector<Bytes>& packets,
                               uint32_t framesPerPacket, uint32_t frameBytes) {
  std::vector<int16_t> out;
  for (const Bytes& p : packets) {
    AVScopePtr<CDatBuf> packet = MakeBuffer(p);
    packet->framesPerBuffer = framesPerPacket;
    decoder.SetInput(packet.get());
    JitterFrameInfo info;
    do {
      std::vector<int16_t> frame(frameBytes / 2);
      const int32_t n = decoder.GetFrame(Writable(frame), info);
      EXPECT_EQ(n, static_cast<int32_t>(frameBytes));
      if (n != static_cast<int32_t>(frameBytes)) return out;
      EXPECT_FALSE(info.lost);
      out.insert(out.end(), frame.begin(), frame.end());
    } while (info.framesBuffered > 0);
  }
  return out;
}

TEST(FrameCoders, EveryRowAtOneToFiveFramesGivesItsInputBack) {
  for (int32_t row = 0; row < kEncoderRowCount; ++row) {
    const EncoderRow& r = EncoderTable()[row];
    const auto in = TestAudio(r);
    const uint32_t frameBytes = PcmFrameBytes(row);
    for (uint32_t frames = 1; frames <= 5; ++frames) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", " << frames << " frames");
      auto encoder = CreateEncoder(row);
      ASSERT_TRUE(encoder);
      encoder->SetBitRate(r.defaultBitRate);
      encoder->SetPacketSizeInband(frames);
      const auto packets = EncodeAll(*encoder, in, frameBytes);
      const size_t inFrames = in.size() * 2 / frameBytes;
      const bool pcm = r.type == kStrmTypePcm;
      // PCM packets are single frames whatever the span.
      ASSERT_EQ(packets.size(), pcm ? inFrames : inFrames / frames);

      auto decoder = CreateDecoder(DecoderRowFor(row));
      ASSERT_TRUE(decoder);
      const auto out = DecodeAll(*decoder, packets, pcm ? 1 : frames, frameBytes);
      ASSERT_EQ(out.size(), in.size());  // the duration is kept
      if (pcm) {
        EXPECT_EQ(out, in);
        continue;
      }
      for (uint32_t c = 0; c < r.channels; ++c) {
        // Half a second (a syllable and a pause) is enough to compare.
        auto sent = dsp_test::Channel(in, static_cast<int>(r.channels), static_cast<int>(c));
        const auto got = dsp_test::Channel(out, static_cast<int>(r.channels), static_cast<int>(c));
        sent.resize(r.rateHz / 2);
        // The coders' delays stay below 10 ms.
        const auto [correlation, lag] =
            codec_test::BestCorrelation(sent, got, static_cast<int>(r.rateHz / 100));
        EXPECT_GT(correlation, 0.9) << "channel " << c << ", delay " << lag;
        if (r.channels == 2) {
          // The other channel's signal is not in this one.
          auto other = dsp_test::Channel(in, 2, static_cast<int>(1 - c));
          other.resize(r.rateHz / 2);
          EXPECT_LT(std::abs(codec_test::CorrelationAt(other, got, lag)), 0.2) << "channel " << c;
        }
      }
    }
  }
}

TEST(FrameCoders, PlainLibopusDecodesOurOpusPackets) {
  for (int32_t row = 0; row < kEncoderRowCount; ++row) {
    const EncoderRow& r = EncoderTable()[row];
    if (r.type != kStrmTypeOpus) continue;
    for (uint32_t frames : {1u, 3u, 5u}) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", " << frames << " frames");
      auto encoder = CreateEncoder(row);
      encoder->SetPacketSizeInband(frames);
      const auto packets = EncodeAll(*encoder, TestAudio(r), PcmFrameBytes(row));
      ASSERT_FALSE(packets.empty());
      int error = 0;
      OpusDecoder* plain =
          opus_decoder_create(static_cast<int>(r.rateHz), static_cast<int>(r.channels), &error);
      ASSERT_EQ(error, OPUS_OK);
      std::vector<int16_t> pcm(5760 * 2);
      for (const Bytes& p : packets) {
        EXPECT_EQ(opus_packet_get_nb_channels(p.data()), static_cast<int>(r.channels));
        EXPECT_EQ(
            opus_decode(plain, p.data(), static_cast<opus_int32>(p.size()), pcm.data(), 5760, 0),
            static_cast<int>(r.rateHz / 50 * frames));
      }
      opus_decoder_destroy(plain);
    }
  }
}

TEST(FrameCoders, AChangedOpusSpanDropsWhatWasGatheredForTheOldOne) {
  COPUSEnc encoder(16000, 1, 40000);
  const uint32_t frameBytes = 640;
  const auto loud = dsp_test::Sine(1000.0, 16000, 320 * 2, 12000.0);
  const auto quiet = dsp_test::Sine(300.0, 16000, 320 * 2, 6000.0);
  encoder.SetPacketSizeInband(3);
  EXPECT_TRUE(EncodeAll(encoder, loud, frameBytes).empty());  // two of three gathered
  encoder.SetPacketSizeInband(2);
  const auto packets = EncodeAll(encoder, quiet, frameBytes);
  ASSERT_EQ(packets.size(), 1u);
  auto decoder = CreateDecoder(FindDecoderRow(kStrmTypeOpus, 16000, 1, 16));
  const auto out = DecodeAll(*decoder, packets, 2, frameBytes);
  ASSERT_EQ(out.size(), 640u);
  const std::vector<double> x(out.begin(), out.end());
  EXPECT_LT(dsp_test::ToneAmplitude(x, 1000.0, 16000, 160), 300.0);
  EXPECT_GT(dsp_test::ToneAmplitude(x, 300.0, 16000, 160), 3000.0);
}

TEST(FrameCoders, SilkNeverWritesPastItsBlock) {
  CSILKEnc encoder(16000, 1, 42200);
  encoder.SetBitRate(42200);
  const auto in = dsp_test::SpeechLike(16000, 0.2, 9000.0, 140.0);
  const auto bytes = AsBytes(in);
  for (size_t at = 0; at + 640 <= bytes.size(); at += 640) {
    encoder.SetInput(MakeBuffer(bytes.subspan(at, 640)).get());
    Bytes tiny(8);  // exact size: a longer write would be caught
    EXPECT_EQ(encoder.GetEncoded(tiny, nullptr), 0);
  }
}

// A stream of packets for a decoder row, coded by the encoder row of the same format.
std::vector<Bytes> PacketsFor(int32_t decoderRow, uint32_t lossPercent = 0) {
  const DecoderRow& d = DecoderTable()[decoderRow];
  for (int32_t row = 0; row < kEncoderRowCount; ++row) {
    const EncoderRow& r = EncoderTable()[row];
    if (r.type != d.type || r.rateHz != d.rateHz || r.channels != d.channels) continue;
    auto encoder = CreateEncoder(row);
    encoder->SetBitRate(r.defaultBitRate);
    encoder->SetPacketRedundance(lossPercent);
    return EncodeAll(*encoder, TestAudio(r), PcmFrameBytes(row));
  }
  return {};
}

TEST(FrameDecoders, KeepWithinTheRoomTheyAreGiven) {
  for (int32_t row = 0; row < kDecoderRowCount; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    const uint32_t frameBytes = DecodedFrameBytes(row);
    const auto packets = PacketsFor(row);
    ASSERT_GT(packets.size(), 2u);
    auto decoder = CreateDecoder(row);
    const AVScopePtr<CDatBuf> packet = MakeBuffer(packets[1]);
    decoder->SetInput(packet.get());
    JitterFrameInfo info;
    Bytes small(frameBytes / 2 - 1);  // exact size: a longer write would be caught
    const int32_t n = decoder->GetFrame(small, info);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, static_cast<int32_t>(small.size()));
    if (DecoderTable()[row].type == kStrmTypePcm) continue;  // PCM gives what fits
    // A frame that does not fit is not handed out, and the next full-sized call gets it.
    EXPECT_EQ(n, 0);
    decoder->SetInput(packet.get());
    Bytes full(frameBytes);
    EXPECT_EQ(decoder->GetFrame(full, info), static_cast<int32_t>(frameBytes));
    // Beyond what any frame can be, nothing.
    Bytes huge(65536);
    decoder->SetInput(packet.get());
    EXPECT_EQ(decoder->GetFrame(std::span(huge), info),
              DecoderTable()[row].type == kStrmTypeSilk ? static_cast<int32_t>(frameBytes) : 0);
  }
}

TEST(FrameDecoders, EmptyOrLostPacketsAreConcealedNotReplayed) {
  for (int32_t row = 0; row < kDecoderRowCount; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    const uint32_t frameBytes = DecodedFrameBytes(row);
    const auto packets = PacketsFor(row);
    auto decoder = CreateDecoder(row);
    Bytes frame(frameBytes);
    Bytes previous;
    JitterFrameInfo info;
    for (size_t i = 0; i < 10; ++i) {
      decoder->SetInput(MakeBuffer(packets[i]).get());
      ASSERT_EQ(decoder->GetFrame(frame, info), static_cast<int32_t>(frameBytes));
    }
    previous = frame;
    const AVScopePtr<CDatBuf> empty = MakeBuffer({});
    decoder->SetInput(empty.get());
    std::fill(frame.begin(), frame.end(), 0x5A);
    const int32_t n = decoder->GetFrame(frame, info);
    if (DecoderTable()[row].type == kStrmTypePcm) {
      EXPECT_EQ(n, 0);
      continue;
    }
    // A concealed frame: fresh samples, neither the last frame again nor untouched bytes.
    EXPECT_EQ(n, static_cast<int32_t>(frameBytes));
    EXPECT_TRUE(info.lost);
    EXPECT_NE(frame, previous);
    EXPECT_NE(frame, Bytes(frameBytes, 0x5A));
    EXPECT_GT(decoder->GetLostFrames(), 0u);
  }
}

TEST(SilkFrameDecoder, RecoveredPacketsAreAcceptedAndBeatConcealment) {
  constexpr int32_t kRow = 1;  // SILK 16 kHz
  const uint32_t frameBytes = DecodedFrameBytes(kRow);
  const auto packets = PacketsFor(kRow, 20);
  auto reference = CreateDecoder(kRow);
  const auto truth = DecodeAll(*reference, packets, 1, frameBytes);
  double concealedError = 0, recoveredError = 0;
  for (size_t lostAt : {7u, 31u, 57u}) {
    auto concealing = CreateDecoder(kRow);
    auto recovering = CreateDecoder(kRow);
    const std::vector<Bytes> before(packets.begin(), packets.begin() + lostAt);
    DecodeAll(*concealing, before, 1, frameBytes);
    DecodeAll(*recovering, before, 1, frameBytes);

    AVScopePtr<CDatBuf> lost = MakeBuffer(packets[lostAt]);
    lost->flags |= DBF_CONCEAL;
    concealing->SetInput(lost.get());
    std::vector<int16_t> concealed(frameBytes / 2);
    JitterFrameInfo info;
    ASSERT_EQ(concealing->GetFrame(Writable(concealed), info), static_cast<int32_t>(frameBytes));
    EXPECT_TRUE(info.lost);

    const Bytes& next = packets[lostAt + 1];
    Bytes copy(kSilkMaxPayloadBytes + 2);
    uint32_t size = 0;
    ASSERT_EQ(recovering->GetFec(next, copy, &size), 0);
    // The whole recovered packet: its length word and the payload it counts.
    ASSERT_EQ(size, copy[0] + (copy[1] << 8) + 2u);
    copy.resize(size);
    const auto recovered = DecodeAll(*recovering, {copy}, 1, frameBytes);
    ASSERT_EQ(recovered.size(), frameBytes / 2);
    for (size_t i = 0; i < recovered.size(); ++i) {
      const double t = truth[lostAt * frameBytes / 2 + i];
      concealedError += (t - concealed[i]) * (t - concealed[i]);
      recoveredError += (t - recovered[i]) * (t - recovered[i]);
    }
    // Too little room, or a length word that claims more than the packet holds: nothing.
    Bytes tiny(3);
    EXPECT_EQ(recovering->GetFec(next, tiny, &size), -1);
    Bytes lying = next;
    lying[0] = static_cast<uint8_t>(next.size());
    lying[1] = 0;
    EXPECT_EQ(recovering->GetFec(lying, copy, &size), -1);
  }
  EXPECT_LT(recoveredError, concealedError * 0.5);
}

TEST(SilkFrameDecoder, CountsLossesAsTheStatisticsDefine) {
  constexpr int32_t kRow = 1;
  const uint32_t frameBytes = DecodedFrameBytes(kRow);
  const auto packets = PacketsFor(kRow);
  auto decoder = CreateDecoder(kRow);
  DecodeAll(*decoder, {packets[0], packets[1]}, 1, frameBytes);
  Bytes frame(frameBytes);
  JitterFrameInfo info;
  // Three lost one-frame packets: three lost frames, no burst.
  for (int i = 0; i < 3; ++i) {
    AVScopePtr<CDatBuf> lost = MakeBuffer(packets[2 + i]);
    lost->flags |= DBF_CONCEAL;
    decoder->SetInput(lost.get());
    EXPECT_EQ(decoder->GetFrame(frame, info), static_cast<int32_t>(frameBytes));
    EXPECT_TRUE(info.lost);
  }
  EXPECT_EQ(decoder->GetLostFrames(), 3u);
  EXPECT_EQ(decoder->GetBurstCount(), 0u);
  EXPECT_EQ(decoder->GetInternalRate(), 16000u);
  decoder->ClearStats();
  EXPECT_EQ(decoder->GetLostFrames(), 0u);

  // A length word beyond the buffer is concealed and counted; a packet claiming no frames
  // decodes without dividing by its count.
  Bytes longWord = packets[6];
  longWord[0] = static_cast<uint8_t>(longWord.size() - 1);
  longWord[1] = 0;
  decoder->SetInput(MakeBuffer(longWord).get());
  EXPECT_EQ(decoder->GetFrame(frame, info), static_cast<int32_t>(frameBytes));
  EXPECT_TRUE(info.lost);
  EXPECT_EQ(decoder->GetLostFrames(), 1u);
  AVScopePtr<CDatBuf> noFrames = MakeBuffer(packets[7]);
  noFrames->framesPerBuffer = 0;
  decoder->SetInput(noFrames.get());
  EXPECT_EQ(decoder->GetFrame(frame, info), static_cast<int32_t>(frameBytes));
  EXPECT_FALSE(info.lost);

  // Two filler bytes behind a packet change no sample.
  auto plain = CreateDecoder(kRow);
  auto padded = CreateDecoder(kRow);
  std::vector<Bytes> withFiller = packets;
  for (Bytes& p : withFiller) p.insert(p.end(), {0xA5, 0xA5});
  EXPECT_EQ(DecodeAll(*padded, withFiller, 1, frameBytes),
            DecodeAll(*plain, packets, 1, frameBytes));
}

TEST(OpusFrameDecoder, RecoversThroughFrameRequestsNotGetFec) {
  constexpr int32_t kRow = 4;  // Opus 16 kHz mono
  const auto packets = PacketsFor(kRow);
  auto decoder = CreateDecoder(kRow);
  Bytes out(packets[3].size());
  uint32_t size = 0;
  EXPECT_EQ(decoder->GetFec(packets[3], out, &size), -1);
  EXPECT_EQ(size, packets[3].size());
  EXPECT_EQ(out, packets[3]);
  Bytes tooSmall(packets[3].size() - 1);
  size = 0;
  EXPECT_EQ(decoder->GetFec(packets[3], tooSmall, &size), -1);
  EXPECT_EQ(size, 0u);

  // A frame request for recovery data decodes a full frame from the packet.
  const uint32_t frameBytes = DecodedFrameBytes(kRow);
  DecodeAll(*decoder, {packets[0], packets[1]}, 1, frameBytes);
  decoder->SetInput(MakeBuffer(packets[3]).get());
  JitterFrameInfo info;
  info.fecRequest = true;
  Bytes frame(frameBytes);
  EXPECT_EQ(decoder->GetFrame(frame, info), static_cast<int32_t>(frameBytes));
  EXPECT_FALSE(info.lost);
}

}  // namespace
