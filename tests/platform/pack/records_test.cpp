#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pack/bi_records.h"
#include "platform/pack/byte_buffer.h"

namespace {

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ByteRecord, AssignCopiesAndKeepsTwoZeroBytesAfterTheRun) {
  const uint8_t source[] = {1, 2, 3};
  tag_bi_buf run;
  ASSERT_TRUE(run.Assign(source, 3));
  EXPECT_EQ(Bytes(run.bytes()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(run.data(), source);
  EXPECT_EQ(run.data()[3], 0);
  EXPECT_EQ(run.data()[4], 0);

  EXPECT_TRUE(run.Assign(nullptr, 3));
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(run.data(), nullptr);
  run.Assign(source, 3);
  run.Assign(source, 0);
  EXPECT_TRUE(run.empty());
}

TEST(ByteRecord, SelfAssignmentAndAssigningFromItsOwnBlockKeepTheBytes) {
  const uint8_t source[] = {9, 8, 7, 6};
  tag_bi_buf run;
  run.Assign(source, 4);
  tag_bi_buf& alias = run;
  run = alias;
  EXPECT_EQ(Bytes(run.bytes()), (std::vector<uint8_t>{9, 8, 7, 6}));
  ASSERT_TRUE(run.Assign(run.data() + 1, 2));
  EXPECT_EQ(Bytes(run.bytes()), (std::vector<uint8_t>{8, 7}));

  tag_bi_buf copy = run;
  EXPECT_NE(copy.data(), run.data());
  EXPECT_EQ(Bytes(copy.bytes()), Bytes(run.bytes()));
  copy = tag_bi_buf();
  EXPECT_TRUE(copy.empty());
}

TEST(TextRecord, CopiesAreTerminatedAndEmptySourcesLeaveNoBlock) {
  tag_bi_str text;
  ASSERT_TRUE(text.Assign("room"));
  tag_bi_str copy;
  copy = text;
  EXPECT_STREQ(copy.c_str(), "room");
  EXPECT_EQ(copy.length(), 4u);
  tag_bi_str& alias = copy;
  copy = alias;
  EXPECT_STREQ(copy.c_str(), "room");
  copy = tag_bi_str();
  EXPECT_TRUE(copy.empty());
  EXPECT_STREQ(copy.c_str(), "");
}

TEST(TextRecord, FromStrU16WritesTheLibrarysUtf8) {
  // "A", U+00E9, U+20AC, U+1F600 as a pair, a lone high surrogate, a zero unit.
  const char16_t units[] = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD800, 0x0000};
  tag_bi_stru16 wide;
  ASSERT_TRUE(wide.Assign(units, 7));
  tag_bi_str text;
  ASSERT_TRUE(text.FromStrU16(wide));
  const std::string expected =
      "\x41"
      "\xC3\xA9"
      "\xE2\x82\xAC"
      "\xF0\x9F\x98\x80"
      "\xED\xA0\x80"
      "\xC0\x80";
  EXPECT_EQ(text.view(), expected);

  EXPECT_TRUE(text.FromStrU16(tag_bi_stru16()));
  EXPECT_TRUE(text.empty());
}

TEST(Utf16Record, AssignTakesALengthOrRunsToTheTerminator) {
  tag_bi_stru16 text;
  ASSERT_TRUE(text.Assign(u"voice", tag_bi_stru16::kUpToTerminator));
  EXPECT_EQ(text.view(), u"voice");
  ASSERT_TRUE(text.Assign(u"voice", 3));
  EXPECT_EQ(text.view(), u"voi");
  EXPECT_EQ(text.c_str()[3], 0);
  // A null text or a zero length fails and keeps the old contents.
  EXPECT_FALSE(text.Assign(nullptr, 3));
  EXPECT_FALSE(text.Assign(u"x", 0));
  EXPECT_EQ(text.view(), u"voi");
  tag_bi_stru16 copy(text);
  EXPECT_EQ(copy.view(), u"voi");
}

TEST(ByteBuffer, AssignOfItsOwnDataIsRefusedAndNullFrees) {
  const uint8_t source[] = {1, 2, 3};
  CBIBuffer buffer;
  ASSERT_TRUE(buffer.Assign(source, 3));
  EXPECT_EQ(buffer.capacity(), 3u);
  EXPECT_FALSE(buffer.Assign(buffer.data(), 3));
  EXPECT_EQ(Bytes(buffer.bytes()), (std::vector<uint8_t>{1, 2, 3}));
  // A shorter copy reuses the block.
  const uint8_t* block = buffer.data();
  ASSERT_TRUE(buffer.Assign(source + 1, 2));
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(Bytes(buffer.bytes()), (std::vector<uint8_t>{2, 3}));
  EXPECT_TRUE(buffer.Assign(nullptr, 5));
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(ByteBuffer, ResizeKeepsTheCommonPrefixAndZeroesWhatIsNew) {
  const uint8_t source[] = {1, 2, 3, 4};
  CBIBuffer buffer;
  buffer.Assign(source, 4);
  ASSERT_NE(buffer.Resize(2), nullptr);
  EXPECT_EQ(buffer.capacity(), 4u);
  ASSERT_NE(buffer.Resize(6), nullptr);
  EXPECT_EQ(Bytes(buffer.bytes()), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(buffer.Resize(0), nullptr);
  EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(ByteBuffer, AppendGrowsByTheStepAndMayCopyFromItself) {
  const uint8_t source[] = {5, 6, 7};
  CBIBuffer buffer(4);
  ASSERT_NE(buffer.Append(source, 3), nullptr);
  EXPECT_EQ(buffer.capacity(), 4u);
  ASSERT_NE(buffer.Append(buffer.data(), 3), nullptr);
  EXPECT_EQ(buffer.capacity(), 8u);
  EXPECT_EQ(Bytes(buffer.bytes()), (std::vector<uint8_t>{5, 6, 7, 5, 6, 7}));
  EXPECT_EQ(buffer.Append(source, 0), nullptr);
  EXPECT_EQ(buffer.length(), 6u);
  EXPECT_EQ(buffer.growth_step(), 4u);
  EXPECT_TRUE(buffer.Free());
  EXPECT_EQ(buffer.growth_step(), 4u);
}

TEST(ByteBuffer, AppendBeyondThirtyTwoBitsFailsWithoutTouchingTheContents) {
  const uint8_t source[] = {1};
  CBIBuffer buffer;
  buffer.Append(source, 1);
  // The length is refused before any byte of the source is read.
  EXPECT_EQ(buffer.Append(source, UINT32_MAX), nullptr);
  EXPECT_EQ(Bytes(buffer.bytes()), (std::vector<uint8_t>{1}));
}

}  // namespace
