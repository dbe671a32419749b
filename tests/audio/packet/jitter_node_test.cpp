// The jitter buffer at the end of the receive chain, with real codecs on a virtual clock.
#include "audio/packet/jitter/jitter_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <random>

#include "audio/graph/log_capture.h"
#include "audio/monitor/engine_stat.h"
#include "packet_dump_files.h"
#include "platform/pack/byte_order.h"
#include "receive_chain.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kPcm8k = 2;    // encoder row: PCM, 8000 Hz mono
constexpr int32_t kOpus16k = 4;  // encoder row: Opus, 16000 Hz mono

// A 20 ms frame of a tone.
Bytes Tone(uint32_t rate, uint64_t frameIndex, double hz = 440.0, double amplitude = 8000.0) {
  const uint32_t n = rate / 50;
  Bytes out(n * 2);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(frameIndex * n + i) / rate;
    StoreLittle(&out[2 * i],
                static_cast<uint16_t>(static_cast<int16_t>(amplitude * std::sin(2 * kPi * hz * t))),
                2);
  }
  return out;
}

// A 20 ms frame whose every sample is `value`.
Bytes Constant(uint32_t rate, int16_t value) {
  Bytes out(rate / 50 * 2);
  for (size_t i = 0; i < out.size(); i += 2) StoreLittle(&out[i], static_cast<uint16_t>(value), 2);
  return out;
}

// Packets in flight, delivered when their time comes.
struct Network {
  std::multimap<uint64_t, std::pair<Bytes, uint32_t>> flight;  // due ms -> packet, send sequence
  void Send(uint64_t dueMs, Bytes packet, uint32_t sequence) {
    flight.emplace(dueMs, std::make_pair(std::move(packet), sequence));
  }
  template <typename F>
  void Deliver(uint64_t nowMs, F f) {
    while (!flight.empty() && flight.begin()->first <= nowMs) {
      auto node = flight.extract(flight.begin());
      f(node.mapped().first, node.mapped().second);
    }
  }
};

TEST(JitterNodeTest, StartsPlayingAfterTheInitialFillAndDecodesOpus) {
  ManualClock clock;
  CKELDEngineStat::CreateInstance(clock);
  ReceiveChain rx(clock);
  ASSERT_TRUE(rx.linked());
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kOpus16k, 42);
  EXPECT_TRUE(rx.Pull().empty());  // nothing before the first packet
  int pullsBeforePlaying = 0;
  double energy = 0;
  uint32_t sequence = 0;
  for (uint64_t f = 0; f < 100; ++f) {
    for (const Bytes& p : tx.Frame(Tone(16000, f), f * 200000)) {
      rx.Receive(p, 42, ++sequence, static_cast<uint32_t>(5000 + f * 20));
    }
    const Bytes out = rx.Pull();
    if (!rx.stream(0).jitter->playing()) ++pullsBeforePlaying;
    if (f >= 50) {
      ASSERT_EQ(out.size(), 640u);
      for (size_t i = 0; i < out.size(); i += 2) {
        const double s = static_cast<int16_t>(LoadLittle(&out[i], 2));
        energy += s * s;
      }
    }
    clock.Advance(20);
  }
  // The initial fill is 4/5 of 80 ms: the fourth frame starts the playout.
  EXPECT_LE(pullsBeforePlaying, 4);
  EXPECT_GT(std::sqrt(energy / (50 * 320)), 3000.0);  // the tone, not silence
  EXPECT_EQ(rx.stream(0).jitter->missing_packets(), 0u);
  // What was played last, for the synchronisation report: a capture time a few frames old.
  uint32_t capture = 0, tick = 0;
  ASSERT_EQ(CKELDEngineStat::GetInstance()->getAudioSynChroInfoReport(42, 0, &capture, &tick), 0u);
  EXPECT_GT(capture, 5000u + 80 * 20);
  EXPECT_LE(capture, 5000u + 99 * 20);
  EXPECT_EQ(tick, static_cast<uint32_t>(clock.NowMs() - 20));
  // A switch of the output device while receiving restarts the stream, once.
  CKELDEngineStat::GetInstance()->SetRouteChangeRecvNetStream(true);
  CKELDEngineStat::GetInstance()->SetRouteChangeRecvNetStream(false);
  for (const Bytes& p : tx.Frame(Tone(16000, 100), 100 * 200000)) rx.Receive(p, 42, ++sequence);
  EXPECT_FALSE(rx.stream(0).jitter->playing());
  EXPECT_FALSE(CKELDEngineStat::GetInstance()->HasResetJitter());
  CKELDEngineStat::DestroyEngineStatInstance();
}

