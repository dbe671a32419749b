#include "audio/device/win/win_device.h"

#include <cwchar>

int32_t IsBoostControlName(const wchar_t* text) {
  static const wchar_t* const kWords[] = {L"麦克风增强", L"麦克风加强", L"增强", L"加强",
                                          L"麥克風增強", L"麥克風加強", L"增強", L"加強",
                                          L"boost",      L"Boost"};
  if (!text) return 0;
  for (const wchar_t* word : kWords) {
    if (std::wcsstr(text, word)) return 1;
  }
  return 0;
}
