// Result texts and the node bases: transform modes, pin pools and event forwarding.
#include <gtest/gtest.h>

#include <string>

#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"
#include "audio/graph/source_parser.h"
#include "audio/graph/xform_parser.h"

namespace {

TEST(ErrorText, SearchesTheTablesInOrder) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "OK"},
      {4, "Need Input Data"},
      {-1, "Generic Error"},
      {-9, "Generic Error -9"},
      {-10, "Unknown Error"},
      {keld::kInvalidArgument, "Invalid Argument"},
      {keld::kItemNotFound, "Item Not Found"},
      {keld::kRendererStartError, "Error Starting Audio Renderer"},
      {keld::kTopologyError, "Error MOX xxx"},
      {keld::kTopologyWarning, "Warning MOX ooo"},
      {0x12345, "Unknown Error"},
      {keld::kInputTaken, "Unknown Error"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(GetErrorText(code), text) << code;
}

// A transform that accepts anything and offers nothing.
class OpenTransform : public CXFormParserBase {
 public:
  OpenTransform() : CXFormParserBase("open") {}
  int32_t EnumInputType(uint32_t, AVScopePtr<CParStrmType>*) override { return keld::kNoMoreItems; }
  int32_t EnumOutputType(uint32_t, AVScopePtr<CParStrmType>*) override {
    return keld::kNoMoreItems;
  }
  int32_t CheckInputType(CParStrmType*) override { return keld::kOk; }
  int32_t CheckOutputType(CParStrmType*) override { return keld::kOk; }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return keld::kOk; }
  int32_t ProcessOutput(uint32_t, CDatBuf*) override { return keld::kNoMoreItems; }
  int32_t StartParser() override { return keld::kOk; }
  int32_t StopParser() override { return keld::kOk; }
};

std::string Modes(CXFormParserBase& t, bool input) {
  std::string offered;
  for (uint32_t index = 0;; ++index) {
    uint32_t mode = 0;
    const int32_t r =
        input ? t.EnumInStrmMode(0, index, &mode) : t.EnumOutStrmMode(0, index, &mode);
    if (r != keld::kOk) break;
    offered += std::to_string(mode);
  }
  return offered;
}

TEST(TransformBase, OffersOnEachSideTheModeChosenOnTheOther) {
  OpenTransform t;
  EXPECT_EQ(Modes(t, true), "12");
  EXPECT_EQ(Modes(t, false), "12");
  t.SetOutStrmMode(0, PAR_STRM_MODE_PULL);
  EXPECT_EQ(Modes(t, true), "2");
  uint32_t mode = 0;
  EXPECT_EQ(t.EnumInStrmMode(1, 0, &mode), keld::kInvalidArgument);
  EXPECT_EQ(t.EnumInStrmMode(0, 0, nullptr), keld::kNullPointer);

  OpenTransform u;
  u.SetInStrmMode(0, PAR_STRM_MODE_PULL);
  EXPECT_EQ(Modes(u, false), "2");
  EXPECT_EQ(u.SetOutStrmMode(0, PAR_STRM_MODE_PUSH), keld::kGenericError);
  EXPECT_EQ(u.SetOutStrmMode(0, PAR_STRM_MODE_PULL), keld::kOk);
}

TEST(TransformBase, SizesPinBlocksFromStoredPcmTypesAndGuardsPins) {
  OpenTransform t;
  AVScopePtr<CPCMStrmType> pcm;
  CPCMStrmType::CreatePCM(&pcm, 48000, 2, 16, kFrame20msUnits);
  ASSERT_EQ(t.SetInputType(0, pcm.get()), keld::kOk);
  AllocProps props;
  ASSERT_EQ(t.GetInAllocProps(0, &props), keld::kOk);
  EXPECT_EQ(props.count, 1u);
  EXPECT_EQ(props.size, 3840u);
  EXPECT_EQ(props.flags, 0u);

  AVScopePtr<CParStrmType> silk;
  CreateAudioStrmType(&silk, kStrmTypeSilk, 16000, 1, 16, kFrame20msUnits, 20000);
  t.SetOutputType(0, silk.get());
  ASSERT_EQ(t.GetOutAllocProps(0, &props), keld::kOk);
  EXPECT_EQ(props.size, 1024u);
  // Resetting the input clears the stored type.
  t.SetInputType(0, nullptr);
  t.GetInAllocProps(0, &props);
  EXPECT_EQ(props.size, 1024u);

  EXPECT_EQ(t.GetInAllocProps(1, &props), keld::kInvalidArgument);
  EXPECT_EQ(t.GetOutAllocProps(0, nullptr), keld::kInvalidArgument);
  EXPECT_EQ(t.SetInputType(1, pcm.get()), keld::kInvalidArgument);
  AVScopePtr<CParStrmType> out;
  EXPECT_EQ(t.GetInputType(1, 0, &out), keld::kInvalidArgument);
  EXPECT_EQ(t.GetOutputType(0, 0, &out), keld::kNoMoreItems);

  PinFormat format;
  EXPECT_EQ(t.GetInFormat(0, &format), keld::kOk);
  EXPECT_EQ(format.word[0], 0xFFFFFFFFu);
  const PinFormat user{{0x1234, 0x5678, 0}};
  t.SetOutFormat(0, &user);
  t.GetOutFormat(0, &format);
  EXPECT_EQ(format.word[1], 0x5678u);
  EXPECT_EQ(t.SetInFormat(0, nullptr), keld::kInvalidArgument);
}

class Renderer : public CRndBase {
 public:
  Renderer() : CRndBase("render") {}
  int32_t GetInputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return 3; }
  int32_t SetInputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return 0; }
  int32_t GetInAllocProps(uint32_t, AllocProps*) override { return 0; }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
};

class Source : public CPushSrcParserBase {
 public:
  Source() : CPushSrcParserBase("source") {}
  int32_t GetOutputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return 3; }
  int32_t SetOutputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t GetOutAllocProps(uint32_t, AllocProps*) override { return 0; }
};

TEST(NodeBase, EventsWithoutASinkFailOncePerForwardingPin) {
  OpenTransform t;
  EXPECT_EQ(t.NotifyOutPins(0, 1, 0, 0), -1);
  EXPECT_EQ(t.NotifyInPins(0, 1, 0, 0), -1);
  Renderer r;
  EXPECT_EQ(r.NotifyInPins(0, 1, 0, 0), 0);  // no output pins to forward to
  EXPECT_EQ(r.NotifyOutPins(0, 1, 0, 0), -1);
  EXPECT_EQ(r.GetParserType(), kParserRenderer);
  uint64_t clock = 0;
  EXPECT_EQ(r.GetRenderClock(&clock), -1);
  Source s;
  EXPECT_EQ(s.GetParserType(), kParserSource | kParserOwnThread);
  EXPECT_EQ(s.NotifyOutPins(0, 1, 0, 0), 0);
  EXPECT_EQ(s.ProcessOutput(0, nullptr), -1);
  // The base offers push only.
  uint32_t mode = 0;
  EXPECT_EQ(r.EnumInStrmMode(0, 0, &mode), keld::kOk);
  EXPECT_EQ(mode, PAR_STRM_MODE_PUSH);
  EXPECT_EQ(r.EnumInStrmMode(0, 1, &mode), keld::kNoMoreItems);
  EXPECT_EQ(r.SetInStrmMode(0, PAR_STRM_MODE_PULL), -1);
  EXPECT_STREQ(s.GetName(), "source");
}

}  // namespace