// Half a second of pulls with nothing to play restarts the stream, which then fills again from
// its next packet; a sender that changes codec gets the decoder of the new format.
TEST(JitterNodeTest, EmptyHalfSecondRestartsAndANewFormatGetsItsDecoder) {
  ManualClock clock;
  CKELDEngineStat::CreateInstance(clock);
  ReceiveChain rx(clock);
  ASSERT_TRUE(rx.linked());
  ASSERT_EQ(rx.Start(), 0);
  CJitter& jitter = *rx.stream(0).jitter;
  SendRoad pcm(kPcm8k, 42);
  uint32_t sequence = 0;
  uint64_t f = 0;
  auto talk = [&](SendRoad& tx, uint32_t rate, int frames) {
    for (int i = 0; i < frames; ++i, ++f) {
      for (const Bytes& p : tx.Frame(Tone(rate, f), f * 200000)) {
        rx.Receive(p, 42, ++sequence, static_cast<uint32_t>(5000 + f * 20));
      }
      rx.Pull();
      clock.Advance(20);
    }
  };
  talk(pcm, 8000, 20);
  ASSERT_TRUE(jitter.playing());
  const int32_t pcmRow = jitter.format_row();
  ASSERT_GE(pcmRow, 0);
  // The buffered audio plays out first; then count the pulls that find nothing at all.
  int pulls = 0;
  while (jitter.playing() && pulls < 100) {
    rx.Pull();
    clock.Advance(20);
    ++pulls;
  }
  ASSERT_FALSE(jitter.playing()) << "the stream never restarted";
  EXPECT_GE(pulls, CJitter::kEmptyPullsBeforeReset);
  EXPECT_LE(pulls, CJitter::kEmptyPullsBeforeReset + 10);

  // The sender comes back with another codec; its packet numbers go on from where they were.
  SendRoad opus(kOpus16k, 42);
  for (uint64_t skip = 0; skip < 20; ++skip) opus.Frame(Tone(16000, skip), skip * 200000);
  talk(opus, 16000, 20);
  EXPECT_TRUE(jitter.playing());
  EXPECT_GE(jitter.format_row(), 0);
  EXPECT_NE(jitter.format_row(), pcmRow);
  double energy = 0;
  for (int i = 0; i < 5; ++i, ++f) {
    for (const Bytes& p : opus.Frame(Tone(16000, f), f * 200000)) {
      rx.Receive(p, 42, ++sequence, static_cast<uint32_t>(5000 + f * 20));
    }
    const Bytes out = rx.Pull();
    for (size_t k = 0; k + 1 < out.size(); k += 2) {
      const double v = static_cast<int16_t>(LoadLittle(&out[k], 2));
      energy += v * v;
    }
    clock.Advance(20);
  }
  EXPECT_GT(energy, 0.0) << "the new decoder plays the tone";
  CKELDEngineStat::DestroyEngineStatInstance();
}

// While its marker is present in the dump folder, every frame the node plays is written to
// the frame dump as it leaves.
TEST(JitterNodeTest, FrameDumpHoldsWhatWasPlayed) {
  DumpDesktop desktop("GETFRAME_DUMP.config");
  ManualClock clock;
  CKELDEngineStat::CreateInstance(clock);
  std::string played;
  {
    ReceiveChain rx(clock);
    ASSERT_TRUE(rx.linked());
    ASSERT_EQ(rx.Start(), 0);
    SendRoad tx(kPcm8k, 42);
    uint32_t sequence = 0;
    for (uint64_t f = 0; f < 30; ++f) {
      for (const Bytes& p : tx.Frame(Tone(8000, f), f * 200000)) rx.Receive(p, 42, ++sequence);
      const Bytes out = rx.Pull();
      if (rx.stream(0).jitter->playing()) played.append(out.begin(), out.end());
      clock.Advance(20);
    }
  }
  CKELDEngineStat::DestroyEngineStatInstance();
  ASSERT_GE(played.size(), 20u * 320u);
  const std::vector<std::string> files = desktop.Files("plinth-getframe.pcm");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(testsupport::ReadWholeFile(files[0]), played);
}

struct JitterReports : IParEventSink {
  std::vector<JitterReport> seen;
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t) override {
    if (event == CJitter::kEventJitterReport) seen.push_back(*reinterpret_cast<JitterReport*>(a));
    return 0;
  }
};

