"""Speech and interference for training the noise suppressor, all from Debian's packages.

Speech: recorded prompts of the telephony sound packages (one speaker per language) and the
synthetic voices of flite and espeak-ng reading English prose from /usr/share/common-licenses.
Interference: noise made here from a seeded generator (white, pink, brown, mains hum, fans, key
clicks, babble of training speakers) and the residual echo that the product's own canceller
leaves (made by the feature tool; see run).

Every speaker and every noise kind is either in training or held out, never both.
Everything is 16 kHz mono float in [-1, 1]. Seeded: the same seed gives the same corpus.
"""

import glob
import os
import re
import subprocess
import tempfile

import numpy as np
from scipy import signal

RATE = 16000

# Recorded speakers: sound package folder -> speaker name.
RECORDED = {
    "en_US_f_Allison": "allison",
    "es_MX_f_Allison": "allison",  # the same voice in Spanish
    "fr_CA_f_June": "june",
    "ru_RU_f_IvrvoiceRU": "ivr_ru",
    "it_IT_m_Carlo": "carlo",
}
# Short recorded sentences of the speech codec's examples (8 kHz, 16-bit raw), the clean ones.
CODEC_RECORDINGS = ["hts1", "hts2", "big_dog", "cross", "kristoff", "forig", "morig"]
CODEC_FOLDER = "/usr/share/codec2/raw"
FLITE_VOICES = ["awb", "rms", "kal16", "slt"]
# espeak-ng applies a variant to "en-us" and "en-gb-scotland" but not to "en-gb": both en-gb
# names below speak its plain voice (their speed and pitch are drawn anew for each sentence).
ESPEAK_VOICES = ["en-us+m1", "en-us+m3", "en-gb+m4", "en-us+f2", "en-gb+f4", "en-us+m7",
                 "en-gb-scotland+m2", "en-us+f5"]

HELD_OUT_SPEAKERS = {"carlo", "flite_slt", "espeak_en-us+f5", "espeak_en-us+m7"}
NOISE_KINDS = ["white", "pink", "brown", "hum", "fan", "keys", "babble", "echo"]
# Clips of speech alone, which must pass untouched.
CLEAN_KIND = "none"
HELD_OUT_NOISES = {"brown", "fan"}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)


def decode_g722(path):
    raw = run(["ffmpeg", "-hide_banner", "-f", "g722", "-i", path, "-f", "s16le", "-ar",
               str(RATE), "-ac", "1", "-"]).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0


def read_wav_any(path):
    # -R: the dither of the rate change is seeded, so that the corpus is the same every time.
    raw = run(["sox", "-R", path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r",
               str(RATE), "-"]).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0


def sentences(limit, rng):
    text = ""
    for name in ["GPL-3", "LGPL-3", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "Artistic"]:
        path = os.path.join("/usr/share/common-licenses", name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += " " + f.read()
    text = re.sub(r"\s+", " ", text)
    parts = [s.strip() for s in re.split(r"(?<=[.;:!?])\s", text)]
    parts = [re.sub(r"[^A-Za-z0-9 ,.'-]", "", s) for s in parts if 20 <= len(s) <= 220]
    rng.shuffle(parts)
    return parts[:limit]


def trim_silence(x, floor=1e-3):
    loud = np.nonzero(np.abs(x) > floor)[0]
    if loud.size == 0:
        return x[:0]
    return x[max(0, loud[0] - 800):loud[-1] + 800]


def collect_speech(seed, sentences_per_voice=120):
    """speaker -> list of utterances."""
    rng = np.random.default_rng(seed)
    speakers = {}
    for folder, name in RECORDED.items():
        files = sorted(glob.glob("/usr/share/asterisk/sounds/%s/**/*.g722" % folder,
                                 recursive=True))
        for path in files:
            x = trim_silence(decode_g722(path))
            if x.size > RATE // 2:
                speakers.setdefault(name, []).append(x)
    texts = sentences(sentences_per_voice * (len(FLITE_VOICES) + len(ESPEAK_VOICES)), rng)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "u.wav")
        i = 0
        for voice in FLITE_VOICES:
            for _ in range(sentences_per_voice):
                run(["flite", "-voice", voice, "-t", texts[i % len(texts)], "-o", out])
                i += 1
                speakers.setdefault("flite_" + voice, []).append(trim_silence(read_wav_any(out)))
        for voice in ESPEAK_VOICES:
            for _ in range(sentences_per_voice):
                speed = str(int(rng.integers(130, 190)))
                pitch = str(int(rng.integers(30, 70)))
                run(["espeak-ng", "-v", voice, "-s", speed, "-p", pitch, "-w", out, texts[i % len(texts)]])
                i += 1
                speakers.setdefault("espeak_" + voice, []).append(
                    trim_silence(read_wav_any(out)))
    return speakers


def collect_codec_recordings():
    """recording -> [utterance]: the codec examples' clean sentences, raised to 16 kHz."""
    speakers = {}
    for name in CODEC_RECORDINGS:
        x = np.fromfile(os.path.join(CODEC_FOLDER, name + ".raw"), dtype="<i2")
        x = signal.resample_poly(x.astype(np.float32) / 32768.0, 2, 1).astype(np.float32)
        speakers["codec_" + name] = [trim_silence(x)]
    return speakers


