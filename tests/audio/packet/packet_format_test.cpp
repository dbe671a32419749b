/*
 * Pins down the byte layout of packet versions 0 to 3 from both sides: hand-written packets are
 * decoded and checked field by field, malformed ones must give an exact error code, and written
 * ones are compared byte for byte or read back. keld_fmt_dec fills a keld_fmt_info, which
 * keld_fmt_next_frame then walks, so decoding comes first and the position of the walk lives in
 * the info. A version-3 packet is written as header, frames and end through one keld_fmt_writer,
 * which carries an error from one call to the next.
 */
#include "audio/packet/format/packet_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Calls keld_fmt_next_frame until it gives anything but kFmtOk, so a normal end and a broken
// length look alike here; a test that must tell them apart calls it directly. The walk moves on
// inside `info`, which is why it is taken by reference and needs a new decode before it can be
// listed again.
std::vector<Bytes> Frames(keld_fmt_info& info) {
  std::vector<Bytes> frames;
  const uint8_t* at = nullptr;
  int32_t length = 0;
  while (keld_fmt_next_frame(&info, &at, &length) == kFmtOk) frames.emplace_back(at, at + length);
  return frames;
}

TEST(PacketFormatTest, ReadsHandWrittenPacketsOfEveryVersion) {
  // Version 0: id 0x0102, time 0x0A0B0C0D, one SILK frame.
  const Bytes v0 = {0x00, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0xAA, 0xBB};
  keld_fmt_info info;
  ASSERT_EQ(keld_fmt_dec(v0, &info), 0);
  EXPECT_EQ(info.id, 0x0102u);
  EXPECT_EQ(info.timestamp, 0x0A0B0C0Du);
  // Version 0 has no flag byte: the 8 bytes before the frame are kind, version, id and time. The
  // decoder supplies 0x9E itself.
  EXPECT_EQ(info.flags, 0x9E);
  EXPECT_EQ(info.codec, kCodecSilk);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{0xAA, 0xBB}}));

  // Version 1 command 2 with two frames.
  const Bytes v1 = {0x10, 0x01, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 15, 0,
                    0,    0,    2, 0, 0, 0, 2, 1, 2, 0, 0, 0, 1, 3};
  // L is 15: 4 bytes of command, 4 + 2 for the first frame and 4 + 1 for the second.
  ASSERT_EQ(keld_fmt_dec(v1, &info), 0);
  EXPECT_EQ(info.command, kPacketCommandMultiFrame);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{1, 2}, {3}}));

  // Version 2: id, 2-byte timestamp, codec (stereo 48 kHz Opus), count, 1-byte lengths.
  const Bytes v2 = {0x00, 0x02, 0xD6, 0, 0, 0, 5, 0x12, 0x34, 0xFE, 2, 2, 9, 8, 1, 7, 0};
  // The closing 0 is a length that ends the list; it must not show up as a third, empty frame.
  ASSERT_EQ(keld_fmt_dec(v2, &info), 0);
  EXPECT_EQ(info.id, 5u);
  EXPECT_EQ(info.timestamp, 0x1234u);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.mode, kMode48k);
  EXPECT_EQ(info.codec, kCodecOpus);
  EXPECT_EQ(info.frameCount, 2);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{9, 8}, {7}}));

  // Version 3 with an extension area: level 0x0102 and one id, low byte first.
  const Bytes v3 = {0x00, 0x03,
                    0xBF, 0x7F,  // descriptor: 15 bytes
                    0x01, 0x70 | kCodecOpus,
                    0xFF, 0xFE,  // count, codec, sequence
                    0,    0,
                    3,    0xC0,
                    0,    0,
                    0,    42,  // timestamp 960, id 42
                    0x10, 0x01,
                    0x01, 0x02,  // level
                    0x80, 0x02,
                    8,    1,
                    2,    3,
                    4,    5,
                    6,    7,
                    8,  // ids
                    0x00, 0x03,
                    0xAB, 0xCD,
                    0xEF, 0x00,
                    0x00};  // frame and end mark
  // The descriptor stands right behind the flags, but the area it measures comes only after the
  // id. Its 15 bytes are 2 + 2 for the level entry and 2 + 1 + 8 for the id list, whose third byte
  // is its length.
  ASSERT_EQ(keld_fmt_dec(v3, &info), 0);
  EXPECT_EQ(info.sequence, 0xFFFE);
  EXPECT_EQ(info.timestamp, 960u);
  EXPECT_EQ(info.id, 42u);
  EXPECT_EQ(info.level, 0x0102);
  ASSERT_EQ(info.idCount, 1);
  EXPECT_EQ(info.ids[0], 0x0807060504030201ull);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{0xAB, 0xCD, 0xEF}}));
  // 960 samples at 48 kHz last 20 ms, which is 200000 units of 100 ns.
  EXPECT_EQ(keld_fmt_samples_to_time(&info, 960), 200000);
}

