/*
 * Pins the module that contains this function, found by the function's address, so that it stays
 * loaded until the process ends.
 */
#include <windows.h>

#include "platform/log/kyblog.h"
#include "platform/os/module_pin.h"

void kyb_pin_module() {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kyb_pin_module), &module)) {
    kyblog(1, "task", __LINE__, "failed to pin the module, error[%lu]",
           static_cast<unsigned long>(GetLastError()));
  }
}
