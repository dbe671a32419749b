/*
 * Converts strictly: one malformed sequence discards the whole text.
 */
#include "platform/sysinfo/wide_text.h"

#include "platform/text/text_convert.h"

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string wide;
  if (!Utf8ToUtf16Strict(text, &wide)) return {};
  return wide;
}
