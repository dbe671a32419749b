#include <windows.h>

#include <string>

#include "platform/os/code_page.h"
#include "platform/os/debug_output.h"

void WriteToDebugger(std::string_view utf8_text) {
  std::u16string units;
  DecodeToUtf16(CodePage::kUtf8, utf8_text, MalformedInput::kReplace, &units);
  if (units.empty()) return;
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(units.c_str()));
}
