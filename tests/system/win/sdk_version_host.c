/* A minimal Windows host: loads VAVEZUR.dll by name as a game would, asks for its version
 * through the exported function, checks the text and unloads the library.
 * Exits 0 on success; prints what went wrong otherwise. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "vavezur/vavezur.h"

typedef const char* (*GetSDKVersionFn)(void);

int main(void) {
  HMODULE dll = LoadLibraryW(L"VAVEZUR.dll");
  if (!dll) {
    printf("LoadLibraryW(VAVEZUR.dll) failed: error %lu\n", GetLastError());
    return 1;
  }
  int failures = 0;
  GetSDKVersionFn get_version =
      (GetSDKVersionFn)(void*)GetProcAddress(dll, "VAVEZUR_GetSDKVersion");
  if (!get_version) {
    printf("VAVEZUR_GetSDKVersion is not exported: error %lu\n", GetLastError());
    failures++;
  } else {
    const char* text = get_version();
    if (!text || strcmp(text, VZ_EXPECTED_VERSION) != 0) {
      printf("version text: got \"%s\", expected \"%s\"\n", text ? text : "(null)",
             VZ_EXPECTED_VERSION);
      failures++;
    }
    if (get_version() != text) {
      printf("the version text moved between two calls\n");
      failures++;
    }
  }
  if (!FreeLibrary(dll)) {
    printf("FreeLibrary failed: error %lu\n", GetLastError());
    failures++;
  }
  if (failures == 0) printf("VAVEZUR.dll loaded, version checked, unloaded\n");
  return failures == 0 ? 0 : 1;
}
