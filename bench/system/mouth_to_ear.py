"""Mouth-to-ear delay through the DLL under Wine, for each stream profile.

Two room player hosts enter one room on the loopback services: A speaks, B listens. What A's
microphone takes in and what B's speaker plays are the two channels of one PulseAudio sink, so
a single recording holds both on one clock: A's microphone is the left channel of the sink's
monitor, B's speaker writes the right channel. Into A's microphone goes speech that keeps the
stream talking, with a marker over it every MARKER_PERIOD_S: a short chirp, of four kinds in
turn. A matched filter for each kind finds the markers in both channels; each marker heard is
paired with the one said, and the median lag over the second half of the run is the delay; its
slope there shows a delay that runs away. The same is measured once for a
direct loop from A's microphone to B's speaker inside PulseAudio, without the DLL: what its own
recording and playing path adds, subtracted from the DLL's figure.

The delay that a profile requires is what its settings hold back by design: the packet span
the sender waits for, the jitter buffer's minimum delay, the reliable UDP receiver's hold when
that transport is on, the capture frame and the render buffer's fill target. The receiver holds
each sender's packets until its timeline reaches them, keeping its timeline delay of media
queued ahead: the delay of the receive parameters that the server pushes, and until a push
(the loopback server sends none) the receiver's own default. The profile's own "rc_" delays only
travel to the server in the ability record. The budget sets the stages read off the run (the
packet span and jitter settings from the players' logs, the jitter buffer's playout delay from
the engine statistics in the quality tips, the reliable UDP receiver's queued media from its
timeline log, the device frame and buffer from the device code) against the whole; the rest is
transport and scheduling.

  mouth_to_ear.py BIN_DIR OUT_JSON

Writes OUT_JSON in the form of a benchmark program's results: one entry per profile, one for
the direct loop. Needs numpy, scipy, pulseaudio, pacat, parec, flite or espeak-ng, Wine.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from devkit import hostrun, pulse, speech as voice, util, wine  # noqa: E402

RATE = 48000
PROFILES = (1, 2, 3)
# Long enough that the second half, over which the delay and its drift are taken, holds eight
# markers: over fewer, a few ms of scatter read as a drift.
HOST_SECONDS = 24
HOST_DEADLINE_S = 90
LOOP_SECONDS = 8
# The latency that PulseAudio's own loop from the microphone to the speaker is asked for.
LOOP_LATENCY_MS = 20
MARKER_PERIOD_S = 1.5
# The markers, in turn: chirps up and down over two bands, so that a marker heard late is still
# told from the one before it. (start Hz, end Hz)
MARKER_SWEEPS = ((300.0, 3000.0), (3000.0, 300.0), (1000.0, 5000.0), (5000.0, 1000.0))
CHIRP_S = 0.06
CHIRP_LEVEL = 16000.0
SPEECH_LEVEL = 4000.0
# Speech under the markers keeps the stream talking, as a player does.
SENTENCES = ("The north wind and the sun were disputing which was the stronger, when a traveller"
             " came along wrapped in a warm cloak. They agreed that the one who first succeeded"
             " in making the traveller take his cloak off should be considered stronger than the"
             " other. Then the north wind blew as hard as he could, but the more he blew the more"
             " closely did the traveller fold his cloak around him; and at last the north wind"
             " gave up the attempt. Then the sun shined out warmly, and immediately the traveller"
             " took off his cloak.")
# A marker counts as heard where its matched filter stands this far above the other markers'.
CLEAR_RATIO = 1.5
# And where it reaches this share of the loudest marker heard.
MIN_SHARE = 0.2
# A new stream's buffers fill during its first seconds: the jitter buffer from its first packet,
# and the reliable UDP receiver, which starts its output half a second after the first packet
# and then plays it an eighth slower until its timeline delay is queued (about five seconds).
# The delay and its drift are taken, as the other stages are, over the second half of the run.
SETTLED_SHARE = 0.5

PROBE = "m2e_probe"
MOUTH = "m2e_mouth"   # the left channel: what A's microphone takes in
EAR = "m2e_ear"       # the right channel: B's speaker
MIC_A = "m2e_mic_a"
SPEAKER_A = "m2e_speaker_a"
QUIET = "m2e_quiet"
MIC_B = "m2e_mic_b"

ROOM_PREFIX = "mouth-to-ear"

# Device constants, read from the device code so that the budget follows it.
DEVICE_CONSTANTS = {"capture_frame_ms": ("src/audio/device/capture_base.h", "kCaptureFrameMs"),
                    "render_fill_ms": ("src/audio/device/render_base.h", "kRenderTargetFillMs")}
# The least minimum delay that the engine gives a jitter buffer.
JITTER_FLOOR = ("src/audio/engine/topology/voice_topology.h", "kJitterMinDelayFloorMs")
# The reliable UDP receiver's timeline delay and its ceiling before any receive parameters.
UDT_RECEIVER = "src/net/udt/receive/udt_recv.h"
UDT_DEFAULT_DELAY = (UDT_RECEIVER, "TimelineDelta")
UDT_DEFAULT_DELAY_MAX = (UDT_RECEIVER, "m_dwTimelineDeltaMax")


class ProbePulse(pulse.Server):
    READY_SOURCE = MIC_B

    def devices(self):
        # A's microphone is stereo, both channels the probe's left one. What goes into the mouth
        # and what B's speaker plays are mixed down to one channel each, at unity.
        def mono_sink(name, side):
            return ("load-module module-remap-sink sink_name=%s master=%s channels=1"
                    " master_channel_map=%s channel_map=mono remix=no" % (name, PROBE, side))
        return ["load-module module-null-sink sink_name=%s rate=%d channels=2"
                " channel_map=front-left,front-right norewinds=1" % (PROBE, RATE),
                mono_sink(MOUTH, "front-left"), mono_sink(EAR, "front-right"),
                "load-module module-remap-source source_name=%s master=%s.monitor channels=2"
                " master_channel_map=front-left,front-left channel_map=front-left,front-right"
                " remix=no" % (MIC_A, PROBE),
                "load-module module-null-sink sink_name=%s rate=%d norewinds=1" % (SPEAKER_A, RATE),
                "load-module module-null-sink sink_name=%s rate=%d norewinds=1" % (QUIET, RATE),
                "load-module module-remap-source source_name=%s master=%s.monitor"
                % (MIC_B, QUIET)]


def constant(header, name):
    """The value of the integer constant or member NAME that HEADER defines or initialises."""
    with open(os.path.join(util.ROOT, header)) as f:
        found = re.search(r"\b%s\s*(?:=\s*|\{)(\d+)" % name, f.read())
    if not found:
        raise util.Failure("%s no longer defines %s" % (header, name))
    return int(found.group(1))


def chirp(sweep):
    t = np.arange(int(CHIRP_S * RATE)) / RATE
    return CHIRP_LEVEL * np.hanning(len(t)) * signal.chirp(t, sweep[0], CHIRP_S, sweep[1])


def speech(work):
    x = voice.spoken(SENTENCES, work, RATE)
    return SPEECH_LEVEL * x / (np.max(np.abs(x)) + 1e-9)


def mouth_file(work, seconds):
    """The speech, a marker over it every MARKER_PERIOD_S, as 16-bit samples."""
    n = int(seconds * RATE)
    x = np.resize(speech(work), n)
    for k, start in enumerate(np.arange(MARKER_PERIOD_S / 2, seconds - 1, MARKER_PERIOD_S)):
        c = chirp(MARKER_SWEEPS[k % len(MARKER_SWEEPS)])
        at = int(start * RATE)
        x[at:at + len(c)] += c
    path = os.path.join(work, "mouth-%d.raw" % seconds)
    np.clip(x, -32767, 32767).astype("<i2").tofile(path)
    return path


def raw_stream(device, rate, channels, latency_ms):
    return ["--device=" + device, "--format=s16le", "--rate=%d" % rate,
            "--channels=%d" % channels, "--latency-msec=%d" % latency_ms]


class Take:
    """One recording of both channels while the mouth file plays."""

    def __init__(self, work, name, mouth):
        self.path = os.path.join(work, name + ".raw")
        self.recorder = util.spawn(["parec"] + raw_stream(PROBE + ".monitor", RATE, 2, 20)
                                   + [self.path])
        self.player = util.spawn(["pacat", "--raw"] + raw_stream(MOUTH, RATE, 1, 20) + [mouth])

    def stop(self):
        util.stop_process(self.player)
        util.stop_process(self.recorder)
        x = np.fromfile(self.path, dtype="<i2").astype(np.float64)
        return x[0::2], x[1::2]


def markers(x):
    """The markers in x: (sample, kind) of each that stands out clearly, in time order."""
    scores = np.array([np.abs(signal.hilbert(signal.correlate(x, chirp(sweep), mode="same",
                                                                method="fft")))
                       for sweep in MARKER_SWEEPS])
    best = scores.max(axis=0)
    if not len(best) or best.max() <= 0:
        return []
    peaks, _ = signal.find_peaks(best, height=MIN_SHARE * best.max(),
                                 distance=int(0.6 * MARKER_PERIOD_S * RATE))
    out = []
    for at in peaks:
        ranked = np.sort(scores[:, at])
        if ranked[-1] >= CLEAR_RATIO * ranked[-2]:
            out.append((int(at), int(np.argmax(scores[:, at]))))
    return out


def delays_ms(left, right):
    """(time in the run in s, delay in ms) of each marker heard. Markers are heard in the order
    they were said: one heard belongs to the first of its kind said after the last one matched
    (the latest before it, for the first), which holds however far the delay runs away."""
    said = markers(left)
    out = []
    last = -1
    for at, kind in markers(right):
        ahead = [i for i, (t, k) in enumerate(said) if k == kind and t <= at and i > last]
        if not ahead:
            continue
        last = ahead[0] if last >= 0 else ahead[-1]
        t = said[last][0]
        out.append((t / RATE, 1000.0 * (at - t) / RATE))
    return out


def settled(found):
    """(time, delay) of the markers heard that were said in the second half of the run."""
    if len(found) < 3:
        return found
    start = found[0][0] + SETTLED_SHARE * (found[-1][0] - found[0][0])
    return [(t, delay) for t, delay in found if t >= start]


def summary(found):
    kept = settled(found)
    if not kept:
        return {"markers": 0}
    lags = [delay for _, delay in kept]
    out = {"median_ms": statistics.median(lags), "first_ms": found[0][1], "last_ms": lags[-1],
           "markers": len(lags)}
    if len(kept) >= 3:
        # How fast the delay changes once settled, by least squares.
        t = np.array([k[0] for k in kept])
        out["drift_ms_per_s"] = float(np.polyfit(t - t[0], np.array(lags), 1)[0])
    return out


def say_found(what, found):
    util.say("%s: %s" % (what, ", ".join("%.0f ms at %.1f s" % (d, t) for t, d in found)
                         or "no marker heard"))


def direct_loop(work, mouth):
    take = Take(work, "direct-loop", mouth)
    loaded = subprocess.run(["pactl", "load-module", "module-loopback", "source=" + MIC_A,
                             "sink=" + EAR, "latency_msec=%d" % LOOP_LATENCY_MS],
                            capture_output=True, text=True, check=True)
    try:
        util.wait(util.spawn(["sleep", str(LOOP_SECONDS)]))
    finally:
        subprocess.run(["pactl", "unload-module", loaded.stdout.strip()], check=True)
    left, right = take.stop()
    found = delays_ms(left, right)
    say_found("direct loop", found)
    return dict(summary(found), latency_ms=LOOP_LATENCY_MS)


def run_players(bin_dir, work, name, profile, mouth, env):
    """Both players in the profile's room while the mouth file plays; their outputs, with the
    run's files under NAME."""
    room = "%s-%d" % (ROOM_PREFIX, profile)
    take = Take(work, "profile-" + name, mouth)
    hosts = {}
    for player, open_id, mic, speaker in (("a", "4%03d1" % profile, MIC_A, SPEAKER_A),
                                          ("b", "4%03d2" % profile, MIC_B, EAR)):
        logs = os.path.join(work, "logs-%s-%s" % (name, player))
        os.makedirs(logs)
        hosts[player] = (util.spawn(
            [wine.WINE_RUN, os.path.join(bin_dir, "room_player_host.exe"), open_id, room,
             str(HOST_SECONDS), wine.windows_path(logs), "profile=%d" % profile,
             "tips-every=2000"],
            env=dict(env, PULSE_SOURCE=mic, PULSE_SINK=speaker), cwd=bin_dir,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True), logs)
    outputs = {}
    try:
        for player, (p, _) in hosts.items():
            outputs[player] = p.communicate(timeout=HOST_DEADLINE_S)[0]
            util.wait(p)
    finally:
        left, right = take.stop()
    for player, (p, _) in hosts.items():
        with open(os.path.join(work, "profile-%s-%s.log" % (name, player)), "w") as f:
            f.write(outputs.get(player, ""))
        if p.returncode != 0:
            raise util.Failure("player %s of profile %d ended with %d; output in %s" % (
                player, profile, p.returncode, work))
    return left, right, outputs, {player: logs for player, (_, logs) in hosts.items()}


