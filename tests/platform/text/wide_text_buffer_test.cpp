/*
 * Checks that the buffer keeps its own zero-terminated copy of a text through copying, assignment
 * from itself and clearing.
 */
#include "platform/text/wide_text_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(WideTextBuffer, OwnsATerminatedCopy) {
  std::u16string source = u"voice \u4E2D";
  WideTextBuffer buffer(source);
  source[0] = u'X';
  EXPECT_EQ(buffer.view(), u"voice \u4E2D");
  EXPECT_EQ(buffer.length(), 7u);
  EXPECT_EQ(buffer.data()[7], u'\0');

  WideTextBuffer copy = buffer;
  // The view points into the buffer's own storage, past the six units of "voice ", so the old text
  // must stay readable until the new one is copied.
  buffer.Assign(buffer.view().substr(6));  // from its own text
  EXPECT_EQ(buffer.view(), u"\u4E2D");
  const WideTextBuffer& same = copy;
  copy = same;  // self-assignment keeps the text
  EXPECT_EQ(copy.view(), u"voice \u4E2D");

  buffer.Clear();
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
}

}  // namespace
