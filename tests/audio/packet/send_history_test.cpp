/*
 * Checks the sender's side of retransmission: the fixed-size item that passes between receiver and
 * sender, the history that finds a stored packet by sequence number and puts such an item before
 * it, and the repeat of an end-of-stream packet. Audio builds the stored packets, with contents
 * that depend on the sequence number. Layouts are compared byte for byte, so a change in a field's
 * place, width or byte order fails here.
 */
#include "audio/packet/arq/send_history.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/packet/format/packet_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Audio(uint16_t sequence, size_t frameBytes) {
  keld_fmt_param param;
  param.flags = kV3FlagTwoByteLengths | kV3FlagCodec | kV3FlagSequence;
  param.codec = kCodecOpus;
  param.mode = kMode48k;
  param.sequence = sequence;
  // The fill is the low byte of the sequence, so 300 and 556 both give 0x2C; the sequence in the
  // header is what tells such packets apart.
  Bytes frame(frameBytes, static_cast<uint8_t>(sequence));
  // Sixteen spare bytes leave room for the header and the frame length; the resize at the end
  // drops what the writer did not use.
  Bytes out(frameBytes + 16);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, out.data(), out.size(), &w);
  keld_fmt_enc_frame_v3(&w, frame.data(), frame.size());
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

TEST(ArqItemTest, RequestAndAnswerItemsByteExact) {
  ArqItem own;
  own.sequence = 0x01020304;
  own.requestTimeMs = 0x0A0B0C0D;
  own.type = kArqReceiverItemType;
  own.count = 3;
  own.requestTimeCopy = own.requestTimeMs;
  own.sequenceCopy = own.sequence;
  std::array<uint8_t, kArqItemBytes> receiver;
  WriteArqItem(own, receiver);
  std::array<uint8_t, kArqItemBytes> request;
  ASSERT_TRUE(MakeArqRequestItem(receiver, request));
  // 36 bytes, numbers low byte first: sequence at 0, request time at 4, count at 14, then the time
  // again at 22 and the sequence at 26.
  const Bytes expected = {4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 6, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                          1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(request.begin(), request.end()), expected);
  std::array<uint8_t, kArqItemBytes> answer;
  ASSERT_TRUE(MakeArqAnswerItem(request, 0x11223344, answer));
  ArqItem read;
  ASSERT_TRUE(ReadArqItem(answer, read));
  EXPECT_EQ(read.answerTimeMs, 0x11223344u);
  EXPECT_EQ(read.sequence, own.sequence);
  EXPECT_EQ(read.count, 3u);
  EXPECT_EQ(read.type, kArqWireItemType);
  // A peer's item shorter than 36 bytes is refused, never read past its end.
  EXPECT_FALSE(MakeArqAnswerItem(std::span(request).first(35), 0, answer));
  EXPECT_FALSE(MakeArqRequestItem(std::span(receiver).first(20), request));
}

TEST(SendHistoryTest, AnswersFromTheNewestFiveHundredAndOne) {
  auto history = std::make_unique<SendHistory>();
  std::array<uint8_t, kArqItemBytes> item{};
  item[0] = 0x55;
  std::vector<uint8_t> out(1024);
  EXPECT_EQ(history->CarryAudioHistoryPacket(item, 1, out), 0);  // empty: nothing to send
  for (int s = 1; s <= 600; ++s) history->Add(Audio(static_cast<uint16_t>(s), 30));
  // Of 1 to 600 the last 501 remain, 100 to 600, so 50 is gone and 300 is still found. A miss here
  // gives -1, unlike the 0 of an empty history.
  EXPECT_EQ(history->size(), 501u);
  EXPECT_EQ(history->CarryAudioHistoryPacket(item, 50, out), -1);
  const Bytes wanted = Audio(300, 30);
  const int32_t length = history->CarryAudioHistoryPacket(item, 300, out);
  // The caller's item goes first, recognised by its 0x55, and the stored packet follows at byte
  // 36.
  ASSERT_EQ(length, static_cast<int32_t>(kArqItemBytes + wanted.size()));
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(Bytes(out.begin() + kArqItemBytes, out.begin() + length), wanted);
  // Too small an output is refused rather than cut.
  EXPECT_EQ(history->CarryAudioHistoryPacket(item, 300, std::span(out).first(40)), -1);
  EXPECT_EQ(history->CarryAudioHistoryPacket(std::span(item).first(10), 300, out), -1);

  // A 520-byte packet is kept but never sent again.
  const Bytes big = Audio(700, 520 - 10);
  // A 510-byte frame gains 10 bytes of header and length; the check makes sure the case really
  // sits at 520.
  ASSERT_EQ(big.size(), 520u);
  history->Add(big);
  EXPECT_EQ(history->CarryAudioHistoryPacket(item, 700, out), -1);
  // End of stream and unreadable packets do not enter.
  uint8_t eos[32];
  keld_fmt_param param;
  param.flags = 0x43;
  uint32_t eosLength = 0;
  ASSERT_EQ(keld_fmt_enc_eos_v3(&param, eos, sizeof(eos), &eosLength), 0);
  const size_t before = history->size();
  history->Add({eos, eosLength});
  history->Add(Bytes{1, 2});
  EXPECT_EQ(history->size(), before);
}

TEST(SendHistoryTest, EndOfStreamRepeatCarriesTheCodecAndCounter) {
  keld_fmt_param param;
  param.flags = 0x43 | kV3FlagCodec;
  param.codec = kCodecOpus;
  param.mode = kMode16k;
  param.channels = 2;
  uint8_t eos[32];
  uint32_t eosLength = 0;
  ASSERT_EQ(keld_fmt_enc_eos_v3(&param, eos, sizeof(eos), &eosLength), 0);
  uint8_t out[32];
  const uint32_t length = WriteEndOfStreamRepeat({eos, eosLength}, 3, 0x01020304, out);
  // Unlike the ARQ item, this packet has its numbers high byte first: 3 becomes 0, 3 and
  // 0x01020304 becomes 1, 2, 3, 4.
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0x10, 0x03, 0x1E, 0x80 | 0x20 | kCodecOpus, 0, 3, 1, 2,
                                             3, 4, 0, 4, 0, 0, 0, 1, 0, 0}));
  keld_fmt_info info;
  ASSERT_EQ(keld_fmt_dec(out, static_cast<int32_t>(length), &info), 0);
  EXPECT_EQ(info.command, kPacketCommandEndOfStream);
  const Bytes audio = Audio(1, 5);
  // An audio packet is not an end of stream, so there is nothing to repeat and the length is 0.
  EXPECT_EQ(WriteEndOfStreamRepeat(audio, 3, 0, out), 0u);
}

}  // namespace
