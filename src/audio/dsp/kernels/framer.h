// An analysis framer: frames of L samples advancing by H, windowed (Hann, Hamming or
// triangular). Also the integer square root of the echo canceller's fixed-point paths.
#pragma once

#include <cstdint>

constexpr int32_t kFramerMaxLength = 1024;

enum FramerWindow : int32_t {
  kWindowHann = 0,
  kWindowHamming = 1,
  kWindowTriangular = 2,
};

struct Framer {
  int32_t length;  // L
  int32_t hop;     // H <= L
  int32_t type;    // FramerWindow
  float window[kFramerMaxLength];
  int16_t last[kFramerMaxLength];  // the last L - H input samples
};

// Fills the window for the length and type (also clears the kept samples).
void Framer_MakeWindow(Framer* framer);
// frame = [the kept L - H samples, the H new ones] x window; the kept samples become the last
// L - H samples of that sequence.
void Framer_Frame(Framer* framer, const int16_t* hopSamples, float* frame);

// The floor of the square root of a non-negative value, bit by bit from bit 15 down.
int32_t SqrtFloor(int32_t value);
