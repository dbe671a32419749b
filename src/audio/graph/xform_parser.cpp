#include "audio/graph/xform_parser.h"

#include "audio/graph/result.h"

namespace {
constexpr uint32_t kDefaultTransformBlockBytes = 1024;
}

CXFormParserBase::CXFormParserBase(const char* name) : CParserBase(name) {
  CParStrmType::CreateInstance(&inputType_);
  CParStrmType::CreateInstance(&outputType_);
}

CXFormParserBase::~CXFormParserBase() = default;

int32_t CXFormParserBase::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CXFormParserBase::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CXFormParserBase::GetInputType(uint32_t pin, uint32_t index,
                                       AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  return EnumInputType(index, out);
}

int32_t CXFormParserBase::GetOutputType(uint32_t pin, uint32_t index,
                                        AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  return EnumOutputType(index, out);
}

int32_t CXFormParserBase::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  const int32_t r = CheckInputType(type);
  if (r == keld::kOk && inputType_) inputType_->CopyFrom(type);
  return r;
}

int32_t CXFormParserBase::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  const int32_t r = CheckOutputType(type);
  if (r == keld::kOk && outputType_) outputType_->CopyFrom(type);
  return r;
}

// Offers both modes while the other side is open, else only the mode chosen there.
static int32_t EnumModeAgainst(uint32_t pin, uint32_t index, uint32_t otherMode, uint32_t* mode) {
  if (!mode) return keld::kNullPointer;
  if (pin != 0) return keld::kInvalidArgument;
  if (otherMode == PAR_STRM_MODE_NONE) {
    if (index == 0) {
      *mode = PAR_STRM_MODE_PUSH;
      return keld::kOk;
    }
    if (index == 1) {
      *mode = PAR_STRM_MODE_PULL;
      return keld::kOk;
    }
    return keld::kNoMoreItems;
  }
  if (index != 0) return keld::kNoMoreItems;
  *mode = otherMode;
  return keld::kOk;
}

int32_t CXFormParserBase::EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  return EnumModeAgainst(pin, index, outputMode_, mode);
}

int32_t CXFormParserBase::EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  return EnumModeAgainst(pin, index, inputMode_, mode);
}

int32_t CXFormParserBase::SetInStrmMode(uint32_t pin, uint32_t mode) {
  inputMode_ = mode;
  return keld::kOk;
}

int32_t CXFormParserBase::SetOutStrmMode(uint32_t pin, uint32_t mode) {
  outputMode_ = mode;
  // A transform passes data on in the mode it receives it.
  if (inputMode_ != PAR_STRM_MODE_NONE && inputMode_ != mode) return keld::kGenericError;
  return keld::kOk;
}

int32_t CXFormParserBase::GetInFormat(uint32_t pin, PinFormat* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  *out = inputFormat_;
  return keld::kOk;
}

int32_t CXFormParserBase::SetInFormat(uint32_t pin, const PinFormat* format) {
  if (pin != 0 || !format) return keld::kInvalidArgument;
  inputFormat_ = *format;
  return keld::kOk;
}

int32_t CXFormParserBase::GetOutFormat(uint32_t pin, PinFormat* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  *out = outputFormat_;
  return keld::kOk;
}

int32_t CXFormParserBase::SetOutFormat(uint32_t pin, const PinFormat* format) {
  if (pin != 0 || !format) return keld::kInvalidArgument;
  outputFormat_ = *format;
  return keld::kOk;
}

int32_t CXFormParserBase::AllocPropsFor(const CParStrmType* type, AllocProps* out) {
  out->count = 1;
  out->flags = 0;
  out->size = (type && type->IsAudioPcm()) ? DerivePcm(*type).bytesPerDuration
                                           : kDefaultTransformBlockBytes;
  return keld::kOk;
}

int32_t CXFormParserBase::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  return AllocPropsFor(inputType_.get(), out);
}

int32_t CXFormParserBase::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  return AllocPropsFor(outputType_.get(), out);
}