TEST(PacketFormatTest, ReadsEveryKindThatVersionThreeAccepts) {
  // Kind 1 is left out because its payload is a command. Flags 0x14 bring a codec byte and the
  // 2-byte sequence 0, 1; without a length flag the remaining five bytes are one frame.
  for (uint8_t kind : {0, 2, 3, 4, 5, 13, 14}) {
    const Bytes packet = {
        static_cast<uint8_t>(kind << 4), 0x03, 0x14, 0x70 | kCodecOpus, 0, 1, 1, 2, 3, 4, 5};
    keld_fmt_info info;
    EXPECT_EQ(keld_fmt_dec(packet, &info), 0) << int(kind);
    EXPECT_EQ(info.kind, kind);
    EXPECT_EQ(Frames(info), (std::vector<Bytes>{{1, 2, 3, 4, 5}})) << int(kind);
  }
  // These packets have all the bytes their flags call for, so here kFmtTooShort stands for a kind
  // that is not accepted.
  for (uint8_t kind : {6, 7, 12, 15}) {
    const Bytes packet = {static_cast<uint8_t>(kind << 4), 0x03, 0x10, 0x70 | kCodecOpus, 1};
    keld_fmt_info info;
    EXPECT_EQ(keld_fmt_dec(packet, &info), kFmtTooShort) << int(kind);
  }
}

// One row of the table below; `what` is printed on a mismatch, since all rows share the same two
// checks.
struct Malformed {
  const char* what;
  Bytes packet;
  int32_t error;
};