TEST(JitterNodeTest, ReportsItsDelaysAndTakesNothingWhileTheOutputDeviceSwitches) {
  ManualClock clock;
  CKELDEngineStat* stat = CKELDEngineStat::CreateInstance(clock);
  ReceiveChain rx(clock);
  JitterReports reports;
  CJitter& jitter = *rx.stream(0).jitter;
  jitter.SetStatisticsNotifier(&reports);
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kPcm8k, 42);
  uint32_t sequence = 0;
  uint64_t f = 0;
  auto frame = [&](bool pull) {
    for (const Bytes& p : tx.Frame(Tone(8000, f), f * 200000)) rx.Receive(p, 42, ++sequence);
    ++f;
    if (pull) rx.Pull();
    clock.Advance(20);
  };
  // While the stream fills, the current delay is the initial fill (4/5 of 80 ms).
  frame(true);
  ASSERT_FALSE(jitter.playing());
  EXPECT_EQ(stat->JitterDelay().currentMs, 64);
  const DecoderChannel channel = stat->Channel(0);
  EXPECT_EQ(channel.userId, 42u);
  EXPECT_EQ(channel.rateHz, 8000);
  EXPECT_EQ(channel.channels, 1);
  while (f < 500) frame(true);  // ten seconds: two reports after the first
  ASSERT_TRUE(jitter.playing());
  const JitterDelayWords delay = stat->JitterDelay();
  EXPECT_GT(delay.currentMs, 0);
  EXPECT_EQ(stat->Channel(0).jitterDelayMs, delay.currentMs);
  AudioEngineInfo info;
  ASSERT_EQ(stat->getAudioEngineInfo(&info), 0u);
  EXPECT_EQ(info.playDelayMs, static_cast<uint32_t>(delay.currentMs));
  EXPECT_GT(delay.accumulatedMs, 400u * 20);
  ASSERT_EQ(reports.seen.size(), 2u);
  EXPECT_GE(reports.seen.back().targetMs, 20);
  EXPECT_EQ(stat->GetTargetJitterMs(42), reports.seen.back().targetJitterMs);
  EXPECT_EQ(stat->facts.jitter[2], reports.seen.back().targetMs);
  EXPECT_EQ(stat->facts.jitter[4], reports.seen.back().bufferMs);
  EXPECT_EQ(stat->facts.jitterFec, 1);

  // During a switch of the output device packets are dropped; afterwards they are taken again.
  const int before = jitter.buffered_ms();
  stat->SetRouteChangeRecvNetStream(false);
  for (int k = 0; k < 5; ++k) frame(false);
  EXPECT_EQ(jitter.buffered_ms(), before);
  stat->SetRouteChangeRecvNetStream(true);
  for (int k = 0; k < 5; ++k) frame(false);
  EXPECT_EQ(jitter.buffered_ms(), before + 100);
  CKELDEngineStat::DestroyEngineStatInstance();
}

// The minimum delay the room asks for holds on both roads: with reliable UDP the transport
// numbers each packet, without it the packets come with no send sequence at all.
TEST(JitterNodeTest, MinimumDelayHoldsWithAndWithoutTheTransportsSequence) {
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "send sequence given" : "no send sequence");
    ManualClock clock;
    CKELDEngineStat::CreateInstance(clock);
    ReceiveChain rx(clock);
    JitterReports reports;
    CJitter& jitter = *rx.stream(0).jitter;
    jitter.SetStatisticsNotifier(&reports);
    jitter.SetMinDelayMs(200);
    ASSERT_EQ(rx.Start(), 0);
    SendRoad tx(kOpus16k, 42);
    uint32_t sequence = 0;
    double buffered = 0;
    int samples = 0;
    for (uint64_t f = 0; f < 750; ++f) {  // fifteen seconds of steady arrivals
      for (const Bytes& p : tx.Frame(Tone(16000, f), f * 200000)) {
        rx.Receive(p, 42, numbered ? ++sequence : 0);
      }
      rx.Pull();
      if (f >= 500) {
        buffered += jitter.buffered_ms();
        ++samples;
      }
      clock.Advance(20);
    }
    ASSERT_GE(reports.seen.size(), 2u);
    EXPECT_GE(reports.seen.back().targetMs, 200);
    // Playout keeps the level between 3/4 of the target and the target, and each pull has just
    // taken its frame: never near the 80 ms default.
    EXPECT_GE(buffered / samples, 130.0);
    CKELDEngineStat::DestroyEngineStatInstance();
  }
}

