// The base of the renderers (render devices, the network sink): one input pin, no output pins,
// kind renderer. A render device also tells the graph which media time it is playing, so that
// the graph can use it as its clock.
#pragma once

#include "audio/graph/parser.h"

class CRndBase : public CParserBase {
 public:
  using CParserBase::CParserBase;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    return -1;
  }
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override { return -1; }
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override { return -1; }
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t GetOutFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t SetOutFormat(uint32_t pin, const PinFormat* format) override { return -1; }
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override { return -1; }
  uint32_t GetParserType() override { return kParserRenderer; }

  // The media time now being played, in 100 ns units; -1 when the node keeps no clock. A render
  // device answers the time written minus the time still queued, never less than before.
  virtual int32_t GetRenderClock(uint64_t* time) { return -1; }
};
