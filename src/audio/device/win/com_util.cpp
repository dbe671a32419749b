/*
 * Converts device texts between UTF-16 and UTF-8 and copies them into fixed buffers; the
 * converters clear their output first, so a failure leaves it empty.
 */
#include "audio/device/win/com_util.h"

#include <cstring>

bool WideToUtf8(const wchar_t* text, std::string* out) {
  out->clear();
  if (!text) return false;
  if (!*text) return true;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string s(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr) <= 0) return false;
  // With length -1 the count includes the terminator: "abc" gives n = 4, cut back to 3 here.
  s.resize(static_cast<size_t>(n - 1));
  *out = std::move(s);
  return true;
}

bool Utf8ToWide(const char* text, std::wstring* out) {
  out->clear();
  if (!text) return false;
  if (!*text) return true;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring s(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, s.data(), n) <= 0) return false;
  s.resize(static_cast<size_t>(n - 1));
  *out = std::move(s);
  return true;
}

bool CopyDeviceText(const std::string& text, char* out, uint32_t size) {
  if (!out || size == 0 || text.empty()) return false;
  // One byte is kept for the terminator, so a size of 4 takes "abc" from "abcdef".
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}
