"""Noisy and clean pairs for training and evaluation.

A set is one long stream: clips of a few seconds, each one speaker with pauses, one kind of
interference at a drawn signal-to-noise ratio and level. Written as 16-bit mono raw files
clean.raw, noisy.raw (and, for clips with echo, far.raw and mic.raw of the same length, which
the feature tool runs through the product's canceller to get the residual echo) with a
clips.txt listing each clip.
"""

import os

import numpy as np
from scipy import signal

import corpus

CLIP_SECONDS = 6


def to_s16(x):
    return np.clip(np.round(x * 32768.0), -32768, 32767).astype("<i2")


def echo_path(far, rng):
    """Far speech as the microphone hears it through the loudspeaker and the room."""
    h = corpus.room_response(rng, rng.uniform(0.1, 0.4))
    delay = int(rng.integers(corpus.RATE // 100, corpus.RATE // 10))
    y = np.concatenate([np.zeros(delay, np.float32), signal.fftconvolve(far, h)[:far.size - delay]])
    return np.tanh(1.5 * y) / 1.5  # a loudspeaker that compresses its peaks


def make_set(folder, speakers, noise_kinds, clips, seed, snr_range=(-5.0, 20.0),
             level_range=(-40.0, -3.0)):
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    n = CLIP_SECONDS * corpus.RATE
    names = sorted(speakers)
    babble_pool = {k: v for k, v in speakers.items()}
    streams = {name: [] for name in ("clean", "noisy", "far", "mic")}
    lines = []
    for i in range(clips):
        name = names[int(rng.integers(len(names)))]
        kind = noise_kinds[int(rng.integers(len(noise_kinds)))]
        speech = corpus.utterance_stream(speakers[name], n, rng)
        if rng.random() < 0.05:
            speech[:] = 0  # interference alone
        level = 10 ** (rng.uniform(*level_range) / 20)
        snr = rng.uniform(*snr_range)
        speech_power = np.mean(speech ** 2) + 1e-9
        far = np.zeros(n, np.float32)
        mic = np.zeros(n, np.float32)
        if kind == "echo":
            others = [s for s in names if s != name]
            far = corpus.utterance_stream(speakers[others[int(rng.integers(len(others)))]], n, rng)
            echo = echo_path(far, rng)
            gain = np.sqrt(speech_power / (np.mean(echo ** 2) + 1e-9) * 10 ** (-snr / 10))
            if not np.any(speech):
                gain = 1.0
            mic = speech + gain * echo
            # Without the canceller, the residual stands in as the echo 20 dB down.
            interference = 0.1 * gain * echo
        else:
            x = corpus.noise(kind, n, rng, babble_pool)
            ref = speech_power if np.any(speech) else 1e-2
            interference = x * np.sqrt(ref / (np.mean(x ** 2) + 1e-12) * 10 ** (-snr / 10))
            if kind == "none":
                snr = float("inf")
            if rng.random() < 0.3:
                interference *= np.linspace(rng.uniform(0.3, 1), rng.uniform(0.3, 1), n)
        noisy = speech + interference
        peak = max(np.max(np.abs(noisy)), np.max(np.abs(mic)), 1e-6)
        scale = level / peak
        streams["clean"].append(to_s16(speech * scale))
        streams["noisy"].append(to_s16(noisy * scale))
        streams["far"].append(to_s16(far * scale))
        streams["mic"].append(to_s16(mic * scale))
        lines.append("%d %s %s %.1f %.1f" % (i, name, kind, snr, 20 * np.log10(level)))
    for key, parts in streams.items():
        np.concatenate(parts).tofile(os.path.join(folder, key + ".raw"))
    with open(os.path.join(folder, "clips.txt"), "w") as f:
        f.write("# clip speaker interference snr_db level_dbfs; %d s each\n" % CLIP_SECONDS)
        f.write("\n".join(lines) + "\n")
