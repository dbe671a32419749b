// The cost of the echo-cancellation node, set up as the session ships it (16000 Hz mono devices,
// middleware mode on, references matched by time stamp), per 20 ms frame, beside speexdsp's echo
// canceller (400 ms tail) with its pre-processor on the same scene, five times each for the
// spread. The node's counter "allocs" counts heap allocations inside the timed frames.
//
// Also a tool: `audio_nodes_bench capture FAR MIC OUT` runs the node over two 16000 Hz mono
// s16le files, writes the cleaned signal to OUT and prints the CPU microseconds per 20 ms as the
// last word (./dev bench capture FAR MIC OUT). `capture-plain` runs the node with the middleware
// mode off (the post-filter without the network's gains), `speexdsp` runs speexdsp's canceller
// with its pre-processor instead; the capture scenes of the bench compare the three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/data_buffer.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/echo_cancel.h"
#include "audio/speex_reference.h"
#include "heap_count.h"

namespace {

constexpr uint32_t kRate = 16000;
constexpr size_t kFrame = 320;  // 20 ms
constexpr uint32_t kVistaVersion = 10060100;

// Speech-like bursts: noise through a resonance, 300 ms on and 200 ms off, at a pitch.
std::vector<int16_t> Bursts(double seconds, double pitchHz, double amplitude, uint32_t seed) {
  std::vector<int16_t> x(static_cast<size_t>(seconds * kRate));
  double y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate, phase = std::fmod(t, 0.5);
    seed = seed * 1664525u + 1013904223u;
    const double pulse = std::fmod(t * pitchHz, 1.0) < 0.05 ? 1.0 : 0.0;
    const double e = pulse + 0.1 * ((seed >> 8) / 8388608.0 - 1.0);
    const double y = e + 1.6 * y1 - 0.8 * y2;
    y2 = y1;
    y1 = y;
    x[i] =
        phase < 0.3 ? static_cast<int16_t>(std::clamp(amplitude * y / 8.0, -32767.0, 32767.0)) : 0;
  }
  return x;
}

struct Scene {
  std::vector<int16_t> far, mic;
};

Scene MakeScene() {
  Scene s;
  s.far = Bursts(16.0, 120.0, 8000.0, 7);
  const auto near = Bursts(16.0, 210.0, 6000.0, 11);
  s.mic.resize(s.far.size());
  const size_t delay = kRate * 12 / 100, tail = kRate / 10;
  for (size_t i = 0; i < s.far.size(); ++i) {
    float echo = 0.0f;
    for (size_t j = 0; j < tail && j + delay <= i; j += 7) {
      echo +=
          0.08f * std::exp(-6.9f * j / tail) * s.far[i - delay - j] * ((j / 7) % 2 ? -1.f : 1.f);
    }
    const bool nearTalks = std::fmod(static_cast<double>(i) / kRate, 8.0) >= 4.0;
    s.mic[i] =
        static_cast<int16_t>(std::clamp(echo + (nearTalks ? near[i] : 0), -32767.f, 32767.f));
  }
  return s;
}

AVScopePtr<CDatBuf> Buffer() {
  AVScopePtr<CDatBuf> b = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, CSpeexEC::kMaxFrameBytes);
  b->SetBlock(block.get(), 0, CSpeexEC::kMaxFrameBytes);
  return b;
}

AVScopePtr<CParStrmType> Mono16k() {
  AVScopePtr<CPCMStrmType> t;
  CPCMStrmType::CreatePCM(&t, kRate, 1, 16, kFrame20msUnits);
  return t;
}

// The node as the voice room sets it up, with its buffers made ahead.
class NodeRig {
 public:
  explicit NodeRig(bool middleware = true)
      : stat_(CKELDEngineStat::GetInstance() ? nullptr : CKELDEngineStat::CreateInstance()) {
    CKELDEngineStat::GetInstance()->facts.middleware = middleware;
    node_.SetInputType(0, Mono16k().get());
    node_.SetInputType(1, Mono16k().get());
    node_.SetOutputType(0, Mono16k().get());
    node_.StartParser();
    for (auto& b : played_) b = Buffer();
    captured_ = Buffer();
    out_ = Buffer();
  }
  ~NodeRig() {
    node_.StopParser();
    if (stat_) CKELDEngineStat::DestroyEngineStatInstance();
  }
  // One frame; the cleaned samples (kFrame), or null.
  const int16_t* Frame(const int16_t* far, const int16_t* mic) {
    const uint64_t t = frames_ * kFrame20msUnits;
    CDatBuf* p = played_[frames_ % std::size(played_)].get();
    std::memcpy(p->data(), far, kFrame * 2);
    p->SetLength(kFrame * 2);
    p->timeStamp = t;
    node_.ProcessInput(1, p);
    std::memcpy(captured_->data(), mic, kFrame * 2);
    captured_->SetLength(kFrame * 2);
    captured_->timeStamp = captured_->arrivalTime = t;
    captured_->flags = 0;
    node_.ProcessInput(0, captured_.get());
    out_->SetLength(CSpeexEC::kMaxFrameBytes);
    ++frames_;
    if (node_.ProcessOutput(0, out_.get()) != 0 || out_->length() != kFrame * 2) return nullptr;
    return reinterpret_cast<const int16_t*>(out_->data());
  }

