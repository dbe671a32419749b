/*
 * Builds WAV images in memory, writes them to a temporary folder and checks how the chunk reader,
 * the decoder and the file type probe take them. Samples and FmtChunk supply the bodies, Chunk
 * frames them and Riff wraps the result, so a case can vary one field while the others keep their
 * defaults. In the seek test one decoder carries its position from step to step, so the order of
 * its expectations matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/accompaniment/audio_file_decoder.h"
#include "audio/engine/accompaniment/wav_reader.h"
#include "audio/engine/python_wave_fixture.h"
#include "support/temp_folder.h"

namespace {

using testsupport::TempFolder;
using testsupport::WriteWholeFile;

// Lowest byte first, with higher bits dropped: 48000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
// `bytes` must not exceed 4, or the shift is undefined.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string out = id;
  PutLe(out, static_cast<uint32_t>(body.size()), 4);
  out += body;
  // The length written above leaves the pad byte out: the body INFOabc is stored with length 7 but
  // takes 8 bytes in the file.
  if (pad && body.size() % 2) out.push_back('\0');
  return out;
}

struct Fmt {
  uint32_t tag = 1, channels = 2, rate = 48000, bits = 16;
  uint32_t align = 0;  // 0: channels x bits / 8
  uint32_t extra = 0;  // bytes after the 16 fields
};

std::string FmtChunk(const Fmt& f) {
  std::string body;
  const uint32_t align = f.align ? f.align : f.channels * f.bits / 8;
  PutLe(body, f.tag, 2);
  PutLe(body, f.channels, 2);
  PutLe(body, f.rate, 4);
  PutLe(body, f.rate * align, 4);
  // The defaults give 2 x 16 / 8 = 4 bytes per sample frame. 60000 channels give 120000, of which
  // this 2-byte field keeps 54464.
  PutLe(body, align, 2);
  PutLe(body, f.bits, 2);
  body.append(f.extra, '\0');
  return Chunk("fmt ", body);
}

std::string Riff(const std::string& chunks, int64_t lengthDelta = 0) {
  std::string out = "RIFF";
  // The 4 counts the WAVE tag. With 2032 bytes of chunks, a delta of -1000 makes the header claim
  // 1036 instead of 2036.
  PutLe(out, static_cast<uint32_t>(4 + chunks.size() + lengthDelta), 4);
  return out + "WAVE" + chunks;
}

// Gives 2 x count bytes. The values 7, 38, 69 and so on repeat only after 65536 samples, so a
// frame read from the wrong place compares unequal.
std::string Samples(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) PutLe(out, static_cast<uint32_t>(i * 31 + 7), 2);
  return out;
}

std::vector<uint8_t> PlayWhole(CAudioWaveDecoder& decoder) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> frame(decoder.frame_bytes());
  for (;;) {
    const uint32_t got = decoder.ReadData(frame.data(), static_cast<uint32_t>(frame.size()));
    // End and failure both stop the loop, so the caller has to check the size to notice a read
    // that failed midway.
    if (got == 0 || got == kDecoderFailed) break;
    all.insert(all.end(), frame.begin(), frame.begin() + got);
  }
  return all;
}

class WavDecoderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.Child(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  TempFolder folder_;
};

// Natively the file is written by Python during the run; elsewhere the bytes it wrote are used.
TEST_F(WavDecoderTest, AWavWrittenByAnotherToolPlaysWhole) {
  const std::string path = folder_.Child("другой.wav");
  ASSERT_TRUE(WritePythonWave(path));
  CAudioWaveDecoder decoder;
  ASSERT_EQ(decoder.OpenFile(path.c_str()), 0u);
  AudioFileFormat format{};
  decoder.GetFormat(&format);
  EXPECT_EQ(format.sampleRate, 8000u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.bitsPerSample, 16u);
  // 20 ms at 8000 Hz is 160 sample frames of 4 bytes. The 410 frames therefore play as two full
  // reads and one of 360 bytes.
  EXPECT_EQ(decoder.frame_bytes(), 640u);
  EXPECT_EQ(decoder.GetTotalFrames(), 410u);
  const std::vector<uint8_t> played = PlayWhole(decoder);
  ASSERT_EQ(played.size(), 410u * 4);
  for (size_t i = 0; i < played.size() / 2; ++i) {
    const auto sample = static_cast<int16_t>(played[2 * i] | (played[2 * i + 1] << 8));
    ASSERT_EQ(sample, static_cast<int16_t>(((i * 997) % 65536) - 32768)) << i;
  }
  EXPECT_EQ(decoder.Close(), 0u);
  EXPECT_EQ(decoder.Close(), kDecoderFailed);
}

TEST_F(WavDecoderTest, FindsTheDataPastOtherChunksAndPadBytes) {
  const std::string samples = Samples(1000);
  // In the canonical layout 44 bytes precede the samples: 12 for RIFF, 24 for fmt and 8 for the
  // data header. The cut file thus keeps 500 data bytes, and the reader reports those. Data that
  // runs past the RIFF length still opens, but with length 0.
  struct Case {
    const char* name;
    std::string file;
    uint32_t dataBytes;
  } cases[] = {
      {"canonical", Riff(FmtChunk({}) + Chunk("data", samples)), 2000},
      {"list first", Riff(FmtChunk({}) + Chunk("LIST", "INFOabc") + Chunk("data", samples)), 2000},
      {"fmt of 18", Riff(FmtChunk({.extra = 2}) + Chunk("data", samples)), 2000},
      {"odd chunk padded", Riff(Chunk("junk", "x") + FmtChunk({}) + Chunk("data", samples)), 2000},
      {"short riff length", Riff(FmtChunk({}) + Chunk("data", samples), -1000), 0},
      {"data cut short", Riff(FmtChunk({}) + Chunk("data", samples)).substr(0, 44 + 500), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("case.wav", c.file);
    auto wav = wav_read_open(path.c_str());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->dataLength, c.dataBytes);
    EXPECT_EQ(wav->sampleRate, 48000u);
    EXPECT_EQ(wav->channels, 2u);
    if (c.dataBytes == 0) continue;
    std::string first(4, '\0');
    // Opening leaves the file at the first data byte, so a plain read must give the first samples.
    ASSERT_EQ(std::fread(first.data(), 1, 4, wav->file.get()), 4u);
    EXPECT_EQ(first, samples.substr(0, 4));
  }
}

TEST_F(WavDecoderTest, RefusesWhatCannotBePlayed) {
  const std::string samples = Samples(960);
  // Zero channels come with align 2 because the derived align would be 0 too and blur which field
  // is refused. The cut at 18 leaves 6 of the junk chunk's 8 header bytes.
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"header only", Riff(FmtChunk({}))},
      {"empty data", Riff(FmtChunk({}) + Chunk("data", ""))},
      {"no fmt", Riff(Chunk("data", samples))},
      {"fmt of 14", Riff(Chunk("fmt ", std::string(14, '\1')) + Chunk("data", samples))},
      {"float", Riff(FmtChunk({.tag = 3, .bits = 32}) + Chunk("data", samples))},
      {"compressed", Riff(FmtChunk({.tag = 2}) + Chunk("data", samples))},
      {"8 bits", Riff(FmtChunk({.bits = 8}) + Chunk("data", samples))},
      {"no channels", Riff(FmtChunk({.channels = 0, .align = 2}) + Chunk("data", samples))},
      {"many channels", Riff(FmtChunk({.channels = 60000}) + Chunk("data", samples))},
      {"zero rate", Riff(FmtChunk({.rate = 0}) + Chunk("data", samples))},
      {"huge rate", Riff(FmtChunk({.rate = 0xFFFFFFFF}) + Chunk("data", samples))},
      {"wrong align", Riff(FmtChunk({.align = 3}) + Chunk("data", samples))},
      {"not riff", std::string("RIFX") + Riff(FmtChunk({})).substr(4)},
      {"chunk past end", Riff(Chunk("junk", "abcd")).substr(0, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.wav", c.file);
    CAudioWaveDecoder decoder;
    EXPECT_EQ(decoder.OpenFile(path.c_str()), kDecoderFailed);
    uint8_t frame[3840];
    EXPECT_EQ(decoder.ReadData(frame, sizeof(frame)), kDecoderFailed);
  }
  CAudioWaveDecoder decoder;
  EXPECT_EQ(decoder.OpenFile(folder_.Child("missing.wav").c_str()), kDecoderFailed);
}

TEST_F(WavDecoderTest, ReadsSeeksAndEnds) {
  // 48 kHz stereo: 3840-byte frames; 5 frames and a half of data.
  const std::string samples = Samples(960 * 2 * 5 + 960);
  const std::string path = Write("seek.wav", Riff(FmtChunk({}) + Chunk("data", samples)));
  CAudioWaveDecoder decoder;
  ASSERT_EQ(decoder.OpenFile(path.c_str()), 0u);
  EXPECT_EQ(decoder.OpenFile(path.c_str()), kDecoderFailed);
  EXPECT_EQ(decoder.frame_bytes(), 3840u);
  EXPECT_EQ(decoder.GetTotalFrames(), samples.size() / 4);

  std::vector<uint8_t> frame(3840);
  uint8_t tiny[16];
  EXPECT_EQ(decoder.ReadData(tiny, sizeof(tiny)), 0u);  // never written past its end
  // SeekTo returns the distance moved, with the target rounded down to a 20 ms frame: from 0, 30
  // lands on 20; from 20, 90 lands on 80 and returns 60.
  EXPECT_EQ(decoder.SeekTo(30), 20);                    // one whole frame
  EXPECT_EQ(decoder.position_ms(), 20.0);
  EXPECT_EQ(decoder.SeekTo(90), 60);
  ASSERT_EQ(decoder.ReadData(frame.data(), 3840), 3840u);
  EXPECT_EQ(0, std::memcmp(frame.data(), samples.data() + 4 * 3840, 3840));
  EXPECT_EQ(decoder.ReadData(frame.data(), 3840), 1920u);
  EXPECT_EQ(decoder.ReadData(frame.data(), 3840), 0u);
  EXPECT_EQ(decoder.position_ms(), 140.0);  // the end still counts its frame

  EXPECT_EQ(decoder.SeekTo(40), 40 - 140);  // backwards: from the start again
  EXPECT_EQ(decoder.position_ms(), 40.0);
  ASSERT_EQ(decoder.ReadData(frame.data(), 3840), 3840u);
  EXPECT_EQ(0, std::memcmp(frame.data(), samples.data() + 2 * 3840, 3840));
  EXPECT_EQ(decoder.IgnoreFrame(false, 0), 0);
  // The read above took frame 2, so frames 3 and 4 and the half frame 5 remain, which makes 3
  // however many are asked for.
  EXPECT_EQ(decoder.IgnoreFrame(false, 100), 3);  // stops at the end of the data
}

TEST_F(WavDecoderTest, ProbesTheFileType) {
  const std::string wav = Riff(FmtChunk({}) + Chunk("data", Samples(4)));
  const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(8, '\0');
  // The first four files hold the same WAV bytes, so the name alone decides their type, in either
  // letter case. A .wav name does not help a file of 4 bytes.
  struct Case {
    const char* name;
    std::string bytes;
    int type;
  } cases[] = {
      {"song.WAV", wav, kAudioFileWav},   {"song.mp3", wav, kAudioFileMp3},
      {"song.Aac", wav, kAudioFileAac},   {"song.ogg", wav, kAudioFileOther},
      {"a.m4a", mp4, kAudioFileIsoMedia}, {"short.wav", "RIFF", kAudioFileUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnalysisDecoderType(Write(c.name, c.bytes).c_str()), c.type);
  }
  EXPECT_EQ(AnalysisDecoderType(folder_.Child("none.wav").c_str()), kAudioFileUnreadable);
  EXPECT_EQ(AnalysisDecoderType(nullptr), kAudioFileUnreadable);
}

}  // namespace
