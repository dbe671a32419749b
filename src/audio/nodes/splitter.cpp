/*
 * Finds the stream types that the inputs behind the outputs have in common, then fans each frame
 * out by reference. RefreshCandidates builds the common list; SetInputType and SetOutputType
 * choose from it, and once the input has a type the outputs offer and accept nothing else. The
 * stream modes limit each other in a similar way: one pulling output makes the input pull, and a
 * pushed input rules out pulling outputs. ProcessInput puts each frame on every output's queue and
 * ProcessOutput takes one off, so a slow output does not hold up the others.
 */
#include "audio/nodes/splitter.h"

#include "audio/graph/result.h"

namespace {

// A copy of `type` for the caller.
int32_t CopyOut(const CParStrmType* type, AVScopePtr<CParStrmType>* out) {
  if (!type) return keld::kGenericError;
  return type->Clone(out);
}

}  // namespace

CTee::CTee() : CParserBase("tee") {}

CTee::~CTee() = default;

bool CTee::SameType(const CParStrmType* a, const CParStrmType* b) {
  if (!a || !b) return false;
  if (a->GetCategory() != b->GetCategory() || a->GetType() != b->GetType()) return false;
  const AudioFormat& x = *a->GetAudioFormatPtr();
  const AudioFormat& y = *b->GetAudioFormatPtr();
  switch (a->GetCategory()) {
    case kStrmCatAudio:
      return x.sampleRate == y.sampleRate && x.bitsPerSample == y.bitsPerSample &&
             x.channels == y.channels;
    case kStrmCatVideo:
      return x.sampleRate == y.sampleRate && x.bitsPerSample == y.bitsPerSample &&
             x.channels == y.channels && x.extra == y.extra && x.extraWide == y.extraWide &&
             x.extraTail == y.extraTail;
    // For other categories the category and type compared above are enough.
    default:
      return true;
  }
}

int32_t CTee::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kInvalidArgument;
  *count = 1;
  return keld::kOk;
}

int32_t CTee::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kInvalidArgument;
  *count = static_cast<uint32_t>(outputCount_);
  return keld::kOk;
}

void CTee::ClearCandidates() {
  for (AVScopePtr<CParStrmType>& c : candidates_) c.reset();
  candidateCount_ = 0;
}

CParStrmType* CTee::FindCandidate(const CParStrmType* type) const {
  for (uint32_t i = 0; i < candidateCount_; ++i) {
    if (SameType(candidates_[i].get(), type)) return candidates_[i].get();
  }
  return nullptr;
}

// The count of typed outputs is stored before the early return, so an unforced call rebuilds once
// per change of that count. Callers force it where the downstream answers may differ although the
// count is the same.
int32_t CTee::RefreshCandidates(bool force) {
  int32_t typed = 0;
  for (int32_t i = 0; i < outputCount_; ++i) {
    if (outputs_[i].type) ++typed;
  }
  const bool changed = typed != typedOutputs_;
  typedOutputs_ = typed;
  if (!force && !changed) return keld::kOk;
  CParserNotify* sink = notify();
  if (!sink) return keld::kGenericError;
  ClearCandidates();

  // What the input pin behind each output accepts, in its order of preference.
  AVScopePtr<CParStrmType> lists[kMaxOutputs][kMaxCandidates];
  uint32_t counts[kMaxOutputs] = {};
  for (int32_t i = 0; i < outputCount_; ++i) {
    for (uint32_t k = 0; k < kMaxCandidates; ++k) {
      AVScopePtr<CParStrmType> t;
      // The first failure or empty answer ends this output's list.
      if (sink->GetDownstreamInputType(static_cast<uint32_t>(i), k, &t) != keld::kOk || !t) break;
      lists[i][counts[i]++] = std::move(t);
    }
  }
  // Output 0's list sets the order of the result: if it offers A, B, C and output 1 offers C, A,
  // the candidates become A, C.
  for (uint32_t k = 0; k < counts[0]; ++k) {
    CParStrmType* t = lists[0][k].get();
    bool everyOutput = true;
    for (int32_t i = 1; i < outputCount_ && everyOutput; ++i) {
      // An output that lists no types puts no limit on the others.
      if (counts[i] == 0) continue;
      bool found = false;
      for (uint32_t j = 0; j < counts[i] && !found; ++j) found = SameType(lists[i][j].get(), t);
      everyOutput = found;
    }
    if (everyOutput) candidates_[candidateCount_++] = lists[0][k];
  }
  return keld::kOk;
}

int32_t CTee::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  RefreshCandidates(false);
  if (index >= candidateCount_) return keld::kNoMoreItems;
  return CopyOut(candidates_[index].get(), out);
}

int32_t CTee::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  // The old type goes first, so a refused type leaves the input without one, and null just clears
  // it.
  inputType_.reset();
  typeChanged_ = false;
  if (!type) return keld::kOk;
  RefreshCandidates(false);
  const CParStrmType* match = FindCandidate(type);
  if (!match || match->Clone(&inputType_) != keld::kOk) {
    inputType_.reset();
    return keld::kGenericError;
  }
  // An output may still hold a type agreed earlier. The next frame then has to announce the new
  // one, which ProcessInput does.
  for (int32_t i = 0; i < outputCount_; ++i) {
    if (outputs_[i].type && !SameType(outputs_[i].type.get(), inputType_.get())) {
      typeChanged_ = true;
    }
  }
  return keld::kOk;
}