# ---- interference ----

def coloured(n, rng, exponent):
    """Noise whose power falls as f^-exponent."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(spectrum.size, dtype=np.float64)
    f[0] = 1
    spectrum /= f ** (exponent / 2)
    x = np.fft.irfft(spectrum, n)
    return (x / (np.std(x) + 1e-12)).astype(np.float32)


def hum(n, rng):
    base = rng.choice([50.0, 60.0]) * rng.uniform(0.99, 1.01)
    t = np.arange(n) / RATE
    x = np.zeros(n)
    for h in range(1, 12):
        x += rng.uniform(0.1, 1.0) / h * np.sin(2 * np.pi * base * h * t + rng.uniform(0, 6.3))
    x += 0.05 * rng.standard_normal(n)
    return (x / np.std(x)).astype(np.float32)


def fan(n, rng):
    # Broadband air noise shaped by a resonance, modulated at the blade rate, with a tone.
    x = coloured(n, rng, 1.0)
    b, a = signal.iirpeak(rng.uniform(150, 900), rng.uniform(1, 4), RATE)
    x = signal.lfilter(b, a, x) + 0.5 * x
    t = np.arange(n) / RATE
    blade = rng.uniform(20, 120)
    x *= 1 + 0.3 * np.sin(2 * np.pi * blade * t)
    x += 0.3 * np.sin(2 * np.pi * blade * rng.integers(2, 6) * t)
    return (x / np.std(x)).astype(np.float32)


def keys(n, rng):
    x = np.zeros(n, dtype=np.float64)
    pos = int(rng.integers(0, RATE // 4))
    while pos < n:
        length = int(rng.integers(RATE // 200, RATE // 50))
        burst = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 5))
        b, a = signal.butter(2, rng.uniform(1500, 6000) / (RATE / 2), "high")
        burst = signal.lfilter(b, a, burst)
        end = min(n, pos + length)
        x[pos:end] += burst[:end - pos] * rng.uniform(0.3, 1.0)
        pos += int(rng.exponential(RATE / rng.uniform(3, 9))) + length
    x += 0.01 * rng.standard_normal(n)
    return (x / (np.std(x) + 1e-12)).astype(np.float32)


def babble(n, rng, speakers):
    names = sorted(speakers)
    x = np.zeros(n, dtype=np.float64)
    for _ in range(int(rng.integers(3, 7))):
        utterances = speakers[names[int(rng.integers(len(names)))]]
        pos = 0
        while pos < n:
            u = utterances[int(rng.integers(len(utterances)))]
            end = min(n, pos + u.size)
            x[pos:end] += u[:end - pos] / (np.std(u) + 1e-9)
            pos = end + int(rng.integers(0, RATE // 4))
    return (x / (np.std(x) + 1e-12)).astype(np.float32)


def noise(kind, n, rng, speakers):
    if kind == "none":
        return np.zeros(n, dtype=np.float32)
    if kind == "white":
        return rng.standard_normal(n).astype(np.float32)
    if kind == "pink":
        return coloured(n, rng, 1.0)
    if kind == "brown":
        return coloured(n, rng, 2.0)
    if kind == "hum":
        return hum(n, rng)
    if kind == "fan":
        return fan(n, rng)
    if kind == "keys":
        return keys(n, rng)
    if kind == "babble":
        return babble(n, rng, speakers)
    raise ValueError(kind)


# ---- speech variation ----

def room_response(rng, rt60):
    length = int(RATE * min(1.0, rt60 * 1.2))
    t = np.arange(length) / RATE
    h = rng.standard_normal(length) * np.exp(-6.9 * t / rt60)
    h[0] = 1.0 / max(rng.uniform(0.3, 1.0), 1e-3)
    return h / np.sqrt(np.sum(h ** 2))


def vary(x, rng):
    """Speed, filtering and reverberation, each sometimes."""
    if rng.random() < 0.5:
        factor = rng.uniform(0.9, 1.1)
        x = signal.resample_poly(x, 1000, int(round(1000 * factor))).astype(np.float32)
    if rng.random() < 0.5:
        b, a = signal.butter(2, rng.uniform(60, 300) / (RATE / 2), "high")
        x = signal.lfilter(b, a, x).astype(np.float32)
    if rng.random() < 0.3:
        b, a = signal.butter(4, rng.uniform(3400, 7600) / (RATE / 2), "low")
        x = signal.lfilter(b, a, x).astype(np.float32)
    if rng.random() < 0.4:
        x = signal.fftconvolve(x, room_response(rng, rng.uniform(0.15, 0.7)))[:x.size]
        x = x.astype(np.float32)
    return x


def utterance_stream(utterances, n, rng):
    """n samples of one speaker's utterances with pauses between them."""
    out = np.zeros(n, dtype=np.float32)
    pos = int(rng.integers(0, RATE // 2))
    while pos < n:
        u = vary(utterances[int(rng.integers(len(utterances)))], rng)
        end = min(n, pos + u.size)
        out[pos:end] = u[:end - pos] / (np.max(np.abs(u)) + 1e-9)
        pos = end + int(rng.integers(RATE // 10, RATE))
    return out
