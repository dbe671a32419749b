// The voice packet reader over arbitrary bytes: it must refuse or read cleanly, and every frame
// it hands out must lie inside the packet, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/packet/format/packet_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  keld_fmt_info info;
  const int32_t result = keld_fmt_dec(data, static_cast<int32_t>(size), &info);
  if (result != info.error) abort();
  const uint8_t* end = data + size;
  const uint8_t* previous = data;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  for (int i = 0; i < 0x10000; ++i) {
    const int32_t next = keld_fmt_next_frame(&info, &frame, &length);
    if (next != 0) break;
    if (result != 0 || frame < previous || length <= 0 || frame + length > end) abort();
    previous = frame + length;
  }
  keld_fmt_samples_to_time(&info, static_cast<int64_t>(size) << 20);
  return 0;
}
