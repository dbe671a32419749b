// What flows on a pin: a stream type names a category and a codec, with the bit rate, the frame
// duration, codec set-up bytes and, for audio, the PCM format. CPCMStrmType adds the values that
// the PCM format implies (bytes per frame, block align, the rate as a reduced fraction of the
// 100 ns clock) and keeps them current. Types are shared by reference between pins and buffers
// and are changed only while a link is negotiated or by the node that owns them; not
// synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/graph/ref_obj.h"

inline constexpr uint32_t kStrmCatNone = 0;
inline constexpr uint32_t kStrmCatAudio = 1;
inline constexpr uint32_t kStrmCatVideo = 2;
inline constexpr uint32_t kStrmCatMux = 3;
inline constexpr uint32_t kStrmCatSub = 4;

inline constexpr uint32_t kStrmTypeNone = 0;
inline constexpr uint32_t kStrmTypePcm = 0x1001;
inline constexpr uint32_t kStrmTypeSpeex = 0x1002;
inline constexpr uint32_t kStrmTypeCelt = 0x1003;
inline constexpr uint32_t kStrmTypeSpeexSt = 0x1004;
inline constexpr uint32_t kStrmTypeSpeexIs = 0x1005;
inline constexpr uint32_t kStrmTypeSilk = 0x1006;
inline constexpr uint32_t kStrmTypeECelt = 0x1007;
inline constexpr uint32_t kStrmTypeOpus = 0x1021;
inline constexpr uint32_t kStrmTypeMox = 0x3001;  // the engine's voice packet
inline constexpr uint32_t kStrmTypeRr = 0x3002;   // a receive stream's receiver report

// Media time runs in 100 ns units.
inline constexpr uint32_t kMediaUnitsPerSecond = 10000000;
inline constexpr uint32_t kFrame20msUnits = 200000;

struct AudioFormat {
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;
  // Further format words that travel with the record for a producer that needs more than rate,
  // bits and channels. The engine's nodes only carry them; a splitter compares them for video.
  uint32_t extra = 0;
  uint64_t extraWide = 0;
  uint32_t extraTail = 0;
};

class CParStrmType : public CRefObj {
 public:
  // A zeroed type. keld::kNullPointer for a null out, keld::kOutOfMemory when it cannot be made.
  static int32_t CreateInstance(AVScopePtr<CParStrmType>* out);

  CParStrmType() = default;

  // A new base type (also for a PCM type) with this type's values.
  virtual int32_t Clone(AVScopePtr<CParStrmType>* out) const;
  virtual void Clear();
  // A null src clears this type. keld::kOutOfMemory when the format data cannot be copied.
  virtual int32_t CopyFrom(const CParStrmType* src);
  // dst's CopyFrom(this); a null dst clears this type.
  int32_t CopyTo(CParStrmType* dst);

  uint32_t GetCategory() const { return category_; }
  void SetCategory(uint32_t category) { category_ = category; }
  uint32_t GetType() const { return type_; }
  void SetType(uint32_t type) { type_ = type; }
  uint32_t GetBitRate() const { return bitRate_; }
  virtual int32_t SetBitRate(uint32_t bitRate);
  uint32_t GetFrameDuration() const { return frameDuration_; }
  virtual int32_t SetFrameDuration(uint32_t duration);

  // The codec set-up bytes: the pointer stays owned by the type.
  int32_t GetFormatData(uint32_t* length, const uint8_t** data) const;
  // Replaces them with `length` writable bytes (none for 0).
  int32_t AllocFormatData(uint32_t length, uint8_t** data);

  const AudioFormat* GetAudioFormatPtr() const { return &audio_; }
  int32_t GetAudioFormat(AudioFormat* out) const;
  virtual int32_t SetAudioFormat(const AudioFormat* format);

  bool IsAudioPcm() const { return category_ == kStrmCatAudio && type_ == kStrmTypePcm; }
  // "[CAT_AUDIO : TYPE_PCM : [sr=48000, ch=2, b=16] ]"; returns out.
  const char* ToString(char* out, size_t size) const;
  // 1 when category or type differ; for audio the first non-zero difference of rate, channels
  // and bits (this minus other); else 0.
  int32_t Compare(const CParStrmType* other) const;

 protected:
  ~CParStrmType() override = default;

  uint32_t category_ = kStrmCatNone;
  uint32_t type_ = kStrmTypeNone;
  uint32_t bitRate_ = 0;
  uint32_t frameDuration_ = 0;
  uint32_t formatLength_ = 0;
  std::unique_ptr<uint8_t[]> formatData_;
  AudioFormat audio_;
};

// The values that a PCM format implies; all zero (rate fraction 1/1) for any other type.
struct PcmDerived {
  uint32_t bytesPerDuration = 0;  // bytes of one frame duration, whole sample frames
  uint32_t blockAlign = 0;        // bytes of one sample frame
  uint32_t rateNumerator = 1;     // sample rate / gcd(sample rate, 10000000)
  uint32_t rateDenominator = 1;   // 10000000 / the same
  uint32_t bitRate = 0;           // sample rate x bits (channels do not enter)
};
PcmDerived DerivePcm(const CParStrmType& type);

// Audio of any category or codec; derives its sizes only while it describes PCM audio.
class CPCMStrmType final : public CParStrmType {
 public:
  static int32_t Create(AVScopePtr<CPCMStrmType>* out);
  static int32_t CreatePCM(AVScopePtr<CPCMStrmType>* out, uint32_t sampleRate, uint32_t channels,
                           uint32_t bits, uint32_t frameDuration);
  // A PCM view of any type.
  static int32_t CreateCopy(AVScopePtr<CPCMStrmType>* out, const CParStrmType* src);

  void Clear() override;
  int32_t CopyFrom(const CParStrmType* src) override;
  // The bit rate of PCM is always derived.
  int32_t SetBitRate(uint32_t bitRate) override { return 0; }
  int32_t SetFrameDuration(uint32_t duration) override;
  int32_t SetAudioFormat(const AudioFormat* format) override;

  uint32_t BytesPerFrameDuration() const { return derived_.bytesPerDuration; }
  uint32_t BlockAlign() const { return derived_.blockAlign; }
  uint32_t RateNumerator() const { return derived_.rateNumerator; }
  uint32_t RateDenominator() const { return derived_.rateDenominator; }
  // Recomputes the derived values (and the bit rate) from the format; the setters above call it.
  void UpdateDerived();

 private:
  ~CPCMStrmType() override = default;

  PcmDerived derived_;
};

// An audio type of category audio with the given codec code and format (codec nodes describe
// their compressed pins with it).
int32_t CreateAudioStrmType(AVScopePtr<CParStrmType>* out, uint32_t type, uint32_t sampleRate,
                            uint32_t channels, uint32_t bits, uint32_t frameDuration,
                            uint32_t bitRate);
