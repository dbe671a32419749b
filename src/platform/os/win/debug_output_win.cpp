/*
 * Sends UTF-8 text to the debugger as UTF-16; text that converts to nothing is dropped.
 */
#include <windows.h>

#include <string>

#include "platform/os/debug_output.h"
#include "platform/text/text_convert.h"

void WriteToDebugger(std::string_view utf8_text) {
  const std::u16string units = Utf8ToUtf16(utf8_text);
  if (units.empty()) return;
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(units.c_str()));
}
