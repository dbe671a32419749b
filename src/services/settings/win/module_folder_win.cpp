#include <windows.h>

#include <string>

#include "platform/text/text_convert.h"
#include "services/settings/module_folder.h"

std::string ModuleFolder() {
  HMODULE module = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&ModuleFolder), &module)) return {};
  // Long paths: grow the buffer until the name fits.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
  const size_t cut = name.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  name.resize(cut + 1);
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}
