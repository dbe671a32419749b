// The cost of one 20 ms frame through each resampler of the signal-processing library, beside
// speexdsp's resampler on the same conversion (at quality 2, which the library uses for the
// 44.1 kHz family, and at its default quality 4), and of the gain stage.
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/dsp/resample/audio_converter.h"
#include "audio/dsp/resample/fir_resampler.h"
#include "audio/dsp/resample/int_resampler.h"
#include "audio/dsp/resample/rational_resampler.h"
#include "platform/object/object.h"

namespace {

// A 440 Hz sine at amplitude 12000, well inside 16 bits, with the same value in each channel of a
// frame. The count is in frames, so callers pass rate / 50 for 20 ms: 48000 Hz gives 960 frames,
// and stereo then holds 1920 interleaved samples.
std::vector<int16_t> Tone(int rate, int channels, int frames) {
  std::vector<int16_t> x(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double v = 12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate);
    for (int c = 0; c < channels; ++c) x[i * channels + c] = static_cast<int16_t>(v);
  }
  return x;
}

void Label(benchmark::State& state, int in, int out) {
  state.SetLabel(std::to_string(in) + " -> " + std::to_string(out) + " Hz, 20 ms");
}

// The integer-ratio resampler (its kernels, or speexdsp for the 44.1 kHz family).
void BM_IntResampler(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  IntResampler* r = IntResampler_Create();
  IntResampler_Init(r, in, out);
  const auto x = Tone(in, 1, in / 50);
  // One 20 ms output frame and 64 samples to spare, as a resampler need not give exactly out / 50
  // samples on each call. For 192000 Hz that is 3840 + 64 = 3904.
  std::vector<int16_t> y(out / 50 + 64);
  for (auto _ : state) {
    // Both counts go in by address, so they are set afresh for each call: the whole input and the
    // whole room of the output.
    uint32_t inCount = x.size(), outCount = y.size();
    IntResampler_Process(r, x.data(), in, &inCount, y.data(), out, &outCount);
    benchmark::DoNotOptimize(y.data());
  }
  Label(state, in, out);
  IntResampler_Destroy(r);
}

// The same frame and buffer sizes as BM_IntResampler, so that rows with equal rates can be set
// side by side. The resampler is made once, outside the timed loop, and its filter history runs on
// from one iteration to the next.
void BM_Speexdsp(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  const int quality = static_cast<int>(state.range(2));
  int err = 0;
  SpeexResamplerState* s = speex_resampler_init(1, in, out, quality, &err);
  const auto x = Tone(in, 1, in / 50);
  std::vector<int16_t> y(out / 50 + 64);
  for (auto _ : state) {
    // speexdsp overwrites these with the samples it consumed and wrote. Without the reset, the
    // next call would be offered only as much as the last one used.
    spx_uint32_t inLen = x.size(), outLen = y.size();
    speex_resampler_process_int(s, 0, x.data(), &inLen, y.data(), &outLen);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetLabel(std::to_string(in) + " -> " + std::to_string(out) + " Hz, 20 ms, quality " +
                 std::to_string(quality));
  speex_resampler_destroy(s);
}

// The arguments are input and output rate, in the order in which BM_IntResampler reads range(0)
// and range(1).
void Pairs(benchmark::internal::Benchmark* b) {
  for (auto [in, out] : {std::pair{48000, 16000}, std::pair{16000, 48000}, std::pair{48000, 8000},
                         std::pair{8000, 48000}, std::pair{8000, 192000}, std::pair{44100, 48000},
                         std::pair{48000, 44100}}) {
    b->Args({in, out});
  }
}

// Two qualities times nine conversions make 18 rows. The first seven conversions repeat those of
// Pairs and should change together with them; 16000 to 32000 is there for the FIR resampler's row
// and 44100 to 8000 for the rational resampler's.
void SpeexPairs(benchmark::internal::Benchmark* b) {
  for (int quality : {2, 4}) {
    for (auto [in, out] :
         {std::pair{48000, 16000}, std::pair{16000, 48000}, std::pair{48000, 8000},
          std::pair{8000, 48000}, std::pair{8000, 192000}, std::pair{44100, 48000},
          std::pair{48000, 44100}, std::pair{16000, 32000}, std::pair{44100, 8000}}) {
      b->Args({in, out, quality});
    }
  }
}

BENCHMARK(BM_IntResampler)->Apply(Pairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Speexdsp)->Apply(SpeexPairs)->Unit(benchmark::kMicrosecond);

// The format converter on a stereo stream to mono at another rate and back.
void BM_AudioConverter(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), inCh = static_cast<int>(state.range(1));
  const int out = static_cast<int>(state.range(2)), outCh = static_cast<int>(state.range(3));
  // The converter is set up in storage from VyraAlloc, not by new, so it is given back through
  // ResamplerDestroy and not by delete.
  auto* c = CAudioConverter::Init(VyraAlloc(sizeof(CAudioConverter)));
  CAudioConverter::SetFormat(c, in, inCh, out, outCh);
  const auto x = Tone(in, inCh, in / 50);
  // Exactly one 20 ms output frame with no spare room: 16000 Hz mono gives 320 samples, 48000 Hz
  // stereo 1920.
  std::vector<int16_t> y(out / 50 * outCh);
  for (auto _ : state) {
    // Sizes here are in bytes, two for each sample: 48000 Hz stereo to 16000 Hz mono passes 3840
    // bytes in and offers 640 for the result.
    benchmark::DoNotOptimize(
        c->convert(c, x.data(), x.size() * 2, y.data(), static_cast<uint32_t>(y.size() * 2)));
  }
  state.SetLabel(std::to_string(in) + "/" + std::to_string(inCh) + " -> " + std::to_string(out) +
                 "/" + std::to_string(outCh) + ", 20 ms");
  ResamplerDestroy(c);
}
BENCHMARK(BM_AudioConverter)
    ->Args({48000, 2, 16000, 1})
    ->Args({16000, 1, 48000, 2})
    ->Args({44100, 2, 48000, 2})
    ->Unit(benchmark::kMicrosecond);

