// The exports that describe the library itself.
#include "platform/sysinfo/version.h"
#include "vavezur/vavezur.h"

extern "C" VAVEZUR_API const char* VAVEZUR_GetSDKVersion() {
  try {
    return GetSDKVersionString();
  } catch (...) {
    // Only the first call allocates; should that fail, the host still gets a valid text.
    return "";
  }
}
