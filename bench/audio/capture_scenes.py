"""Capture scenes: echo, double talk and noise as a laptop meets them, made here from Debian's
speech packages, run through the echo-cancel node as it ships and through speexdsp's canceller
with its pre-processor on the same input, and scored.

    capture_scenes.py BENCH_PROGRAM WORK_FOLDER RESULTS_JSON [SCENE...]

BENCH_PROGRAM is audio_nodes_bench (its capture, capture-plain and speexdsp tools). Every scene
is made from fixed seeds, so a run gives the same input each time. The results are written as
one "benchmark" per scene and system, with its figures as counters, for the bench table.

Speech (16 kHz; the recordings are 8 kHz telephony prompts raised to 16 kHz):
- near talker: the recorded Italian prompts of asterisk-core-sounds-it-wav (CC-BY-SA 3.0), a
  speaker the noise network never saw in training;
- far talker: flite's awb and rms voices reading the licence texts of /usr/share/common-licenses
  (synthetic), as the noise network's training corpus draws them;
- babble: four talkers, three voices of espeak-ng and the recorded English prompts of
  asterisk-core-sounds-en-wav.
The files stay on the machine: nothing of them is committed or shipped.

Loudspeakers: a linear one (a small box: 180 Hz high-pass, 7 kHz low-pass) and a small
compressing, soft-clipping one (the same box behind a 4:1 compressor above -20 dBFS and a tanh
clipper driven into its knee). Rooms: a direct path, six early reflections within 25 ms and an
exponential tail of RT60 0.3 to 0.5 s (the direct sound some 8 dB above it), behind a bulk delay of 40, 150 or 300 ms. The microphone
adds white noise at -72 dBFS and rounds to 16 bits.
"""
import glob
import json
import os
import subprocess
import sys
import time

import numpy as np
from scipy import signal

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tools", "train_denoiser"))
from corpus import coloured, read_wav_any, sentences, trim_silence  # noqa: E402
from stoi import stoi  # noqa: E402

RATE = 16000
FRAME = 320  # 20 ms
SCENE_SECONDS = 20.0
DOUBLE_TALK_FROM_S = 8.0
PATH_CHANGE_AT_S = 10.0
FAR_LEVEL_DBFS = -20.0
ECHO_LEVEL_DBFS = -24.0
NEAR_LEVEL_DBFS = -26.0
SENSOR_NOISE_DBFS = -72.0
# The reverberant tail's start, against a direct path of 1: a loudspeaker a hand's width from the
# microphone, the direct sound some 8 dB above the reverberation at RT60 0.4 s.
TAIL_GAIN = 0.03
# A second counts as holding echo when the echo alone reaches this level in it.
ECHO_SECOND_DBFS = -55.0
# A 20 ms frame holds near speech when the clean near frame lies within this of its active level.
SPEECH_FRAME_DB = 25.0
# Echo removed is capped here: an output of digital silence would otherwise be infinitely good.
REMOVED_CAP_DB = 90.0

NEAR_PROMPTS = "/usr/share/asterisk/sounds/it_IT_m_Carlo"
BABBLE_PROMPTS = "/usr/share/asterisk/sounds/en_US_f_Allison"
FAR_VOICES = ["awb", "rms"]
BABBLE_VOICES = ["en-us+m3", "en-gb+f4", "en-us+m7"]
# Sentences drawn for each synthetic talker: more than a scene can hold.
SENTENCES = 60


def db(x):
    return 10 * np.log10(max(x, 1e-30))