TEST(PacketFormatTest, RefusesMalformedPackets) {
  // The exact codes matter, and their names do not always tell the cause: a version-3 frame count
  // of 0 or 6 gives kFmtBadVersion, and codec 15 gives kFmtTooShort. In the id list row the entry
  // announces 0x10 = 16 bytes where 2 are left.
  const Malformed cases[] = {
      {"two bytes", {0x00, 0x03}, kFmtTooShort},
      {"version 4", {0x00, 0x04, 0x00}, kFmtBadVersion},
      {"v0 short", {0x00, 0x00, 1, 2, 3, 4, 5}, kFmtTooShort},
      {"v0 parity kind", {0x20, 0x00, 1, 2, 3, 4, 5, 6}, kFmtTooShort},
      {"v1 command short", {0x10, 0x01, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, kFmtBadCommand},
      {"v1 L beyond packet",
       {0x10, 0x01, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1},
       kFmtBadCommand},
      {"v2 fields missing", {0x00, 0x02, 0x80, 0, 0}, kFmtTooShort},
      {"v2 command frame short", {0x10, 0x02, 0x40, 3, 0, 0, 1}, kFmtBadCommand},
      {"v3 fields missing", {0x00, 0x03, 0x07, 0, 0, 0}, kFmtTooShort},
      {"v3 frame count 0", {0x00, 0x03, 0x20, 0}, kFmtBadVersion},
      {"v3 frame count 6", {0x00, 0x03, 0x20, 6}, kFmtBadVersion},
      {"v3 mode without rate", {0x00, 0x03, 0x10, 0x1F}, kFmtTooShort},
      {"v3 codec 15", {0x00, 0x03, 0x10, 0x0F}, kFmtTooShort},
      {"v3 descriptors run out", {0x00, 0x03, 0x80, 0x81}, kFmtTooShort},
      {"v3 area beyond packet", {0x00, 0x03, 0x80, 0x7F, 0x10, 0x01}, kFmtTooShort},
      {"v3 type without value", {0x00, 0x03, 0x80, 0x10, 0x00}, kFmtBadExtension},
      {"v3 type without its byte", {0x00, 0x03, 0x80, 0x04, 0x00, 0x01}, kFmtBadExtension},
      {"v3 id list beyond area",
       {0x00, 0x03, 0x80, 0x11, 0x80, 0x02, 0x10, 1, 2},
       kFmtBadExtension},
      {"v3 variable entry beyond area",
       {0x00, 0x03, 0x80, 0x14, 0x90, 0x00, 0x05},
       kFmtBadExtension},
      {"v3 command frame short", {0x10, 0x03, 0x40, 0x03, 0, 0, 1}, kFmtBadCommand},
  };
  for (const Malformed& c : cases) {
    keld_fmt_info info;
    EXPECT_EQ(keld_fmt_dec(c.packet, &info), c.error) << c.what;
    // Even a refused packet must leave the info in a state that the frame walk can read and end at
    // once.
    EXPECT_TRUE(Frames(info).empty()) << c.what;
  }
  keld_fmt_info info;
  // No packet at all is no error: the info is still set up, marker included, and lists no frames.
  EXPECT_EQ(keld_fmt_dec(nullptr, 0, &info), 0);
  EXPECT_EQ(info.marker, kFmtMarker);
  EXPECT_TRUE(Frames(info).empty());
}

TEST(PacketFormatTest, ExtensionEntriesOfUnlistedTypesAreSkippedBySize) {
  // Types 0x0001 (1 byte) and 0x1002 (2 bytes) fill a 7-byte area; an id list of 12 bytes is
  // no list and is skipped.
  const Bytes fixed = {0x00, 0x03, 0x80, 0x15, 0x00, 0x01, 0xAA, 0x10, 0x02, 0xBB, 0xCC, 9};
  keld_fmt_info info;
  // The entries take 2 + 1 and 2 + 2 bytes, which makes the 7, so the 9 behind them is the first
  // byte of the frame.
  ASSERT_EQ(keld_fmt_dec(fixed, &info), 0);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{9}}));
  // The entry fills the 15 bytes that 0x7F stands for: 2 of type, 1 of length and 12 of value. An
  // id takes 8 bytes, and 12 is no multiple of that.
  Bytes skipped = {0x00, 0x03, 0x80, 0x7F, 0x80, 0x02, 12};
  skipped.insert(skipped.end(), 12, 0x55);
  skipped.push_back(7);
  ASSERT_EQ(keld_fmt_dec(skipped, &info), 0);
  EXPECT_EQ(info.idCount, 0);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{7}}));
}

TEST(PacketFormatTest, FramesBeyondTheirPacketEndTheList) {
  keld_fmt_info info;
  const Bytes v3 = {0x00, 0x03, 0x08, 0x00, 0x02, 1, 2, 0x00, 0x09, 3};
  ASSERT_EQ(keld_fmt_dec(v3, &info), 0);
  const uint8_t* at = nullptr;
  int32_t length = 0;
  // The second length says 9 where one byte is left. The error comes once and the walk is then
  // over, so a caller that goes on asking does not meet it again.
  EXPECT_EQ(keld_fmt_next_frame(&info, &at, &length), kFmtOk);
  EXPECT_EQ(keld_fmt_next_frame(&info, &at, &length), kFmtTooShort);
  EXPECT_EQ(keld_fmt_next_frame(&info, &at, &length), kFmtNoMoreFrames);
  // Without a length flag the whole payload is one frame, whatever the count says.
  const Bytes v2 = {0x00, 0x02, 0x02, 2, 1, 2, 3};
  ASSERT_EQ(keld_fmt_dec(v2, &info), 0);
  EXPECT_EQ(Frames(info), (std::vector<Bytes>{{1, 2, 3}}));
  // A version-2 count of 0 is the default count, never 0.
  const Bytes zero = {0x00, 0x02, 0x02, 0, 1};
  ASSERT_EQ(keld_fmt_dec(zero, &info), 0);
  EXPECT_EQ(info.frameCount, 1);
}

