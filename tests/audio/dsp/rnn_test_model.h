// A hand-made weight set for the recurrent suppressor's tests, with the shapes of the real
// network. It is no trained model: everything is zero except the denoise layer's candidate bias
// and the gain layer's weights, so the gains follow a closed form. The denoise layer's update
// gate sits at sigmoid(0) = 0.5 and its candidate at rectifier(127 / 256), so its state moves
// half-way to 127 / 256 every frame; the gain of every band is sigmoid(10 x 96 x state / 256).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/dsp/suppress/rnn_denoise.h"

namespace dsp_test {

struct TestRnnModel {
  std::vector<int8_t> tables[16];
  RnnModel model{};

  static constexpr int8_t kCandidateBias = 127;
  static constexpr int8_t kGainWeight = 10;

  // A negative gain weight turns the settled gains low (sigmoid(-1.86) at -10).
  explicit TestRnnModel(int8_t gainWeight = kGainWeight) {
    int next = 0;
    auto table = [&](size_t n) {
      tables[next].assign(n, 0);
      return tables[next++].data();
    };
    model.input = {table(24), table(42 * 24), 42, 24, kRnnTanh};
    model.voice = {table(72), table(24 * 72), table(24 * 72), 24, 24, kRnnTanh};
    model.noise = {table(144), table(90 * 144), table(48 * 144), 90, 48, kRnnRelu};
    int8_t* denoiseBias = table(288);
    model.denoise = {denoiseBias, table(114 * 288), table(96 * 288), 114, 96, kRnnRelu};
    int8_t* gainWeights = table(96 * 22);
    model.gain = {table(22), gainWeights, 96, 22, kRnnSigmoid};
    for (int i = 0; i < 96; ++i) denoiseBias[192 + i] = kCandidateBias;
    for (int i = 0; i < 96 * 22; ++i) gainWeights[i] = gainWeight;
  }

  // The band gain once the denoise state is `state` in every neuron.
  static float GainFor(float state, int8_t gainWeight = kGainWeight) {
    return Rnn_Sigmoid(gainWeight * 96 * state / 256.0f);
  }
};

}  // namespace dsp_test
