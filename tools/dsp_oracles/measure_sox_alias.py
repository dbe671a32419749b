#!/usr/bin/python3
"""Writes tests/data/audio/dsp/sox_alias_rejection.txt: how far sox's rate conversion (quality
-h, no dither) keeps out aliases and images, as the reference beside which the resampler tests
measure the library's own converters.

Each line is "<in rate> <out rate> <worst rejection dB>": for a downward conversion the
smallest attenuation of tones between 1.1 x the output Nyquist frequency and 0.95 x the input
Nyquist frequency; for an upward one the smallest ratio of a pass-band tone (0.1 to 0.9 x the
input Nyquist frequency) to everything else in the output. Tones are 0.5 of full scale, one
second long, measured without the first and last 100 ms. Values are capped at 120 dB: a 16-bit
output that rounds every alias to zero shows no more.
Run with Debian's python3 and sox: /usr/bin/python3 measure_sox_alias.py
"""
import os
import subprocess
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "audio", "dsp", "sox_alias_rejection.txt")
PAIRS = [(48000, 16000), (48000, 8000), (32000, 16000), (44100, 16000), (44100, 8000),
         (16000, 48000), (8000, 48000), (16000, 44100), (96000, 8000), (8000, 96000)]
AMPLITUDE = 16384.0
CAP_DB = 120.0
TONES = 12


def tones(in_rate, out_rate):
    if out_rate < in_rate:
        lo, hi = 1.1 * out_rate / 2, 0.95 * in_rate / 2
    else:
        lo, hi = 0.1 * in_rate / 2, 0.9 * in_rate / 2
    return np.linspace(lo, hi, TONES)


def sox(x, in_rate, out_rate):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.raw"), os.path.join(d, "out.raw")
        x.astype("<i2").tofile(src)
        subprocess.run(["sox", "-D", "-t", "raw", "-r", str(in_rate), "-e", "signed", "-b", "16",
                        "-c", "1", src, "-t", "raw", "-r", str(out_rate), "-e", "signed",
                        "-b", "16", "-c", "1", dst, "rate", "-h"], check=True)
        return np.fromfile(dst, dtype="<i2").astype(np.float64)


def rejection(y, f, out_rate, downward):
    y = y[out_rate // 10: len(y) - out_rate // 10]
    if downward:
        return 20 * np.log10((AMPLITUDE / np.sqrt(2)) / max(np.sqrt(np.mean(y ** 2)), 1e-9))
    t = np.arange(len(y)) / out_rate
    basis = np.stack([np.cos(2 * np.pi * f * t), np.sin(2 * np.pi * f * t)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, y, rcond=None)
    tone = basis @ coef
    rest = y - tone
    return 20 * np.log10(np.sqrt(np.mean(tone ** 2)) / max(np.sqrt(np.mean(rest ** 2)), 1e-9))


def main():
    lines = []
    for in_rate, out_rate in PAIRS:
        worst = 1e9
        for f in tones(in_rate, out_rate):
            t = np.arange(in_rate) / in_rate
            x = np.round(AMPLITUDE * np.sin(2 * np.pi * f * t))
            worst = min(worst, rejection(sox(x, in_rate, out_rate), f, out_rate,
                                         out_rate < in_rate))
        lines.append("%d %d %.2f" % (in_rate, out_rate, min(worst, CAP_DB)))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
