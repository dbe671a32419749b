/*
 * Releases a ring's two buffers before the record pointing to them.
 */
#include "audio/dsp/kernels/alloc_helpers.h"

void RingBuffer_Free(RingBufferRecord* ring) {
  if (!ring) return;
  VyraFree(ring->data);
  VyraFree(ring->scratch);
  VyraFree(ring);
}
