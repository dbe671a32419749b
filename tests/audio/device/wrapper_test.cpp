/*
 * Drives the render and capture wrappers over scripted devices, first by direct calls and then
 * inside a running topology. A wrapper takes ownership of a list of candidates and numbers their
 * devices as one range, so a global index has to be turned into a candidate and that candidate's
 * own index. The wrapper tests keep raw pointers to the candidates they hand over, and through
 * these they see which one is current, what was selected on it and which frames reached it. Those
 * pointers are good only while the wrapper lives. The last test covers the process-wide factory
 * list instead.
 */
#include <gtest/gtest.h>

#include "audio/device/capture_wrapper.h"
#include "audio/device/device_factory.h"
#include "audio/device/device_graph.h"
#include "audio/device/render_wrapper.h"

namespace {

template <class Device>
std::unique_ptr<Device> WithDevices(uint32_t count) {
  auto d = std::make_unique<Device>(false);
  d->deviceCount = count;
  return d;
}

// Separate from WithDevices because the capture device's constructor also takes a sample rate and
// a channel count, here 48000 Hz mono.
std::unique_ptr<ScriptedCaptureDevice> Mic(uint32_t count) {
  auto d = std::make_unique<ScriptedCaptureDevice>(48000, 1, false);
  d->deviceCount = count;
  return d;
}

// One numbering over the candidates: 3 devices, then 2.
TEST(RenderWrapper, NumbersTheCandidatesDevicesInOrder) {
  std::vector<std::unique_ptr<CAudRndBase>> candidates;
  candidates.push_back(WithDevices<ScriptedRenderDevice>(3));
  candidates.push_back(WithDevices<ScriptedRenderDevice>(2));
  // Taken before the move below, which hands the candidates to the wrapper and leaves nothing to
  // look them up in.
  auto* first = static_cast<ScriptedRenderDevice*>(candidates[0].get());
  auto* second = static_cast<ScriptedRenderDevice*>(candidates[1].get());
  COutDevWrap wrapper(std::move(candidates));
  EXPECT_EQ(wrapper.Current(), first);
  uint32_t count = 0;
  EXPECT_EQ(wrapper.GetDevCnt(&count), 0);
  EXPECT_EQ(count, 5u);
  // The first candidate holds indices 0 to 2, so 3 becomes the second one's own index 3 - 3 = 0.
  EXPECT_EQ(wrapper.SelDev(3), 0);
  EXPECT_EQ(wrapper.Current(), second);
  EXPECT_EQ(second->selected.load(), 0);
  uint32_t selected = 0;
  wrapper.GetSelDev(&selected);
  EXPECT_EQ(selected, 3u);
  char name[64] = "";
  // Index 4 is the second candidate's device 1, as its name shows; 5 is one past the end of the
  // five devices.
  EXPECT_EQ(wrapper.GetDevName(4, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Scripted speaker 1");
  EXPECT_EQ(wrapper.GetDevName(5, name, sizeof(name)), -1);
  // A negative index keeps the candidate and asks it for its default.
  EXPECT_EQ(wrapper.SelDev(-1), 0);
  EXPECT_EQ(wrapper.Current(), second);
  // The answer is a global index: the three devices of the first candidate plus the second one's
  // own 0.
  wrapper.GetSelDev(&selected);
  EXPECT_EQ(selected, 3u);
  // Format requests reach every candidate, so a later switch finds the same format.
  EXPECT_EQ(wrapper.SetInputFormat(16000, 1), 0);
  // The second candidate is current here, so this shows the request reaching one that is not.
  EXPECT_TRUE(first->PaddingOverride());
  // Out of range: no current device, and the forwarders answer -1 until a valid index.
  EXPECT_EQ(wrapper.SelDev(9), -1);
  EXPECT_EQ(wrapper.Current(), nullptr);
  uint32_t volume = 0;
  EXPECT_EQ(wrapper.GetVolume(&volume), -1);
  EXPECT_EQ(wrapper.SelDev(1), 0);
  EXPECT_EQ(wrapper.Current(), first);
}

TEST(RenderWrapperThreaded, FramesGoThroughTheCurrentDevice) {
  std::vector<std::unique_ptr<CAudRndBase>> candidates;
  candidates.push_back(WithDevices<ScriptedRenderDevice>(1));
  auto* speaker = static_cast<ScriptedRenderDevice*>(candidates[0].get());
  COutDevWrap wrapper(std::move(candidates));
  RenderGraph graph(&wrapper);
  ASSERT_EQ(graph.Build(), 0);
  // Four frames are written before anything is consumed; consuming one then lets the fifth follow.
  ASSERT_TRUE(WaitFor([&] { return speaker->Written().size() >= 4 * kFrameBytes; }));
  EXPECT_TRUE(wrapper.IsRunning());
  speaker->Consume(kFrameBytes);
  ASSERT_TRUE(WaitFor([&] { return speaker->Written().size() >= 5 * kFrameBytes; }));
  const std::vector<uint8_t> written = speaker->Written();
  // The fifth frame has number 4, counted from zero. Comparing it with the pattern for 4 shows a
  // lost or repeated frame, which a byte count alone would not.
  const std::vector<uint8_t> frame4(written.begin() + 4 * kFrameBytes,
                                    written.begin() + 5 * kFrameBytes);
  std::vector<uint8_t> expected(kFrameBytes);
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    const int16_t s = PatternSample(4, k);
    std::memcpy(&expected[k * 2], &s, 2);
  }
  EXPECT_EQ(frame4, expected);
}

// A playing device that stops being the current one is stopped with it: stops reach only the
// current device, so nothing else could end its render thread. Once for a switch to the other
// candidate, once for an index that no candidate holds.
TEST(RenderWrapperThreaded, ADroppedPlayingDeviceIsStopped) {
  // Each candidate has one device, so 1 is the second one's index 0 and 9 lies past both. Each
  // pass builds its own wrapper and graph, because the first switch leaves the old ones changed.
  for (const int32_t next : {1, 9}) {
    std::vector<std::unique_ptr<CAudRndBase>> candidates;
    candidates.push_back(WithDevices<ScriptedRenderDevice>(1));
    candidates.push_back(WithDevices<ScriptedRenderDevice>(1));
    auto* first = static_cast<ScriptedRenderDevice*>(candidates[0].get());
    auto* second = static_cast<ScriptedRenderDevice*>(candidates[1].get());
    COutDevWrap wrapper(std::move(candidates));
    RenderGraph graph(&wrapper);
    ASSERT_EQ(graph.Build(), 0);
    // The device must really be playing before the switch, or the stopped state checked below
    // would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return first->Written().size() >= 4 * kFrameBytes; }));
    EXPECT_EQ(wrapper.SelDev(next), next == 1 ? 0 : -1) << next;
    EXPECT_EQ(wrapper.Current(), next == 1 ? second : nullptr) << next;
    EXPECT_FALSE(first->IsRunning()) << next;
    EXPECT_EQ(first->State(), RenderState::kStopped) << next;
    // Selecting a device does not start it, even when the one it replaces was playing.
    EXPECT_FALSE(second->IsRunning()) << next;
  }
}

// Unlike the render wrapper, this one keeps its current device when an index is out of range.
TEST(CaptureWrapper, NumbersTheCandidatesAndKeepsACurrentDevice) {
  std::vector<std::unique_ptr<CAudCapBase>> candidates;
  candidates.push_back(Mic(2));
  candidates.push_back(Mic(3));
  auto* first = static_cast<ScriptedCaptureDevice*>(candidates[0].get());
  auto* second = static_cast<ScriptedCaptureDevice*>(candidates[1].get());
  CInDevWrap wrapper(std::move(candidates));
  uint32_t count = 0;
  wrapper.GetDevCnt(&count);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(wrapper.SelDev(1), 0);
  EXPECT_EQ(wrapper.Current(), first);
  EXPECT_EQ(first->selected.load(), 1);
  EXPECT_EQ(wrapper.SelDev(2), 0);  // the second candidate's own index 0
  EXPECT_EQ(wrapper.Current(), second);
  EXPECT_EQ(second->selected.load(), 0);
  EXPECT_EQ(wrapper.SelDev(7), -1);  // no candidate holds it: the current device stays
  EXPECT_EQ(wrapper.Current(), second);
  uint32_t selected = 0;
  wrapper.GetSelDev(&selected);
  EXPECT_EQ(selected, 2u);
  // A failed selection of the candidate is reported, not hidden.
  second->deviceCount = 0;
  // The negative index goes to the current candidate, the second, which now has no devices to
  // select.
  EXPECT_NE(wrapper.SelDev(-1), 0);
  char name[64];
  // Out of range whether the second candidate counts three devices or none.
  EXPECT_EQ(wrapper.GetDevName(5, name, sizeof(name)), -1);
  EXPECT_EQ(wrapper.GetCurfDBVol(nullptr), -1);
  auto record = MakeProperty<uint32_t>("InDevWrap", 0, "x", 0);
  // The buffer really is as long as the size its header states. Both calls below return 0; refusal
  // or success is told only by the result field in the header.
  std::vector<uint8_t> big(544);
  auto* header = reinterpret_cast<PropertyHeader*>(big.data());
  header->size = 544;
  EXPECT_EQ(wrapper.HandleProperty(header), 0);
  EXPECT_EQ(header->result, 0xFFFFFFFFu);
  EXPECT_EQ(wrapper.HandleProperty(&record.header), 0);
  EXPECT_EQ(record.header.result, 0u);
}

TEST(CaptureWrapperThreaded, TheCurrentDeviceDeliversIntoTheWrappersNode) {
  std::vector<std::unique_ptr<CAudCapBase>> candidates;
  candidates.push_back(Mic(1));
  auto* mic = static_cast<ScriptedCaptureDevice*>(candidates[0].get());
  CInDevWrap wrapper(std::move(candidates));
  CaptureSink sink;
  CTopo topo;
  topo.Init();
  CTopoNode* a = topo.AddNode(&wrapper);
  CTopoNode* b = topo.AddNode(&sink);
  ASSERT_EQ(topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PUSH), 0);
  ASSERT_EQ(topo.Start(), 0);
  EXPECT_TRUE(wrapper.IsRunning());
  // The scripted microphone delivers on request, so the topology has to be running first.
  mic->Produce(3);
  ASSERT_TRUE(WaitFor([&] { return sink.AudioFrames().size() >= 3; }));
  topo.Stop();
  topo.Uninit();
  // 1920 bytes are 960 mono 16-bit samples, or 20 ms at 48000 Hz.
  EXPECT_EQ(sink.AudioFrames()[0].length, 1920u);
}

// Built again, a topology does not append the wrappers' factories a second time.
TEST(WrapperFactories, AppendedOncePerProcess) {
  // The factory list outlives a single test, so it is reset here against earlier registrations and
  // again at the end for later tests.
  ResetDeviceFactoriesForTest();
  RegisterWrapperFactories(true, true);
  RegisterWrapperFactories(true, true);
  std::unique_ptr<CAudRndBase> first = CreateRenderDevice();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetName(), "OutDevWrap");
  std::unique_ptr<CAudCapBase> mic = CreateCaptureDevice();
  ASSERT_NE(mic, nullptr);
  EXPECT_STREQ(mic->GetName(), "InDevWrap");
  ResetDeviceFactoriesForTest();
}

}  // namespace
