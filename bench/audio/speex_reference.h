// speexdsp's echo canceller (400 ms tail) with its pre-processor (noise suppression on), the
// outside reference that the echo benchmarks set beside ours: one channel, 20 ms frames.
#pragma once

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

class SpeexReference {
 public:
  explicit SpeexReference(int rate)
      : echo_(speex_echo_state_init(rate / 50, rate * 4 / 10)),
        pre_(speex_preprocess_state_init(rate / 50, rate)) {
    int sampleRate = rate, on = 1;
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
    speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  }
  ~SpeexReference() {
    speex_preprocess_state_destroy(pre_);
    speex_echo_state_destroy(echo_);
  }
  SpeexReference(const SpeexReference&) = delete;
  SpeexReference& operator=(const SpeexReference&) = delete;

  // One frame: the microphone's, the far end's as played, and the cleaned one.
  void Process(const int16_t* mic, const int16_t* far, int16_t* out) {
    speex_echo_cancellation(echo_, mic, far, out);
    speex_preprocess_run(pre_, out);
  }

 private:
  SpeexEchoState* echo_;
  SpeexPreprocessState* pre_;
};

// The benchmark loop of the reference: 20 ms frames of a scene's microphone and far-end
// signals, in turn, from the start again at the end.
inline void RunSpeexReference(benchmark::State& state, int rate, const std::vector<int16_t>& mic,
                              const std::vector<int16_t>& far) {
  const size_t frame = static_cast<size_t>(rate / 50);
  SpeexReference speex(rate);
  std::vector<int16_t> out(frame);
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + frame > far.size() || pos + frame > mic.size()) pos = 0;
    speex.Process(&mic[pos], &far[pos], out.data());
    benchmark::DoNotOptimize(out.data());
    pos += frame;
  }
}
