#include <objbase.h>
#include <windows.h>

#include "platform/os/com_apartment.h"

bool kyb_com_enter_sta() {
  // S_FALSE (already initialised) also has to be balanced by CoUninitialize.
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void kyb_com_leave() { CoUninitialize(); }
