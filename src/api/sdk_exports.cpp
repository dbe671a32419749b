// The exports that describe the library itself.
#include "platform/sysinfo/version.h"
#include "vavezur/vavezur.h"

// The header's version macros are the host's view of the number the library reports.
static_assert(VAVEZUR_VERSION_MAJOR == kSdkVersionMajor);
static_assert(VAVEZUR_VERSION_MINOR == kSdkVersionMinor);
static_assert(VAVEZUR_VERSION_PATCH == kSdkVersionPatch);

extern "C" VAVEZUR_API const char* VAVEZUR_GetSDKVersion() {
  try {
    return GetSDKVersionString();
  } catch (...) {
    // Only the first call allocates; should that fail, the host still gets a valid text.
    return "";
  }
}
