/*
 * Looks up the current user's roaming application data folder and returns it as UTF-8 without
 * trailing slashes, or empty on failure.
 */
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/os/user_folders.h"
#include "platform/text/text_convert.h"

std::string UserAppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return {};
  }
  // On Windows wchar_t is 16 bits wide, so the buffer can be read as UTF-16 units.
  std::u16string units(reinterpret_cast<const char16_t*>(path));
  while (!units.empty() && (units.back() == u'\\' || units.back() == u'/')) units.pop_back();
  return Utf16ToUtf8(units);
}
