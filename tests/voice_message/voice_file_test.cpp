// The voice file's records and its duration rule, and the cache that holds voice files in
// memory: its bound of 20 entries, its protection of open entries and its clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "voice_message/file_cache.h"
#include "voice_message/voice_file.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Puts the records straight after the nine header bytes with nothing checked or added, so a case
// can hold a cut-off or malformed record.
std::vector<uint8_t> FileOf(std::initializer_list<std::vector<uint8_t>> records) {
  std::vector<uint8_t> file = Bytes("#!SILK_V3");
  for (const auto& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

// Each record that counts adds 20 ms, and the next one is looked for 2 + L bytes further on, L
// being the signed 16-bit count, low byte first. With L = -2 that step is 0, so the count has to
// end there or it would never advance. With L = -1 the step is 1: in FF FF 00 00 the next count is
// read as FF 00, which is 255 and runs past the end, leaving 20 ms.
TEST(VoiceFile, DurationCountsRecordsUpToTheFirstThatDoesNotFit) {
  // L = 5 covers the three payload bytes and the two zero bytes after them, so the whole record
  // takes 7 bytes.
  const std::vector<uint8_t> five = {5, 0, 1, 2, 3, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t ms;
  } cases[] = {
      {"shorter than the header", Bytes("#!SILK_V"), -1},
      {"the header alone", FileOf({}), 0},
      {"one byte after the header", FileOf({{7}}), 0},
      {"two records", FileOf({five, five}), 40},
      {"an empty record counts", FileOf({five, {2, 0, 0, 0}, five}), 60},
      {"a record running past the end", FileOf({five, {9, 0, 1}}), 20},
      {"a count of -2 ends the count", FileOf({five, {0xFE, 0xFF, 0, 0}, five}), 20},
      {"a count of -1 steps one byte", FileOf({{0xFF, 0xFF}, {0, 0}}), 20},
      {"the header text is not checked",
       [] {
         // Nine characters, as long as the real header, so the record behind it starts at the
         // offset where records are expected.
         std::vector<uint8_t> f = Bytes("#!AMR_V33");
         f.insert(f.end(), {3, 0, 1, 0, 0});
         return f;
       }(),
       20},
  };
  for (const Case& c : cases) EXPECT_EQ(VoiceFileDurationMs(c.file), c.ms) << c.name;
}

TEST(VoiceFile, WriterAndReaderAgreeAndTheReaderStopsAtBadRecords) {
  uint8_t record[16] = {};
  const uint8_t payload[] = {0x53, 2, 0, 0xAA, 0xBB};
  // Five payload bytes and two zeros give a count of 7; with the two count bytes in front, 9 bytes
  // are written.
  ASSERT_EQ(WriteVoiceRecord(payload, record), 9u);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 9),
            (std::vector<uint8_t>{7, 0, 0x53, 2, 0, 0xAA, 0xBB, 0, 0}));
  // One byte short of the 9 needed: the result is 0, not the size of a truncated record.
  EXPECT_EQ(WriteVoiceRecord(payload, std::span(record, 8)), 0u);

  CBIBuffer file;
  ASSERT_TRUE(BeginVoiceFile(file));
  file.Append(record, 9);
  file.Append(record, 9);
  // An empty record, then one whose count of 7 has a single byte behind it.
  const uint8_t tail[] = {2, 0, 0, 0, 7, 0, 1};
  file.Append(tail, sizeof tail);
  ASSERT_TRUE(IsVoiceFile(file.bytes()));
  VoiceFileReader reader(file.bytes());
  for (int i = 0; i < 2; ++i) {
    const auto next = reader.Next();
    ASSERT_TRUE(next);
    // The span leaves out the two count bytes but still includes the two zeros at the end.
    EXPECT_EQ(next->size(), 7u);
    EXPECT_EQ((*next)[0], 0x53);
  }
  EXPECT_FALSE(reader.Next());  // L = 2 ends playback
  EXPECT_FALSE(IsVoiceFile(Bytes("#!SILK_V")));
}

VoiceFileBuffer Buffer(const std::string& text) {
  auto buffer = std::make_shared<CBIBuffer>();
  buffer->Assign(text.data(), static_cast<uint32_t>(text.size()));
  return buffer;
}

TEST(VoiceFileCache, KeepsTwentyEntriesAndSparesOpenOnes) {
  PTTFileCache cache;
  // One more than the bound: adding k20 pushes out k0, leaving k1 to k20.
  for (int i = 0; i < 21; ++i) cache.Add("k" + std::to_string(i), Buffer("b"));
  EXPECT_EQ(cache.size(), 20u);
  EXPECT_FALSE(cache.Contains("k0"));
  EXPECT_TRUE(cache.Contains("k20"));

  // The oldest is open: the next Add evicts the second oldest.
  ASSERT_TRUE(cache.Open("k1"));
  cache.Add("k21", Buffer("b"));
  EXPECT_TRUE(cache.Contains("k1"));
  EXPECT_FALSE(cache.Contains("k2"));
  cache.Close("k1");
  cache.Close("k1");  // not open any more: ignored
  // The queue now starts at k3, since k2 was evicted and k1 moved behind it, so k3 goes although
  // k1 is closed again.
  cache.Add("k22", Buffer("b"));
  EXPECT_TRUE(cache.Contains("k1")) << "k1 went to the back of the queue when it was spared";
  EXPECT_FALSE(cache.Contains("k3"));

  // Every older entry open: the new one is the first that is not, and it goes.
  PTTFileCache all;
  for (int i = 0; i < 20; ++i) {
    all.Add("o" + std::to_string(i), Buffer("b"));
    all.Open("o" + std::to_string(i));
  }
  // The bound holds even here, so a caller cannot count on finding a buffer it has just added.
  all.Add("extra", Buffer("b"));
  EXPECT_EQ(all.size(), 20u);
  EXPECT_FALSE(all.Contains("extra"));
  EXPECT_TRUE(all.Contains("o0"));
}

TEST(VoiceFileCache, FirstBufferOfAKeyStaysAndClearLeavesOpenEntries) {
  PTTFileCache cache;
  const VoiceFileBuffer first = Buffer("first");
  // Watches the second buffer without keeping it alive, so it expires once the last owner is gone.
  std::weak_ptr<const CBIBuffer> second;
  {
    VoiceFileBuffer other = Buffer("second");
    second = other;
    cache.Add("x", first);
    // The key is taken, so this buffer is not stored, and `other` remains its only owner until the
    // scope ends.
    cache.Add("x", other);
    EXPECT_TRUE(cache.Holds(first));
    EXPECT_FALSE(cache.Holds(other));
  }
  EXPECT_TRUE(second.expired()) << "the caller's second buffer is freed when it lets go";
  const VoiceFileBuffer opened = cache.Open("x");
  EXPECT_EQ(opened, first);
  EXPECT_FALSE(cache.Open("y"));

  cache.Add("a", Buffer("a"));
  cache.Add("b", Buffer("b"));
  cache.Open("b");
  // Only "a" is not open, so it alone is removed.
  cache.Clear();
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.Contains("x"));
  EXPECT_TRUE(cache.Contains("b"));
  cache.Close("x");
  cache.Close("b");
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  // `opened` shares ownership of the buffer, so its bytes stay readable after the cache has
  // dropped the entry.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->data()), opened->length()), "first");
}

}  // namespace