TEST(PacketFormatTest, WritesHeadersThatReadBack) {
  keld_fmt_param param;
  // Together 0xBF, the flags of the hand-written version-3 packet above: extension area, frame
  // count, codec, 2-byte lengths, sequence, id and timestamp.
  param.flags = 0x80 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01;
  param.kind = kPacketKindAudio;
  param.id = 0xDEADBEEF;
  param.timestamp = 123456;
  param.channels = 2;
  param.mode = kMode16k;
  param.codec = kCodecOpus;
  param.frameCount = 2;
  param.sequence = 65535;
  param.levelPresent = 1;
  param.level = 777;
  param.idCount = 2;
  param.ids[0] = 0x1122334455667788ull;
  param.ids[1] = 42;
  uint8_t buffer[256];
  keld_fmt_writer writer;
  ASSERT_EQ(keld_fmt_enc_v3(&param, buffer, sizeof(buffer), &writer), 0);
  // 4 + 3 + 16 = 23 extension bytes: 0xFF then the byte for 8.
  EXPECT_EQ(buffer[3], 0xFF);
  // 0xFF counts 15 of the 23 bytes and its top bit says that another descriptor follows; 0x03
  // counts the other 8. The 4 are the level's type and value, the 3 the list's type and length,
  // the 16 its two ids.
  EXPECT_EQ(buffer[4], 0x03);
  const Bytes a(300, 0x11);
  const Bytes b = {5};
  ASSERT_EQ(keld_fmt_enc_frame_v3(&writer, a.data(), a.size()), kFmtNoRoom);  // no room
  // The writer keeps the error, and the end call would report it, so it is cleared by hand. This
  // works only because the refused frame leaves nothing behind: the packet read back below holds
  // just the 100-byte and the 1-byte frame.
  writer.error = 0;
  ASSERT_EQ(keld_fmt_enc_frame_v3(&writer, a.data(), 100), 0);
  ASSERT_EQ(keld_fmt_enc_frame_v3(&writer, b.data(), b.size()), 0);
  uint32_t length = 0;
  ASSERT_EQ(keld_fmt_enc_end_v3(&writer, &length), 0);
  EXPECT_LE(length, keld_fmt_max_size(&param, 2, 101));
  // Lengths take two bytes in this packet, so the zero length that ends it does too.
  EXPECT_EQ(buffer[length - 1], 0);
  EXPECT_EQ(buffer[length - 2], 0);

  keld_fmt_info info;
  ASSERT_EQ(keld_fmt_dec(buffer, static_cast<int32_t>(length), &info), 0);
  EXPECT_EQ(info.id, param.id);
  EXPECT_EQ(info.timestamp, param.timestamp);
  EXPECT_EQ(info.sequence, 65535);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.mode, kMode16k);
  EXPECT_EQ(info.frameCount, 2);
  EXPECT_EQ(info.level, 777);
  ASSERT_EQ(info.idCount, 2);
  EXPECT_EQ(info.ids[0], param.ids[0]);
  EXPECT_EQ(info.ids[1], 42u);
  const auto frames = Frames(info);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Bytes(a.begin(), a.begin() + 100));
  EXPECT_EQ(frames[1], b);
}

TEST(PacketFormatTest, RefusesFramesItsLengthFieldCannotHold) {
  keld_fmt_param param;
  param.flags = kV3FlagOneByteLengths;
  uint8_t buffer[600];
  keld_fmt_writer writer;
  ASSERT_EQ(keld_fmt_enc_v3(&param, buffer, sizeof(buffer), &writer), 0);
  // One byte counts to 255 at most, so 256 is refused although the buffer of 600 has room for it.
  const Bytes big(256, 1);
  EXPECT_EQ(keld_fmt_enc_frame_v3(&writer, big.data(), big.size()), kFmtNoRoom);
  EXPECT_EQ(keld_fmt_enc_frame_v3(&writer, big.data(), 0), kFmtNoRoom);  // reads as the end
  uint32_t length = 0;
  // The end call fails because of the frames refused before it, not for want of space.
  EXPECT_EQ(keld_fmt_enc_end_v3(&writer, &length), kFmtNoRoom);
  // A header that does not fit writes nothing.
  keld_fmt_param full;
  full.flags = 0x3F;
  // These flags need 15 bytes: 3 at the start, 1 of count, 1 of codec, 2 of sequence and 4 each of
  // timestamp and id.
  EXPECT_EQ(keld_fmt_enc_v3(&full, buffer, 10, &writer), kFmtNoRoom);
  // An extension entry that does not fit is recorded and the header still stands.
  full.flags = 0x80;
  full.levelPresent = 1;
  // Kind, version and flags take 3 of the 5 bytes, so the level entry's 4 cannot follow. The
  // return value stays 0 and only writer.error tells of it.
  EXPECT_EQ(keld_fmt_enc_v3(&full, buffer, 5, &writer), 0);
  EXPECT_EQ(writer.error, kFmtExtensionNoRoom);
}

