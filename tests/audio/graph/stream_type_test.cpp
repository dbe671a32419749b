// Stream types: derived PCM values, copying, comparison and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/graph/result.h"
#include "audio/graph/stream_type.h"

namespace {

AVScopePtr<CParStrmType> Opus(uint32_t rate = 48000, uint32_t channels = 2) {
  AVScopePtr<CParStrmType> t;
  CreateAudioStrmType(&t, kStrmTypeOpus, rate, channels, 16, kFrame20msUnits, 32000);
  return t;
}

std::string Text(const CParStrmType& t) {
  char out[128];
  return t.ToString(out, sizeof(out));
}

struct PcmCase {
  uint32_t rate, channels, bits, duration;
  uint32_t bytes, align, bitRate, numerator, denominator;
};

TEST(PcmStreamType, DerivesSizesFromTheFormat) {
  const PcmCase cases[] = {
      {48000, 2, 16, 200000, 3840, 4, 768000, 3, 625},
      {16000, 1, 16, 200000, 640, 2, 256000, 1, 625},
      {44100, 2, 16, 200000, 3528, 4, 705600, 441, 100000},
      // Unset values count as 8000 Hz, 16 bits, mono; the stored format stays 0.
      {0, 0, 0, 200000, 320, 2, 128000, 1, 1250},
      // A duration beyond the 32-bit product still gives the exact size.
      {48000, 2, 16, 3000000000u, 57600000u, 4, 768000, 3, 625},
  };
  for (const PcmCase& c : cases) {
    AVScopePtr<CPCMStrmType> t;
    ASSERT_EQ(CPCMStrmType::CreatePCM(&t, c.rate, c.channels, c.bits, c.duration), keld::kOk);
    EXPECT_EQ(t->BytesPerFrameDuration(), c.bytes) << c.rate << "/" << c.duration;
    EXPECT_EQ(t->BlockAlign(), c.align) << c.rate;
    EXPECT_EQ(t->GetBitRate(), c.bitRate) << c.rate;
    EXPECT_EQ(t->RateNumerator(), c.numerator) << c.rate;
    EXPECT_EQ(t->RateDenominator(), c.denominator) << c.rate;
    EXPECT_EQ(t->GetAudioFormatPtr()->sampleRate, c.rate);
  }
}

TEST(PcmStreamType, KeepsDerivedValuesCurrentAndIgnoresBitRate) {
  AVScopePtr<CPCMStrmType> t;
  CPCMStrmType::CreatePCM(&t, 48000, 2, 16, kFrame20msUnits);
  t->SetBitRate(5);
  EXPECT_EQ(t->GetBitRate(), 768000u);
  t->SetFrameDuration(100000);
  EXPECT_EQ(t->BytesPerFrameDuration(), 1920u);
  const AudioFormat mono16k{16000, 16, 1};
  t->SetAudioFormat(&mono16k);
  EXPECT_EQ(t->BytesPerFrameDuration(), 320u);
  EXPECT_EQ(t->SetAudioFormat(nullptr), keld::kNullPointer);

  // A PCM view of a compressed type derives nothing.
  AVScopePtr<CPCMStrmType> view;
  ASSERT_EQ(CPCMStrmType::CreateCopy(&view, Opus().get()), keld::kOk);
  EXPECT_EQ(view->GetType(), kStrmTypeOpus);
  EXPECT_EQ(view->BytesPerFrameDuration(), 0u);
  EXPECT_EQ(view->GetBitRate(), 0u);
  EXPECT_EQ(view->RateNumerator(), 1u);
  view->Clear();
  EXPECT_EQ(view->GetCategory(), kStrmCatNone);

  AVScopePtr<CPCMStrmType> empty;
  ASSERT_EQ(CPCMStrmType::Create(&empty), keld::kOk);
  EXPECT_EQ(empty->RateDenominator(), 1u);
  EXPECT_EQ(CPCMStrmType::Create(nullptr), keld::kNullPointer);
  EXPECT_EQ(CParStrmType::CreateInstance(nullptr), keld::kNullPointer);
}

TEST(StreamType, CopiesFormatDataDeeplyAndClonesToTheBaseClass) {
  AVScopePtr<CParStrmType> src = Opus();
  uint8_t* bytes = nullptr;
  ASSERT_EQ(src->AllocFormatData(3, &bytes), keld::kOk);
  bytes[0] = 1;
  bytes[1] = 2;
  bytes[2] = 3;
  AudioFormat format = *src->GetAudioFormatPtr();
  format.extra = 11;
  format.extraWide = 0x123456789ull;
  format.extraTail = 13;
  ASSERT_EQ(src->SetAudioFormat(&format), keld::kOk);

  AVScopePtr<CParStrmType> copy;
  CParStrmType::CreateInstance(&copy);
  ASSERT_EQ(copy->CopyFrom(src.get()), keld::kOk);
  bytes[0] = 9;
  // The further format words travel with the record.
  EXPECT_EQ(copy->GetAudioFormatPtr()->extra, 11u);
  EXPECT_EQ(copy->GetAudioFormatPtr()->extraWide, 0x123456789ull);
  EXPECT_EQ(copy->GetAudioFormatPtr()->extraTail, 13u);
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  ASSERT_EQ(copy->GetFormatData(&length, &data), keld::kOk);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(data[0], 1);
  EXPECT_NE(data, bytes);
  EXPECT_EQ(copy->GetBitRate(), 32000u);
  EXPECT_EQ(copy->GetFormatData(nullptr, &data), keld::kNullPointer);

  AVScopePtr<CPCMStrmType> pcm;
  CPCMStrmType::CreatePCM(&pcm, 16000, 1, 16, kFrame20msUnits);
  AVScopePtr<CParStrmType> clone;
  ASSERT_EQ(pcm->Clone(&clone), keld::kOk);
  EXPECT_EQ(dynamic_cast<CPCMStrmType*>(clone.get()), nullptr);
  EXPECT_EQ(clone->Compare(pcm.get()), 0);
  EXPECT_EQ(clone->GetBitRate(), 256000u);

  // CopyTo a null destination clears the source; CopyFrom null clears the target.
  copy->CopyTo(nullptr);
  EXPECT_EQ(copy->GetType(), kStrmTypeNone);
  EXPECT_EQ(copy->GetAudioFormatPtr()->extraWide, 0u);
  ASSERT_EQ(copy->GetFormatData(&length, &data), keld::kOk);
  EXPECT_EQ(length, 0u);
  src->AllocFormatData(0, &bytes);
  EXPECT_EQ(bytes, nullptr);
}

TEST(StreamType, ComparesAndPrints) {
  AVScopePtr<CPCMStrmType> a, b, c;
  CPCMStrmType::CreatePCM(&a, 48000, 2, 16, kFrame20msUnits);
  CPCMStrmType::CreatePCM(&b, 16000, 2, 16, kFrame20msUnits);
  CPCMStrmType::CreatePCM(&c, 48000, 1, 16, kFrame20msUnits);
  EXPECT_EQ(a->Compare(b.get()), 32000);
  EXPECT_EQ(b->Compare(a.get()), -32000);
  EXPECT_EQ(a->Compare(c.get()), 1);  // channel difference
  EXPECT_EQ(a->Compare(Opus().get()), 1);
  EXPECT_EQ(a->Compare(nullptr), 1);
  AVScopePtr<CParStrmType> mux1, mux2;
  CParStrmType::CreateInstance(&mux1);
  CParStrmType::CreateInstance(&mux2);
  mux1->SetCategory(kStrmCatMux);
  mux2->SetCategory(kStrmCatMux);
  mux1->SetType(kStrmTypeMox);
  mux2->SetType(kStrmTypeMox);
  EXPECT_EQ(mux1->Compare(mux2.get()), 0);

  EXPECT_EQ(Text(*a), "[CAT_AUDIO : TYPE_PCM : [sr=48000, ch=2, b=16] ]");
  EXPECT_EQ(Text(*mux1), "[CAT_MUX : TYPE_MOX : [] ]");
  a->Clear();
  EXPECT_EQ(Text(*a), "[CAT_NONE : TYPE_NONE : [] ]");
  mux1->SetCategory(9);
  mux1->SetType(0x7777);
  EXPECT_EQ(Text(*mux1), "[CAT_UNKNOWN : TYPE_UNKNOWN : [] ]");
  char tiny[8];
  EXPECT_STREQ(Opus()->ToString(tiny, sizeof(tiny)), "[CAT_AU");
}

}  // namespace
