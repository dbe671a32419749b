#include "audio/packet/jitter/pcm_adaptive_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "platform/os/clock.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrameSamples = 320;
constexpr int kFrameBytes = 2 * kFrameSamples;

struct Owner : IPcmBufferOwner {
  PcmBufferOwnerState state;
  std::vector<JitterReport> reports;
  int delayMs = 0;
  PcmBufferOwnerState BufferOwnerState() override { return state; }
  void OnJitterReport(const JitterReport& r) override { reports.push_back(r); }
  void OnPlayoutDelayMs(int ms) override { delayMs = ms; }
};

std::vector<uint8_t> Frame(int index) {
  std::vector<uint8_t> bytes(kFrameBytes);
  for (int i = 0; i < kFrameSamples; ++i) {
    const double t = static_cast<double>(index * kFrameSamples + i) / kRate;
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 180 * t));
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return bytes;
}

struct Fixture {
  ManualClock clock{1000000};
  Owner owner;
  std::unique_ptr<CJbmPcmAdaptiveBuffer> buffer = std::make_unique<CJbmPcmAdaptiveBuffer>(clock);
  Fixture() {
    EXPECT_EQ(buffer->Init(kFrameBytes, &owner), 0);
    buffer->SetFormat(1, kRate, 20);
    buffer->delay_manager()->SetPacketSamples(kFrameSamples);
    owner.state.packetSamples = kFrameSamples;
  }
};

TEST(PcmAdaptiveBufferTest, FullRingDropsAQuarter) {
  Fixture f;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f.buffer->PutDataToBufferFix(Frame(i), false, 0), i + 1);
  EXPECT_EQ(f.buffer->PutDataToBufferFix(Frame(16), false, 0), 13);
  std::vector<uint8_t> out(kFrameBytes);
  uint64_t ts = 0;
  EXPECT_EQ(f.buffer->GetDataFromBuffer(std::span<uint8_t>(out).first(10), &ts), -1);
}

TEST(PcmAdaptiveBufferTest, ConcealsThenFallsSilent) {
  Fixture f;
  std::vector<uint8_t> out(kFrameBytes);
  uint64_t ts = 0;
  for (int i = 0; i < 10; ++i) {
    f.buffer->PutDataToBufferFix(Frame(i), false, 1000 + i);
    EXPECT_EQ(f.buffer->GetDataFromBuffer(out, &ts), 0);
  }
  // Stretched audio still in the buffer plays first; then concealment, then silence.
  int concealedPulls = 0;
  int nonSilent = 0;
  bool silentAtEnd = false;
  for (int k = 0; k < 20; ++k) {
    const int result = f.buffer->GetDataFromBuffer(out, &ts);
    if (result == 0) {
      EXPECT_EQ(concealedPulls, 0) << "audio after concealment began";
      continue;
    }
    EXPECT_EQ(result, 1);
    ++concealedPulls;
    bool any = false;
    for (uint8_t b : out) any |= b != 0;
    nonSilent += any ? 1 : 0;
    silentAtEnd = !any;
  }
  EXPECT_GE(concealedPulls, 10);
  EXPECT_GE(nonSilent, 2);
  EXPECT_LE(nonSilent, 5);
  EXPECT_TRUE(silentAtEnd);
  f.buffer->PutDataToBufferFix(Frame(20), false, 0);
  EXPECT_EQ(f.buffer->GetDataFromBuffer(out, &ts), 0);
}

TEST(PcmAdaptiveBufferTest, BuffersOnlyWhatIsStillToPlay) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.buffer->PutDataToBufferFix(Frame(i), false, 0);
  EXPECT_EQ(f.buffer->BufferedSamples(), 3 * kFrameSamples);
  std::vector<uint8_t> out(kFrameBytes);
  uint64_t ts = 0;
  ASSERT_EQ(f.buffer->GetDataFromBuffer(out, &ts), 0);
  // The frame just handed out is gone, though its bytes still sit in the stretch buffer.
  EXPECT_EQ(f.buffer->BufferedSamples(), 2 * kFrameSamples);
  // Below its target the buffer stretched the frame; taking the speech-break values clears
  // the sums and the runs alike.
  for (int i = 0; i < 3; ++i) f.buffer->GetDataFromBuffer(out, &ts);
  const SpeechBreakValues first = f.buffer->TakeSpeechBreakValues();
  EXPECT_GT(first.decelerationSum, 0.0f);
  EXPECT_GT(first.decelerationRun, 0.0f);
  const SpeechBreakValues second = f.buffer->TakeSpeechBreakValues();
  EXPECT_EQ(second.decelerationSum, 0.0f);
  EXPECT_EQ(second.decelerationRun, 0.0f);
  // A group and packet length that only a broken peer sends still give a sane minimum.
  f.owner.state.fecGroup = 510;
  f.owner.state.fecParity = 255;
  f.owner.state.packetSamples = 255 * kFrameSamples;
  EXPECT_EQ(f.buffer->UpdateBufferFilter(0), 0);
}

