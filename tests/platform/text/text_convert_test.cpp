#include "platform/text/text_convert.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConvert, Utf16ToUtf8KeepsZeroUnitsAndLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xED\xA0\x80"},
      {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},  // reversed pair: two lone units
      {std::u16string(1, u'\0'), "\xC0\x80"},
      {u"A\u00E9\u20AC\xD83D\xDE00", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    const auto length = static_cast<uint32_t>(c.units.size());
    std::string text = "old";
    EXPECT_TRUE(Utf16ToKybString(c.units.data(), length, &text));
    EXPECT_EQ(text, c.bytes);

    std::unique_ptr<char[]> block;
    ASSERT_EQ(Utf16ToUtf8Alloc(c.units.data(), length, &block),
              static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(std::string(block.get(), c.bytes.size()), c.bytes);
    EXPECT_EQ(block[c.bytes.size()], '\0');
  }
}

TEST(TextConvert, Utf16ToUtf8OfNothing) {
  std::string text = "old";
  EXPECT_TRUE(Utf16ToKybString(nullptr, 5, &text));
  EXPECT_EQ(text, "");
  std::unique_ptr<char[]> block;
  EXPECT_EQ(Utf16ToUtf8Alloc(nullptr, 0, &block), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], '\0');
}

TEST(TextConvert, Utf8ToWideReplacesMalformedBytes) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"", u""},
  };
  for (const Case& c : cases) {
    std::u16string units = u"old";
    EXPECT_TRUE(Utf8ToKybWString(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &units));
    EXPECT_EQ(units, c.units);
  }
  std::u16string units = u"old";
  EXPECT_TRUE(Utf8ToKybWString("abc", 2, &units));  // only the given length
  EXPECT_EQ(units, u"ab");
  EXPECT_FALSE(Utf8ToKybWString(nullptr, 3, &units));
  EXPECT_EQ(units, u"ab");
}

TEST(TextConvert, GbkToUtf16) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"abc\xD6\xD0", u"abc\u4E2D"},  // ASCII run, then one double-byte character
      {"\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {"\xD6\xD0z", u"\u4E2Dz"},
      {"abc", u"abc"},
  };
  for (const Case& c : cases) {
    std::u16string units;
    EXPECT_TRUE(GbkToStrU16(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &units));
    EXPECT_EQ(units, c.units);
  }
  std::u16string untouched = u"keep";
  EXPECT_FALSE(GbkToStrU16(nullptr, 3, &untouched));
  EXPECT_FALSE(GbkToStrU16("abc", 0, &untouched));
  EXPECT_EQ(untouched, u"keep");
}

}  // namespace
