/*
 * Fills lost audio by circling through the last pitch periods of a float copy taken when the loss
 * begins, while the integer history moves on with each piece put out. PlcSetRate comes first:
 * without a known rate PlcGenerate gives silence and PlcJoin changes nothing. After that both end
 * in ShiftIn, which stores the new piece and hands back older samples. The count of concealed
 * pieces links them: PlcGenerate raises it, PlcJoin sizes its fade by it and clears it.
 */
#include "audio/packet/jitter/loss_concealment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Per-rate parameters: 8000, 16000 and 48000 Hz.
constexpr struct {
  int rate;
  // The sizes depend on each other. At 8000, candidateOffset is window plus largestPitch (160 +
  // 120 = 280), and history is three longest periods plus delay (3 * 120 + 30 = 390), so the
  // widest ring and the quarter period before it just fit.
  PlcParameters p;
} kPlcTable[] = {
    {8000, {40, 120, 80, 30, 390, 160, 280, 250, 32, 80, 0.0025f}},
    {16000, {80, 240, 160, 60, 780, 320, 560, 500, 64, 160, 0.00125f}},
    {48000, {240, 720, 480, 180, 2340, 960, 1680, 1500, 192, 480, 0.000416675f}},
};

// Equals fadeStep over one piece (80 * 0.0025 = 0.2 at 8000), so a piece starts at the gain where
// the one before ended.
constexpr float kFadePerPiece = 0.2f;

int16_t Saturate(float v) {
  const float r = v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f);
  return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

float PieceGain(int count) { return std::max(0.0f, 1.0f - kFadePerPiece * (count - 1)); }

// Normalised correlation of the newest window with the window `lag` samples after the
// candidate offset.
float LagScore(const PlcState* s, const float* h, int lag) {
  const PlcParameters& p = s->p;
  const float* reference = h + p.history - p.window;
  const float* candidate = h + p.history - p.candidateOffset + lag;
  double xy = 0;
  double yy = 0;
  for (int i = 0; i < p.window; ++i) {
    xy += double{reference[i]} * candidate[i];
    yy += double{candidate[i]} * candidate[i];
  }
  // The reference is the same for every lag, so only the candidate's energy is divided out; the
  // floor keeps silence from dividing by zero.
  return static_cast<float>(xy / std::sqrt(std::max<double>(p.energyFloor, yy)));
}

