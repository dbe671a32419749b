/*
 * Gives the executable's file name in UTF-8 without its folder, or an empty text when the path
 * cannot be read.
 */
#include <windows.h>

#include <string>

#include "platform/os/process_info.h"
#include "platform/text/text_convert.h"

namespace {
constexpr DWORD kLongestModulePath = 32768;  // the longest path that the kernel accepts
}

std::string ExecutableFileName() {
  std::wstring path(kLongestModulePath, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestModulePath);
  // A length equal to the buffer size means the path was cut short.
  if (length == 0 || length >= kLongestModulePath) return {};
  path.resize(length);
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return Utf16ToUtf8(std::u16string(name.begin(), name.end()));
}
