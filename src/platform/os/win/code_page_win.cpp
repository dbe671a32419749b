/*
 * Converts GBK bytes to UTF-16 in two passes of the system converter, one to measure and one to
 * fill.
 */
#include <windows.h>

#include <climits>

#include "platform/os/code_page.h"

namespace {
constexpr UINT kGbkCodePage = 936;
}

bool DecodeGbk(std::string_view bytes, std::u16string* out) {
  out->clear();
  // The converter treats a zero length as an error, so empty input succeeds here.
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX) return false;
  const int in_length = static_cast<int>(bytes.size());
  // Without an output buffer the call returns the number of units needed.
  const int units = MultiByteToWideChar(kGbkCodePage, 0, bytes.data(), in_length, nullptr, 0);
  if (units <= 0) return false;
  out->resize(static_cast<size_t>(units));
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const int written = MultiByteToWideChar(kGbkCodePage, 0, bytes.data(), in_length,
                                          reinterpret_cast<wchar_t*>(out->data()), units);
  out->resize(written > 0 ? static_cast<size_t>(written) : 0);
  return written > 0;
}