int32_t CTee::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (!IsOutput(pin) || !out) return keld::kInvalidArgument;
  if (inputType_) {
    if (index != 0) return keld::kNoMoreItems;
    return CopyOut(inputType_.get(), out);
  }
  // While the input has no type, the downstream inputs are asked anew on each call.
  RefreshCandidates(true);
  if (index >= candidateCount_) return keld::kNoMoreItems;
  return CopyOut(candidates_[index].get(), out);
}

int32_t CTee::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (!IsOutput(pin)) return keld::kInvalidArgument;
  Output& output = outputs_[pin];
  output.type.reset();
  RefreshCandidates(true);
  if (!type) return keld::kOk;
  if (inputType_ && !SameType(type, inputType_.get())) return keld::kGenericError;
  // With an empty common list there is nothing to check against, so the caller's type is taken as
  // it is. Otherwise it must equal a candidate, and the candidate is what gets copied.
  const CParStrmType* source = candidateCount_ == 0 ? type : FindCandidate(type);
  if (!source || source->Clone(&output.type) != keld::kOk) {
    output.type.reset();
    return keld::kGenericError;
  }
  RefreshCandidates(true);
  return keld::kOk;
}

uint32_t CTee::OfferedInputMode() const {
  for (int32_t i = 0; i < outputCount_; ++i) {
    if (outputs_[i].mode == PAR_STRM_MODE_PULL) return PAR_STRM_MODE_PULL;
  }
  return PAR_STRM_MODE_PUSH;
}

int32_t CTee::EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (pin != 0 || !mode) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  *mode = OfferedInputMode();
  return keld::kOk;
}

int32_t CTee::SetInStrmMode(uint32_t pin, uint32_t mode) {
  if (pin != 0) return keld::kInvalidArgument;
  // Clearing the mode always works. Any other mode must be the one that the outputs' present modes
  // call for, so a pulling output has to be set before the input.
  if (mode != PAR_STRM_MODE_NONE && mode != OfferedInputMode()) return keld::kGenericError;
  inputMode_ = mode;
  return keld::kOk;
}

int32_t CTee::EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (!IsOutput(pin) || !mode) return keld::kInvalidArgument;
  // An input fed by pushes cannot serve a pulling output.
  const uint32_t offers = inputMode_ == PAR_STRM_MODE_PUSH ? 1 : 2;
  if (index >= offers) return keld::kNoMoreItems;
  *mode = index == 0 ? PAR_STRM_MODE_PUSH : PAR_STRM_MODE_PULL;
  return keld::kOk;
}

int32_t CTee::SetOutStrmMode(uint32_t pin, uint32_t mode) {
  if (!IsOutput(pin)) return keld::kInvalidArgument;
  if (mode != PAR_STRM_MODE_NONE && inputMode_ == PAR_STRM_MODE_PUSH &&
      mode != PAR_STRM_MODE_PUSH) {
    return keld::kGenericError;
  }
  outputs_[pin].mode = mode;
  return keld::kOk;
}

int32_t CTee::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0 || !buffer) return keld::kInvalidArgument;
  // The change is announced once, on the first frame after it. The outputs share the buffer, so
  // flagging it here reaches them all; a frame that already has the flag keeps its own type.
  if (typeChanged_) {
    if (!(buffer->flags & DBF_TYPE_CHANGED)) {
      buffer->flags |= DBF_TYPE_CHANGED;
      buffer->SetStrmType(inputType_.get());
    }
    typeChanged_ = false;
  }
  for (int32_t i = 0; i < outputCount_; ++i) {
    CSafeBufQueue& queue = outputs_[i].queue;
    queue.PushBack(buffer);
    // The push comes first, so an eleventh frame drops the oldest and ten remain. An undrained
    // output loses old frames instead of building up delay.
    if (queue.GetCount() > kMaxQueuedFrames) queue.PopFront(nullptr);
  }
  return keld::kOk;
}

int32_t CTee::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (!IsOutput(pin)) return keld::kInvalidArgument;
  AVScopePtr<CDatBuf> frame;
  if (outputs_[pin].queue.PopFront(&frame) != keld::kOk || !frame) return keld::kNeedInput;
  return frame->CopyTo(buffer);
}

int32_t CTee::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0 || !out) return keld::kInvalidArgument;
  out->count = 1;
  out->size = kBlockBytes;
  return keld::kOk;
}

int32_t CTee::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (!IsOutput(pin) || !out) return keld::kInvalidArgument;
  out->count = 1;
  out->size = kBlockBytes;
  return keld::kOk;
}

int32_t CTee::StartParser() {
  RefreshCandidates(true);
  return keld::kOk;
}

int32_t CTee::StopParser() {
  // Types, modes and a pending typeChanged_ are kept, so only the frames are lost between a stop
  // and the next start.
  for (Output& output : outputs_) output.queue.Clear();
  return keld::kOk;
}

uint32_t CTee::QueuedFrames(uint32_t pin) {
  return IsOutput(pin) ? outputs_[pin].queue.GetCount() : 0;
}
