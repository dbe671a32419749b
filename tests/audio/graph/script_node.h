// A processing node whose behaviour a test scripts: pin counts, kind, offered and accepted
// types and modes, pool needs, data callbacks and a failing phase. Every phase call is written
// to a shared journal as "<name>.<phase>".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/graph/parser.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"

using Journal = std::vector<std::string>;

class ScriptNode : public CRndBase {
 public:
  ScriptNode(const char* name, Journal* journal, uint32_t ins = 1, uint32_t outs = 1,
             uint32_t kind = 0)
      : CRndBase(name), journal_(journal), ins_(ins), outs_(outs), kind_(kind) {}

  // Scripting.
  std::string failPhase;  // "prepare", "start", "after", "before", "stop", "unprepare"
  int32_t failCode = -7;
  std::vector<AVScopePtr<CParStrmType>> offeredOut, offeredIn;
  std::function<bool(CParStrmType*)> acceptOut = [](CParStrmType*) { return true; };
  std::function<bool(CParStrmType*)> acceptIn = [](CParStrmType*) { return true; };
  std::vector<uint32_t> inModes = {PAR_STRM_MODE_PUSH}, outModes = {PAR_STRM_MODE_PUSH};
  AllocProps inNeeds{1, 256, 0}, outNeeds{1, 256, 0};
  std::function<int32_t(uint32_t, CDatBuf*)> onInput = [](uint32_t, CDatBuf*) { return 0; };
  std::function<int32_t(uint32_t, CDatBuf*)> onOutput = [](uint32_t, CDatBuf*) { return 3; };
  std::function<int32_t(uint32_t, uint32_t)> onEventFromDownstream;
  std::function<void()> onStart;
  uint64_t renderClock = 0;
  bool hasClock = false;

  uint32_t inMode = 0, outMode = 0;
  int typeResets = 0;

  int32_t GetInPinCount(uint32_t* count) override { return *count = ins_, 0; }
  int32_t GetOutPinCount(uint32_t* count) override { return *count = outs_, 0; }
  int32_t GetInputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index >= offeredIn.size()) return keld::kNoMoreItems;
    *out = offeredIn[index];
    return 0;
  }
  int32_t GetOutputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index >= offeredOut.size()) return keld::kNoMoreItems;
    *out = offeredOut[index];
    return 0;
  }
  int32_t SetInputType(uint32_t, CParStrmType* t) override {
    if (!t) return ++typeResets, 0;
    return acceptIn(t) ? 0 : -1;
  }
  int32_t SetOutputType(uint32_t, CParStrmType* t) override {
    if (!t) return ++typeResets, 0;
    return acceptOut(t) ? 0 : -1;
  }
  int32_t EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index >= inModes.size()) return keld::kNoMoreItems;
    *mode = inModes[index];
    return 0;
  }
  int32_t EnumOutStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index >= outModes.size()) return keld::kNoMoreItems;
    *mode = outModes[index];
    return 0;
  }
  int32_t SetInStrmMode(uint32_t, uint32_t mode) override {
    inMode = mode;
    return Offered(inModes, mode) ? 0 : -1;
  }
  int32_t SetOutStrmMode(uint32_t, uint32_t mode) override {
    outMode = mode;
    return Offered(outModes, mode) ? 0 : -1;
  }
  int32_t ProcessInput(uint32_t pin, CDatBuf* b) override { return onInput(pin, b); }
  int32_t ProcessOutput(uint32_t pin, CDatBuf* b) override { return onOutput(pin, b); }
  int32_t GetInAllocProps(uint32_t, AllocProps* out) override { return *out = inNeeds, 0; }
  int32_t GetOutAllocProps(uint32_t, AllocProps* out) override { return *out = outNeeds, 0; }
  int32_t PrepareParser() override { return Phase("prepare"); }
  int32_t StartParser() override {
    if (onStart) onStart();
    return Phase("start");
  }
  int32_t AfterStartParser() override { return Phase("after"); }
  int32_t BeforeStopParser() override { return Phase("before"); }
  int32_t StopParser() override { return Phase("stop"); }
  int32_t UnprepareParser() override { return Phase("unprepare"); }
  uint32_t GetParserType() override { return kind_; }
  int32_t NotifyOutPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) override {
    if (journal_) journal_->push_back(std::string(GetName()) + ".event" + std::to_string(event));
    if (onEventFromDownstream) return onEventFromDownstream(pin, event);
    return CParserBase::NotifyOutPins(pin, event, a, b);
  }
  int32_t NotifyInPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) override {
    if (journal_) journal_->push_back(std::string(GetName()) + ".down" + std::to_string(event));
    return CParserBase::NotifyInPins(pin, event, a, b);
  }
  int32_t GetRenderClock(uint64_t* time) override {
    if (!hasClock) return -1;
    *time = renderClock;
    return 0;
  }

 private:
  static bool Offered(const std::vector<uint32_t>& modes, uint32_t mode) {
    if (mode == PAR_STRM_MODE_NONE) return true;
    for (uint32_t m : modes) {
      if (m == mode) return true;
    }
    return false;
  }
  int32_t Phase(const char* phase) {
    if (journal_) journal_->push_back(std::string(GetName()) + "." + phase);
    return failPhase == phase ? failCode : 0;
  }

  Journal* journal_;
  uint32_t ins_, outs_, kind_;
};
