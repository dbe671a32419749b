/*
 * Supplies a node's default behaviour: push as the sole stream mode, registration with a context,
 * and event forwarding. Both event handlers ignore the pin they are given and go through Forward,
 * which calls the notify_ sink once per pin on the far side.
 */
#include "audio/graph/parser.h"

#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"

CParserBase::CParserBase(const char* name) : name_(name ? name : "") {}

CParserBase::~CParserBase() {
  // context_ is null here when the context was destroyed first, because its destructor clears it.
  if (context_) context_->UnregisterParser(this);
}

int32_t CParserBase::EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (index != 0) return keld::kNoMoreItems;
  if (!mode) return keld::kNullPointer;
  *mode = PAR_STRM_MODE_PUSH;
  return keld::kOk;
}

int32_t CParserBase::SetInStrmMode(uint32_t pin, uint32_t mode) {
  return mode == PAR_STRM_MODE_PUSH ? keld::kOk : keld::kGenericError;
}

int32_t CParserBase::EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  // The qualified call bypasses overrides: a subclass that changes EnumInStrmMode still offers
  // push on its outputs unless it overrides this too.
  return CParserBase::EnumInStrmMode(pin, index, mode);
}

int32_t CParserBase::SetOutStrmMode(uint32_t pin, uint32_t mode) {
  return CParserBase::SetInStrmMode(pin, mode);
}

int32_t CParserBase::SetContext(CParCtx* context) {
  context_ = context;
  if (context_) context_->RegisterParser(this, name_, &id_);
  return keld::kOk;
}

// A node without pins on that side answers kOk even without a sink; otherwise a missing sink adds
// kGenericError for each pin. Results are ORed, so different failures can merge into a value that
// is neither code.
int32_t CParserBase::Forward(bool upstream, uint32_t event, uintptr_t a, uintptr_t b) {
  uint32_t pins = 0;
  if (upstream) {
    GetInPinCount(&pins);
  } else {
    GetOutPinCount(&pins);
  }
  int32_t result = keld::kOk;
  for (uint32_t i = 0; i < pins; ++i) {
    if (!notify_) {
      result |= keld::kGenericError;
    } else {
      result |= upstream ? notify_->NotifyUpstream(i, event, a, b)
                         : notify_->NotifyDownstream(i, event, a, b);
    }
  }
  return result;
}

int32_t CParserBase::NotifyOutPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) {
  return Forward(true, event, a, b);
}

int32_t CParserBase::NotifyInPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) {
  return Forward(false, event, a, b);
}

int32_t CParserBase::SetNotify(CParserNotify* sink) {
  notify_ = sink;
  return keld::kOk;
}
