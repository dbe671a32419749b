#include "platform/sysinfo/wide_text.h"

#include <gtest/gtest.h>

namespace {

TEST(WideTextTest, ConvertsWellFormedUtf8) {
  const struct {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"PC", u"PC"},
      {"\xC3\x86r\xC3\xB8", u"\u00C6r\u00F8"},
      {"\xF0\x9F\x8E\xA4!", u"\U0001F3A4!"},  // a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
}

TEST(WideTextTest, MalformedInputGivesEmptyResult) {
  const char* cases[] = {
      "ok\x80",            // stray continuation byte
      "\xC3",              // cut short
      "\xE4\xB8z",         // continuation missing
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // never a lead byte
  };
  for (const char* text : cases) EXPECT_EQ(Utf8ToWide(text), u"") << text;
}

}  // namespace