// A loss in the middle of a tone and the return from it: the played audio runs behind by the
// concealment's delay as the concealed audio does, so neither edge of the loss jumps.
TEST(PcmAdaptiveBufferTest, ConcealmentStartsAndEndsWithoutAStep) {
  Fixture f;
  std::vector<int16_t> played;
  std::vector<uint8_t> out(kFrameBytes);
  int next = 0;
  int concealed = 0;
  auto pull = [&](bool withFrame) {
    if (withFrame) f.buffer->PutDataToBufferFix(Frame(next), false, 0);
    ++next;
    uint64_t ts = 0;
    concealed += f.buffer->GetDataFromBuffer(out, &ts);
    f.buffer->UpdateBufferFilter(0);
    for (int i = 0; i < kFrameSamples; ++i) {
      played.push_back(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)));
    }
  };
  // Each loss outlasts what the buffer held (stretched audio first plays on).
  for (int k = 0; k < 12; ++k) pull(true);
  for (int k = 0; k < 6; ++k) pull(false);
  for (int k = 0; k < 12; ++k) pull(true);
  for (int k = 0; k < 5; ++k) pull(false);
  for (int k = 0; k < 12; ++k) pull(true);
  EXPECT_GE(concealed, 3);
  const double slope = 8000 * 2 * std::numbers::pi * 180 / kRate;
  int largest = 0;
  // From the first sound on (the output starts behind by the delay).
  size_t i = 1;
  while (i < played.size() && played[i - 1] == 0) ++i;
  for (; i < played.size(); ++i) largest = std::max(largest, std::abs(played[i] - played[i - 1]));
  EXPECT_LE(largest, 1.5 * slope);
}

// Packets of 20 ms sent on a virtual clock arrive after a random delay of 0 to `jitterMs`;
// the render side pulls one frame every 20 ms. Answers the largest and the final buffered ms
// and the share of concealed pulls.
struct Simulation {
  Fixture f;
  std::mt19937 rng{5};
  int sent = 0;
  std::deque<std::pair<uint64_t, int>> inFlight;  // arrival time, index
  int concealed = 0;
  int pulls = 0;

  int RunSeconds(int seconds, int jitterMs, int* largestMs) {
    std::uniform_int_distribution<int> delay(0, std::max(jitterMs, 0));
    std::vector<uint8_t> out(kFrameBytes);
    int bufferedMs = 0;
    for (int step = 0; step < seconds * 50; ++step) {
      const uint64_t now = f.clock.NowMs();
      inFlight.emplace_back(now + delay(rng), sent++);
      std::sort(inFlight.begin(), inFlight.end());
      while (!inFlight.empty() && inFlight.front().first <= now) {
        const int index = inFlight.front().second;
        inFlight.pop_front();
        f.buffer->delay_manager()->OnPacket(static_cast<uint16_t>(index),
                                            static_cast<uint32_t>(index * kFrameSamples), kRate);
        f.buffer->PutDataToBufferFix(Frame(index), false, 0);
      }
      uint64_t ts = 0;
      concealed += f.buffer->GetDataFromBuffer(out, &ts) == 1 ? 1 : 0;
      ++pulls;
      f.buffer->UpdateBufferFilter(0);
      bufferedMs = f.buffer->BufferedSamples() * 1000 / kRate;
      *largestMs = std::max(*largestMs, bufferedMs);
      f.clock.Advance(20);
    }
    return bufferedMs;
  }
};

