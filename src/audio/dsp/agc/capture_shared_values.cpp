/*
 * Keeps the single process-wide instance, built thread-safely on the first call.
 */
#include "audio/dsp/agc/capture_shared_values.h"

CaptureSharedValues& CaptureShared() {
  static CaptureSharedValues values;
  return values;
}
