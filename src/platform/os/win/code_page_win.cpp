#include <windows.h>

#include <climits>

#include "platform/os/code_page.h"

bool DecodeToUtf16(CodePage page, std::string_view bytes, MalformedInput malformed,
                   std::u16string* out) {
  out->clear();
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX) return false;
  const UINT code_page = static_cast<UINT>(page);
  const DWORD flags = malformed == MalformedInput::kReject ? MB_ERR_INVALID_CHARS : 0;
  const int in_length = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(code_page, flags, bytes.data(), in_length, nullptr, 0);
  if (units <= 0) return false;
  out->resize(static_cast<size_t>(units));
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const int written = MultiByteToWideChar(code_page, flags, bytes.data(), in_length,
                                          reinterpret_cast<wchar_t*>(out->data()), units);
  if (written <= 0) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(written));
  return true;
}
