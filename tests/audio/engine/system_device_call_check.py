"""Two engines on the system's own devices under Wine, for Opus and SILK at packet spans of 20
and 60 ms: a spoken sentence, played in a loop into the talker's microphone, must come out of
the listener's speaker recognisably, and the packets must leave at the pace of the span (the
test program checks the pace and prints it). The SILK talker speaks from a scripted microphone
(the test program says why); its listener plays to the system's speaker like the others.

The process gets a microphone (a remap source over a sink of its own, fed with paplay) and a
speaker (a null sink whose monitor parec records). At least MIN_SENTENCES of the sentences that
the speaker played between two pauses must last as long as the sentence, within
LENGTH_TOLERANCE, and follow it, frame by frame once aligned in time, in the shape of its
spectrum, as closely as MATCH asks. (On a loaded machine the sound server may drop a moment of
audio and so break one sentence in two; the two halves are reported and do not count.) A last
run turns the listener's speaker down to 0 and must record silence: the measure hears the
engine and nothing else.

  system_device_call_check.py WINE_RUN audio_engine_tests.exe WORK_DIR

Needs PULSE_SERVER, pactl, paplay, parec, flite or espeak-ng, numpy.
"""
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))
from devkit import pulse, speech, wine  # noqa: E402

SENTENCE = "The north wind and the sun were disputing which was the stronger."
RATE = 16000
FRAME = RATE // 50
# The sentence is played this many times, with this pause after each: longer than a run.
REPEATS = 8
PAUSE_S = 0.5
CASES = ["Opus20", "Opus60", "Silk20", "Silk60"]
TEST = "Codecs/EngineSystemDeviceCallTest.SpeechReachesTheOtherEnginesSpeaker/"
HEARD_RMS = 150
QUIET_RMS = 40
# A frame is audible above this level (dB of the mean square of 16-bit samples); a pause of more
# than GAP_FRAMES parts two sentences (the sentence itself has none that long).
AUDIBLE_DB = 40
GAP_FRAMES = 12
FLOOR_DB = 30
BAND_EDGES_HZ = [100, 300, 600, 1000, 1500, 2200, 3000, 4000]
WARP_FRAMES = 40
MIN_SENTENCES = 2
LENGTH_TOLERANCE = 0.25
# The sentence heard through the engines matched it at 0.92 to 0.97; another sentence by the
# same voice, or this one backwards, matched it at 0.74 to 0.78.
MATCH = 0.87
RUN_DEADLINE_S = 120
PREFIX = "sdc"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def sentence(work):
    """The spoken sentence at RATE, and the looped feed file played into the microphone."""
    x = speech.spoken(SENTENCE, work, RATE, "sentence.wav")
    x *= 20000 / np.max(np.abs(x))
    period = np.concatenate([x, np.zeros(int(PAUSE_S * RATE))])
    period.astype("<i2").tofile(os.path.join(work, "sentence.raw"))
    feed = speech.write_wav(os.path.join(work, "feed.wav"), np.tile(period, REPEATS), RATE)
    return period, feed


def envelope(x):
    """The level of each 20 ms frame, in dB of the mean square of 16-bit samples."""
    frames = len(x) // FRAME
    power = np.mean(x[:frames * FRAME].reshape(frames, FRAME) ** 2, axis=1)
    return 10 * np.log10(power + 1.0)


def spectra(x):
    """The spectral shape of each 20 ms frame: its level in BAND_EDGES_HZ's bands, in dB
    (floored, so that silence is alike on both sides), less the frame's mean level."""
    frames = len(x) // FRAME
    power = np.abs(np.fft.rfft(x[:frames * FRAME].reshape(frames, FRAME) * np.hanning(FRAME),
                               axis=1)) ** 2
    hz = np.fft.rfftfreq(FRAME, 1.0 / RATE)
    bands = np.array([power[:, (hz >= lo) & (hz < hi)].sum(axis=1)
                      for lo, hi in zip(BAND_EDGES_HZ[:-1], BAND_EDGES_HZ[1:])]).T
    db = np.maximum(10 * np.log10(bands + 1.0), FLOOR_DB)
    return db - db.mean(axis=1, keepdims=True)


def utterances(x):
    """The audible stretches (first frame, end frame) parted by pauses of more than GAP_FRAMES."""
    audible = np.nonzero(envelope(x) > AUDIBLE_DB)[0]
    if len(audible) == 0:
        return []
    spans, start, last = [], audible[0], audible[0]
    for f in audible[1:]:
        if f - last > GAP_FRAMES:
            spans.append((start, last + 1))
            start = f
        last = f
    return spans + [(start, last + 1)]


def correlation(a, b):
    a, b = a - a.mean(), b - b.mean()
    d = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / d) if d > 0 else 0.0


