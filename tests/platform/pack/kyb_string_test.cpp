#include <gtest/gtest.h>

#include <string>

#include "platform/pack/kyb_string.h"

namespace {

TEST(KybString, CapacityFollowsTheLengthInPowersOfTwo) {
  struct Case {
    uint32_t start_length;  // assigned first
    uint32_t length;        // then this
    uint32_t capacity;      // expected afterwards
  };
  const Case cases[] = {
      {0, 10, 16},   // from empty
      {10, 16, 32},  // 16 no longer fits in 16
      {10, 15, 16},  // fits, not far below: kept
      {20, 5, 8},    // far below 32: shrinks
      {20, 15, 32},  // 16 is not below half of 32: kept
      {20, 14, 16},  // 15 is below half of 32: shrinks
      {0, 1, 4},
  };
  for (const Case& c : cases) {
    CKYBString s;
    if (c.start_length > 0) s.Assign(std::string(c.start_length, 'a'));
    const std::string text(c.length, 'b');
    ASSERT_TRUE(s.Assign(text));
    EXPECT_EQ(s.capacity(), c.capacity) << c.start_length << " then " << c.length;
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.c_str()[c.length], '\0');
  }
}

TEST(KybString, SetLengthKeepsTheTextAndZeroTerminates) {
  CKYBString s("abcdef");
  EXPECT_EQ(s.SetLength(3), 3u);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.SetLength(5), 5u);
  EXPECT_EQ(s.view(), std::string_view("abc\0\0", 5));
  EXPECT_EQ(s.SetLength(0), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_TRUE(s.Assign("x", 0));
  EXPECT_TRUE(s.empty());
}

TEST(KybString, AppendAndConcatenationMayReadFromTheStringItself) {
  CKYBString s("voice");
  ASSERT_TRUE(s.Append(s.c_str()));
  EXPECT_STREQ(s.c_str(), "voicevoice");
  EXPECT_EQ(s.capacity(), 16u);
  ASSERT_TRUE(s.Append("-room", 3));
  EXPECT_STREQ(s.c_str(), "voicevoice-ro");
  const CKYBString sum = CKYBString("a") + "b" + CKYBString("c");
  EXPECT_STREQ(sum.c_str(), "abc");
  CKYBString& alias = s;
  s = alias;
  EXPECT_STREQ(s.c_str(), "voicevoice-ro");
}

TEST(KybString, MakeLowerLowersAsciiAndSkipsMultiByteSequences) {
  struct Case {
    const char* in;
    const char* out;
  };
  // ASCII letters after an escape are spelt in hex too: 0x42 'B', 0x62 'b'.
  const Case cases[] = {
      {"\xC3\x89\x42\x43", "\xC3\x89\x62\x63"},          // a two-byte letter, then B and C
      {"\xE2\x82\xAC\x41\x42", "\xE2\x82\xAC\x61\x62"},  // a three-byte sign, then A, B
      {"\xC3\x41\x42", "\xC3\x41\x62"},                  // the byte after a lead byte is skipped
      {"MIXED case 42", "mixed case 42"},
      {"A\xE2", "a\xE2"},  // a lead byte at the end reads nothing past the text
  };
  for (const Case& c : cases) {
    CKYBString s(c.in);
    s.MakeLower();
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
}

TEST(KybString, FormatFitsUpToTheLargestBufferAndEmptiesBeyondIt) {
  struct Case {
    int width;
    bool fits;
  };
  const Case cases[] = {{1023, true}, {1024, true}, {524287, true}, {524288, false}};
  for (const Case& c : cases) {
    CKYBString s("previous");
    EXPECT_EQ(s.Format("%*d", c.width, 7), c.fits) << c.width;
    if (c.fits) {
      EXPECT_EQ(s.length(), static_cast<uint32_t>(c.width));
      EXPECT_EQ(s.c_str()[c.width - 1], '7');
    } else {
      EXPECT_TRUE(s.empty());
      EXPECT_EQ(s.capacity(), 0u);
    }
  }
  CKYBString s("room");
  ASSERT_TRUE(s.Format("%s %d/%s", s.c_str(), 3, "ok"));
  EXPECT_STREQ(s.c_str(), "room 3/ok");
}

TEST(KybString, ConvertsBetweenUtf8AndUtf16) {
  const CKYBString narrow(u"A\u00E9\u20AC\U0001F600");
  EXPECT_EQ(narrow.view(), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const CKYBWString wide(narrow.c_str());
  EXPECT_EQ(wide.view(), u"A\u00E9\u20AC\U0001F600");
  EXPECT_EQ(CKYBString(wide).view(), narrow.view());
  EXPECT_EQ(CKYBString(u"abc", 2).view(), "ab");
  EXPECT_TRUE(CKYBString(static_cast<const char16_t*>(nullptr)).empty());

  // Malformed UTF-8 becomes U+FFFD: a stray continuation byte, a cut sequence, an encoded
  // surrogate and an overlong zero.
  EXPECT_EQ(CKYBWString("a\x80\x62").view(), u"a\uFFFDb");
  EXPECT_EQ(CKYBWString("\xE2\x82").view(), u"\uFFFD");
  EXPECT_EQ(CKYBWString("\xED\xA0\x80").view(), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(CKYBWString("\xC0\x80").view(), u"\uFFFD\uFFFD");
}

TEST(KybWString, AssignTakesALengthOrRunsToTheTerminator) {
  CKYBWString s;
  ASSERT_TRUE(s.Assign(u"speaker", 0));
  EXPECT_EQ(s.view(), u"speaker");
  EXPECT_EQ(s.capacity(), 16u);
  ASSERT_TRUE(s.Assign(u"speaker", 4));
  EXPECT_EQ(s.view(), u"spea");
  EXPECT_TRUE(s.Assign(nullptr, 4));
  EXPECT_TRUE(s.empty());
}

}  // namespace
