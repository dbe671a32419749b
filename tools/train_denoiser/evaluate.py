"""Measures the shipped network on the held-out test set: segmental signal-to-noise ratio of
the noisy input, of the input under the network's gains and under the best constant gain, by
interference kind; and the level that clean speech loses under the gains."""

import argparse
import json
import os
import subprocess
import tempfile

import numpy as np

FRAME = 160
BINS = 161
SEGMENT = 320
CLIP = 6 * 16000
DITHER_MEAN = 31.5


def window():
    i = np.arange(FRAME)
    s = np.sin(0.5 * np.pi * (i + 0.5) / FRAME)
    half = np.sin(0.5 * np.pi * s * s)
    return np.concatenate([half, half[::-1]])


def apply_gains(x, gains):
    """Overlap-add of each 320-sample block under its frame's 161 gains."""
    w = window()
    out = np.zeros(x.size + SEGMENT)
    padded = np.concatenate([np.zeros(FRAME), x, np.zeros(SEGMENT)])
    for t in range(gains.shape[0]):
        block = padded[t * FRAME:t * FRAME + SEGMENT] * w
        spectrum = np.fft.rfft(block) * gains[t]
        out[t * FRAME:t * FRAME + SEGMENT] += np.fft.irfft(spectrum, SEGMENT) * w
    return out[FRAME:FRAME + x.size]


def seg_snr(clean, estimate):
    values = []
    floor = 1e-4 * np.max(clean ** 2) * SEGMENT + 1e-9
    for i in range(0, clean.size - SEGMENT, SEGMENT):
        s = clean[i:i + SEGMENT]
        energy = np.sum(s ** 2)
        if energy < floor:
            continue
        err = np.sum((s - estimate[i:i + SEGMENT]) ** 2) + 1e-9
        values.append(np.clip(10 * np.log10(energy / err), -10, 35))
    return float(np.mean(values)) if values else float("nan")


def gains_of(tool, samples, tables=None):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.raw"), os.path.join(tmp, "gains.f32")
        samples.astype("<i2").tofile(src)
        subprocess.run([tool, "gains", src, dst] + ([tables] if tables else []), check=True)
        return np.fromfile(dst, dtype=np.float32).reshape(-1, BINS)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("test_folder")
    ap.add_argument("--out")
    ap.add_argument("--tables", help="a candidate's tables (export_model.py --tables) in place "
                                     "of the shipped model")
    args = ap.parse_args()
    clean = np.fromfile(os.path.join(args.test_folder, "clean.raw"), dtype="<i2")
    # What the suppressor sees in the shipped chain, its dither's mean taken off.
    noisy = np.fromfile(os.path.join(args.test_folder, "input.raw"), dtype="<i2")
    clips = [line.split() for line in open(os.path.join(args.test_folder, "clips.txt"))
             if not line.startswith("#")]
    gains = gains_of(args.tool, noisy, args.tables)
    enhanced = apply_gains(noisy.astype(np.float64) - DITHER_MEAN, gains)
    # Clean speech as the suppressor sees it: with the post-filter's dither.
    dithered = np.clip(clean.astype(np.int32) + np.random.default_rng(3).integers(0, 64, clean.size),
                       -32768, 32767)
    clean_gains = gains_of(args.tool, dithered.astype("<i2"), args.tables)
    clean_through = apply_gains(dithered.astype(np.float64) - DITHER_MEAN, clean_gains)

    by_kind = {}
    loss_db = []
    for index, speaker, kind, snr, level in clips:
        i = int(index)
        a, b = i * CLIP, (i + 1) * CLIP
        c = clean[a:b].astype(np.float64)
        if not np.any(c):
            continue
        n = noisy[a:b].astype(np.float64) - DITHER_MEAN
        e = enhanced[a:b]
        before = seg_snr(c, n)
        after = seg_snr(c, e)
        best_constant = max(seg_snr(c, g * n) for g in np.linspace(0.05, 1.0, 20))
        by_kind.setdefault(kind, []).append((before, after, best_constant))
        through = clean_through[a:b]
        loss_db.append((float(level), 10 * np.log10(np.sum(through ** 2) / np.sum(c ** 2))))
    report = {"kinds": {}, "clips": sum(len(v) for v in by_kind.values())}
    print("%-8s %5s %9s %9s %9s %9s" % ("kind", "clips", "input", "network", "constant",
                                         "gain dB"))
    everything = []
    for kind, rows in sorted(by_kind.items()):
        rows = np.array(rows)
        everything.append(rows)
        m = rows.mean(axis=0)
        report["kinds"][kind] = {"clips": len(rows), "input_segsnr": m[0], "network_segsnr": m[1],
                                 "best_constant_segsnr": m[2], "improvement_db": m[1] - m[0]}
        print("%-8s %5d %9.2f %9.2f %9.2f %9.2f" % (kind, len(rows), m[0], m[1], m[2],
                                                     m[1] - m[0]))
    rows = np.concatenate(everything)
    m = rows.mean(axis=0)
    report["all"] = {"input_segsnr": m[0], "network_segsnr": m[1], "best_constant_segsnr": m[2],
                     "improvement_db": m[1] - m[0]}
    levels = np.array([l for l, _ in loss_db])
    changes = np.array([d for _, d in loss_db])
    report["clean_speech_level_change_db"] = {"mean": float(np.mean(changes)),
                                              "worst": float(np.min(changes))}
    for lo, hi in [(-41, -30), (-30, -20), (-20, -10), (-10, 0)]:
        sel = (levels >= lo) & (levels < hi)
        if sel.any():
            report["clean_speech_level_change_db"]["peak %d to %d dBFS" % (lo, hi)] = {
                "clips": int(sel.sum()), "mean": float(changes[sel].mean())}
            print("clean speech at %d to %d dBFS peak (%d clips): %.2f dB"
                  % (lo, hi, sel.sum(), changes[sel].mean()))
    print("%-8s %5d %9.2f %9.2f %9.2f %9.2f" % ("all", len(rows), m[0], m[1], m[2], m[1] - m[0]))
    print("clean speech through the gains: %.2f dB on average, %.2f dB at worst"
          % (np.mean(changes), np.min(changes)))
    if args.out:
        with open(args.out, "w") as f:
            json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
