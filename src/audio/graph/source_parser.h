// The base of the sources that produce on a thread of their own (the network source, the
// accompaniment player): no input pins, one output pin, kind source + own thread. The concrete
// node also owns a CSysThread, from which it obtains buffers and delivers them through its sink.
#pragma once

#include "audio/graph/parser.h"

class CPushSrcParserBase : public CParserBase {
 public:
  using CParserBase::CParserBase;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    return -1;
  }
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override { return -1; }
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override { return -1; }
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override { return -1; }
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t SetInFormat(uint32_t pin, const PinFormat* format) override { return -1; }
  int32_t GetOutFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override { return -1; }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
  uint32_t GetParserType() override { return kParserSource | kParserOwnThread; }
};
