#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"
#include "audio/graph/source_parser.h"

namespace {
int32_t Count(uint32_t* out, uint32_t value) {
  if (!out) return keld::kNullPointer;
  *out = value;
  return keld::kOk;
}
}  // namespace

int32_t CPushSrcParserBase::GetInPinCount(uint32_t* count) { return Count(count, 0); }
int32_t CPushSrcParserBase::GetOutPinCount(uint32_t* count) { return Count(count, 1); }
int32_t CRndBase::GetInPinCount(uint32_t* count) { return Count(count, 1); }
int32_t CRndBase::GetOutPinCount(uint32_t* count) { return Count(count, 0); }
