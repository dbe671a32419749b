// The graphs of the sweep tests under Wine: a pull source of a sweep in front of a speaker
// node, and a microphone node in front of a recording sink.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "audio/device/device_graph.h"
#include "audio/device/win/far_end.h"

// Pulled frames of a sweep at whatever rate and channel count the render node asks for.
class SweepSource : public SingleModeNode {
 public:
  SweepSource(CAudRndBase* speaker, double seconds)
      : SingleModeNode("sweep", 0, 1, 0, PAR_STRM_MODE_PULL, kParserSource),
        speaker_(speaker),
        chirp_(seconds) {
    outNeeds = {1, 15360, 0};
  }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    const AudioFormat* f = speaker_->InputType()->GetAudioFormatPtr();
    const uint32_t frames = f->sampleRate / 50;
    auto* s = reinterpret_cast<int16_t*>(out->data());
    if (out->capacity() < frames * f->channels * 2) return -1;
    for (uint32_t i = 0; i < frames; ++i) {
      const int16_t v = chirp_.Next(f->sampleRate);
      for (uint32_t c = 0; c < f->channels; ++c) s[i * f->channels + c] = v;
    }
    out->SetLength(frames * f->channels * 2);
    // Called on the render thread as it refills the device, so the device's own count of
    // queued bytes is read where the node reads it. Once the first 80 ms are queued, the
    // lowest count while the sweep plays says whether the node ever let the device run dry.
    const uint32_t n = pulls_.fetch_add(1);
    if (n >= kPrefillFrames && n < kSweepFrames) {
      lowestQueued_.store(std::min(lowestQueued_.load(), speaker_->DSOSyncPositions()));
    }
    return 0;
  }
  uint32_t pulls() const { return pulls_.load(); }
  uint32_t lowestQueuedBytes() const { return lowestQueued_.load(); }

 private:
  CAudRndBase* speaker_;
  farend::Chirp chirp_;
  std::atomic<uint32_t> pulls_{0};
  std::atomic<uint32_t> lowestQueued_{UINT32_MAX};
  static constexpr uint32_t kPrefillFrames = 4;
  static constexpr uint32_t kSweepFrames = 55;
};

struct SpeakerGraph {
  explicit SpeakerGraph(CAudRndBase* s, double seconds) : speaker(s), source(s, seconds) {}
  ~SpeakerGraph() {
    topo.Stop();
    topo.Uninit();
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* a = topo.AddNode(&source);
    CTopoNode* b = topo.AddNode(speaker);
    const int32_t r = topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PULL);
    return r != 0 ? r : topo.Start();
  }
  CAudRndBase* speaker;
  SweepSource source;
  CTopo topo;
};

// Records what the capture node pushes, as in the native tests, around a WASAPI microphone.
struct MicrophoneGraph {
  explicit MicrophoneGraph(CAudCapBase* m) : mic(m) {}
  ~MicrophoneGraph() {
    topo.Stop();
    topo.Uninit();
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* a = topo.AddNode(mic);
    CTopoNode* b = topo.AddNode(&sink);
    const int32_t r = topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PUSH);
    return r != 0 ? r : topo.Start();
  }
  CAudCapBase* mic;
  CaptureSink sink;
  CTopo topo;
};

inline std::vector<int16_t> FirstChannel(const std::vector<CapturedFrame>& frames,
                                         uint32_t channels) {
  std::vector<int16_t> out;
  for (const CapturedFrame& f : frames) {
    for (size_t i = 0; i < f.samples.size(); i += channels) out.push_back(f.samples[i]);
  }
  return out;
}

// Plays a one-second sweep through the speaker node, records the speaker's monitor with parec
// and checks that the sweep arrived whole.
//
// A gap can come from two places. The node makes one when it plays silence in place of a frame
// (it counts those in the render info's silence duration, which must stay 0) or when it lets
// the device run dry. The sound server makes one when the stream behind the device runs dry
// although the node kept it fed, because a thread that moves the device's buffer to the server
// was not scheduled in time: the sink plays silence, and part of the sweep may be skipped. On
// a loaded machine that happens now and then (a 1.1 s sweep with 100 ms of silence in it).
// Such a play is reported and repeated; a fault of the node or of the write path shows on
// every play.
struct SweepPlay {
  farend::SweepCheck check;
  uint32_t lowestQueuedBytes = 0;
  uint32_t silenceDuration = 0;
  bool recorded = false;
};