def match(heard, said):
    """How closely the frames of `heard` follow those of `said`, once aligned in time: playout
    stretches and squeezes the talk to hold its delay, so the frames are paired along the
    cheapest path (dynamic time warping, within WARP_FRAMES of the straight one) and the pairs'
    spectra correlated."""
    n, m = len(heard), len(said)
    cost = np.sqrt(((heard[:, None, :] - said[None, :, :]) ** 2).sum(axis=2))
    total = np.full((n + 1, m + 1), np.inf)
    total[0, 0] = 0
    for i in range(1, n + 1):
        centre = i * m // n
        for j in range(max(1, centre - WARP_FRAMES), min(m, centre + WARP_FRAMES) + 1):
            total[i, j] = cost[i - 1, j - 1] + min(total[i - 1, j], total[i, j - 1],
                                                   total[i - 1, j - 1])
    i, j, pairs = n, m, []
    while i > 0 and j > 0:
        pairs.append((i - 1, j - 1))
        step = int(np.argmin([total[i - 1, j - 1], total[i - 1, j], total[i, j - 1]]))
        i, j = (i - 1, j - 1) if step == 0 else (i - 1, j) if step == 1 else (i, j - 1)
    h, s = zip(*pairs)
    return correlation(heard[list(h)].ravel(), said[list(s)].ravel())


def compare(heard, spoken):
    """The speaker's RMS over what it played, and for each stretch heard between two pauses
    (what came before the first may have begun mid-sentence, and the last was cut off) its
    length in seconds and how closely it follows the sentence."""
    spans = utterances(heard)
    if not spans:
        return 0.0, []
    rms = float(np.sqrt(np.mean(heard[spans[0][0] * FRAME:spans[-1][1] * FRAME] ** 2)))
    (first, _), (_, end) = utterances(spoken)[0], utterances(spoken)[-1]
    said = spectra(spoken)[first:end]
    frames = spectra(heard)
    return rms, [((b - a) / 50.0, match(frames[a:b], said)) for a, b in spans[1:-1]]


def run(wine_run, program, work, case, muted):
    name = case + ("-muted" if muted else "")
    heard_path = os.path.join(work, name + ".raw")
    env = dict(os.environ, PULSE_SINK=PREFIX + "_speaker", PULSE_SOURCE=PREFIX + "_mic",
               VZ_SYSTEM_DEVICE_CALL="muted" if muted else "1",
               VZ_SYSTEM_DEVICE_CALL_SENTENCE=wine.windows_path(os.path.join(work, "sentence.raw")))
    recorder = subprocess.Popen(["parec", "--device=%s_speaker.monitor" % PREFIX,
                                 "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                                 "--latency-msec=20", heard_path])
    # The SILK talker speaks from its own scripted microphone, which plays sentence.raw.
    feeder = None
    if not case.startswith("Silk"):
        feeder = subprocess.Popen(["paplay", "--device=%s_feed" % PREFIX, work + "/feed.wav"])
    try:
        test = subprocess.run([wine_run, program, "--gtest_filter=" + TEST + case],
                              env=env, cwd=os.path.dirname(program), capture_output=True,
                              text=True, timeout=RUN_DEADLINE_S)
    finally:
        for p in (feeder, recorder):
            if p is None:
                continue
            p.terminate()
            p.wait()
    output = test.stdout + test.stderr
    with open(os.path.join(work, name + ".log"), "w") as f:
        f.write(output)
    if test.returncode != 0 or "[  PASSED  ] 1 test" not in output:
        print(output[-3000:])
        fail("%s: the test program failed (exit %d)" % (name, test.returncode))
    figures = [line for line in output.splitlines() if line.startswith("figures:")]
    print("== %s: %s" % (name, figures[0][9:] if figures else "no figures"), flush=True)
    return np.fromfile(heard_path, dtype="<i2").astype(np.float64)


def main():
    wine_run, program, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    period, _ = sentence(work)
    devices = pulse.Modules()
    devices.null_sink(PREFIX + "_speaker")
    devices.microphone(PREFIX + "_mic", PREFIX + "_feed")
    failures = []
    try:
        spoken = period[:len(period) - int(PAUSE_S * RATE)]
        length = (utterances(spoken)[-1][1] - utterances(spoken)[0][0]) / 50.0
        for case in CASES:
            rms, heard = compare(run(wine_run, program, work, case, False), spoken)
            print("  speaker RMS %.0f; heard between pauses: %s (the sentence: %.2f s)"
                  % (rms, ", ".join("%.2f s matching %.2f" % h for h in heard) or "none", length),
                  flush=True)
            whole = [score for seconds, score in heard
                     if abs(seconds - length) <= LENGTH_TOLERANCE * length]
            if rms < HEARD_RMS:
                failures.append("%s: the speaker played no speech" % case)
            elif sum(score >= MATCH for score in whole) < MIN_SENTENCES:
                failures.append("%s: fewer than %d sentences heard whole and as spoken"
                                % (case, MIN_SENTENCES))
        heard = run(wine_run, program, work, CASES[0], True)
        rms = float(np.sqrt(np.mean(heard ** 2))) if len(heard) else 0.0
        print("  speaker RMS %.0f" % rms, flush=True)
        if rms > QUIET_RMS:
            failures.append("the muted speaker played: the measure hears more than the engine")
    finally:
        devices.unload_all()
    if failures:
        fail("; ".join(failures))
    print("OK", flush=True)


if __name__ == "__main__":
    main()
