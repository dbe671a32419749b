// The training recipe's window into the product: it runs the suppressor's own analysis over
// 16 kHz mono 16-bit raw files and writes what the trainer and the evaluation need.
//
//   denoiser_tool features CLEAN NOISY OUT   records of 42 features + 22 target band gains
//                                            for every frame that is not silent in NOISY;
//                                            beside them OUT.bands: for each record its frame's
//                                            number, the 22 band energies of CLEAN and of NOISY
//   denoiser_tool gains IN OUT [TABLES]      the 161 bin gains of every 10 ms frame, as the
//                                            shipped model gives them
//   denoiser_tool network FEATURES OUT [TABLES]
//                                            22 band gains of the shipped model for each record
//                                            of 42 features, in order, one state throughout
//   TABLES: a candidate's 8-bit tables in the generated file's order (export_model.py --tables)
//   run in place of the shipped ones, to measure a model before it is built in
//   denoiser_tool cancel FAR MIC OUT         what the suppressor sees of MIC in the shipped chain:
//                                            the capture after the echo canceller, before the
//                                            post-filter, with the far end FAR played
//
// A tool, not part of the product: it exits on the first error with a message.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/echo/aecm_aec.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"
#include "audio/dsp/suppress/rnn_denoise.h"

namespace {

[[noreturn]] void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "denoiser_tool: %s %s\n", what, detail);
  std::exit(1);
}

std::vector<int16_t> ReadSamples(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) Fail("cannot read", path);
  std::vector<int16_t> samples;
  int16_t block[4096];
  size_t got;
  while ((got = std::fread(block, sizeof(int16_t), 4096, f)) > 0) {
    samples.insert(samples.end(), block, block + got);
  }
  std::fclose(f);
  return samples;
}

std::vector<float> ReadFloats(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) Fail("cannot read", path);
  std::vector<float> values;
  float block[4096];
  size_t got;
  while ((got = std::fread(block, sizeof(float), 4096, f)) > 0) {
    values.insert(values.end(), block, block + got);
  }
  std::fclose(f);
  return values;
}

struct Writer {
  explicit Writer(const char* path) : f(std::fopen(path, "wb")) {
    if (!f) Fail("cannot write", path);
  }
  ~Writer() { std::fclose(f); }
  void Put(const float* v, size_t n) {
    if (std::fwrite(v, sizeof(float), n, f) != n) Fail("short write");
  }
  std::FILE* f;
};

std::unique_ptr<RnnDenoiseState> NewState(const RnnModel* model) {
  auto s = std::make_unique<RnnDenoiseState>();
  std::memset(s.get(), 0, sizeof(RnnDenoiseState));
  s->sampleRate = 16000;
  s->frameDurationMs = 10;
  s->model = model;
  return s;
}

// Gains where a band carries nothing to judge are marked -1 and left out of the loss.
constexpr float kTargetFloor = 1e-3f;
constexpr float kNothingToJudge = 5e-2f;

int Features(const char* cleanPath, const char* noisyPath, const char* outPath) {
  const std::vector<int16_t> clean = ReadSamples(cleanPath);
  const std::vector<int16_t> noisy = ReadSamples(noisyPath);
  if (clean.size() != noisy.size()) Fail("the two files differ in length");
  auto cleanState = NewState(nullptr);
  auto noisyState = NewState(nullptr);
  Writer out(outPath);
  Writer bands((std::string(outPath) + ".bands").c_str());
  size_t frames = 0, kept = 0;
  float features[kRnnFeatures], cleanFeatures[kRnnFeatures];
  float noisyEnergy[kRnnBands], cleanEnergy[kRnnBands];
  for (size_t at = 0; at + kRnnFrame <= noisy.size(); at += kRnnFrame, ++frames) {
    RnnDenoise_Analyse(cleanState.get(), &clean[at], cleanFeatures, cleanEnergy);
    if (!RnnDenoise_Analyse(noisyState.get(), &noisy[at], features, noisyEnergy)) continue;
    float record[kRnnFeatures + kRnnBands];
    std::copy(features, features + kRnnFeatures, record);
    for (int32_t b = 0; b < kRnnBands; ++b) {
      float g = std::sqrt((cleanEnergy[b] + kTargetFloor) / (noisyEnergy[b] + kTargetFloor));
      g = std::min(g, 1.0f);
      if (cleanEnergy[b] < kNothingToJudge && noisyEnergy[b] < kNothingToJudge) g = -1.0f;
      record[kRnnFeatures + b] = g;
    }
    out.Put(record, kRnnFeatures + kRnnBands);
    float energies[1 + 2 * kRnnBands];
    energies[0] = static_cast<float>(frames);
    std::copy(cleanEnergy, cleanEnergy + kRnnBands, energies + 1);
    std::copy(noisyEnergy, noisyEnergy + kRnnBands, energies + 1 + kRnnBands);
    bands.Put(energies, 1 + 2 * kRnnBands);
    ++kept;
  }
  std::printf("%zu frames, %zu not silent\n", frames, kept);
  return 0;
}

