// An audio format converter that its node owns for its whole life: made at construction in the
// signal-processing allocator's memory, released with its stages at destruction. The node sets
// the format pair whenever a stream changes and converts on its processing thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/resample/audio_converter.h"

class OwnedConverter {
 public:
  OwnedConverter();
  ~OwnedConverter();
  OwnedConverter(const OwnedConverter&) = delete;
  OwnedConverter& operator=(const OwnedConverter&) = delete;

  // False when the memory could not be had; every call then does nothing.
  bool valid() const { return converter_ != nullptr; }
  // Chooses the path for the pair; the same pair again keeps the filter history.
  void SetFormat(uint32_t inRate, uint32_t inChannels, uint32_t outRate, uint32_t outChannels);
  // Converts one block into at most `capacity` bytes; the bytes written (0 on failure).
  uint32_t Convert(const int16_t* in, uint32_t inBytes, int16_t* out, uint32_t capacity);

 private:
  CAudioConverter* converter_;
};