AUD_PARAM = re.compile(r"AudParam\. .*Frame:(\d+), SR:(\d+), CH:(\d+),.*Jitter:(\d+),(\d+)-(\d+)\.")
# The receive parameters the reliable UDP receiver applied: each pair is (in force, given).
UDT_RECV_PARAMS = re.compile(r"UDTRSetRecvParams .*TimelineDeltaMax (\d+) \d+ TimelineDelta (\d+) ")
# The receiver's timeline step: its target and the media it holds queued ahead of it.
UDT_TIMELINE = re.compile(r"^(\d+):(\d+):(\d+)\.(\d+)\|.*\bTimelineOut:\d+ .*Target:(\d+) DataLen:(\d+)")


def matches(logs, pattern):
    """The numbers of each line of the player's logs that PATTERN matches, in order."""
    out = []
    for root, _, files in os.walk(logs):
        for name in sorted(files):
            with open(os.path.join(root, name), errors="replace") as f:
                for line in f:
                    m = pattern.search(line)
                    if m:
                        out.append([int(v) for v in m.groups()])
    return out


def last_match(logs, pattern):
    """The numbers of the last line of the player's logs that PATTERN matches, or None."""
    found = matches(logs, pattern)
    return found[-1] if found else None


def audio_params(logs):
    """The last audio parameters that the player's room object chose from its profile."""
    last = last_match(logs, AUD_PARAM)
    if last is None:
        raise util.Failure("no audio parameters in the logs of %s" % logs)
    return dict(zip(("frame_ms", "rate_hz", "channels", "jitter_min_ms", "jitter_max_lower_ms",
                     "jitter_max_upper_ms"), last))


