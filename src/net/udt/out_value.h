// Writes a result through an optional output pointer, as the transport's getters do.
#pragma once

#include <cstdint>

inline void UdtPut(uint32_t* out, uint32_t value) {
  if (out) *out = value;
}