 private:
  CKELDEngineStat* stat_;
  CSpeexEC node_{kVistaVersion};
  AVScopePtr<CDatBuf> played_[4];
  AVScopePtr<CDatBuf> captured_;
  AVScopePtr<CDatBuf> out_;
  uint64_t frames_ = 0;
};

void BM_CaptureEchoNode(benchmark::State& state) {
  const Scene s = MakeScene();
  NodeRig rig;
  size_t pos = 0;
  for (int i = 0; i < 100; ++i, pos += kFrame) rig.Frame(&s.far[pos], &s.mic[pos]);  // warm up
  const uint64_t before = HeapAllocations();
  for (auto _ : state) {
    if (pos + kFrame > s.far.size()) pos = 0;
    benchmark::DoNotOptimize(rig.Frame(&s.far[pos], &s.mic[pos]));
    pos += kFrame;
  }
  state.counters["allocs"] = static_cast<double>(HeapAllocations() - before);
  state.SetLabel("echo-cancel node, 16000 Hz mono, 20 ms");
}

// speexdsp's canceller with its pre-processor, frame by frame, for the capture-file tool.
class SpeexRig {
 public:
  const int16_t* Frame(const int16_t* far, const int16_t* mic) {
    speex_.Process(mic, far, out_);
    return out_;
  }

 private:
  SpeexReference speex_{kRate};
  int16_t out_[kFrame];
};

void BM_SpeexEchoWithPreprocess(benchmark::State& state) {
  const Scene s = MakeScene();
  RunSpeexReference(state, kRate, s.mic, s.far);
  state.SetLabel("speexdsp echo 400 ms tail + preprocess, 16000 Hz, 20 ms");
}

BENCHMARK(BM_CaptureEchoNode)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexEchoWithPreprocess)->Repetitions(5)->Unit(benchmark::kMicrosecond);

std::vector<int16_t> ReadS16(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> x(bytes.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return x;
}

template <class Rig>
int RunCaptureFiles(Rig& rig, const char* farPath, const char* micPath, const char* outPath) {
  const auto far = ReadS16(farPath), mic = ReadS16(micPath);
  std::FILE* out = std::fopen(outPath, "wb");
  if (!out) {
    std::fprintf(stderr, "capture: cannot write %s\n", outPath);
    return 1;
  }
  const size_t frames = std::min(far.size(), mic.size()) / kFrame;
  if (frames == 0) {
    std::fprintf(stderr, "capture: no whole 20 ms frame in %s and %s\n", farPath, micPath);
    std::fclose(out);
    return 1;
  }
  const std::vector<int16_t> silence(kFrame, 0);
  std::clock_t cpu = 0;
  for (size_t f = 0; f < frames; ++f) {
    const std::clock_t start = std::clock();
    const int16_t* cleaned = rig.Frame(&far[f * kFrame], &mic[f * kFrame]);
    cpu += std::clock() - start;
    std::fwrite(cleaned ? cleaned : silence.data(), 2, kFrame, out);
  }
  std::fclose(out);
  const double us = 1e6 * static_cast<double>(cpu) / CLOCKS_PER_SEC / static_cast<double>(frames);
  std::printf("capture: %zu frames of 20 ms to %s; CPU microseconds per 20 ms: %.1f\n", frames,
              outPath, us);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tool = argc >= 2 && (std::strcmp(argv[1], "capture") == 0 ||
                                  std::strcmp(argv[1], "capture-plain") == 0 ||
                                  std::strcmp(argv[1], "speexdsp") == 0);
  if (tool) {
    if (argc != 5) {
      std::fprintf(stderr,
                   "usage: %s capture|capture-plain|speexdsp FAR MIC OUT (16000 Hz mono s16le)\n",
                   argv[0]);
      return 2;
    }
    if (std::strcmp(argv[1], "speexdsp") == 0) {
      SpeexRig rig;
      return RunCaptureFiles(rig, argv[2], argv[3], argv[4]);
    }
    NodeRig rig(std::strcmp(argv[1], "capture") == 0);
    return RunCaptureFiles(rig, argv[2], argv[3], argv[4]);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