int FindPitch(const PlcState* s, const float* h) {
  const PlcParameters& p = s->p;
  int best = 0;
  float bestScore = -1e30f;
  // Tries every second lag, then the neighbours of the best. Ties go to the larger lag, which is
  // the shorter period, so silence gives 120 - 80 = 40 samples at 8000.
  for (int lag = 0; lag <= p.lagRange; lag += 2) {
    const float score = LagScore(s, h, lag);
    if (score >= bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  const int coarse = best;
  for (int lag : {coarse - 1, coarse + 1}) {
    if (lag < 0 || lag > p.lagRange) continue;
    const float score = LagScore(s, h, lag);
    if (score > bestScore || (score == bestScore && lag > best)) {
      bestScore = score;
      best = lag;
    }
  }
  return p.largestPitch - best;
}

// Fades the last quarter pitch of the loss history into the samples that precede the ring, so
// that the ring wraps without a step.
void SmoothRingBoundary(PlcState* s) {
  const int end = s->p.history;
  const int q = s->quarter;
  for (int i = 0; i < q; ++i) {
    const float w = static_cast<float>(i + 1) / (q + 1);
    float& x = s->lossHistory[end - q + i];
    x = (1 - w) * x + w * s->lossHistory[s->ringStart - q + i];
  }
}

float RingSample(PlcState* s) {
  const float v = s->lossHistory[s->ringStart + s->ringPosition];
  s->ringPosition = (s->ringPosition + 1) % s->ringLength;
  return v;
}

void GrowRing(PlcState* s, int periods) {
  s->ringLength = periods * s->pitch;
  s->ringStart = s->p.history - s->ringLength;
  s->ringPosition %= s->ringLength;
  SmoothRingBoundary(s);
}

// The history shifts by one piece and the piece is appended; the piece then becomes the
// samples that end D before the newest one.
void ShiftIn(PlcState* s, std::span<int16_t> piece) {
  const int H = s->p.history;
  const int L = s->p.piece;
  std::memmove(s->history.data(), s->history.data() + L, sizeof(int16_t) * (H - L));
  std::memcpy(s->history.data() + H - L, piece.data(), sizeof(int16_t) * L);
  // At 8000 this reads from 390 - 30 - 80 = 280, holding back the newest 30 samples. The longest
  // quarter period is also 30, so smoothing alters only unplayed audio.
  std::memcpy(piece.data(), s->history.data() + H - s->p.delay - L, sizeof(int16_t) * L);
}

}  // namespace

void PlcSetRate(PlcState* s, int rate) {
  *s = PlcState{};
  for (const auto& row : kPlcTable) {
    if (row.rate == rate) {
      s->p = row.p;
      s->known = true;
    }
  }
}

void PlcGenerate(PlcState* s, std::span<int16_t> out) {
  if (!s->known) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  const int L = s->p.piece;
  const int count = s->count;
  float piece[kPlcMaxPiece];
  if (count == 0) {
    // The ring reads this copy for the whole loss, because ShiftIn keeps adding concealed audio to
    // history.
    for (int i = 0; i < s->p.history; ++i) s->lossHistory[i] = s->history[i];
    s->pitch = FindPitch(s, s->lossHistory.data());
    s->quarter = s->pitch / 4;
    s->ringPosition = 0;
    GrowRing(s, 1);
    // The smoothed tail has not been played yet (the output runs D behind): take it over.
    for (int i = 0; i < s->quarter; ++i) {
      const int at = s->p.history - s->quarter + i;
      s->history[at] = Saturate(s->lossHistory[at]);
    }
    for (int i = 0; i < L; ++i) piece[i] = RingSample(s);
  } else if (count <= kPlcSilentAfterPieces) {
    // The second and third pieces widen the ring to two and three periods. Samples of the old ring
    // are saved first, to cross-fade the change over a quarter period.
    if (count <= 2) {
      for (int i = 0; i < s->quarter; ++i) s->tail[i] = RingSample(s);
      GrowRing(s, count + 1);
    }
    for (int i = 0; i < L; ++i) piece[i] = RingSample(s);
    if (count <= 2) {
      for (int i = 0; i < s->quarter && i < L; ++i) {
        const float w = static_cast<float>(i + 1) / (s->quarter + 1);
        piece[i] = (1 - w) * s->tail[i] + w * piece[i];
      }
    }
    float gain = PieceGain(count);
    for (int i = 0; i < L; ++i) {
      piece[i] *= std::max(gain, 0.0f);
      gain -= s->p.fadeStep;
    }
  } else {
    std::fill(piece, piece + L, 0.0f);
  }
  for (int i = 0; i < L; ++i) out[i] = Saturate(piece[i]);
  ++s->count;
  ShiftIn(s, out.first(static_cast<size_t>(L)));
}

void PlcJoin(PlcState* s, std::span<int16_t> piece) {
  if (!s->known) return;
  const int L = s->p.piece;
  // A longer loss gets a longer fade: at 8000, 40 samples after one concealed piece, 72 after two,
  // and the full 80 from three on.
  if (s->count > 0) {
    // Fade from what the concealment would have continued with into the received audio.
    const int n = std::min(s->p.joinLength + s->p.extraJoin * (s->count - 1), L);
    const float gain = s->count > kPlcSilentAfterPieces ? 0.0f : PieceGain(s->count);
    for (int i = 0; i < n; ++i) {
      const float w = static_cast<float>(i + 1) / (n + 1);
      const float concealed = gain * RingSample(s);
      piece[i] = Saturate((1 - w) * concealed + w * piece[i]);
    }
    s->count = 0;
  }
  ShiftIn(s, piece.first(static_cast<size_t>(L)));
}
