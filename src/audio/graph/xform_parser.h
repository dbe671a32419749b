// The base of the one-input, one-output transform nodes (encoder, decoder, converters, echo
// canceller, pre-processing, packet path). It owns the input and output stream types, offers on
// each side the stream mode already chosen on the other, and sizes its pins' blocks from the
// stored PCM types. A concrete transform says which types it offers and accepts.
#pragma once

#include "audio/graph/parser.h"

class CXFormParserBase : public CParserBase {
 public:
  explicit CXFormParserBase(const char* name);
  ~CXFormParserBase() override;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t SetInStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t SetOutStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override;
  int32_t SetInFormat(uint32_t pin, const PinFormat* format) override;
  int32_t GetOutFormat(uint32_t pin, PinFormat* out) override;
  int32_t SetOutFormat(uint32_t pin, const PinFormat* format) override;
  // One block of the stored PCM type's frame size (1024 bytes for other types).
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;

  // The types this transform offers by index (keld::kNoMoreItems past the last), and whether
  // it accepts a type (0 accepts).
  virtual int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) = 0;
  virtual int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) = 0;
  virtual int32_t CheckInputType(CParStrmType* type) = 0;
  virtual int32_t CheckOutputType(CParStrmType* type) = 0;

 protected:
  CParStrmType* inputType() const { return inputType_.get(); }
  CParStrmType* outputType() const { return outputType_.get(); }
  uint32_t inputMode() const { return inputMode_; }
  uint32_t outputMode() const { return outputMode_; }
  const PinFormat& inputFormat() const { return inputFormat_; }
  const PinFormat& outputFormat() const { return outputFormat_; }

 private:
  static int32_t AllocPropsFor(const CParStrmType* type, AllocProps* out);

  AVScopePtr<CParStrmType> inputType_;
  AVScopePtr<CParStrmType> outputType_;
  PinFormat inputFormat_;
  PinFormat outputFormat_;
  uint32_t inputMode_ = PAR_STRM_MODE_NONE;
  uint32_t outputMode_ = PAR_STRM_MODE_NONE;
};
