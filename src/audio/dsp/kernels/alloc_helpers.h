// Releasing objects and records whose memory came from VyraAlloc. Used by the accompaniment
// player (its file decoder and its ring) and by the jitter node (its decoder).
#pragma once

#include <cstdint>

#include "platform/object/object.h"

// Destroys an object that was constructed in place in VyraAlloc memory, then returns the
// memory with VyraFree. Null is ignored.
template <class T>
void DeleteWithAllocHook(T* object) {
  if (!object) return;
  object->~T();
  VyraFree(object);
}

// The byte ring of the accompaniment player: both buffers and the record itself come from
// VyraAlloc.
struct RingBufferRecord {
  uint32_t readIndex;
  uint32_t writeIndex;
  uint8_t empty;
  uint32_t size;
  uint8_t* data;
  uint8_t* scratch;
};

// Frees the data buffer, the scratch buffer and the record. Null is ignored.
void RingBuffer_Free(RingBufferRecord* ring);
