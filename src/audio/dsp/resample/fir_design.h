// Windowed-sinc design of the fixed low-pass tables of the integer-ratio and FIR resamplers.
// Runs once per process when a table is first needed; nothing here is called per block.
#pragma once

#include <cstdint>

// Kaiser window parameter for a stop band of the given attenuation (dB).
double KaiserBetaForAttenuation(double attenuationDb);

// Fills taps[0..count-1] with a Kaiser-windowed sinc low-pass of the given cutoff (cycles per
// sample, the half-amplitude point of the ideal response) centred at `centre` (a tap index,
// possibly fractional), then scales the taps to sum to 1.
void DesignWindowedSinc(double* taps, int32_t count, double cutoff, double centre, double beta);

// |H(f)| of a tap set at the frequency f in cycles per sample.
double FirMagnitude(const double* taps, int32_t count, double frequency);

// Designs a symmetric low-pass of `count` taps whose response is 3 dB down at `edge`
// (cycles per sample), solving for the cutoff by bisection.
void DesignLowPassAtEdge(double* taps, int32_t count, double edge, double beta);
