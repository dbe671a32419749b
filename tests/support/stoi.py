"""Short-time objective intelligibility (STOI) of a processed speech signal against its clean
original, as Taal, Hendriks, Heusdens and Jensen defined it (IEEE Trans. ASLP 19(7), 2011):

1. both signals at 10 kHz;
2. frames of 256 samples (Hann window, hop 128) whose clean energy lies more than 40 dB below
   the loudest clean frame are dropped from both, and the rest joined again by overlap-add;
3. a 512-point short-time spectrum, grouped into 15 one-third-octave bands from 150 Hz;
4. for every band, segments of 30 frames (384 ms) of the band envelopes: the processed segment
   is scaled to the clean one's norm and clipped at 15 dB above it, and the two segments'
   correlation coefficient is taken;
5. the mean over bands and segments is the score, about 1 for intelligible speech and about 0
   for an unrelated signal.

Only numpy and scipy; used by the capture scenes of the bench and checked by stoi_test.py."""
import numpy as np
from scipy import signal

RATE = 10000
FRAME = 256
FFT = 512
BANDS = 15
LOWEST_CENTRE_HZ = 150.0
SEGMENT = 30
CLIP_DB = -15.0
DYNAMIC_RANGE_DB = 40.0


def _window():
    # The Hann window of the definition, without its two zero end points.
    return np.hanning(FRAME + 2)[1:-1]


def _third_octave_bins():
    """(first, last + 1) FFT bin of each band."""
    freqs = np.linspace(0, RATE, FFT + 1)[:FFT // 2 + 1]
    centres = LOWEST_CENTRE_HZ * 2.0 ** (np.arange(BANDS) / 3.0)
    low, high = centres * 2.0 ** (-1 / 6), centres * 2.0 ** (1 / 6)
    edges = []
    for lo, hi in zip(low, high):
        edges.append((int(np.argmin(np.abs(freqs - lo))), int(np.argmin(np.abs(freqs - hi)))))
    return edges


def _to_rate(x, rate):
    if rate == RATE:
        return np.asarray(x, dtype=np.float64)
    g = np.gcd(int(rate), RATE)
    return signal.resample_poly(np.asarray(x, dtype=np.float64), RATE // g, int(rate) // g)


def _drop_silent_frames(x, y):
    w = _window()
    hop = FRAME // 2
    starts = range(0, len(x) - FRAME + 1, hop)
    xf = np.array([w * x[s:s + FRAME] for s in starts])
    yf = np.array([w * y[s:s + FRAME] for s in starts])
    energy = 20 * np.log10(np.linalg.norm(xf, axis=1) + np.finfo(float).eps)
    keep = energy > energy.max() - DYNAMIC_RANGE_DB
    xf, yf = xf[keep], yf[keep]
    n = (len(xf) - 1) * hop + FRAME
    xo, yo = np.zeros(n), np.zeros(n)
    for i in range(len(xf)):
        xo[i * hop:i * hop + FRAME] += xf[i]
        yo[i * hop:i * hop + FRAME] += yf[i]
    return xo, yo


def _band_envelopes(x):
    w = _window()
    hop = FRAME // 2
    frames = np.array([w * x[s:s + FRAME] for s in range(0, len(x) - FRAME + 1, hop)])
    spectrum = np.abs(np.fft.rfft(frames, FFT, axis=1)) ** 2
    return np.array([np.sqrt(spectrum[:, lo:hi].sum(axis=1)) for lo, hi in _third_octave_bins()])


def stoi(clean, processed, rate):
    """The STOI score of PROCESSED against CLEAN, both sampled at RATE Hz (the longer is cut to
    the shorter). Signals too short for one 384 ms segment of speech raise ValueError."""
    n = min(len(clean), len(processed))
    x, y = _to_rate(clean[:n], rate), _to_rate(processed[:n], rate)
    x, y = _drop_silent_frames(x, y)
    X, Y = _band_envelopes(x), _band_envelopes(y)
    if X.shape[1] < SEGMENT:
        raise ValueError("less than %d frames of speech" % SEGMENT)
    clip = 1 + 10 ** (-CLIP_DB / 20)
    scores = []
    for m in range(SEGMENT, X.shape[1] + 1):
        xs, ys = X[:, m - SEGMENT:m], Y[:, m - SEGMENT:m]
        scale = np.linalg.norm(xs, axis=1, keepdims=True) / (
            np.linalg.norm(ys, axis=1, keepdims=True) + np.finfo(float).eps)
        ys = np.minimum(ys * scale, xs * clip)
        xs = xs - xs.mean(axis=1, keepdims=True)
        ys = ys - ys.mean(axis=1, keepdims=True)
        denom = np.linalg.norm(xs, axis=1) * np.linalg.norm(ys, axis=1) + np.finfo(float).eps
        scores.append((xs * ys).sum(axis=1) / denom)
    return float(np.mean(scores))
