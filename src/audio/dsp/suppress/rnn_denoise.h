// The recurrent noise suppressor: a small neural speech estimator for 16 kHz mono speech. For
// every 10 ms (160 samples) it computes 42 features (band cepstra with their differences, pitch
// correlation, pitch period, spectral variability), runs a dense layer and three gated recurrent
// layers over them and gives 22 band gains, interpolated to 161 bin gains (bins 50 Hz apart).
// It only analyses: the spectral post-filter applies the gains in its own domain.
//
// The network's weights are a trained model (RnnModel). The library ships one, generated into
// rnn_model_weights.cpp by tools/train_denoiser (docs/denoiser_model.md says how it was made and
// how it measures); another model can be handed in (the tests load a small set of their own).
//
// A plain record, allocated zero-filled by the echo-canceller module and freed with the
// post-filter; its tables are set up on the first frame. Not thread-safe.
#pragma once

#include <cstdint>

constexpr int32_t kRnnFrame = 160;
constexpr int32_t kRnnWindow = 2 * kRnnFrame;
constexpr int32_t kRnnBins = kRnnFrame + 1;
constexpr int32_t kRnnBands = 22;
constexpr int32_t kRnnFeatures = 42;
constexpr int32_t kRnnPitchBuffer = 576;
constexpr int32_t kRnnCepstrumRing = 8;
constexpr int32_t kRnnInputNeurons = 24;
constexpr int32_t kRnnVoiceNeurons = 24;
constexpr int32_t kRnnNoiseNeurons = 48;
constexpr int32_t kRnnDenoiseNeurons = 96;

// A dense layer: bias per neuron, weights input-major (input j of neuron i at j * N + i).
struct RnnDenseLayer {
  const int8_t* bias;
  const int8_t* weights;
  int32_t inputs;
  int32_t neurons;
  int32_t activation;  // RnnActivation
};

// A gated recurrent layer: 3N biases, input and recurrent weights with row stride 3N holding the
// update gate, the reset gate and the candidate.
struct RnnGruLayer {
  const int8_t* bias;
  const int8_t* inputWeights;
  const int8_t* recurrentWeights;
  int32_t inputs;
  int32_t neurons;
  int32_t activation;
};

enum RnnActivation : int32_t {
  kRnnTanh = 0,
  kRnnSigmoid = 1,
  kRnnRelu = 2,
};

// The five layers of a trained model; the tables must have the sizes of the layer shapes.
struct RnnModel {
  RnnDenseLayer input;  // 42 -> 24, tanh
  RnnGruLayer voice;    // 24 -> 24, tanh
  RnnGruLayer noise;    // 90 -> 48, rectifier
  RnnGruLayer denoise;  // 114 -> 96, rectifier
  RnnDenseLayer gain;   // 96 -> 22, sigmoid
};

// The model this build carries.
const RnnModel* RnnModel_Shipped();
// True when every layer has the shape above and all its tables.
bool RnnModel_Valid(const RnnModel* model);

// The model's weights as floats, in the model's own layout (input j of output i at j * N + i, N
// the layer's row length), so that the products load four outputs' weights at a time.
struct RnnFloatWeights {
  float input[kRnnFeatures * kRnnInputNeurons];
  float voiceInput[kRnnInputNeurons * 3 * kRnnVoiceNeurons];
  float voiceRecurrent[kRnnVoiceNeurons * 3 * kRnnVoiceNeurons];
  float noiseInput[(kRnnInputNeurons + kRnnVoiceNeurons + kRnnFeatures) * 3 * kRnnNoiseNeurons];
  float noiseRecurrent[kRnnNoiseNeurons * 3 * kRnnNoiseNeurons];
  float denoiseInput[(kRnnVoiceNeurons + kRnnNoiseNeurons + kRnnFeatures) * 3 * kRnnDenoiseNeurons];
  float denoiseRecurrent[kRnnDenoiseNeurons * 3 * kRnnDenoiseNeurons];
  float gain[kRnnDenoiseNeurons * kRnnBands];
};

struct RnnDenoiseState {
  float analysisMemory[kRnnFrame];
  float cepstralMemory[kRnnCepstrumRing][kRnnBands];
  int32_t memoryIndex;
  float pitchBuffer[kRnnPitchBuffer];
  float lastPitchGain;
  int32_t lastPitchPeriod;
  float highPassMemory[2];
  float voiceState[kRnnVoiceNeurons];
  float noiseState[kRnnNoiseNeurons];
  float denoiseState[kRnnDenoiseNeurons];
  int32_t sampleRate;       // 16000
  int32_t frameDurationMs;  // 10
  const RnnModel* model;
  int32_t initialised;
  float window[kRnnFrame];
  float dct[kRnnBands][kRnnBands];
  float twiddleRe[kRnnWindow];  // e^(-2 pi i k / 320), for the 320-point transform
  float twiddleIm[kRnnWindow];
  // The same twiddles in the order the transform reads them: each 64-point stage's, at offset
  // (its butterfly span / 2), and the join's of part r (1..4) and bin k, (r k mod 320).
  float stageRe[64];
  float stageIm[64];
  float joinRe[4][kRnnBins];
  float joinIm[4][kRnnBins];
  const RnnModel* weightsOf;  // the model whose weights `weights` holds, or null
  RnnFloatWeights weights;
};

// Fills `gains` (161) for 160 samples; the samples are not changed. Null model: all gains 1.
void RnnDenoise_ProcessFrame(RnnDenoiseState* state, const int16_t* samples, float* gains);

// The steps of a frame, for the model's training and tests: the analysis of 160 samples into
// the 42 features (false for a silent frame, whose features are not computed) and, when
// `bandEnergy` is not null, the 22 band energies of the input; the network on 42 features
// into 22 band gains capped at 1 (the state needs a model); the 161 bin gains of 22 band gains.
bool RnnDenoise_Analyse(RnnDenoiseState* state, const int16_t* samples, float* features,
                        float* bandEnergy);
void RnnDenoise_RunNetwork(RnnDenoiseState* state, const float* features, float* bandGains);
void RnnDenoise_InterpolateGains(const float* bandGains, float* gains);

// The approximations of the network, shared with its tests.
float Rnn_Tanh(float x);
float Rnn_Sigmoid(float x);
