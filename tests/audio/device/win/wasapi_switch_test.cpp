#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/device/win/far_end.h"
#include "audio/device/win/wasapi_render.h"
#include "audio/graph/frame_graph.h"
#include "audio/graph/topology.h"
#include "support/wait_for.h"

namespace {

// A 1000 Hz tone at whatever format the speaker asks for.
class ToneSource : public SingleModeNode {
 public:
  explicit ToneSource(CAudRndBase* speaker)
      : SingleModeNode("tone", 0, 1, 0, PAR_STRM_MODE_PULL, kParserSource), speaker_(speaker) {
    outNeeds = {1, 15360, 0};
  }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    const AudioFormat* f = speaker_->InputType()->GetAudioFormatPtr();
    const uint32_t frames = f->sampleRate / 50;
    if (out->capacity() < frames * f->channels * 2) return -1;
    auto* s = reinterpret_cast<int16_t*>(out->data());
    for (uint32_t i = 0; i < frames; ++i) {
      phase_ += 2.0 * 3.14159265358979 * 1000.0 / f->sampleRate;
      const auto v = static_cast<int16_t>(10000.0 * std::sin(phase_));
      for (uint32_t c = 0; c < f->channels; ++c) s[i * f->channels + c] = v;
    }
    out->SetLength(frames * f->channels * 2);
    pulls_.fetch_add(1);
    return 0;
  }
  uint32_t pulls() const { return pulls_.load(); }

 private:
  CAudRndBase* speaker_;
  double phase_ = 0.0;
  std::atomic<uint32_t> pulls_{0};
};

int32_t FindDevice(CAudRndBase* speaker, const std::string& name) {
  uint32_t count = 0;
  speaker->GetDevCnt(&count);
  for (uint32_t i = 0; i < count; ++i) {
    char text[512] = "";
    if (speaker->GetDevName(static_cast<int32_t>(i), text, sizeof(text)) == 0 &&
        std::string(text).find(name) != std::string::npos) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The tone's frequency in the loud part of a recording: the rate over the median period between
// rising zero crossings. The pitch is what is measured here; a silence that the sound server
// inserts under load lengthens one period and moves the median by nothing (the sweep tests
// count such gaps).
double ToneFrequency(const std::vector<int16_t>& s, uint32_t rate) {
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) > 5000) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first >= last) return 0.0;
  std::vector<double> crossings;
  for (size_t i = first + 1; i <= last; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double fraction = -static_cast<double>(s[i - 1]) / (s[i] - s[i - 1]);
      crossings.push_back(static_cast<double>(i - 1) + fraction);
    }
  }
  if (crossings.size() < 3) return 0.0;
  std::vector<double> periods;
  for (size_t k = 1; k < crossings.size(); ++k) periods.push_back(crossings[k] - crossings[k - 1]);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return rate / periods[periods.size() / 2];
}

// Switching to the 44100 Hz speaker in mid-play moves the tone there at the same pitch; then
// that speaker is removed while it plays, and the render loop neither hangs nor spins.
TEST(WasapiSwitchThreaded, SpeakerSwitchKeepsThePitchAndRemovalIsSafe) {
  std::unique_ptr<CAudRndBase> speaker = CWinWasapiRender::Create();
  ASSERT_NE(speaker, nullptr);
  const int32_t spare = FindDevice(speaker.get(), "Speaker_44k");
  ASSERT_GE(spare, 0);
  const std::string main = farend::UnixTempPath("main.raw");
  const std::string other = farend::UnixTempPath("spare.raw");
  farend::UnixProcess recordMain(
      "exec timeout 5 parec -d vz_speaker.monitor --rate=48000 "
      "--channels=1 --format=s16le --raw > " +
      main);
  farend::UnixProcess recordSpare(
      "exec timeout 5 parec -d vz_speaker_44k.monitor --rate=44100 "
      "--channels=1 --format=s16le --raw > " +
      other);
  ASSERT_TRUE(WaitFor([&] { return farend::FileBytes(main) > 0 && farend::FileBytes(other) > 0; }));
  ToneSource tone(speaker.get());
  CTopo topo;
  topo.Init();
  CTopoNode* a = topo.AddNode(&tone);
  CTopoNode* b = topo.AddNode(speaker.get());
  ASSERT_EQ(topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PULL), 0);
  ASSERT_EQ(topo.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return tone.pulls() >= 30; }));
  topo.Stop();
  ASSERT_EQ(speaker->SelDev(spare), 0);
  const uint32_t spareRate = speaker->InputType()->GetAudioFormatPtr()->sampleRate;
  ASSERT_EQ(topo.Start(), 0);
  const uint32_t before = tone.pulls();
  ASSERT_TRUE(WaitFor([&] { return tone.pulls() >= before + 30; }));
  // Removed while playing.
  farend::UnixProcess remove(
      "pactl unload-module $(pactl list short modules | grep vz_speaker_44k | cut -f1)");
  EXPECT_EQ(remove.Wait(10000), 0);
  const uint32_t atRemoval = tone.pulls();
  const auto start = std::chrono::steady_clock::now();
  Sleep(500);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // At most one frame per 20 ms (and the 80 ms fill), not a spinning loop.
  EXPECT_LE(tone.pulls() - atRemoval, static_cast<uint32_t>(seconds * 50) + 6);
  topo.Stop();  // returns: no hang
  topo.Uninit();
  recordMain.Wait(10000);
  recordSpare.Wait(10000);
  const double mainPitch = ToneFrequency(farend::ReadSamples(main), 48000);
  const double sparePitch = ToneFrequency(farend::ReadSamples(other), 44100);
  DeleteFileA(farend::WindowsPath(main).c_str());
  DeleteFileA(farend::WindowsPath(other).c_str());
  EXPECT_NEAR(mainPitch, 1000.0, 10.0);
  EXPECT_NEAR(sparePitch, 1000.0, 10.0) << "spare speaker at " << spareRate << " Hz";
}

}  // namespace
