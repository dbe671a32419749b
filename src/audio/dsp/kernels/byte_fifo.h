// A byte FIFO whose data always starts at the front: consuming moves the rest down.
// The audio format converter keeps its stage-to-stage audio in one.
#pragma once

#include <cstdint>

constexpr uint32_t kDspOutOfMemory = 0x80000000u;

struct ByteFifo {
  uint8_t* base;  // owned
  uint8_t* data;  // the same address
  uint32_t capacity;
  uint32_t fill;
};

// Frees the old buffer, allocates `capacity` bytes (4 when 0) and empties the FIFO.
// 0, or kDspOutOfMemory with capacity 0 when out of memory.
uint32_t ByteFifo_Alloc(ByteFifo* fifo, uint32_t capacity);
// Frees the buffer and zeroes all four fields.
void ByteFifo_Free(ByteFifo* fifo);
// Accounts for bytes just written behind `fill`, never beyond the capacity.
void ByteFifo_Commit(ByteFifo* fifo, uint32_t bytes);
// Drops the oldest bytes and moves the rest to the front.
void ByteFifo_Consume(ByteFifo* fifo, uint32_t bytes);

// Bytes that can still be written behind `fill`.
inline uint32_t ByteFifo_Room(const ByteFifo* fifo) { return fifo->capacity - fifo->fill; }
