"""The input that the suppressor sees in the shipped chain, for each clip of a set: the
capture after the product's own echo canceller (cancelled.raw, made by `denoiser_tool cancel`)
for clips with echo, the noisy mixture for the others; all with the post-filter's positive
dither of 0 to 63. Written as input.raw beside the set's other files."""

import argparse
import os

import numpy as np

import mixtures

# The canceller's output lags its capture by this many samples (its block resampler).
CANCELLER_LAG = 48


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    noisy = np.fromfile(os.path.join(args.folder, "noisy.raw"), dtype="<i2").astype(np.int32)
    cancelled = np.fromfile(os.path.join(args.folder, "cancelled.raw"), dtype="<i2")
    cancelled = cancelled.astype(np.int32)
    n = mixtures.CLIP_SECONDS * 16000
    out = noisy + rng.integers(0, 64, noisy.size)
    for line in open(os.path.join(args.folder, "clips.txt")):
        if line.startswith("#"):
            continue
        index, _, kind = line.split()[:3]
        if kind != "echo":
            continue
        a = int(index) * n
        b = min(a + n, cancelled.size - CANCELLER_LAG)
        out[a:b] = cancelled[a + CANCELLER_LAG:b + CANCELLER_LAG]  # dithered already
    np.clip(out, -32768, 32767).astype("<i2").tofile(os.path.join(args.folder, "input.raw"))


if __name__ == "__main__":
    main()
