/*
 * Runs tables of byte and unit sequences through the UTF-8, UTF-16 and GBK conversions. Targets
 * are filled with old text beforehand, which shows whether a call replaced, cleared or kept it.
 * The two directions are not mirror images: a zero unit is written as C0 80, but reading C0 80
 * back counts as malformed.
 */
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
    CKYBString text("old");
    EXPECT_TRUE(Utf16ToKybString(c.units.data(), length, &text));
    EXPECT_EQ(text.view(), c.bytes);

    std::unique_ptr<char[]> block;
    // The returned length leaves out the terminator: "A" gives 1, and block[1] holds the zero.
    ASSERT_EQ(Utf16ToUtf8Alloc(c.units.data(), length, &block),
              static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(std::string(block.get(), c.bytes.size()), c.bytes);
    EXPECT_EQ(block[c.bytes.size()], '\0');
  }
}

TEST(TextConvert, Utf16ToUtf8OfNothing) {
  CKYBString text("old");
  // A null source counts as empty here, whatever the length says, and the old text is cleared.
  EXPECT_TRUE(Utf16ToKybString(nullptr, 5, &text));
  EXPECT_EQ(text.view(), "");
  std::unique_ptr<char[]> block;
  EXPECT_EQ(Utf16ToUtf8Alloc(nullptr, 0, &block), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], '\0');
}

TEST(TextConvert, Utf8ToUtf16ReplacesOrRefusesMalformedSequences) {
  struct Case {
    std::string bytes;
    std::u16string units;  // lenient reading
    bool well_formed;
  };
  // The letter b is written \x62 after an escape because a plain b would be read as another hex
  // digit. For the replacements, E2 82 is a valid start of a three-byte sequence and gives one
  // U+FFFD; in ED A0 80 the A0 may not follow ED, so each of the three bytes gives its own.
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600", true},
      {"", u"", true},
      {"a\xFF\x62", u"a\uFFFDb", false},
      {"a\x80\x62", u"a\uFFFDb", false},  // a stray continuation byte
      // One replacement for each longest start of a well-formed sequence.
      {"\xE2\x82", u"\uFFFD", false},
      {"\xE2\x82z", u"\uFFFDz", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // an encoded surrogate
      {"\xC0\x80", u"\uFFFD\uFFFD", false},                      // an overlong zero
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    CKYBWString wide("old");
    EXPECT_TRUE(Utf8ToKybWString(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &wide));
    EXPECT_EQ(wide.view(), c.units) << c.bytes;
    std::u16string strict = u"old";
    // The strict reading accepts the well-formed rows alone, and on refusal it leaves the target
    // empty instead of keeping "old".
    EXPECT_EQ(Utf8ToUtf16Strict(c.bytes, &strict), c.well_formed) << c.bytes;
    EXPECT_EQ(strict, c.well_formed ? c.units : u"") << c.bytes;
  }
  CKYBWString wide;
  EXPECT_TRUE(Utf8ToKybWString("abc", 2, &wide));  // only the given length
  EXPECT_EQ(wide.view(), u"ab");
  // Null with a non-zero length is refused in this direction, and the "ab" from the call before
  // stays.
  EXPECT_FALSE(Utf8ToKybWString(nullptr, 3, &wide));
  EXPECT_EQ(wide.view(), u"ab");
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
    tag_bi_stru16 text;
    EXPECT_TRUE(GbkToStrU16(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &text));
    EXPECT_EQ(text.view(), c.units);
  }
  tag_bi_stru16 untouched;
  ASSERT_TRUE(untouched.Assign(u"keep", tag_bi_stru16::kUpToTerminator));
  // Both a null source and a zero length are refused, and neither touches the target.
  EXPECT_FALSE(GbkToStrU16(nullptr, 3, &untouched));
  EXPECT_FALSE(GbkToStrU16("abc", 0, &untouched));
  EXPECT_EQ(untouched.view(), u"keep");
}

}  // namespace