TEST(JitterNodeTest, SeventhSenderIsHeardFromItsFirstPacket) {
  ManualClock clock;
  ReceiveChain rx(clock, 6);
  ASSERT_TRUE(rx.linked());
  ASSERT_EQ(rx.Start(), 0);
  std::vector<std::unique_ptr<SendRoad>> senders;
  for (uint32_t u = 1; u <= 7; ++u) senders.push_back(std::make_unique<SendRoad>(kPcm8k, u));
  std::vector<uint32_t> sequences(8, 1000);
  auto speak = [&](uint32_t user, int16_t value, uint64_t frame) {
    for (const Bytes& p : senders[user - 1]->Frame(Constant(8000, value), frame * 200000)) {
      rx.Receive(p, user, ++sequences[user]);
    }
  };
  // Six senders talk for two seconds, then sender 1 falls silent while the others go on.
  uint64_t frame = 0;
  for (; frame < 100; ++frame, clock.Advance(20)) {
    for (uint32_t u = 1; u <= 6; ++u) speak(u, static_cast<int16_t>(u * 1000), frame);
    for (uint32_t i = 0; i < 6; ++i) rx.Pull(i);
  }
  for (; frame < 160; ++frame, clock.Advance(20)) {
    for (uint32_t u = 2; u <= 6; ++u) speak(u, static_cast<int16_t>(u * 1000), frame);
    for (uint32_t i = 0; i < 6; ++i) rx.Pull(i);
  }
  // The seventh sender's first packet carries a value of its own; its channel was sender 1's.
  const uint32_t pin = 0;
  ASSERT_EQ(rx.dmx().channel(pin).userId, 1u);
  std::vector<Bytes> heard;
  for (int k = 0; k < 30; ++k, ++frame, clock.Advance(20)) {
    for (uint32_t u = 2; u <= 6; ++u) speak(u, static_cast<int16_t>(u * 1000), frame);
    speak(7, static_cast<int16_t>(k == 0 ? 7001 : 7000), frame);
    for (uint32_t i = 0; i < 6; ++i) {
      const Bytes out = rx.Pull(i);
      if (i == pin) heard.push_back(out);
    }
  }
  EXPECT_EQ(rx.dmx().channel(pin).userId, 7u);
  // The first sound on the pin is the seventh sender's first packet: nothing of it was lost and
  // nothing of the silent sender was left to play before it.
  std::vector<int16_t> samples;
  int framesOfSeven = 0;
  for (const Bytes& out : heard) {
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      const int16_t s = static_cast<int16_t>(LoadLittle(&out[i], 2));
      if (s != 0 || !samples.empty()) samples.push_back(s);
    }
    if (out.size() == 320 && static_cast<int16_t>(LoadLittle(&out[160], 2)) == 7000)
      ++framesOfSeven;
  }
  ASSERT_GE(samples.size(), 160u);
  EXPECT_EQ(std::count(samples.begin(), samples.begin() + 160, int16_t{7001}), 160);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), int16_t{1000}), 0);
  EXPECT_GE(framesOfSeven, 20);
}

// A few seconds of coded tone from the real send road, to be sent again and again.
std::vector<Bytes> CodedLoop(int32_t row, uint32_t user, size_t count) {
  SendRoad tx(row, user);
  const uint32_t rate = EncoderTable()[static_cast<size_t>(row)].rateHz;
  std::vector<Bytes> coded;
  for (uint64_t f = 0; coded.size() < count; ++f) {
    for (Bytes& p : tx.Frame(Tone(rate, f, 300.0), f * 200000)) coded.push_back(std::move(p));
  }
  return coded;
}

// Packet `n` of a stream made of the loop: its own sequence number and time stamp.
Bytes Numbered(const std::vector<Bytes>& loop, uint64_t n, uint32_t frameSamples) {
  Bytes packet = loop[n % loop.size()];
  const uint16_t sequence = static_cast<uint16_t>(n + 1);
  packet[5] = static_cast<uint8_t>(sequence >> 8);
  packet[6] = static_cast<uint8_t>(sequence);
  StoreBig(&packet[7], static_cast<uint32_t>(n * frameSamples), 4);
  return packet;
}

