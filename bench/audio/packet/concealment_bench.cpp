// The share of a talker's frames that the receiver had to conceal, through the real send road
// (Opus 16 kHz, packetiser, FEC send node) and receive chain (demultiplexer, FEC receive node
// with its retransmission receiver, packet decoder, jitter buffer) on a virtual clock, at 0, 5,
// 10 and 20 % loss on the way down, lost at random or in bursts, with the repair mechanisms off
// or on (forward error correction in groups of kFecGroup packets with kFecParity parity
// packets, and retransmission from a room server that keeps every packet, 60 ms round trip).
//
// A frame counts as concealed when it never reached the decoder (the jitter buffer's missing
// packets), over a minute of talk after ten seconds to settle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "audio/packet/receive_chain.h"

namespace {

constexpr int32_t kOpus16kMono = 4;  // encoder row
constexpr uint32_t kRate = 16000;
constexpr uint32_t kFrameSamples = kRate / 50;
constexpr int kFecGroup = 4;
constexpr int kFecParity = 2;
constexpr uint64_t kDownDelayMs = 30;
constexpr uint64_t kRoundTripMs = 60;
constexpr double kMeanBurstPackets = 4.0;

// A steady voiced sound: harmonics of 150 Hz, no pauses, so that every frame is speech.
Bytes Voiced(uint64_t frame) {
  Bytes out(kFrameSamples * 2);
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    const double t = static_cast<double>(frame * kFrameSamples + i) / kRate;
    double v = 0;
    for (int k = 1; k * 150 < 3400; ++k) v += std::sin(2 * std::numbers::pi * 150 * k * t) / k;
    const auto s = static_cast<int16_t>(4000 * v);
    out[2 * i] = static_cast<uint8_t>(s);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
  }
  return out;
}

// Which packets the way down loses: each at random with the loss rate, or in bursts (a
// two-state chain that loses every packet while bad, with bursts of kMeanBurstPackets on
// average and the same long-run loss rate).
class Loss {
 public:
  Loss(double rate, bool bursts) : rate_(rate), bursts_(bursts) {}
  bool Lose() {
    if (rate_ <= 0) return false;
    if (!bursts_) return Draw() < rate_;
    const double leaveBad = 1.0 / kMeanBurstPackets;
    const double enterBad = rate_ / (1.0 - rate_) * leaveBad;
    bad_ = bad_ ? Draw() >= leaveBad : Draw() < enterBad;
    return bad_;
  }
  // Retransmissions are lost at random, whatever the pattern of the first sending. They draw
  // from a generator of their own, so that however many of them a receiver asks for, the
  // first sendings lose the same packets and two builds are compared on the same losses.
  bool LoseAgain() { return rate_ > 0 && Draw(again_) < rate_; }

 private:
  double Draw() { return Draw(first_); }
  static double Draw(std::mt19937& g) { return std::uniform_real_distribution<double>(0, 1)(g); }
  const double rate_;
  const bool bursts_;
  bool bad_ = false;
  std::mt19937 first_{20};
  std::mt19937 again_{21};
};

// Packets in flight, delivered when they are due.
struct Network {
  std::multimap<uint64_t, std::pair<Bytes, uint32_t>> flight;  // due ms -> packet, sequence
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

// The room server: keeps every packet it relayed and sends one again when asked.
struct Server {
  std::map<uint32_t, Bytes> kept;
  Network* net = nullptr;
  ManualClock* clock = nullptr;
  Loss* loss = nullptr;
  static int32_t Request(uint32_t*, uint32_t*, uint32_t* count, uint32_t* sequences, uint32_t,
                         void* user) {
    auto* self = static_cast<Server*>(user);
    for (uint32_t i = 0; i < *count; ++i) {
      auto it = self->kept.find(sequences[i]);
      if (it == self->kept.end() || self->loss->LoseAgain()) continue;
      self->net->Send(self->clock->NowMs() + kRoundTripMs / 2, it->second, it->first);
    }
    return 0;
  }
};

void BM_ConcealedShare(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) / 100.0;
  const bool bursts = state.range(1) != 0;
  const bool repair = state.range(2) != 0;
  const bool shortForm = std::getenv("VZ_BENCH_SHORT") != nullptr;
  const uint64_t warmUp = shortForm ? 100 : 500;
  const uint64_t measured = shortForm ? 250 : 3000;
  uint64_t concealed = 0;
  uint64_t frames = 0;
  uint64_t lost = 0, sent = 0;
  for (auto _ : state) {
    ManualClock clock;
    ReceiveChain rx(clock);
    SendRoad tx(kOpus16kMono, 7, repair ? kFecGroup : 0, repair ? kFecParity : 0);
    Network net;
    Loss loss(rate, bursts);
    Server server{{}, &net, &clock, &loss};
    CFECDecParser& fec = *rx.stream(0).fec;
    CJitter& jitter = *rx.stream(0).jitter;
    fec.EnableArq(repair);
    jitter.SetArqEnable(repair);
    fec.RegisterArqFunc(&Server::Request, &server);
    for (int i = 0; i < 8; ++i) fec.SetRtt(static_cast<uint32_t>(kRoundTripMs));
    if (!rx.linked() || rx.Start() != 0) {
      state.SkipWithError("the receive chain does not link");
      return;
    }
    uint32_t sequence = 0;
    uint32_t missingBefore = 0;
    for (uint64_t f = 0; f < warmUp + measured; ++f) {
      if (f == warmUp) missingBefore = jitter.missing_packets();
      for (Bytes& p : tx.Frame(Voiced(f), f * 200000)) {
        server.kept[++sequence] = p;
        ++sent;
        if (loss.Lose()) {
          ++lost;
          continue;
        }
        net.Send(clock.NowMs() + kDownDelayMs, std::move(p), sequence);
      }
      net.Deliver(clock.NowMs(), [&](const Bytes& p, uint32_t s) { rx.Receive(p, 7, s); });
      rx.Pull();
      clock.Advance(20);
    }
    concealed += jitter.missing_packets() - missingBefore;
    frames += measured;
  }
  state.counters["concealed"] = static_cast<double>(concealed);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["lost_percent"] = sent ? 100.0 * static_cast<double>(lost) / sent : 0;
}
BENCHMARK(BM_ConcealedShare)
    ->ArgsProduct({{0, 5, 10, 20}, {0, 1}, {0, 1}})
    ->ArgNames({"loss", "bursts", "repair"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