TEST(PcmAdaptiveBufferTest, DelayFollowsTheJitterUpAndDown) {
  Simulation sim;
  int largest = 0;
  sim.RunSeconds(20, 0, &largest);
  const int calmTarget = sim.f.buffer->delay_manager()->target_level();
  sim.concealed = sim.pulls = 0;
  largest = 0;
  sim.RunSeconds(120, 200, &largest);
  const int roughTarget = sim.f.buffer->delay_manager()->target_level();
  EXPECT_GT(roughTarget, calmTarget);
  EXPECT_LT(largest, 1000);  // bounded
  const double concealedShare = static_cast<double>(sim.concealed) / sim.pulls;
  EXPECT_LT(concealedShare, 0.10);
  RecordProperty("largest_buffered_ms", largest);
  RecordProperty("concealed_permille", static_cast<int>(concealedShare * 1000));
  RecordProperty("calm_target_q8", calmTarget);
  RecordProperty("rough_target_q8", roughTarget);
  largest = 0;
  sim.RunSeconds(120, 0, &largest);
  EXPECT_LT(sim.f.buffer->delay_manager()->target_level(), roughTarget);
  EXPECT_FALSE(sim.f.owner.reports.empty());
  RecordProperty("final_target_q8", sim.f.buffer->delay_manager()->target_level());
}

}  // namespace

// Bit for bit what the buffer played before its copies were taken out, at the formats the
// engine uses: a run of bursts, gaps and concealed frames that makes it accelerate,
// decelerate and conceal. The figure is a hash of every pulled frame, result and capture time.
TEST(PcmAdaptiveBufferTest, PlaysWhatItPlayedBeforeBitForBit) {
  struct Case {
    int channels, rate;
    uint64_t hash;
  };
  for (const Case c :
       {Case{1, 48000, 16419536684556766564ull}, Case{2, 16000, 8704977945891532751ull},
        Case{1, 16000, 5113797788226562365ull}}) {
    const int frameSamples = c.rate / 50 * c.channels;
    const int frameBytes = 2 * frameSamples;
    ManualClock clock(1000000);
    Owner owner;
    CJbmPcmAdaptiveBuffer buffer(clock);
    ASSERT_EQ(buffer.Init(frameBytes, &owner), 0);
    buffer.SetFormat(c.channels, c.rate, 20);
    buffer.delay_manager()->SetPacketSamples(c.rate / 50);
    owner.state.packetSamples = c.rate / 50;
    std::mt19937 rng(7);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t v) {
      for (int i = 0; i < 8; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    std::vector<uint8_t> in(frameBytes);
    std::vector<uint8_t> out(frameBytes);
    int sent = 0;
    bool accelerated = false;
    bool expanded = false;
    int concealed = 0;
    for (int step = 0; step < 1500; ++step) {
      // Spells of plenty and of want.
      const uint32_t r = rng() % 100;
      const bool lean = (step / 250) % 2 == 1;
      const int puts = lean ? (r < 25 ? 0 : r < 30 ? 2 : 1) : (r < 8 ? 0 : r < 14 ? 3 : 1);
      for (int p = 0; p < puts; ++p, ++sent) {
        // Integer-made, so that every build feeds the same samples: a triangle with a
        // faster ripple on it.
        for (int i = 0; i < frameSamples; ++i) {
          const int n = sent * (c.rate / 50) + i / c.channels;
          const int tri = std::abs(n % 229 - 114) * 160 - 9120;
          const auto v = static_cast<int16_t>(tri + (n * 37 % 53) * 40 + (i % c.channels) * 300);
          in[2 * i] = static_cast<uint8_t>(v);
          in[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        buffer.PutDataToBufferFix(in, rng() % 50 == 0, 5000 + 20u * sent);
      }
      buffer.UpdateBufferFilter(static_cast<int>(rng() % 3) * (c.rate / 50));
      uint64_t ts = 0;
      const int result = buffer.GetDataFromBuffer(out, &ts);
      mix(static_cast<uint64_t>(result));
      mix(ts);
      for (uint8_t b : out) mix(b);
      const auto& s = buffer.statistics();
      accelerated = accelerated || s.accelerated > 0;
      expanded = expanded || s.expanded > 0;
      concealed += result == 1;
      clock.Advance(20);
    }
    EXPECT_TRUE(accelerated);
    EXPECT_TRUE(expanded);
    EXPECT_GT(concealed, 10);
    EXPECT_EQ(hash, c.hash) << c.channels << " channels at " << c.rate << " Hz";
  }
}
