"""Voice messages between two processes through the DLL under Wine.

One host process records three seconds of synthetic speech from the run's PulseAudio
microphone; the speech service must hold a voice file of about 150 records. A second host
process downloads it, plays it, asks for its duration and its text. What it played must follow
the spoken sentence: the same loudness envelope and, in voiced stretches, the same pitch. Both
the plain storage and, in the region "AWS", the S3 storage.

  voice_message_check.py WINE_RUN HOST.exe LOOPBACK_STATE_DIR WORK_DIR

Needs the loopback services (their state folder), PULSE_SERVER and VZ_PULSE_MIC_FEED (the
sink whose monitor is the microphone), flite or espeak-ng, numpy and scipy.
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from devkit import control as service_control, speech as voice, util  # noqa: E402

SENTENCE = ("The north wind and the sun were disputing which was the stronger, when a traveller "
            "came along wrapped in a warm cloak.")
TEXT = "the north wind and the sun"
RECORD_SECONDS = 3
RATE = 16000
BLOCK = RATE // 50  # 20 ms
SETTLE_SECONDS = 0.5
LOUD_DB = 60.0
HOST_DEADLINE_S = 120


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def control(state_dir, command):
    try:
        return service_control.send(service_control.loopback_port(state_dir), command)
    except util.Failure as e:
        fail(str(e))


def speech(work):
    """The sentence at 16 kHz mono, said again and again with pauses: longer than any wait for
    the recording to start."""
    x, rate = voice.read_wav(voice.synthesise(SENTENCE, os.path.join(work, "sentence.wav")))
    if rate != RATE:
        x = signal.resample_poly(x, RATE, rate)
    pause = np.zeros(RATE // 2)
    said = np.concatenate([x, pause] * 12)
    return said, voice.write_wav(os.path.join(work, "feed.wav"), said, RATE)


def run_host(wine_run, host, args, env):
    p = subprocess.run([wine_run, host] + args, env=env, cwd=os.path.dirname(host),
                       capture_output=True, text=True, timeout=HOST_DEADLINE_S)
    print(p.stdout, end="", flush=True)
    if p.returncode != 0:
        print(p.stderr[-4000:], flush=True)
        fail("%s %s ended with %d" % (os.path.basename(host), args[0], p.returncode))
    return p.stdout


def field(output, name):
    match = re.search(r"^%s=(.*)$" % re.escape(name), output, re.M)
    if not match:
        fail("the host printed no %s" % name)
    return match.group(1).strip()


def records(voice_file):
    """The number of records behind the 9-byte header (each a 16-bit count and its bytes)."""
    at, n = 9, 0
    while at + 2 <= len(voice_file):
        count = int.from_bytes(voice_file[at:at + 2], "little")
        if count == 0 or at + 2 + count > len(voice_file):
            break
        at += 2 + count
        n += 1
    return n


def envelope_db(x):
    blocks = len(x) // BLOCK
    x = x[:blocks * BLOCK].reshape(blocks, BLOCK)
    # Below 40 dB (an RMS of 100) is silence, whatever its exact level.
    return np.maximum(10 * np.log10(np.mean(x * x, axis=1) + 1.0), 40.0)


def pitch_hz(x):
    """The pitch of a 40 ms block by normalised autocorrelation (60 to 400 Hz), 0 if unvoiced."""
    best, best_lag = 0.0, 0
    for lag in range(40, 267):
        a, b = x[:-lag], x[lag:]
        r = np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1)
        if r > best:
            best, best_lag = r, lag
    return RATE / best_lag if best > 0.7 else 0.0


def compare(said, heard_path, rate, channels):
    """Finds where in the spoken feed the played message lies and compares the two there."""
    pcm = np.fromfile(heard_path, dtype="<i2").astype(np.float64)
    if channels > 1:
        pcm = pcm[: len(pcm) // channels * channels].reshape(-1, channels).mean(axis=1)
    if rate != RATE:
        pcm = signal.resample_poly(pcm, RATE, rate)
    voiced = np.nonzero(np.abs(pcm) > 30)[0]
    if len(voiced) == 0:
        fail("the played message is silent")
    print("played %.2f s of sound" % ((voiced[-1] - voiced[0]) / RATE))
    # The microphone's processing settles in the first few hundred milliseconds after the
    # engine starts for the recording: the comparison starts behind that.
    start = voiced[0] + int(SETTLE_SECONDS * RATE)
    played = pcm[start:voiced[0] + RECORD_SECONDS * RATE]
    a = envelope_db(played)
    e = envelope_db(said)
    # The best block offset, then the best offset in milliseconds around it.
    scores = [np.corrcoef(a, e[k:k + len(a)])[0, 1] for k in range(len(e) - len(a))]
    coarse = int(np.argmax(scores)) * BLOCK
    best, offset = -1.0, coarse
    for shift in range(-BLOCK, BLOCK + 1, RATE // 1000):
        start = coarse + shift
        if start < 0 or start + len(played) > len(said):
            continue
        r = np.corrcoef(a, envelope_db(said[start:start + len(played)]))[0, 1]
        if r > best:
            best, offset = r, start
    same = voiced_blocks = 0
    for at in range(0, len(played) - 2 * BLOCK, 2 * BLOCK):
        block = said[offset + at:offset + at + 2 * BLOCK]
        spoken = pitch_hz(block)
        # Voiced and loud: the edges of words are left out, where 1 ms of alignment decides.
        if spoken == 0 or min(envelope_db(block)) < LOUD_DB:
            continue
        voiced_blocks += 1
        heard = pitch_hz(played[at:at + 2 * BLOCK])
        if heard and abs(heard - spoken) / spoken < 0.06:
            same += 1
    print("envelope correlation %.3f at %.3f s of the feed; pitch kept in %d of %d voiced blocks"
          % (best, offset / RATE, same, voiced_blocks), flush=True)
    if best < 0.8:
        fail("the played message does not follow the spoken envelope (%.3f)" % best)
    if voiced_blocks < 10 or same < voiced_blocks * 0.75:
        fail("the played message lost the pitch (%d of %d)" % (same, voiced_blocks))


def one_region(region, wine_run, host, state_dir, work, said, feed):
    print("== region %s" % region, flush=True)
    env = dict(os.environ)
    player = subprocess.Popen(["paplay", "--device=" + os.environ["VZ_PULSE_MIC_FEED"], feed],
                              env=env)
    try:
        out = run_host(wine_run, host, ["record", region, str(RECORD_SECONDS)], env)
    finally:
        player.terminate()
        player.wait()
    file_id = field(out, "fileid")
    stored = bytes.fromhex(control(state_dir, {"op": "speech_files"})["files"].get(file_id, ""))
    if not stored.startswith(b"#!SILK_V3"):
        fail("the service holds no voice file under %s" % file_id)
    n = records(stored)
    print("the service holds %s: %d bytes, %d records" % (file_id, len(stored), n))
    # Recording starts the engine and the microphone, whose first frames come after that: under
    # Wine 200-320 ms of the host's 3 s go by before the recorder has a frame (10-16 records,
    # measured on an idle and on a loaded machine).
    if not RECORD_SECONDS * 50 - 25 <= n <= RECORD_SECONDS * 50 + 2:
        fail("%d records for %d s" % (n, RECORD_SECONDS))

    heard = os.path.join(work, "heard-%s.raw" % region)
    out = run_host(wine_run, host, ["play", region, file_id, heard], env)
    match = re.search(r"^heard rate=(\d+) channels=(\d+)", out, re.M)
    if not match:
        fail("the player printed no format")
    compare(said, heard, int(match.group(1)), int(match.group(2)))
    duration = int(field(out, "duration"))
    if duration != n * 20:
        fail("duration %d ms for %d records" % (duration, n))
    if field(out, "text") != TEXT:
        fail("the text is %r" % field(out, "text"))


class Tee:
    """What the check prints goes to the test's output and to a file beside its recordings."""

    def __init__(self, *streams):
        self.streams = streams

    def write(self, text):
        for s in self.streams:
            s.write(text)

    def flush(self):
        for s in self.streams:
            s.flush()


def main():
    wine_run, host, state_dir, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sys.stdout = Tee(sys.__stdout__, open(os.path.join(work, "check.log"), "w"))
    control(state_dir, {"op": "reset"})
    control(state_dir, {"op": "speech_text", "text": TEXT})
    said, feed = speech(work)
    for region in ("DEFAULT", "AWS"):
        one_region(region, wine_run, host, state_dir, work, said, feed)
    requests = control(state_dir, {"op": "requests", "service": "aws_speech"})["requests"]
    if not any(r.get("speech_command", "").startswith("/store/s3/") for r in requests):
        fail("the AWS region's message did not come down through the S3 storage")
    print("OK", flush=True)


if __name__ == "__main__":
    main()
