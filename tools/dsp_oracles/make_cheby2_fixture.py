#!/usr/bin/python3
"""Writes tests/data/audio/dsp/cheby2_response.txt: the magnitude response of inverse
Chebyshev low-pass filters designed by scipy.signal.cheby2, the oracle of the rational
resampler's filter design.

Each case line is "case <order> <stop edge as a fraction of the rate> <attenuation dB>",
followed by lines "<frequency as a fraction of the rate> <magnitude dB>".
Run with Debian's python3 (numpy and scipy): /usr/bin/python3 make_cheby2_fixture.py
"""
import os

import numpy as np
from scipy import signal

CASES = [
    (12, 1.0 / 12.0, 90.0),   # 48000 -> 8000 Hz, filter at the input rate
    (10, 80.0 / 882.0, 90.0),  # 44100 -> 8000 Hz, filter at the input rate
    (10, 1.0 / 6.0, 90.0),    # 16000 -> 48000 Hz, filter at the output rate
    (8, 0.25, 90.0),
    (20, 0.05, 90.0),
]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "audio", "dsp", "cheby2_response.txt")


def main():
    lines = []
    for order, stop, atten in CASES:
        sos = signal.cheby2(order, atten, 2.0 * stop, btype="low", output="sos")
        freqs = np.concatenate([np.linspace(0.0, stop * 0.93, 12, endpoint=False),
                                np.linspace(stop, 0.499, 12)])
        _, h = signal.sosfreqz(sos, worN=2.0 * np.pi * freqs)
        lines.append("case %d %.10f %.1f" % (order, stop, atten))
        for f, v in zip(freqs, h):
            lines.append("%.10f %.6f" % (f, 20.0 * np.log10(max(abs(v), 1e-300))))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