// Thirty minutes of a sender whose clock runs 1 % fast, then 1 % slow, through a network whose
// jitter rises from a few ms to 200 ms and falls again.
TEST(JitterNodeTest, DelayFollowsJitterAndDriftOverThirtyMinutes) {
  ManualClock clock;
  ReceiveChain rx(clock);
  ASSERT_TRUE(rx.linked());
  ASSERT_EQ(rx.Start(), 0);
  const std::vector<Bytes> coded = CodedLoop(kOpus16k, 9, 250);
  std::mt19937 random(7);
  Network net;
  const uint64_t start = clock.NowMs();
  const uint64_t endMs = 30ull * 60 * 1000;
  double sendAt = 0;
  uint32_t sequence = 0;
  uint64_t sent = 0;
  // Buffered audio sampled each pull, by phase of jitter.
  std::map<int, std::pair<double, int>> bufferedByPhase;
  int maxBuffered = 0;
  for (uint64_t now = 0; now < endMs; now += 20) {
    const int phase = now < 10 * 60000 ? 0 : now < 20 * 60000 ? 1 : 2;
    const double drift = now < 15 * 60000 ? 0.99 : 1.01;  // sender frame length in our ms
    while (sendAt <= static_cast<double>(now)) {
      Bytes packet = Numbered(coded, sent, 320);
      const int maxJitter = phase == 1 ? 200 : 10;
      const uint64_t delay = 30 + random() % (maxJitter + 1);
      net.Send(start + static_cast<uint64_t>(sendAt) + delay, std::move(packet), ++sequence);
      ++sent;
      sendAt += 20.0 * drift;
    }
    net.Deliver(clock.NowMs(), [&](const Bytes& p, uint32_t s) { rx.Receive(p, 9, s); });
    rx.Pull();
    const int buffered = rx.stream(0).jitter->buffered_ms();
    const int minute = static_cast<int>(now / 60000);
    // Skip the minute after each change of jitter: the buffer is moving there.
    if (minute % 10 >= 2) {
      bufferedByPhase[phase].first += buffered;
      bufferedByPhase[phase].second += 1;
    }
    if (now > 60000) maxBuffered = std::max(maxBuffered, buffered);
    clock.Advance(20);
  }
  const double calm = bufferedByPhase[0].first / bufferedByPhase[0].second;
  const double rough = bufferedByPhase[1].first / bufferedByPhase[1].second;
  const double calmAgain = bufferedByPhase[2].first / bufferedByPhase[2].second;
  RecordProperty("calm_buffered_ms", static_cast<int>(calm));
  RecordProperty("rough_buffered_ms", static_cast<int>(rough));
  RecordProperty("calm_again_buffered_ms", static_cast<int>(calmAgain));
  RecordProperty("max_buffered_ms", maxBuffered);
  RecordProperty("missing_packets", static_cast<int>(rx.stream(0).jitter->missing_packets()));
  RecordProperty("sent_packets", static_cast<int>(sent));
  EXPECT_GT(rough, 1.4 * calm) << calm << " " << rough << " " << calmAgain;
  EXPECT_LT(calmAgain, 0.6 * rough) << calm << " " << rough << " " << calmAgain;
  EXPECT_LT(maxBuffered, 1500) << "the delay stays bounded";
  // Neither the fast nor the slow sender piled up or ran dry.
  EXPECT_LT(rx.stream(0).jitter->missing_packets(), sent / 20);
}

// A playout device that takes only three frames in five while the sender talks on in real
// time, as a starved audio service does: what piles up beyond the jitter buffer's bound is
// dropped, and what is played stays that close to what was sent.
TEST(JitterNodeTest, PlayoutSlowerThanArrivalsKeepsTheDelayWithinTheBound) {
  constexpr uint32_t kMaxDelayMs = 1000;
  ManualClock clock;
  CKELDEngineStat* stat = CKELDEngineStat::CreateInstance(clock);
  ReceiveChain rx(clock);
  ASSERT_TRUE(rx.linked());
  CJitter& jitter = *rx.stream(0).jitter;
  jitter.SetDelayRange(400, kMaxDelayMs, 100);
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kOpus16k, 42);
  uint32_t sequence = 0;
  int maxBuffered = 0;
  uint32_t maxAge = 0;
  uint64_t played = 0;
  for (uint64_t f = 0; f < 3000; ++f) {  // a minute
    const uint32_t now = static_cast<uint32_t>(clock.NowMs());
    for (const Bytes& p : tx.Frame(Tone(16000, f), f * 200000)) {
      rx.Receive(p, 42, ++sequence, now);
    }
    if (f % 5 < 3) {
      rx.Pull();
      uint32_t capture = 0, tick = 0;
      if (f > 250 && stat->getAudioSynChroInfoReport(42, 0, &capture, &tick) == 0 && capture != 0) {
        maxAge = std::max(maxAge, now - capture);
        ++played;
      }
    }
    if (f > 250) maxBuffered = std::max(maxBuffered, jitter.buffered_ms());
    clock.Advance(20);
  }
  EXPECT_GT(played, 1000u);
  // The bound was reached (the device fell 24 s behind in the minute), and holds: the bound and
  // the packet just taken in.
  EXPECT_GT(maxBuffered, static_cast<int>(CJitterBuffer::kMaxBufferedMs) - 200);
  EXPECT_LE(maxBuffered, static_cast<int>(CJitterBuffer::kMaxBufferedMs + CJitter::kFrameMs));
  EXPECT_LE(maxAge, CJitterBuffer::kMaxBufferedMs + 100);
  // Audio dropped to cut the delay leaves no hole: nothing is concealed in its place.
  EXPECT_EQ(jitter.missing_packets(), 0u);
  CKELDEngineStat::DestroyEngineStatInstance();
}

