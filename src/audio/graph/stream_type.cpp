#include "audio/graph/stream_type.h"

#include <cstdio>
#include <cstring>
#include <numeric>

#include "audio/graph/result.h"

namespace {

struct CodeName {
  uint32_t code;
  const char* name;
};

constexpr CodeName kCategoryNames[] = {
    {kStrmCatNone, "CAT_NONE"}, {kStrmCatAudio, "CAT_AUDIO"}, {kStrmCatVideo, "CAT_VIDEO"},
    {kStrmCatMux, "CAT_MUX"},   {kStrmCatSub, "CAT_SUB"},
};

constexpr CodeName kTypeNames[] = {
    {kStrmTypeNone, "TYPE_NONE"},        {kStrmTypePcm, "TYPE_PCM"},
    {kStrmTypeSpeex, "TYPE_SPEEX"},      {kStrmTypeCelt, "TYPE_CELT"},
    {kStrmTypeSilk, "TYPE_SILK"},        {kStrmTypeECelt, "TYPE_ECELT"},
    {kStrmTypeSpeexSt, "TYPE_SPEEX_ST"}, {kStrmTypeSpeexIs, "TYPE_SPEEX_IS"},
    {kStrmTypeMox, "TYPE_MOX"},          {kStrmTypeRr, "TYPE_RR"},
    {kStrmTypeOpus, "TYPE_OPUS"},
};

template <size_t N>
const char* NameOf(const CodeName (&table)[N], uint32_t code, const char* unknown) {
  for (const CodeName& e : table) {
    if (e.code == code) return e.name;
  }
  return unknown;
}

}  // namespace

int32_t CParStrmType::CreateInstance(AVScopePtr<CParStrmType>* out) {
  if (!out) return keld::kNullPointer;
  *out = NewKeldRef<CParStrmType>();
  return *out ? keld::kOk : keld::kOutOfMemory;
}

int32_t CParStrmType::Clone(AVScopePtr<CParStrmType>* out) const {
  if (!out) return keld::kNullPointer;
  AVScopePtr<CParStrmType> copy = NewKeldRef<CParStrmType>();
  if (!copy) return keld::kOutOfMemory;
  const int32_t r = copy->CopyFrom(this);
  if (r != keld::kOk) return r;
  *out = copy;
  return keld::kOk;
}

void CParStrmType::Clear() {
  category_ = kStrmCatNone;
  type_ = kStrmTypeNone;
  bitRate_ = 0;
  frameDuration_ = 0;
  formatData_.reset();
  formatLength_ = 0;
  audio_ = AudioFormat{};
}

int32_t CParStrmType::CopyFrom(const CParStrmType* src) {
  if (!src) {
    Clear();
    return keld::kOk;
  }
  if (src == this) return keld::kOk;
  category_ = src->category_;
  type_ = src->type_;
  bitRate_ = src->bitRate_;
  formatData_.reset();
  formatLength_ = 0;
  frameDuration_ = src->frameDuration_;
  audio_ = src->audio_;
  if (src->formatLength_ > 0) {
    formatData_.reset(new (std::nothrow) uint8_t[src->formatLength_]);
    if (!formatData_) return keld::kOutOfMemory;
    std::memcpy(formatData_.get(), src->formatData_.get(), src->formatLength_);
    formatLength_ = src->formatLength_;
  }
  return keld::kOk;
}

int32_t CParStrmType::CopyTo(CParStrmType* dst) {
  if (!dst) {
    Clear();
    return keld::kOk;
  }
  return dst->CopyFrom(this);
}

int32_t CParStrmType::SetBitRate(uint32_t bitRate) {
  bitRate_ = bitRate;
  return keld::kOk;
}

int32_t CParStrmType::SetFrameDuration(uint32_t duration) {
  frameDuration_ = duration;
  return keld::kOk;
}

int32_t CParStrmType::GetFormatData(uint32_t* length, const uint8_t** data) const {
  if (!length || !data) return keld::kNullPointer;
  *length = formatLength_;
  *data = formatData_.get();
  return keld::kOk;
}

int32_t CParStrmType::AllocFormatData(uint32_t length, uint8_t** data) {
  formatData_.reset();
  formatLength_ = 0;
  if (data) *data = nullptr;
  if (length == 0) return keld::kOk;
  formatData_.reset(new (std::nothrow) uint8_t[length]());
  if (!formatData_) return keld::kOutOfMemory;
  formatLength_ = length;
  if (data) *data = formatData_.get();
  return keld::kOk;
}

int32_t CParStrmType::GetAudioFormat(AudioFormat* out) const {
  if (!out) return keld::kNullPointer;
  *out = audio_;
  return keld::kOk;
}

int32_t CParStrmType::SetAudioFormat(const AudioFormat* format) {
  if (!format) return keld::kNullPointer;
  audio_ = *format;
  return keld::kOk;
}

