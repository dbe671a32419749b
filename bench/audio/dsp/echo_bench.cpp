// The cost of one 20 ms frame through the echo-canceller module, set up as the session uses it
// (middleware mode on), with a talker on the far end whose echo comes back through a room and a
// second talker on the near end half of the time; beside it, speexdsp's echo canceller (400 ms
// tail) with its pre-processor on the same signals at the same rate. Each runs five times: the
// table gives the median and the spread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "audio/dsp/echo/aecm_aec.h"
#include "audio/speex_reference.h"

namespace {

// Voiced syllables of a steady pitch: 300 ms on, 200 ms off.
std::vector<float> Talker(int rate, double seconds, double pitchHz, double amplitude) {
  std::vector<float> x(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate, phase = std::fmod(t, 0.5);
    if (phase >= 0.3) continue;
    double v = 0.0;
    for (int k = 1; k * pitchHz < 3400.0; ++k) {
      v += std::sin(2.0 * std::numbers::pi * k * pitchHz * t) / k;
    }
    x[i] = static_cast<float>(amplitude * std::sin(std::numbers::pi * phase / 0.3) * v / 3.0);
  }
  return x;
}

struct Signals {
  std::vector<int16_t> far;
  std::vector<int16_t> mic;
};

Signals MakeSignals(int rate, double seconds) {
  const auto far = Talker(rate, seconds, 120.0, 8000.0);
  const auto near = Talker(rate, seconds, 210.0, 6000.0);
  const size_t delay = static_cast<size_t>(rate * 0.12);
  const size_t tail = static_cast<size_t>(rate * 0.1);
  Signals s;
  s.far.resize(far.size());
  s.mic.resize(far.size());
  for (size_t i = 0; i < far.size(); ++i) {
    s.far[i] = static_cast<int16_t>(far[i]);
    float echo = 0.0f;
    for (size_t j = 0; j < tail && j + delay <= i; j += 7) {
      echo +=
          0.08f * std::exp(-6.9f * j / tail) * far[i - delay - j] * ((j / 7) % 2 ? -1.0f : 1.0f);
    }
    const bool nearTalks = std::fmod(static_cast<double>(i) / rate, 8.0) >= 4.0;
    s.mic[i] = static_cast<int16_t>(
        std::fmax(-32768.0f, std::fmin(32767.0f, echo + (nearTalks ? near[i] : 0.0f))));
  }
  return s;
}

void BM_EchoModule(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int frame = rate / 50;
  const Signals s = MakeSignals(rate, 16.0);
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  Aecmaec_Init(h, rate, rate, rate, 1);
  Aecmaec_EnableMiddlewareMode(h);
  std::vector<int16_t> out(frame);
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + frame > s.far.size()) pos = 0;
    int32_t count = 0, status = 0;
    Aecmaec_BufferFarend(h, &s.far[pos], frame);
    Aecmaec_Process(h, &s.mic[pos], frame, out.data(), &count, &status, 1, 1);
    benchmark::DoNotOptimize(out.data());
    pos += frame;
  }
  state.SetLabel(std::to_string(rate) + " Hz devices, 20 ms");
  Aecmaec_Free(h);
}

BENCHMARK(BM_EchoModule)->Arg(16000)->Arg(48000)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_SpeexEchoModule(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const Signals s = MakeSignals(rate, 16.0);
  RunSpeexReference(state, rate, s.mic, s.far);
  state.SetLabel("speexdsp echo 400 ms tail + preprocess, " + std::to_string(rate) + " Hz, 20 ms");
}
BENCHMARK(BM_SpeexEchoModule)
    ->Arg(16000)
    ->Arg(48000)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