def udt_required_ms(logs):
    """The media the listener's reliable UDP receiver keeps queued by design: its timeline
    delay within its ceiling, as the last receive parameters set them, else its defaults."""
    last = last_match(logs, UDT_RECV_PARAMS)
    if last:
        ceiling, delay = last
    else:
        ceiling, delay = constant(*UDT_DEFAULT_DELAY_MAX), constant(*UDT_DEFAULT_DELAY)
    return min(delay, ceiling)


def udt_held_ms(logs):
    """The media the listener's reliable UDP receiver held queued in the second half of the
    run (the median of its timeline steps there), or None when it logged none."""
    steps = [(((h * 60 + m) * 60 + s) * 1000 + ms, queued) for h, m, s, ms, _, queued in
             matches(logs, UDT_TIMELINE)]
    if not steps:
        return None
    middle = (steps[0][0] + steps[-1][0]) / 2
    return statistics.median(queued for at, queued in steps if at >= middle)


def tips(output):
    """From the quality tips that the listener printed: the jitter buffer's playout delays in
    the second half of the run, the role and whether the reliable UDP transport was on."""
    delays = [int(v) for v in re.findall(r"PlayDelay=(\d+)", output)]
    delays = [d for d in delays if d > 0]
    role = re.findall(r"RoomType=(\d+),RoleType=(\d+),RoleName=(\w+)", output)
    udt = re.findall(r"UDTEnable=(\d+)", output)
    return {"jitter_delay_ms": statistics.median(delays[len(delays) // 2:]) if delays else None,
            "role": role[-1][2] if role else "?", "udt": int(udt[-1]) if udt else None}


# A run in which B heard nothing is run once more: one failed start says nothing about the
# delay.
ATTEMPTS = 2


def measure_profile(bin_dir, work, profile, mouth, env, loop, device):
    for attempt in range(1, ATTEMPTS + 1):
        left, right, outputs, logs = run_players(bin_dir, work, "%d-%d" % (profile, attempt),
                                                 profile, mouth, env)
        found = delays_ms(left, right)
        say_found("stream profile %d, attempt %d" % (profile, attempt), found)
        if found:
            break
    sent = audio_params(logs["a"])
    received = audio_params(logs["b"])
    seen = tips(outputs["b"])
    floor = constant(*JITTER_FLOOR)
    entry = dict(summary(found), profile=profile, attempts=attempt, role=seen["role"],
                 udt=seen["udt"], packet_ms=sent["frame_ms"], rate_hz=sent["rate_hz"],
                 channels=sent["channels"], jitter_min_ms=max(received["jitter_min_ms"], floor),
                 jitter_delay_ms=seen["jitter_delay_ms"], **device)
    # The reliable UDP receiver holds packets back only while that transport is on.
    entry["udt_hold_ms"] = udt_required_ms(logs["b"]) if seen["udt"] else 0
    held = udt_held_ms(logs["b"]) if seen["udt"] else 0
    entry["udt_held_ms"] = held
    entry["required_ms"] = (entry["packet_ms"] + entry["jitter_min_ms"] + entry["udt_hold_ms"]
                            + device["capture_frame_ms"] + device["render_fill_ms"])
    if "median_ms" in entry and "median_ms" in loop:
        entry["raw_ms"] = entry["median_ms"]
        entry["dll_ms"] = entry["median_ms"] - loop["median_ms"]
        entry["excess_ms"] = entry["dll_ms"] - entry["required_ms"]
        if entry["jitter_delay_ms"] is not None and held is not None:
            entry["transport_ms"] = entry["dll_ms"] - (
                entry["packet_ms"] + entry["jitter_delay_ms"] + held
                + device["capture_frame_ms"] + device["render_fill_ms"])
    return entry


def main():
    bin_dir, out_json = (os.path.abspath(a) for a in sys.argv[1:3])
    device = {key: constant(*where) for key, where in DEVICE_CONSTANTS.items()}
    work = tempfile.mkdtemp(prefix="vavezur-delay-")
    log = os.path.join(work, "run.log")
    prefix = wine.Prefix(work, log)
    speakers = ProbePulse(work, os.path.join(work, "pulse.log"))
    services_up = False
    entries = []
    ok = False
    try:
        speakers.start()
        prefix.start()
        wine_env = wine.env_for(prefix.path)
        hostrun.services("start", work, bin_dir, wine_env, log)
        services_up = True
        port = hostrun.open_room_server(work, "mouth-to-ear")
        env = dict(os.environ, **wine_env, **speakers.client_env())
        os.environ.update(speakers.client_env())  # for pacat and parec
        loop = direct_loop(work, mouth_file(work, LOOP_SECONDS + 2))
        entries.append(dict(loop, name="MouthToEar/direct_loop"))
        mouth = mouth_file(work, HOST_SECONDS + 30)
        for profile in PROFILES:
            # A room of its own, or the server would give the first room's type.
            hostrun.admit(work, port, "%032x" % (0x6d32650000 + profile))
            entry = measure_profile(bin_dir, work, profile, mouth, env, loop, device)
            entries.append(dict(entry, name="MouthToEar/profile:%d" % profile))
        ok = True
    finally:
        if services_up:
            hostrun.services("stop", work, bin_dir, wine.env_for(prefix.path), log)
        prefix.stop()
        speakers.stop()
        with open(out_json, "w") as f:
            json.dump({"benchmarks": [dict(e, run_type="iteration") for e in entries]}, f,
                      indent=1)
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            util.say("the run's files are kept in %s" % work)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except util.Failure as e:
        util.say("error: %s" % e)
        sys.exit(1)