def active_rms(x):
    """The rms of the 20 ms frames within 30 dB of the loud end of the signal (its 95th
    percentile frame), so that pauses do not count."""
    frames = x[:len(x) // FRAME * FRAME].reshape(-1, FRAME)
    energy = np.mean(frames ** 2, axis=1)
    loud = np.percentile(energy, 95)
    return float(np.sqrt(np.mean(energy[energy > loud * 1e-3])))


def at_level(x, dbfs):
    return x * (32768 * 10 ** (dbfs / 20) / (active_rms(x) + 1e-9))


# ---- speech ----

def read_audio(path):
    """A speech file at 16 kHz, its leading and trailing silence cut."""
    return trim_silence(read_wav_any(path)).astype(np.float64)


def prompts(folder, rng):
    files = sorted(glob.glob(os.path.join(folder, "*.wav")))
    return [files[i] for i in rng.permutation(len(files))]


def talk(utterances, seconds, rng, gap=(0.15, 0.6)):
    """Utterances one after another with pauses, until SECONDS are filled."""
    out = np.zeros(int(seconds * RATE))
    pos = int(rng.uniform(0.5, 0.8) * RATE)  # the chain starts on silence, as a call does
    for u in utterances:
        if pos >= out.size:
            break
        u = u() if callable(u) else u
        n = min(u.size, out.size - pos)
        out[pos:pos + n] = u[:n] / (active_rms(u) + 1e-9)
        pos += n + int(rng.uniform(*gap) * RATE)
    return out


def recorded_talker(folder, seconds, seed):
    rng = np.random.default_rng(seed)
    return talk((lambda p=p: read_audio(p) for p in prompts(folder, rng)), seconds, rng)


def synthetic_talker(make, voices, seconds, seed, work):
    """Sentences of the licence text spoken by the voices in turn (cached in WORK)."""
    rng = np.random.default_rng(seed)
    texts = sentences(SENTENCES, rng)

    def utterance(i):
        voice = voices[i % len(voices)]
        path = os.path.join(work, "%s-%s-%d-%d.wav" % (make, voice.replace("+", "_"), seed, i))
        if not os.path.exists(path):
            text = texts[i]
            cmd = (["flite", "-voice", voice, "-t", text, "-o", path] if make == "flite" else
                   ["espeak-ng", "-v", voice, "-w", path, text])
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return read_audio(path)
    return talk((lambda i=i: utterance(i) for i in range(len(texts))), seconds, rng)


class Speech:
    """The talkers of every scene, made once per run."""

    def __init__(self, work):
        self.near = recorded_talker(NEAR_PROMPTS, SCENE_SECONDS, 11)
        self.far = synthetic_talker("flite", FAR_VOICES, SCENE_SECONDS, 12, work)
        babble = [synthetic_talker("espeak", [v], SCENE_SECONDS, 20 + i, work)
                  for i, v in enumerate(BABBLE_VOICES)]
        babble.append(recorded_talker(BABBLE_PROMPTS, SCENE_SECONDS, 24))
        self.babble = sum(b / (np.std(b) + 1e-9) for b in babble)


# ---- loudspeakers, rooms, microphone ----

def small_box(x):
    b, a = signal.butter(2, 180 / (RATE / 2), "high")
    x = signal.lfilter(b, a, x)
    b, a = signal.butter(4, 7000 / (RATE / 2), "low")
    return signal.lfilter(b, a, x)


def compressing_clipping_box(x):
    """The small box behind a 4:1 compressor above -20 dBFS (5 ms attack, 100 ms release) and a
    tanh clipper driven into its knee."""
    x = small_box(x) / 32768.0
    attack, release = np.exp(-1 / (0.005 * RATE)), np.exp(-1 / (0.1 * RATE))
    env = np.empty_like(x)
    e = 0.0
    for i, v in enumerate(np.abs(x)):
        e = (attack if v > e else release) * (e - v) + v
        env[i] = e
    threshold = 0.1
    gain = np.where(env > threshold, (np.maximum(env, 1e-9) / threshold) ** (1 / 4 - 1), 1.0)
    x = x * gain * 4.0
    return np.tanh(2.0 * x) / 2.0 * 32768.0


def room(rt60, bulk_ms, seed):
    """An impulse response: bulk delay, direct path, six early reflections, a decaying tail."""
    rng = np.random.default_rng(seed)
    bulk = int(bulk_ms * RATE / 1000)
    h = np.zeros(bulk + int(0.6 * RATE))
    h[bulk] = 1.0
    for _ in range(6):
        h[bulk + int(rng.uniform(0.003, 0.025) * RATE)] += rng.uniform(0.3, 0.7) * rng.choice(
            [-1, 1])
    t = np.arange(h.size - bulk - int(0.005 * RATE)) / RATE
    tail = rng.standard_normal(t.size) * np.exp(-6.9 * t / rt60) * TAIL_GAIN
    b, a = signal.butter(2, 5000 / (RATE / 2), "low")
    h[bulk + int(0.005 * RATE):] += signal.lfilter(b, a, tail)
    return h


def echo_of(far, speaker, rt60, bulk_ms, seed):
    played = compressing_clipping_box(far) if speaker == "nonlinear" else small_box(far)
    return signal.fftconvolve(played, room(rt60, bulk_ms, seed))[:far.size]


def microphone(parts, seed, drift_ppm=0):
    """The sum of what reaches the microphone, with its own noise, at a clock DRIFT_PPM fast
    (more samples per second of the far end), rounded to 16 bits."""
    x = sum(parts)
    if drift_ppm:
        x = signal.resample(x, int(round(x.size * (1 + drift_ppm * 1e-6))))[:parts[0].size]
    x = x + np.random.default_rng(seed).standard_normal(x.size) * 32768 * 10 ** (
        SENSOR_NOISE_DBFS / 20)
    return np.clip(np.round(x), -32768, 32767)


# ---- scenes ----

def scene_list():
    """name -> (description, kind, parameters)."""
    scenes = {}
    for speaker in ("linear", "nonlinear"):
        for bulk, rt60 in ((40, 0.3), (150, 0.4), (300, 0.5)):
            scenes["echo_%s_%d" % (speaker, bulk)] = (
                "echo, %s loudspeaker, %d ms delay, RT60 %.1f s" % (speaker, bulk, rt60), "echo",
                dict(speaker=speaker, bulk=bulk, rt60=rt60))
    scenes["echo_path_change"] = (
        "echo path change at 10 s (150 ms, RT60 0.4 s to 200 ms, RT60 0.5 s), nonlinear "
        "loudspeaker", "echo", dict(speaker="nonlinear", bulk=150, rt60=0.4, change=(200, 0.5)))
    for ppm in (100, 300):
        scenes["echo_drift_%d" % ppm] = (
            "echo, microphone clock %d ppm fast, nonlinear loudspeaker, 150 ms" % ppm, "echo",
            dict(speaker="nonlinear", bulk=150, rt60=0.4, drift=ppm))
    scenes["double_talk"] = (
        "double talk from 8 s, nonlinear loudspeaker, 150 ms, RT60 0.4 s", "double_talk",
        dict(speaker="nonlinear", bulk=150, rt60=0.4))
    for noise in ("babble", "pink"):
        for snr in (0, 5, 10):
            scenes["noisy_%s_%d" % (noise, snr)] = (
                "speech in %s at %d dB SNR" % ("four-talker babble" if noise == "babble" else
                                               "pink noise", snr), "noisy",
                dict(noise=noise, snr=snr))
    return scenes


def make_scene(speech, kind, p):
    """(far, mic, clean near or None, echo alone or None), all float samples."""
    n = int(SCENE_SECONDS * RATE)
    far = at_level(speech.far, FAR_LEVEL_DBFS)
    if kind == "noisy":
        near = at_level(speech.near, NEAR_LEVEL_DBFS)
        noise = speech.babble if p["noise"] == "babble" else coloured(n, np.random.default_rng(31), 1.0).astype(np.float64)
        noise = noise * (32768 * 10 ** ((NEAR_LEVEL_DBFS - p["snr"]) / 20) / np.std(noise))
        return np.zeros(n), microphone([near, noise], 41), near, None
    echo = echo_of(far, p["speaker"], p["rt60"], p["bulk"], 51)
    if "change" in p:
        bulk, rt60 = p["change"]
        later = echo_of(far, p["speaker"], rt60, bulk, 52)
        at = int(PATH_CHANGE_AT_S * RATE)
        echo = np.concatenate([echo[:at], later[at:]])
    echo = echo * (32768 * 10 ** (ECHO_LEVEL_DBFS / 20) / active_rms(echo))
    if kind == "double_talk":
        near = at_level(speech.near, NEAR_LEVEL_DBFS)
        near[:int(DOUBLE_TALK_FROM_S * RATE)] = 0
        return far, microphone([echo, near], 42), near, echo
    return far, microphone([echo], 43, p.get("drift", 0)), None, echo


def write_s16(path, x):
    np.clip(np.round(x), -32768, 32767).astype("<i2").tofile(path)


def read_s16(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64)


# ---- scores ----

def lag_of(out, ref, most=1600):
    """The delay (samples, 0..MOST) of REF inside OUT, by cross-correlation."""
    n = min(out.size, ref.size)
    c = signal.fftconvolve(out[:n], ref[:n][::-1], mode="full")[n - 1:n - 1 + most + 1]
    return int(np.argmax(c))


def speech_frames(near, start=0):
    frames = near[:near.size // FRAME * FRAME].reshape(-1, FRAME)
    energy = np.mean(frames ** 2, axis=1)
    active = energy > active_rms(near) ** 2 * 10 ** (-SPEECH_FRAME_DB / 10)
    active[:start // FRAME] = False
    return active


def near_scores(out, mic, near, start):
    """Zeroed speech frames, speech level change (dB), STOI of the output and of the microphone,
    and what was removed in the pauses (dB), over the part from START (samples)."""
    lag = lag_of(out[start:], near[start:])
    o = np.concatenate([out[lag:], np.zeros(lag)])
    frames = speech_frames(near, start)
    n = frames.size * FRAME
    of = o[:n].reshape(-1, FRAME)
    nf = near[:n].reshape(-1, FRAME)
    mf = mic[:n].reshape(-1, FRAME)
    zeroed = int(np.sum(np.all(of[frames] == 0, axis=1)))
    gain = np.sum(of[frames] * nf[frames]) / np.sum(nf[frames] ** 2)
    pauses = ~speech_frames(near, 0)
    pauses[:start // FRAME] = False
    return {
        "speech_frames": int(frames.sum()),
        "zeroed_frames": zeroed,
        "zeroed_percent": 100.0 * zeroed / max(1, frames.sum()),
        "level_change_db": 20 * np.log10(max(gain, 1e-6)),
        "stoi": stoi(near[start:], o[start:], RATE),
        "stoi_input": stoi(near[start:], mic[start:], RATE),
        "pause_removed_db": db(np.sum(mf[pauses] ** 2)) - db(np.sum(of[pauses] ** 2) + 1e-9),
        "lag_ms": 1000.0 * lag / RATE,
    }


def removed_per_second(mic, out, echo, first, last):
    """Echo removed in each whole second from FIRST to LAST (s) that holds echo."""
    worst, seconds = None, 0
    for s in range(int(first), int(last)):
        a, b = s * RATE, (s + 1) * RATE
        if db(np.mean(echo[a:b] ** 2) / 32768.0 ** 2) < ECHO_SECOND_DBFS:
            continue
        r = removed(mic[a:b], out[a:b])
        worst = r if worst is None else min(worst, r)
        seconds += 1
    return worst, seconds


def removed(mic, out):
    em = np.sum(mic ** 2)
    return min(REMOVED_CAP_DB, db(em) - db(np.sum(out ** 2) + em * 10 ** (-REMOVED_CAP_DB / 10)))


def echo_scores(mic, out, echo, p):
    end = SCENE_SECONDS
    change = PATH_CHANGE_AT_S if "change" in p else end
    worst, seconds = removed_per_second(mic, out, echo, 2, change)
    scores = {"removed_min_db": worst, "echo_seconds": seconds,
              "removed_whole_db": removed(mic, out)}
    if "change" in p:
        after, _ = removed_per_second(mic, out, echo, change + 2, end)
        scores["removed_min_after_change_db"] = after
        at = int(change * RATE)
        scores["removed_whole_after_change_db"] = removed(mic[at:], out[at:])
        scores["removed_min_db"] = min(worst, after)
    return scores


# ---- running ----

SYSTEMS = {"ours": "capture", "plain": "capture-plain", "speexdsp": "speexdsp"}


def run_system(program, tool, far_path, mic_path, out_path):
    text = subprocess.run([program, tool, far_path, mic_path, out_path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    us = float(text.split()[-1]) if tool != "speexdsp" else None
    return read_s16(out_path), us


def score(kind, p, far, mic, near, echo, out):
    if kind == "echo":
        return echo_scores(mic, out, echo, p)
    start = int(DOUBLE_TALK_FROM_S * RATE) if kind == "double_talk" else 0
    scores = near_scores(out, mic, near, start)
    if kind == "double_talk":
        worst, _ = removed_per_second(mic, out, echo, 2, DOUBLE_TALK_FROM_S)
        scores["removed_min_db"] = worst
        scores["removed_whole_db"] = removed(mic[:start], out[:start])
    return scores


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    program, work, results = argv[0], argv[1], argv[2]
    wanted = argv[3:]
    os.makedirs(work, exist_ok=True)
    speech = Speech(work)
    benchmarks = []
    for name, (label, kind, p) in scene_list().items():
        if wanted and name not in wanted:
            continue
        far, mic, near, echo = make_scene(speech, kind, p)
        far_path, mic_path = (os.path.join(work, name + s) for s in ("-far.raw", "-mic.raw"))
        write_s16(far_path, far)
        write_s16(mic_path, mic)
        for system, tool in SYSTEMS.items():
            out, _ = run_system(program, tool, far_path, mic_path,
                                os.path.join(work, "%s-%s.raw" % (name, system)))
            counters = score(kind, p, far, mic, near, echo, out)
            counters = {k: v for k, v in counters.items() if v is not None}
            benchmarks.append(dict(name="CaptureScene/%s/%s" % (name, system), label=label,
                                   run_type="iteration", **counters))
            print("%-22s %-9s %s" % (name, system, " ".join(
                "%s=%.3g" % (k, v) for k, v in counters.items())), flush=True)
    context = {"date": time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime()),
               "num_cpus": os.cpu_count(), "load_avg": list(os.getloadavg())}
    with open(results, "w") as f:
        json.dump({"context": context, "benchmarks": benchmarks}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