// A candidate model read from a file of its tables, laid out as the generated source lays them.
struct TableModel {
  std::vector<int8_t> tables;
  RnnModel model{};
  explicit TableModel(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) Fail("cannot read", path);
    int8_t block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), f)) > 0) {
      tables.insert(tables.end(), block, block + got);
    }
    std::fclose(f);
    size_t at = 0;
    auto take = [&](size_t n) {
      if (at + n > tables.size()) Fail("too few table bytes in", path);
      const int8_t* p = tables.data() + at;
      at += n;
      return p;
    };
    auto dense = [&](int32_t inputs, int32_t neurons, int32_t activation) {
      const int8_t* bias = take(neurons);
      return RnnDenseLayer{bias, take(size_t(inputs) * neurons), inputs, neurons, activation};
    };
    auto gru = [&](int32_t inputs, int32_t neurons, int32_t activation) {
      const int8_t* bias = take(3 * size_t(neurons));
      const int8_t* input = take(size_t(inputs) * 3 * neurons);
      return RnnGruLayer{bias,   input,   take(size_t(neurons) * 3 * neurons),
                         inputs, neurons, activation};
    };
    model.input = dense(kRnnFeatures, kRnnInputNeurons, kRnnTanh);
    model.voice = gru(kRnnInputNeurons, kRnnVoiceNeurons, kRnnTanh);
    model.noise =
        gru(kRnnInputNeurons + kRnnVoiceNeurons + kRnnFeatures, kRnnNoiseNeurons, kRnnRelu);
    model.denoise =
        gru(kRnnVoiceNeurons + kRnnNoiseNeurons + kRnnFeatures, kRnnDenoiseNeurons, kRnnRelu);
    model.gain = dense(kRnnDenoiseNeurons, kRnnBands, kRnnSigmoid);
    if (at != tables.size()) Fail("too many table bytes in", path);
    if (!RnnModel_Valid(&model)) Fail("not a valid model:", path);
  }
};

const RnnModel* ModelOf(const char* tablesPath) {
  if (tablesPath) {
    static TableModel candidate(tablesPath);
    return &candidate.model;
  }
  const RnnModel* model = RnnModel_Shipped();
  if (!model) Fail("this build ships no model");
  return model;
}

int Gains(const char* inPath, const char* outPath, const char* tablesPath) {
  const RnnModel* model = ModelOf(tablesPath);
  const std::vector<int16_t> in = ReadSamples(inPath);
  auto state = NewState(model);
  Writer out(outPath);
  float gains[kRnnBins];
  for (size_t at = 0; at + kRnnFrame <= in.size(); at += kRnnFrame) {
    RnnDenoise_ProcessFrame(state.get(), &in[at], gains);
    out.Put(gains, kRnnBins);
  }
  return 0;
}

int Network(const char* featuresPath, const char* outPath, const char* tablesPath) {
  const RnnModel* model = ModelOf(tablesPath);
  const std::vector<float> features = ReadFloats(featuresPath);
  auto state = NewState(model);
  Writer out(outPath);
  float bands[kRnnBands];
  for (size_t at = 0; at + kRnnFeatures <= features.size(); at += kRnnFeatures) {
    RnnDenoise_RunNetwork(state.get(), &features[at], bands);
    out.Put(bands, kRnnBands);
  }
  return 0;
}

// A network of the right shape whose tables are all zero: the module needs one to hand the
// suppressor its input, whose samples do not depend on the weights.
struct ZeroModel {
  std::vector<int8_t> zeros = std::vector<int8_t>(40000, 0);
  RnnModel model{};
  ZeroModel() {
    const int8_t* z = zeros.data();
    model.input = {z, z, kRnnFeatures, kRnnInputNeurons, kRnnTanh};
    model.voice = {z, z, z, kRnnInputNeurons, kRnnVoiceNeurons, kRnnTanh};
    model.noise = {
        z, z, z, kRnnInputNeurons + kRnnVoiceNeurons + kRnnFeatures, kRnnNoiseNeurons, kRnnRelu};
    model.denoise = {
        z, z, z, kRnnVoiceNeurons + kRnnNoiseNeurons + kRnnFeatures, kRnnDenoiseNeurons, kRnnRelu};
    model.gain = {z, z, kRnnDenoiseNeurons, kRnnBands, kRnnSigmoid};
  }
};

int Cancel(const char* farPath, const char* micPath, const char* outPath) {
  const std::vector<int16_t> far = ReadSamples(farPath);
  const std::vector<int16_t> mic = ReadSamples(micPath);
  if (far.size() != mic.size()) Fail("the two files differ in length");
  int32_t error = 0;
  Aecm_aec* aec = Aecmaec_Creat(&error);
  if (!aec) Fail("the echo canceller cannot be made");
  static ZeroModel zero;
  Aecmaec_SetRnnModel(aec, &zero.model);
  if (Aecmaec_Init(aec, 16000, 16000, 16000, 0) != 0) Fail("the echo canceller refuses 16 kHz");
  Aecmaec_EnableMiddlewareMode(aec);
  std::FILE* out = std::fopen(outPath, "wb");
  if (!out) Fail("cannot write", outPath);
  constexpr size_t kFrame = 320;
  int16_t cleaned[kFrame];
  for (size_t at = 0; at + kFrame <= mic.size(); at += kFrame) {
    Aecmaec_BufferFarend(aec, &far[at], kFrame);
    int32_t written = 0, status = 0;
    Aecmaec_Process(aec, &mic[at], kFrame, cleaned, &written, &status, 1, 1);
    if (aec->postFilter->rnnMode == 0) Fail("the suppressor did not run");
    std::fwrite(aec->postFilter->rnnBuffer, sizeof(int16_t), kFrame, out);
  }
  std::fclose(out);
  Aecmaec_Free(aec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "features") == 0)
    return Features(argv[2], argv[3], argv[4]);
  const char* tables = argc == 5 ? argv[4] : nullptr;
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "gains") == 0)
    return Gains(argv[2], argv[3], tables);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "network") == 0)
    return Network(argv[2], argv[3], tables);
  if (argc == 5 && std::strcmp(argv[1], "cancel") == 0) return Cancel(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: denoiser_tool features CLEAN NOISY OUT | gains IN OUT [TABLES] | "
               "network FEATURES OUT [TABLES] | cancel FAR MIC OUT\n");
  return 2;
}