// A room server that keeps every packet, loses 10 % on the way down (retransmissions too),
// and sends a packet again when the receiver asks; 60 ms round trip.
struct LossyServer {
  std::mt19937 random{11};
  std::map<uint32_t, Bytes> kept;
  Network* net = nullptr;
  ManualClock* clock = nullptr;
  int requests = 0;
  bool Lose() { return random() % 10 == 0; }
  static int32_t Request(uint32_t*, uint32_t*, uint32_t* count, uint32_t* sequences, uint32_t,
                         void* user) {
    auto* self = static_cast<LossyServer*>(user);
    for (uint32_t i = 0; i < *count; ++i) {
      auto it = self->kept.find(sequences[i]);
      ++self->requests;
      if (it == self->kept.end() || self->Lose()) continue;
      self->net->Send(self->clock->NowMs() + 60, it->second, it->first);
    }
    return 0;
  }
};

// Half a minute to settle, then a minute measured.
constexpr uint64_t kWarmUpFrames = 1500;
constexpr uint64_t kMeasuredFrames = 3000;

// Packets of the measured minute that never reached the decoder.
uint32_t ConcealedWithRetransmission(bool arq, const std::vector<Bytes>& coded) {
  ManualClock clock;
  ReceiveChain rx(clock);
  Network net;
  LossyServer server;
  server.net = &net;
  server.clock = &clock;
  EXPECT_TRUE(rx.linked());
  CFECDecParser& fec = *rx.stream(0).fec;
  CJitter& jitter = *rx.stream(0).jitter;
  fec.EnableArq(arq);
  jitter.SetArqEnable(arq);
  fec.RegisterArqFunc(&LossyServer::Request, &server);
  for (int i = 0; i < 8; ++i) fec.SetRtt(60);
  EXPECT_EQ(rx.Start(), 0);
  uint32_t sequence = 0;
  const uint64_t start = clock.NowMs();
  uint32_t missedBefore = 0;
  for (uint64_t f = 0; f < kWarmUpFrames + kMeasuredFrames; ++f) {
    if (f == kWarmUpFrames) missedBefore = jitter.missing_packets();
    Bytes p = Numbered(coded, f, 320);
    ++sequence;
    server.kept[sequence] = p;
    if (!server.Lose()) net.Send(start + f * 20 + 30, std::move(p), sequence);
    net.Deliver(clock.NowMs(), [&](const Bytes& p, uint32_t s) { rx.Receive(p, 3, s); });
    rx.Pull();
    clock.Advance(20);
  }
  if (arq) {
    EXPECT_GT(server.requests, 0);
  }
  return jitter.missing_packets() - missedBefore;
}

TEST(JitterNodeTest, RetransmissionCutsConcealmentAtTenPercentLoss) {
  const std::vector<Bytes> coded = CodedLoop(kOpus16k, 3, 250);
  const uint32_t without = ConcealedWithRetransmission(false, coded);
  const uint32_t with = ConcealedWithRetransmission(true, coded);
  RecordProperty("concealed_without_retransmission", static_cast<int>(without));
  RecordProperty("concealed_with_retransmission", static_cast<int>(with));
  // About 300 of 3000 packets are lost on the way.
  EXPECT_GT(without, 250u);
  EXPECT_LT(with * 3, without) << "with " << with << " without " << without;
}