TEST(PacketFormatTest, WritesEndOfStreamPacketsByteExact) {
  keld_fmt_param param;
  param.id = 0x01020304;
  param.timestamp = 0x0A0B0C0D;
  param.flags = 0x43;
  uint8_t buffer[64];
  uint32_t length = 0;
  ASSERT_EQ(keld_fmt_enc_eos_v3(&param, buffer, sizeof(buffer), &length), 0);
  // The timestamp comes before the id. The tail is a length of 4, the command 1 in four bytes and
  // the zero length that ends the packet.
  EXPECT_EQ(Bytes(buffer, buffer + length),
            (Bytes{0x10, 0x03, 0x43, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 4, 0, 0, 0, 1, 0}));
  param.flags = 0xC0 | 0x07;
  // Flags go in as 0xC7 and come out as 0xC0: this packet carries the id but no timestamp, so the
  // low bits must not claim one.
  ASSERT_EQ(keld_fmt_enc_eos_v2(&param, buffer, sizeof(buffer), &length), 0);
  EXPECT_EQ(Bytes(buffer, buffer + length),
            (Bytes{0x10, 0x02, 0xC0, 1, 2, 3, 4, 4, 0, 0, 0, 1, 0}));
  keld_fmt_info info;
  ASSERT_EQ(keld_fmt_dec(buffer, static_cast<int32_t>(length), &info), 0);
  EXPECT_EQ(info.command, kPacketCommandEndOfStream);
  EXPECT_EQ(keld_fmt_enc_eos_v3(&param, buffer, 12, &length), kFmtNoRoom);

  keld_fmt_writer writer;
  // Version 1 stores its time in milliseconds, so 90000 units of 100 ns are written as 9.
  ASSERT_EQ(keld_fmt_enc_v1_multi_begin(&writer, 7, 90000, sizeof(buffer), buffer), 0);
  param.kind = kPacketKindCommand;
  // A version-1 end of stream: L = 4 and command 1.
  buffer[17] = 1;
  // The command fills bytes 14 to 17, high byte first, so byte 17 alone changes its value. With no
  // frame added, L counts just these 4 bytes.
  ASSERT_EQ(keld_fmt_enc_v1_multi_end(&writer, &length), 0);
  EXPECT_EQ(Bytes(buffer, buffer + length),
            (Bytes{0x10, 0x01, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 1}));
  ASSERT_EQ(keld_fmt_dec(buffer, static_cast<int32_t>(length), &info), 0);
  EXPECT_EQ(info.kind, kPacketKindCommand);
  EXPECT_EQ(info.command, kPacketCommandEndOfStream);
  EXPECT_TRUE(Frames(info).empty());

  uint32_t capacity = sizeof(buffer);
  const uint8_t frame[3] = {1, 2, 3};
  // `capacity` goes in as the room in the buffer and comes back as the packet's length, here 10 +
  // 3 = 13.
  ASSERT_EQ(keld_fmt_enc_v1(9, 200000, frame, 3, buffer, &capacity), 0);
  EXPECT_EQ(Bytes(buffer, buffer + capacity), (Bytes{0, 1, 0, 0, 0, 9, 0, 0, 0, 20, 1, 2, 3}));
}

TEST(PacketFormatTest, SampleTimesDoNotOverflow) {
  // No decode fills this info, so the braces zero it before the mode is set.
  keld_fmt_info info{};
  info.mode = kMode48k;
  EXPECT_EQ(keld_fmt_samples_to_time(&info, 960), 200000);
  // A day at 48 kHz is 4147200000 samples, more than a signed 32-bit number holds, and the product
  // with the time scale is larger still.
  EXPECT_EQ(keld_fmt_samples_to_time(&info, 48000ll * 3600 * 24), 864000000000ll);
  info.mode = 3;
  // 8 samples in 1 ms mean that mode 3 is counted at 8000 samples a second.
  EXPECT_EQ(keld_fmt_samples_to_time(&info, 8), 10000);
  uint8_t d[4];
  // The result is the number of descriptor bytes: 16 is split into 15, written as 0xFF, and 1,
  // written as 0x10.
  ASSERT_EQ(keld_fmt_ext_descriptors(16, d, 4), 2);
  EXPECT_EQ(d[0], 0xFF);
  EXPECT_EQ(d[1], 0x10);
}

}  // namespace
