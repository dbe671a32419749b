/*
 * Wraps one CAudioConverter so that a failed allocation or a missing conversion path shows up as
 * zero bytes written.
 */
#include "audio/nodes/owned_converter.h"

#include "platform/object/object.h"

OwnedConverter::OwnedConverter() {
  void* memory = VyraAlloc(sizeof(CAudioConverter));
  converter_ = memory ? CAudioConverter::Init(memory) : nullptr;
}

OwnedConverter::~OwnedConverter() { ResamplerDestroy(converter_); }

void OwnedConverter::SetFormat(uint32_t inRate, uint32_t inChannels, uint32_t outRate,
                               uint32_t outChannels) {
  if (!converter_) return;
  CAudioConverter::SetFormat(converter_, inRate, static_cast<int32_t>(inChannels), outRate,
                             static_cast<int32_t>(outChannels));
}

uint32_t OwnedConverter::Convert(const int16_t* in, uint32_t inBytes, int16_t* out,
                                 uint32_t capacity) {
  if (!converter_ || !converter_->convert) return 0;
  const uint32_t written = converter_->convert(converter_, in, inBytes, out, capacity);
  // The converter reports failure as -1, which as uint32_t is 4294967295; passed on, it would look
  // like a huge length, so it becomes 0.
  return written == static_cast<uint32_t>(-1) ? 0 : written;
}