// The 4-second report counts the packets that arrived, not the frames played: a hole that the
// decoder conceals lowers the count by its length.
TEST(JitterNodeTest, ReportCountsArrivedPacketsNotConcealedFrames) {
  LogCapture log;
  ManualClock clock;
  ReceiveChain rx(clock);
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kOpus16k, 5);
  uint32_t sequence = 0;
  for (uint64_t f = 0; f < 500; ++f) {
    for (Bytes& p : tx.Frame(Tone(16000, f), f * 200000)) {
      ++sequence;
      if (f < 300 || f >= 309) rx.Receive(p, 5, sequence);
    }
    rx.Pull();
    clock.Advance(20);
  }
  std::vector<int> counts;
  for (const std::string& m : log.messages()) {
    if (m.find("UID[5] BufferStatistic:") == std::string::npos) continue;
    counts.push_back(std::stoi(m.substr(m.rfind('|') + 1)));
  }
  ASSERT_GE(counts.size(), 3u);
  // Reports at the start and 4 s and 8 s on: the second window holds the hole.
  EXPECT_NEAR(counts[1], 200, 1);
  EXPECT_NEAR(counts[2], 191, 1);
}

TEST(JitterNodeTest, HoleOfFifteenPacketsIsConcealedForTenThenSkipped) {
  ManualClock clock;
  ReceiveChain rx(clock);
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kPcm8k, 5);
  uint32_t sequence = 0;
  for (uint64_t f = 0; f < 60; ++f) {
    for (Bytes& p : tx.Frame(Tone(8000, f), f * 200000)) {
      ++sequence;
      if (f < 20 || f >= 35) rx.Receive(p, 5, sequence);
    }
    rx.Pull();
    clock.Advance(20);
  }
  EXPECT_EQ(rx.stream(0).jitter->missing_packets(), 10u);
  SpeechBreakInfo info;
  rx.stream(0).jitter->GetSpeechBreakInfo(&info, nullptr);
  EXPECT_GE(info.breaks, 1u);
  EXPECT_EQ(info.userId, 5u);
  // The PCM decoder conceals nothing itself: the adaptive buffer filled the hole in pieces,
  // and taking the values cleared them.
  EXPECT_GE(info.playout.concealedPieces, 20);
  EXPECT_GE(info.playout.runsOfFive, 1);
  rx.stream(0).jitter->GetSpeechBreakInfo(&info, nullptr);
  EXPECT_EQ(info.playout.concealedPieces, 0);
  EXPECT_EQ(info.breaks, 0u);
}

// Frames pushed straight into a jitter node as the packet decoder hands them on: 20 ms of
// 8 kHz PCM each, with the header's sequence number and the frame's time stamp, the transport's
// send number and the retransmission delay that the FEC receive node measured.
class FrameFeed {
 public:
  explicit FrameFeed(CJitter& jitter)
      : type_(CodecType(kStrmTypePcm, 8000, 1)), h_(&jitter, type_.get(), 0) {}
  int32_t Start() { return h_.Start(); }
  void Push(uint16_t sequence, uint32_t timestamp, uint32_t sendSequence, uint32_t arqDelayMs) {
    DatBufProps p;
    p.flags = DBF_USER_ID | DBF_PACKET;
    p.userId = 1;
    p.sequence = sequence;
    p.senderSeq = sendSequence;
    p.headerTimestamp = timestamp;
    DatBufFecWords fec;
    fec.arqDelayMs = arqDelayMs;
    h_.Push(Constant(8000, 1), p, type_.get(), fec);
  }

 private:
  AVScopePtr<CParStrmType> type_;
  NodeHarness h_;
};

TEST(JitterNodeTest, RetransmissionDelayRaisesTheBoundStepByStep) {
  ManualClock clock;
  CJitter jitter(clock);
  jitter.SetArqEnable(true);
  FrameFeed feed(jitter);
  ASSERT_EQ(feed.Start(), 0);
  const uint32_t expected[] = {180, 380};
  for (int i = 0; i < 2; ++i) {
    feed.Push(static_cast<uint16_t>(1 + i), 160 * i, 1 + i, 300);
    EXPECT_EQ(jitter.max_arq_delay_ms(), expected[i]);
  }
}

// A packet of two 20 ms frames comes as two buffers with one sequence number: each is an
// arrival of its own, in the retransmission delay history as in the queue.
TEST(JitterNodeTest, EachFrameOfAPacketIsAnArrival) {
  ManualClock clock;
  CJitter jitter(clock);
  jitter.SetArqEnable(true);
  FrameFeed feed(jitter);
  ASSERT_EQ(feed.Start(), 0);
  feed.Push(1, 0, 1, 300);
  feed.Push(1, 160, 1, 300);
  // The first 300 ms enter the history as 100 (a jump is taken step by step), the second as
  // they are: the bound is the largest + 80.
  EXPECT_EQ(jitter.max_arq_delay_ms(), 380u);
  EXPECT_EQ(jitter.buffered_ms(), 40);
}