const char* CParStrmType::ToString(char* out, size_t size) const {
  if (!out || size == 0) return out;
  char format[64] = "[]";
  if (category_ == kStrmCatAudio) {
    std::snprintf(format, sizeof(format), "[sr=%u, ch=%u, b=%u]", audio_.sampleRate,
                  audio_.channels, audio_.bitsPerSample);
  }
  std::snprintf(out, size, "[%s : %s : %s ]", NameOf(kCategoryNames, category_, "CAT_UNKNOWN"),
                NameOf(kTypeNames, type_, "TYPE_UNKNOWN"), format);
  return out;
}

int32_t CParStrmType::Compare(const CParStrmType* other) const {
  if (!other || other->category_ != category_ || other->type_ != type_) return 1;
  if (category_ != kStrmCatAudio) return 0;
  const auto diff = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
  };
  if (int32_t d = diff(audio_.sampleRate, other->audio_.sampleRate)) return d;
  if (int32_t d = diff(audio_.channels, other->audio_.channels)) return d;
  return diff(audio_.bitsPerSample, other->audio_.bitsPerSample);
}

int32_t CPCMStrmType::Create(AVScopePtr<CPCMStrmType>* out) {
  if (!out) return keld::kNullPointer;
  *out = NewKeldRef<CPCMStrmType>();
  return *out ? keld::kOk : keld::kOutOfMemory;
}

int32_t CPCMStrmType::CreatePCM(AVScopePtr<CPCMStrmType>* out, uint32_t sampleRate,
                                uint32_t channels, uint32_t bits, uint32_t frameDuration) {
  const int32_t r = Create(out);
  if (r != keld::kOk) return r;
  CPCMStrmType* t = out->get();
  t->category_ = kStrmCatAudio;
  t->type_ = kStrmTypePcm;
  t->frameDuration_ = frameDuration;
  t->audio_ = AudioFormat{sampleRate, bits, channels};
  t->UpdateDerived();
  return keld::kOk;
}

int32_t CPCMStrmType::CreateCopy(AVScopePtr<CPCMStrmType>* out, const CParStrmType* src) {
  const int32_t r = Create(out);
  if (r != keld::kOk) return r;
  const int32_t copied = (*out)->CopyFrom(src);
  if (copied != keld::kOk) *out = nullptr;
  return copied;
}

void CPCMStrmType::Clear() {
  CParStrmType::Clear();
  UpdateDerived();
}

int32_t CPCMStrmType::CopyFrom(const CParStrmType* src) {
  const int32_t r = CParStrmType::CopyFrom(src);
  UpdateDerived();
  return r;
}

int32_t CPCMStrmType::SetFrameDuration(uint32_t duration) {
  frameDuration_ = duration;
  UpdateDerived();
  return keld::kOk;
}

int32_t CPCMStrmType::SetAudioFormat(const AudioFormat* format) {
  const int32_t r = CParStrmType::SetAudioFormat(format);
  if (r == keld::kOk) UpdateDerived();
  return r;
}

void CPCMStrmType::UpdateDerived() {
  derived_ = DerivePcm(*this);
  bitRate_ = derived_.bitRate;
}

PcmDerived DerivePcm(const CParStrmType& type) {
  PcmDerived d;
  if (!type.IsAudioPcm()) return d;
  const AudioFormat& f = *type.GetAudioFormatPtr();
  // Defaults stand in for unset values without changing the stored format.
  const uint32_t rate = f.sampleRate < 1 ? 8000 : f.sampleRate;
  const uint32_t bits = f.bitsPerSample < 1 ? 16 : f.bitsPerSample;
  const uint32_t channels = f.channels < 1 ? 1 : f.channels;
  const uint32_t g = std::gcd(rate, kMediaUnitsPerSecond);
  d.rateNumerator = rate / g;
  d.rateDenominator = kMediaUnitsPerSecond / g;
  d.blockAlign = channels * bits / 8;
  const uint64_t sampleFrames =
      static_cast<uint64_t>(d.rateNumerator) * type.GetFrameDuration() / d.rateDenominator;
  d.bytesPerDuration = static_cast<uint32_t>(sampleFrames * d.blockAlign);
  d.bitRate = rate * bits;
  return d;
}

int32_t CreateAudioStrmType(AVScopePtr<CParStrmType>* out, uint32_t type, uint32_t sampleRate,
                            uint32_t channels, uint32_t bits, uint32_t frameDuration,
                            uint32_t bitRate) {
  const int32_t r = CParStrmType::CreateInstance(out);
  if (r != keld::kOk) return r;
  CParStrmType* t = out->get();
  t->SetCategory(kStrmCatAudio);
  t->SetType(type);
  t->SetBitRate(bitRate);
  t->SetFrameDuration(frameDuration);
  const AudioFormat format{sampleRate, bits, channels};
  t->SetAudioFormat(&format);
  return keld::kOk;
}
