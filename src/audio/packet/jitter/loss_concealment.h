// Makes up 10 ms pieces of audio when nothing was received, by repeating the last pitch period
// of the played signal (then two and three periods, to sound less mechanical) and fading it
// out over 60 ms; joins received audio back in with a cross-fade. Every piece, played or
// concealed, passes through PlcJoin, whose output is delayed by D samples so that the start
// of a loss can still smooth the samples before it. Mono 16-bit at 8000, 16000 or 48000 Hz;
// at other rates the concealment is silence.
// A plain state record owned by one PCM buffer; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kPlcMaxHistory = 2340;
inline constexpr int kPlcMaxPiece = 480;
inline constexpr int kPlcSilentAfterPieces = 5;

struct PlcParameters {
  int joinLength;  // A
  int largestPitch;
  int lagRange;
  int delay;    // D
  int history;  // H
  int window;   // correlation window
  int candidateOffset;
  int energyFloor;
  int extraJoin;   // per lost piece
  int piece;       // L, 10 ms
  float fadeStep;  // per sample
};

struct PlcState {
  PlcParameters p{};
  bool known = false;
  int count = 0;  // concealed pieces in a row
  int pitch = 0;
  int quarter = 0;
  int ringStart = 0;
  int ringLength = 0;
  int ringPosition = 0;
  std::array<int16_t, kPlcMaxHistory> history{};
  std::array<float, kPlcMaxHistory> lossHistory{};  // the history when the loss began
  std::array<float, kPlcMaxPiece> tail{};
};

// Chooses the parameters of the rate and clears the state.
void PlcSetRate(PlcState* s, int rate);
// Writes one concealed piece of L samples into out (which must hold L) and joins it.
void PlcGenerate(PlcState* s, std::span<int16_t> out);
// Takes one played piece of L samples and replaces it, in place, with the delayed output.
void PlcJoin(PlcState* s, std::span<int16_t> piece);