// Steady 40 ms packets of two PCM frames leave 40 ms between arrivals: the least delay the
// stream needs covers that, not one frame, also long after the start.
TEST(JitterNodeTest, PacketsOfTwoFramesNeedTheirWholeSpanBuffered) {
  ManualClock clock;
  ReceiveChain rx(clock);
  JitterReports reports;
  rx.stream(0).jitter->SetStatisticsNotifier(&reports);
  ASSERT_EQ(rx.Start(), 0);
  SendRoad tx(kPcm8k, 6);
  tx.SetFramesPerPacket(2);
  uint32_t sequence = 0;
  for (uint64_t f = 0; f < 6000; ++f) {  // two minutes
    for (const Bytes& p : tx.Frame(Tone(8000, f), f * 200000)) rx.Receive(p, 6, ++sequence);
    rx.Pull();
    clock.Advance(20);
  }
  ASSERT_EQ(sequence, 3000u);
  // A report every 4 s; once the histogram has forgotten its start-up shape, every one holds
  // the span of a packet.
  ASSERT_GE(reports.seen.size(), 29u);
  for (size_t i = 8; i < reports.seen.size(); ++i) EXPECT_EQ(reports.seen[i].leastMs, 40) << i;
  EXPECT_EQ(rx.stream(0).jitter->missing_packets(), 0u);
}

// The reorder delay counts the packets' own sequence numbers. With FEC on, the transport
// numbers the parity packets too (6 send numbers per 4 audio packets here), so counting send
// numbers would make a packet that comes back behind a burst look half as late again.
TEST(JitterNodeTest, ReorderDelayCountsPacketsNotTransportNumbers) {
  ManualClock clock;
  CJitter jitter(clock);
  jitter.SetArqEnable(true);
  FrameFeed feed(jitter);
  ASSERT_EQ(feed.Start(), 0);
  // Audio packets 1 to 8 go out as send numbers 1-4 and 7-10; packet 4 comes back after 8.
  const uint32_t send[] = {0, 1, 2, 3, 4, 7, 8, 9, 10};
  for (uint16_t s : {1, 2, 3, 5, 6, 7, 8}) feed.Push(s, 160u * (s - 1), send[s], 0);
  EXPECT_EQ(jitter.max_arq_delay_ms(), 80u);
  feed.Push(4, 160u * 3, send[4], 0);
  EXPECT_EQ(jitter.max_arq_delay_ms(), (8 - 4) * 20u + 80u);
}

// The engine links each stream's jitter node downstream first. Its input type is still empty
// then, so the output link offers and accepts the 8 kHz mono default; from then on the input
// must carry that format.
TEST(JitterNodeTest, LinksOutputBeforeInputAndThenHoldsTheInputToTheOutputFormat) {
  for (const bool matching : {false, true}) {
    SCOPED_TRACE(matching ? "8 kHz offered second" : "only 16 kHz offered");
    ManualClock clock;
    CJitter jitter(clock);
    CTopo topo;
    topo.Init();
    ScriptNode feed("feed", nullptr, 0, 1, kParserSource);
    ScriptNode play("play", nullptr, 1, 0, kParserRenderer);
    play.inModes = {PAR_STRM_MODE_PULL};
    AVScopePtr<CParStrmType> played;
    play.acceptIn = [&](CParStrmType* t) {
      played = AVScopePtr<CParStrmType>::Retain(t);
      return true;
    };
    feed.offeredOut.push_back(CodecType(kStrmTypeSilk, 16000, 1));
    if (matching) feed.offeredOut.push_back(CodecType(kStrmTypeSilk, 8000, 1));
    feed.acceptOut = [&](CParStrmType* t) {
      return matching || t->GetAudioFormatPtr()->sampleRate == 16000;
    };
    CTopoNode* fn = topo.AddNode(&feed);
    CTopoNode* jn = topo.AddNode(&jitter);
    CTopoNode* pn = topo.AddNode(&play);

    ASSERT_EQ(topo.LinkDefault(jn, pn, nullptr, PAR_STRM_MODE_NONE), 0);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->GetAudioFormatPtr()->sampleRate, 8000u);
    EXPECT_EQ(played->GetAudioFormatPtr()->channels, 1u);
    EXPECT_EQ(topo.LinkDefault(fn, jn, nullptr, PAR_STRM_MODE_NONE) == 0, matching);
    if (matching) {
      EXPECT_EQ(jitter.CheckInputType(CodecType(kStrmTypeOpus, 8000, 1).get()), 0);
      EXPECT_NE(jitter.CheckInputType(CodecType(kStrmTypeOpus, 8000, 2).get()), 0);
    }
    topo.Uninit();
  }
}

}  // namespace
