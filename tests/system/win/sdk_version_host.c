/* A minimal Windows host: loads VAVEZUR.dll by name as a game would, asks for its version
 * through the exported function, checks the text and unloads the library. The DLL's version
 * resource, as Windows reads it, and the header's version macros must say the same.
 * Exits 0 on success; prints what went wrong otherwise. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "vavezur/vavezur.h"

typedef const char* (*GetSDKVersionFn)(void);

/* The version resource's string value `name` of VAVEZUR.dll into out, and its fixed numbers
 * into *fixed; 0 when the resource cannot be read. */
static int ReadVersionResource(const wchar_t* name, char* out, int size, VS_FIXEDFILEINFO* fixed) {
  static BYTE block[8192];
  DWORD ignored = 0;
  const DWORD length = GetFileVersionInfoSizeW(L"VAVEZUR.dll", &ignored);
  if (length == 0 || length > sizeof block) return 0;
  if (!GetFileVersionInfoW(L"VAVEZUR.dll", 0, length, block)) return 0;
  VS_FIXEDFILEINFO* info = NULL;
  UINT info_length = 0;
  if (!VerQueryValueW(block, L"\\", (void**)&info, &info_length) || info_length < sizeof *info) {
    return 0;
  }
  *fixed = *info;
  wchar_t path[128];
  swprintf(path, sizeof path / sizeof path[0], L"\\StringFileInfo\\040904B0\\%ls", name);
  wchar_t* text = NULL;
  UINT text_length = 0;
  if (!VerQueryValueW(block, path, (void**)&text, &text_length) || !text) return 0;
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL) > 0;
}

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
    char file_version[256] = "", product_version[256] = "";
    VS_FIXEDFILEINFO fixed;
    if (!ReadVersionResource(L"FileVersion", file_version, sizeof file_version, &fixed) ||
        !ReadVersionResource(L"ProductVersion", product_version, sizeof product_version, &fixed)) {
      printf("the DLL's version resource cannot be read: error %lu\n", GetLastError());
      failures++;
    } else {
      if (!text || strcmp(file_version, text) != 0) {
        printf("version resource: FileVersion \"%s\", the library answers \"%s\"\n", file_version,
               text ? text : "(null)");
        failures++;
      }
      if (strcmp(product_version, VAVEZUR_VERSION_TEXT) != 0) {
        printf("version resource: ProductVersion \"%s\", the header says \"%s\"\n", product_version,
               VAVEZUR_VERSION_TEXT);
        failures++;
      }
      if (HIWORD(fixed.dwFileVersionMS) != VAVEZUR_VERSION_MAJOR ||
          LOWORD(fixed.dwFileVersionMS) != VAVEZUR_VERSION_MINOR ||
          HIWORD(fixed.dwFileVersionLS) != VAVEZUR_VERSION_PATCH) {
        printf("version resource: file version %u.%u.%u, the header says %d.%d.%d\n",
               HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
               HIWORD(fixed.dwFileVersionLS), VAVEZUR_VERSION_MAJOR, VAVEZUR_VERSION_MINOR,
               VAVEZUR_VERSION_PATCH);
        failures++;
      }
    }
    /* The text begins with the header's version and a dot. */
    const size_t prefix = strlen(VAVEZUR_VERSION_TEXT);
    if (!text || strncmp(text, VAVEZUR_VERSION_TEXT, prefix) != 0 || text[prefix] != '.') {
      printf("version text \"%s\" does not begin with the header's \"%s.\"\n",
             text ? text : "(null)", VAVEZUR_VERSION_TEXT);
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
