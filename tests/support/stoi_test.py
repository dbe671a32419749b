"""Checks the STOI of stoi.py against the properties its definition gives it: 1 for identical
signals, falling steadily as noise is added, blind to the overall gain, and near 0 for speech
unrelated to the clean one. Run by ctest (support_stoi)."""
import os
import sys
import unittest

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stoi import stoi  # noqa: E402

RATE = 16000


def speech_like(seconds, seed):
    """Syllables of a few hundred milliseconds with pauses between them: a gliding pitch pulse
    train through two formant resonances that move from syllable to syllable."""
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * RATE))
    pos = 0
    while pos < out.size:
        length = int(rng.uniform(0.12, 0.35) * RATE)
        n = min(length, out.size - pos)
        pitch = rng.uniform(90, 220) * np.linspace(1.0, rng.uniform(0.8, 1.2), n)
        phase = np.cumsum(pitch) / RATE
        excitation = (np.diff(np.floor(phase), prepend=0) > 0).astype(float)
        excitation += 0.05 * rng.standard_normal(n)
        syllable = excitation
        for centre in (rng.uniform(300, 900), rng.uniform(1000, 2800)):
            b, a = signal.iirpeak(centre, 5.0, RATE)
            syllable = signal.lfilter(b, a, syllable) + 0.2 * syllable
        out[pos:pos + n] = syllable * np.hanning(n)
        pos += n + int(rng.uniform(0.05, 0.3) * RATE)
    return out / np.max(np.abs(out)) * 10000


class StoiProperties(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clean = speech_like(6.0, 1)

    def test_identical_signals_score_one(self):
        self.assertAlmostEqual(stoi(self.clean, self.clean, RATE), 1.0, places=9)

    def test_score_falls_as_noise_rises(self):
        rng = np.random.default_rng(2)
        noise = rng.standard_normal(self.clean.size)
        noise *= np.sqrt(np.mean(self.clean ** 2) / np.mean(noise ** 2))
        scores = [stoi(self.clean, self.clean + noise * 10 ** (-snr / 20), RATE)
                  for snr in (30, 15, 5, 0, -5, -15)]
        self.assertTrue(all(a > b for a, b in zip(scores, scores[1:])), scores)
        self.assertGreater(scores[0], 0.95)
        self.assertLess(scores[-1], 0.5)

    def test_overall_gain_changes_nothing(self):
        rng = np.random.default_rng(3)
        noisy = self.clean + 2000 * rng.standard_normal(self.clean.size)
        base = stoi(self.clean, noisy, RATE)
        for gain in (0.01, 0.5, 3.0):
            self.assertAlmostEqual(stoi(self.clean, gain * noisy, RATE), base, places=6)

    def test_unrelated_speech_scores_near_zero(self):
        # Another talker's syllables: the envelopes share nothing. (Noise alone scores higher,
        # about 0.3, because the clipping makes the processed envelope follow the clean one.)
        for seed in (4, 9, 11):
            self.assertLess(abs(stoi(self.clean, speech_like(6.0, seed), RATE)), 0.2)

    def test_too_short_is_refused(self):
        with self.assertRaises(ValueError):
            stoi(self.clean[:RATE // 10], self.clean[:RATE // 10], RATE)


if __name__ == "__main__":
    unittest.main()