inline SweepPlay PlaySweepOnce(CAudRndBase* speaker) {
  SweepPlay play;
  const std::string file = farend::UnixTempPath("render.raw");
  farend::UnixProcess recorder(
      "exec timeout 4 parec -d vz_speaker.monitor --rate=48000 "
      "--channels=1 --format=s16le --raw --latency-msec=20 > " +
      file);
  if (!recorder.started() || !WaitFor([&] { return farend::FileBytes(file) > 9600; })) {
    return play;
  }
  {
    SpeakerGraph graph(speaker, 1.0);
    if (graph.Build() != 0 || !speaker->IsRunning()) return play;
    // A second of sweep and some silence after it.
    if (!WaitFor([&] { return graph.source.pulls() >= 70; })) return play;
    RenderInfo info;
    if (speaker->GetRenderInfo(&info) != 0) return play;
    play.silenceDuration = info.silenceDuration;
    play.lowestQueuedBytes = graph.source.lowestQueuedBytes();
  }
  recorder.Wait(10000);
  const std::vector<int16_t> recorded = farend::ReadSamples(file);
  DeleteFileA(farend::WindowsPath(file).c_str());
  play.check = farend::CheckSweep(recorded, 48000);
  play.recorded = true;
  return play;
}

inline void PlaySweepAndCheck(CAudRndBase* speaker) {
  constexpr int kPlays = 3;
  for (int attempt = 1; attempt <= kPlays; ++attempt) {
    const SweepPlay play = PlaySweepOnce(speaker);
    ASSERT_TRUE(play.recorded) << "the graph or the recorder did not run";
    EXPECT_EQ(play.silenceDuration, 0u) << "the node played silence in place of frames";
    const bool whole =
        play.check.found && play.check.gaps == 0 && std::abs(play.check.seconds - 1.0) <= 0.03;
    if (whole) return;
    const bool nodeKeptUp = play.silenceDuration == 0 && play.lowestQueuedBytes > 0;
    if (!nodeKeptUp || attempt == kPlays) {
      ASSERT_TRUE(play.check.found) << "play " << attempt;
      EXPECT_NEAR(play.check.seconds, 1.0, 0.03) << "play " << attempt;
      EXPECT_EQ(play.check.gaps, 0u)
          << "play " << attempt << ", lowest queued " << play.lowestQueuedBytes << " bytes";
      return;
    }
    std::printf(
        "play %d: sweep %s, %u gaps of 2.5 ms in %.3f s while the device held at least "
        "%u bytes: the server ran dry, playing again\n",
        attempt, play.check.found ? "found" : "not found", play.check.gaps, play.check.seconds,
        play.lowestQueuedBytes);
  }
}

// Plays a one-second sweep into the microphone's feed with pacat while the microphone node
// captures, and checks that it arrived whole, in frames 20 ms apart.
inline void CaptureSweepAndCheck(CAudCapBase* mic) {
  constexpr uint32_t kRate = 44100;
  const std::string file = farend::UnixTempPath("capture.raw");
  {
    farend::Chirp chirp(1.0);
    std::vector<int16_t> sweep(kRate * 12 / 10);
    for (int16_t& s : sweep) s = chirp.Next(kRate);
    FILE* f = std::fopen(farend::WindowsPath(file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sweep.data(), 2, sweep.size(), f);
    std::fclose(f);
  }
  MicrophoneGraph graph(mic);
  ASSERT_EQ(graph.Build(), 0);
  ASSERT_TRUE(mic->IsRunning());
  const CPCMStrmType* type = mic->OutputType();
  ASSERT_NE(type, nullptr);
  const uint32_t rate = type->GetAudioFormatPtr()->sampleRate;
  const uint32_t channels = type->GetAudioFormatPtr()->channels;
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 5; }));
  // The whole sweep goes into the server's buffer at once (a latency longer than the file), so
  // neither pacat nor the server being late on a loaded machine can starve the mic feed: with a
  // short latency a late wake-up makes the feed sink play silence into the sweep, a gap that no
  // capture path could avoid. pacat's own report of underruns is kept for the failure message.
  const std::string playerLog = farend::UnixTempPath("pacat.log");
  farend::UnixProcess player(
      "exec pacat -v -d vz_mic_feed --rate=44100 --channels=1 "
      "--format=s16le --raw --latency-msec=3000 " +
      file + " 2> " + playerLog);
  ASSERT_TRUE(player.started());
  EXPECT_EQ(player.Wait(10000), 0);
  const std::string playerReport = farend::UnderrunLines(playerLog);
  DeleteFileA(farend::WindowsPath(playerLog).c_str());
  const size_t before = graph.sink.AudioFrames().size();
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= before + 25; }));
  graph.topo.Stop();
  DeleteFileA(farend::WindowsPath(file).c_str());
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].timeStamp - frames[i - 1].timeStamp, kFrame20msUnits) << i;
  }
  const farend::SweepCheck check = farend::CheckSweep(FirstChannel(frames, channels), rate);
  ASSERT_TRUE(check.found) << playerReport;
  EXPECT_NEAR(check.seconds, 1.0, 0.03) << playerReport;
  EXPECT_EQ(check.gaps, 0u) << playerReport;
}
