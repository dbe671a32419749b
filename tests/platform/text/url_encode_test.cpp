/*
 * Runs a table of byte strings through both encoders: one drops what is not unreserved, the other
 * escapes it as %XX, turning a space into a plus.
 */
#include "platform/text/url_encode.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncode, DropsOrEscapesEveryByteButTheUnreserved) {
  struct Case {
    std::string text;
    std::string dropped;  // UrlEncode
    std::string form;     // UrlEncodeForm
  };
  // The entry with an explicit length of 3 keeps its embedded zero byte, which a plain literal
  // would end at.
  const Case cases[] = {
      {"a b&c", "abc", "a+b%26c"},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"\xE4\xB8\xAD", "", "%E4%B8%AD"},
      {"/=?%+", "", "%2F%3D%3F%25%2B"},
      {std::string("a\0b", 3), "ab", "a%00b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PTTUtil::UrlEncode(c.text), c.dropped) << c.text;
    EXPECT_EQ(PTTUtil::UrlEncodeForm(c.text), c.form) << c.text;
  }
}

}  // namespace
