/*
 * Keeps queued bytes packed at the front of one owned buffer: a writer stores behind the fill mark
 * and then commits, a reader takes from the front and then consumes.
 */
#include "audio/dsp/kernels/byte_fifo.h"

#include <cstring>

#include "platform/object/object.h"

uint32_t ByteFifo_Alloc(ByteFifo* fifo, uint32_t capacity) {
  // The old base is freed before it is replaced, so the field must be initialised before the first
  // call.
  VyraFree(fifo->base);
  const uint32_t size = capacity == 0 ? 4 : capacity;
  fifo->base = static_cast<uint8_t*>(VyraAlloc(size));
  fifo->data = fifo->base;
  fifo->fill = 0;
  if (!fifo->base) {
    fifo->capacity = 0;
    return kDspOutOfMemory;
  }
  fifo->capacity = size;
  return 0;
}

void ByteFifo_Free(ByteFifo* fifo) {
  VyraFree(fifo->base);
  fifo->base = nullptr;
  fifo->data = nullptr;
  fifo->capacity = 0;
  fifo->fill = 0;
}

void ByteFifo_Commit(ByteFifo* fifo, uint32_t bytes) {
  const uint32_t room = fifo->capacity - fifo->fill;
  fifo->fill += bytes < room ? bytes : room;
}

void ByteFifo_Consume(ByteFifo* fifo, uint32_t bytes) {
  if (bytes < fifo->fill) {
    // With fill 10 and bytes 3, 7 bytes move down by 3; the ranges overlap, which memcpy forbids.
    std::memmove(fifo->data, fifo->data + bytes, fifo->fill - bytes);
    fifo->fill -= bytes;
  } else {
    fifo->fill = 0;
  }
}