// The FIR resampler of the PCM converter node (it keeps no history: the caller carries it).
void BM_FirResampler(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  FirResampler r{};
  FirResampler_Init(&r, 1, in, out);
  // The 255 samples beyond the 20 ms stand for the history a caller would carry over: at 16000 Hz
  // the input is 320 + 255 = 575 samples, or 1150 bytes.
  const auto x = Tone(in, 1, in / 50 + 255);
  std::vector<int16_t> y(out / 50 + 64);
  for (auto _ : state) {
    uint32_t remaining = 0;
    // The phase lives in the resampler between calls; starting each one from 0 on the same input
    // keeps the work of the iterations equal.
    r.phase = 0;
    benchmark::DoNotOptimize(r.process(&r, x.data(), x.size() * 2, &remaining, y.data(),
                                       static_cast<uint32_t>(y.size() * 2)));
  }
  Label(state, in, out);
}
BENCHMARK(BM_FirResampler)
    ->Args({16000, 32000})
    ->Args({16000, 48000})
    ->Args({48000, 16000})
    ->Args({48000, 8000})
    ->Unit(benchmark::kMicrosecond);

// The rational resampler with its inverse Chebyshev filter (order 10, as the normaliser uses).
void BM_RationalResampler(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  auto r = std::make_unique<RationalResampler>();
  RationalResampler_Setup(r.get(), in, 1, out, 10, static_cast<int32_t>(state.range(2)));
  const auto x = Tone(in, 1, in / 50);
  // Setup has to come first, as the size is taken from its factors. The integer quotient rounds
  // down, to 0 when the rate falls, and the 2 makes up for that: with factors 1 and 6 and 8000 Hz
  // out, the room is 160 * 2 + 64 = 384 samples.
  std::vector<int16_t> y(out / 50 * (r->upFactor / r->downFactor + 2) + 64);
  for (auto _ : state) {
    int32_t count = 0;
    RationalResampler_Process(r.get(), x.data(), static_cast<int32_t>(x.size()), y.data(), &count);
    benchmark::DoNotOptimize(count);
  }
  state.SetLabel(std::to_string(in) + " -> " + std::to_string(out) + " Hz, 20 ms, mode " +
                 std::to_string(state.range(2)));
}
// The third number is the mode handed to Setup, and it appears in the row's label.
BENCHMARK(BM_RationalResampler)
    ->Args({48000, 8000, 0})
    ->Args({16000, 8000, 0})
    ->Args({44100, 8000, 2})
    ->Args({16000, 48000, 0})
    ->Args({16000, 5535, 5})
    ->Unit(benchmark::kMicrosecond);

// The gain stage (gain, hard limit at -3.5 dBFS, look-ahead) and the two-input limiter on a
// 20 ms stereo frame at 48 kHz.
void BM_GainStage(benchmark::State& state) {
  CGainProcessor gain;
  const PcmFormat format = {48000, 2, 16};
  auto x = Tone(48000, 2, 960);
  // Benchmark arguments are integers, so the gain comes in hundredths: 100 is 1.0 and 300 is 3.0.
  const float g = static_cast<float>(state.range(0)) / 100.0f;
  for (auto _ : state) {
    gain.Process(format, x.data(), 1920, x.data(), g);
    // Makes the compiler treat the samples as read by someone else, so that the writes of each
    // round are really carried out.
    benchmark::ClobberMemory();
  }
  state.SetLabel("48000 Hz stereo, 20 ms, gain " + std::to_string(g));
}
BENCHMARK(BM_GainStage)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// Times the limiter on two stereo inputs of 960 frames each, with one limiter object kept across
// the iterations, so any state it holds carries on as in a stream.
void BM_Limiter(benchmark::State& state) {
  CLimiterProcessor limiter;
  const PcmFormat format = {48000, 2, 16};
  const auto a = Tone(48000, 2, 960);
  // This buffer is the second input as well as the destination, so it starts as a copy of the
  // tone, and from the second round on it brings in the previous result.
  auto out = a;
  for (auto _ : state) {
    limiter.Process(format, a.data(), out.data(), out.data(), 1920);
    benchmark::ClobberMemory();
  }
  state.SetLabel("48000 Hz stereo, 20 ms, two inputs");
}
BENCHMARK(BM_Limiter)->Unit(benchmark::kMicrosecond);

}  // namespace
