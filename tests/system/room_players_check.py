"""Two players in one voice room, each a host process on the DLL under Wine, each with a
microphone and a speaker of its own in the run's PulseAudio. What each speaker plays is
recorded from its monitor and measured:

- voice, for every stream profile over a UDP and over a TCP room server: the first player
  speaks; the second's speaker plays speech, the first's does not; both players' quality tips
  name the profile and the transport, and the encoder runs at the profile's bit rate.
- the first player's send stream off, the second player's blacklist naming the first, and the
  first player's engine paused: the second's speaker stays quiet.
- loopback: the first player hears its own microphone in its own speaker.
- the audio delegate's mixing: the first player's delegate adds a 700 Hz tone into what it
  captures, the second's a 1100 Hz tone into what it plays; the second speaker holds both, the
  first neither.
- the accompaniment: with its microphone silent, the first player plays the sentence as an
  accompaniment routed into the sent voice only; the second hears it, the first does not.
- playout gain 0 silences the second player's speaker.
- a profile that the configuration service serves sets the encoder's bit rate once it has
  arrived (the first player enters again for it), and the next start takes it from the cache while the service has nothing newer; a broken cache file and a
  failing service give the built-in profile's bit rate.

Afterwards no log file holds the key, the authentication buffer or the room key.

  room_players_check.py WINE_RUN HOST.exe LOOPBACK_STATE_DIR ROOM_SERVER_STATE_DIR WORK_DIR
  room_players_check.py --native HOST LOOPBACK_STATE_DIR ROOM_SERVER_STATE_DIR WORK_DIR

Natively the host is the same program built on the static library, on scripted devices: its
microphone speaks a WAV file and its speaker writes one (VZ_PLAYER_MIC, VZ_PLAYER_SPEAKER).
The same checks run there.

Needs flite or espeak-ng, sox, numpy; under Wine also PULSE_SERVER, pactl, paplay, parec.
"""
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

import numpy as np
from scipy.signal import resample_poly

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from devkit import control as service_control, pulse, speech, util, wine  # noqa: E402
from devkit.control import loopback_port, room_port  # noqa: E402

AUTH_KEY = "5ecre7k3y0fr00m5"
APP_ID = 1400000001
ROOM_KEY = "9f8e7d6c5b4a39281706f5e4d3c2b1a0"
# The stream profiles (room types) and what the built-in control configuration gives a sending
# player of each: its encoder's bit rate.
PROFILE_KBPS = {1: 30, 2: 64, 3: 64}
TRANSPORTS = ("udp", "tcp")
SENTENCE = "The north wind and the sun were disputing which was the stronger."
RATE = 16000
HOST_SECONDS = 14
# What the speakers play is measured over this stretch of each run, in seconds from the start.
MEASURE_FROM_S, MEASURE_TO_S = 7, 13
HEARD_RMS = 150
QUIET_RMS = 40
# A tone is there when its band holds this much more energy than the bands around it.
TONE_RATIO = 20.0
# The voice pass of each profile and transport is shorter.
PROFILE_SECONDS = 10
PROFILE_MEASURE_FROM_S, PROFILE_MEASURE_TO_S = 5, 9
HOST_DEADLINE_S = 120
PREFIX = "rp"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def control(port, command):
    try:
        return service_control.send(port, command)
    except util.Failure as e:
        fail(str(e))


def start_devices():
    """A speaker and a microphone (fed from a sink of its own) for each player."""
    devices = pulse.Modules()
    for player in ("a", "b"):
        devices.null_sink("%s_speaker_%s" % (PREFIX, player))
        devices.microphone("%s_mic_%s" % (PREFIX, player), "%s_feed_%s" % (PREFIX, player))
    return devices


def device_env(player):
    return {"PULSE_SINK": "%s_speaker_%s" % (PREFIX, player),
            "PULSE_SOURCE": "%s_mic_%s" % (PREFIX, player)}


def recorder(player, path):
    return subprocess.Popen(["parec", "--device=%s_speaker_%s.monitor" % (PREFIX, player),
                             "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                             "--latency-msec=20", path])


def read_wav(path):
    """The samples of a 16-bit WAV file, its channels averaged, and its rate. The native
    speaker writes its header as it goes, so its sizes are not trusted: the data runs to the
    end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF" or data[36:40] != b"data":
        fail("%s is not a WAV file of the scripted speaker" % path)
    channels, rate = struct.unpack("<HI", data[22:28])
    x = np.frombuffer(data[44:len(data) - (len(data) - 44) % (2 * channels)], dtype="<i2")
    return x.astype(np.float64).reshape(-1, channels).mean(axis=1), rate


def rms(x):
    return float(np.sqrt(np.mean(x * x)))


def has_tone(x, hz):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    bin_hz = RATE / len(x)
    at = int(round(hz / bin_hz))
    band = spectrum[at - 3:at + 4].sum()
    around = np.concatenate([spectrum[at - 60:at - 20], spectrum[at + 20:at + 60]]).mean() * 7
    ratio = band / (around + 1e-9)
    print("  %d Hz: %.0f times the bands around it" % (hz, ratio), flush=True)
    return ratio > TONE_RATIO


class Players:
    """Runs the two players of a pair, under Wine on PulseAudio devices or natively on
    scripted ones, and hands back what each speaker played over the measured stretch."""

    def __init__(self, wine_run, host, work):
        self.wine_run = wine_run  # None: the native host
        self.host = host
        self.work = work
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.said = speech.synthesise(SENTENCE, os.path.join(work, "sentence.wav"))
        self.devices = start_devices() if wine_run else None
        if not wine_run:
            # The scripted microphone takes 48000 Hz mono.
            self.mic = os.path.join(work, "sentence-48k.wav")
            subprocess.run(["sox", self.said, "-r", "48000", "-c", "1", "-b", "16", self.mic],
                           check=True)

    def stop(self):
        if self.devices:
            self.devices.unload_all()

    def path(self, path):
        """A path as the host program takes it."""
        return wine.windows_path(path) if self.wine_run else path

    def run_pair(self, name, a_options, b_options, feed_a=True, seconds=HOST_SECONDS,
                 window=(MEASURE_FROM_S, MEASURE_TO_S)):
        """Both players for SECONDS; what each speaker played over WINDOW (seconds from the
        start of the run). The first player's microphone speaks when FEED_A is set."""
        print("== %s" % name, flush=True)
        heard = {p: os.path.join(self.work, "%s-%s.%s" % (name, p, "raw" if self.wine_run else
                                                          "wav")) for p in ("a", "b")}
        recorders, feeder = {}, None
        if self.wine_run:
            recorders = {p: recorder(p, heard[p]) for p in ("a", "b")}
            if feed_a:
                loop = "while :; do paplay --device=%s_feed_a %s; sleep 0.3; done" % (
                    PREFIX, self.said)
                feeder = subprocess.Popen(["sh", "-c", loop], start_new_session=True)
        # Each player writes straight into its log file: a Wine process that the player
        # starts may keep its output open for longer than the player lives, so a pipe's end
        # would say nothing about the player's.
        logs = {p: os.path.join(self.work, "%s-%s.log" % (name, p)) for p in ("a", "b")}
        hosts = {}
        for player, open_id, options in (("a", "3001", a_options), ("b", "3002", b_options)):
            if self.wine_run:
                env = dict(os.environ, **device_env(player))
                command = [self.wine_run, self.host]
            else:
                env = dict(os.environ, VZ_PLAYER_SPEAKER=heard[player],
                           VZ_PLAYER_MIC=self.mic if feed_a and player == "a" else "")
                command = [self.host]
            with open(logs[player], "w") as out:
                hosts[player] = subprocess.Popen(
                    command + [open_id, "room-players", str(seconds), self.path(self.logs)]
                    + options, env=env, cwd=os.path.dirname(self.host), stdin=subprocess.DEVNULL,
                    stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        late = []
        try:
            deadline = time.monotonic() + HOST_DEADLINE_S
            for player, h in hosts.items():
                try:
                    h.wait(max(0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    late.append(player)
        finally:
            for h in hosts.values():
                if h.poll() is None:
                    os.killpg(h.pid, signal.SIGKILL)
                    h.wait()
            if feeder:
                os.killpg(feeder.pid, signal.SIGTERM)
                feeder.wait()
            for r in recorders.values():
                r.terminate()
                r.wait()
        for player, h in hosts.items():
            if player in late or h.returncode != 0:
                output = open(logs[player], errors="replace").read()
                print(output[-3000:] if output else "(the player printed nothing)")
                if player in late:
                    fail("player %s of %s was still running after %d s" %
                         (player, name, HOST_DEADLINE_S))
                fail("player %s of %s ended with %d" % (player, name, h.returncode))
        return {p: self.measured(heard[p], window) for p in ("a", "b")}

    def measured(self, path, window):
        """The stretch of the recording that the checks look at. The recorders start with the
        hosts, and the scripted speaker as its player starts its engine: the offset counts
        from there."""
        if self.wine_run:
            x, rate = np.fromfile(path, dtype="<i2").astype(np.float64), RATE
        else:
            x, rate = read_wav(path)
        a, b = int(window[0] * rate), int(window[1] * rate)
        if len(x) < b:
            fail("%s holds %.1f s, less than the %d s measured" % (path, len(x) / rate, window[1]))
        x = x[a:b]
        # The scripted speaker plays at the engine's rate; the checks measure at RATE.
        return x if rate == RATE else resample_poly(x, RATE, rate)


def secrets():
    """The texts that no log may hold: the key, the authentication buffer each player made, and
    the room keys the application server handed out."""
    keys = [ROOM_KEY] + [profile_room_key(p, t) for p in PROFILE_KBPS for t in TRANSPORTS]
    return [AUTH_KEY] + keys + [k.upper() for k in keys]


def check_logs(work, auth_buffers):
    files = glob.glob(os.path.join(work, "logs", "**", "*"), recursive=True)
    files = [f for f in files if os.path.isfile(f)]
    if not files:
        fail("the players wrote no log file")
    text = b"".join(open(f, "rb").read() for f in files)
    if b"EnterRoom" not in text:
        fail("the logs are not plain text: the check would see nothing")
    for secret in secrets() + auth_buffers:
        for form in (secret, secret.lower(), secret.upper()):
            if form.encode() in text:
                fail("a log holds %r" % form)
    print("%d log files, %d bytes: no key, authentication buffer or room key" %
          (len(files), len(text)), flush=True)


def auth_buffers(work):
    """The authentication buffers the players printed."""
    out = []
    for path in glob.glob(os.path.join(work, "*-[ab].log")):
        for line in open(path):
            if line.startswith("auth="):
                out.append(line[5:].strip())
    if not out:
        fail("the players printed no authentication buffer")
    return out


SERVED_KBPS = 48
DEFAULT_KBPS = 30


def served_profile(kbps):
    audio = {"codec_prof": 4129, "sample_rate": 16000, "channel": 1, "frame": 40, "kbps": kbps,
             "aec": 1, "agc": 1, "ans": 1, "silence_detect": 1, "anti_dropout": 1,
             "min_antishake": 200, "max_antishake_max": 1000, "max_antishake_min": 400}
    return {"data": {"sequence": 5, "conf": [{"role": "esports", "type": 1, "is_default": 1,
                                              "audio": audio, "net": {}}]}}


def tips(work, name, player):
    """The quality tips that the player printed before it left, as one text."""
    text = open(os.path.join(work, "%s-%s.log" % (name, player))).read()
    if "encodec:[" not in text:
        fail("player %s of %s printed no quality tips" % (player, name))
    return text


def encoder_bit_rate(work, name, player="a"):
    """The encoder's bit rate as the player's quality tips name it."""
    text = tips(work, name, player)
    rate = int(text.split("encodec:[", 1)[1].split("BR=", 1)[1].split(",", 1)[0].split("]")[0])
    print("  encoder bit rate %d" % rate, flush=True)
    return rate


def expect_bit_rate(work, name, kbps):
    rate = encoder_bit_rate(work, name)
    if rate != kbps * 1000:
        fail("%s: the encoder's bit rate is %d, not %d kbit/s" % (name, rate, kbps))


def check_profiles(players, loopback_state):
    work = players.work
    port = loopback_port(loopback_state)
    control(port, {"op": "fennel_reply", "reply": served_profile(SERVED_KBPS)})
    # The profile is fetched in the background when the room is entered, and the encoder takes
    # the profile that has arrived when the room request goes out: the download and the room
    # request race. The first player waits until the served profile is cached, so taken in,
    # and enters again, which the profile must then reach.
    cache = os.path.join(work, "logs", "vavezur_control_%d.config" % APP_ID)
    if os.path.exists(cache):
        os.remove(cache)
    players.run_pair("served", ["reenter-on-profile"], [])
    expect_bit_rate(work, "served", SERVED_KBPS)
    control(port, {"op": "fennel_reply", "reply": {"code": 0}})
    players.run_pair("cached", [], [])
    expect_bit_rate(work, "cached", SERVED_KBPS)
    if not os.path.exists(cache):
        fail("no cache file %s" % cache)
    with open(cache, "wb") as f:
        f.write(b"\x01broken\xff" * 10)
    control(port, {"op": "script", "service": "api", "rule": {"path": "/fennel?", "status": 500}})
    players.run_pair("broken-cache", [], [])
    expect_bit_rate(work, "broken-cache", DEFAULT_KBPS)


def profile_room_key(profile, transport):
    """A room of its own for each run: the room server keeps a room's type from its first
    entry, and a player follows the type the server names."""
    if (profile, transport) == (1, "udp"):
        return ROOM_KEY
    return ROOM_KEY[:-4] + "%02x%02x" % (profile, TRANSPORTS.index(transport))


def enter_answer(loopback_state, ports, transport, key):
    """The application server hands out one room server, reached over TRANSPORT."""
    server = {"port": ports[transport], "tcp": 1 if transport == "tcp" else 0}
    control(loopback_port(loopback_state),
            {"op": "enter_room", "answer": {"result": 0, "key": key, "servers": [server]}})


def check_voice_per_profile(players, loopback_state, ports):
    """Speech heard at the second player and not at the first, for every stream profile over
    each transport; the tips of both name the profile and the transport."""
    for transport in TRANSPORTS:
        for profile, kbps in sorted(PROFILE_KBPS.items()):
            name = "voice-p%d-%s" % (profile, transport)
            enter_answer(loopback_state, ports, transport, profile_room_key(profile, transport))
            option = ["profile=%d" % profile]
            heard = players.run_pair(name, option, option, seconds=PROFILE_SECONDS,
                                     window=(PROFILE_MEASURE_FROM_S, PROFILE_MEASURE_TO_S))
            print("  speaker a %.0f, speaker b %.0f (RMS)" % (rms(heard["a"]), rms(heard["b"])),
                  flush=True)
            if rms(heard["b"]) < HEARD_RMS:
                fail("%s: the second player did not hear the first" % name)
            if rms(heard["a"]) > QUIET_RMS:
                fail("%s: the first player heard itself without loopback" % name)
            for player in ("a", "b"):
                text = tips(players.work, name, player)
                for expected in ("RoomType=%d," % profile,
                                 "tcp:%d," % (1 if transport == "tcp" else 0)):
                    if expected not in text:
                        fail("%s: the tips of player %s lack %r" % (name, player, expected))
            expect_bit_rate(players.work, name, kbps)
    enter_answer(loopback_state, ports, "udp", ROOM_KEY)


def check_silenced(players):
    """The send switch and the blacklist keep the first player's voice from the second."""
    heard = players.run_pair("no-send", ["no-send"], [])
    print("  speaker b %.0f (RMS)" % rms(heard["b"]))
    if rms(heard["b"]) > QUIET_RMS:
        fail("the first player's voice went out with its send stream off")

    heard = players.run_pair("blacklist", [], ["blacklist=3001"])
    print("  speaker b %.0f (RMS)" % rms(heard["b"]))
    if rms(heard["b"]) > QUIET_RMS:
        fail("the second player played the voice of a user on its blacklist")


def check_audible(players, loopback_state):
    """Pause, loopback, both mix-in delegates, the accompaniment, the served profile and its
    cache, and playout gain 0."""
    heard = players.run_pair("pause", ["pause"], [])
    print("  speaker b %.0f (RMS)" % rms(heard["b"]))
    if rms(heard["b"]) > QUIET_RMS:
        fail("the first player's voice went out while its engine was paused")

    heard = players.run_pair("loopback", ["loopback"], [])
    print("  speaker a %.0f (RMS)" % rms(heard["a"]))
    if rms(heard["a"]) < HEARD_RMS:
        fail("the first player did not hear itself with loopback on")

    heard = players.run_pair("mixing", ["capture-tone=700"], ["playout-tone=1100"], feed_a=False)
    for hz, what in ((700, "the capture delegate's tone"),
                     (1100, "the playout delegate's tone")):
        if not has_tone(heard["b"], hz):
            fail("the second speaker lacks %s (%d Hz)" % (what, hz))
    if has_tone(heard["a"], 700) or has_tone(heard["a"], 1100):
        fail("the first speaker played what it only sent or what only the second mixed in")

    # The accompaniment is the sentence, sent only: the first microphone stays silent.
    heard = players.run_pair("accompaniment", ["accompany=" + players.path(players.said)], [],
                             feed_a=False)
    print("  speaker a %.0f, speaker b %.0f (RMS)" % (rms(heard["a"]), rms(heard["b"])))
    if rms(heard["b"]) < HEARD_RMS:
        fail("the second player did not hear the first one's accompaniment")
    if rms(heard["a"]) > QUIET_RMS:
        fail("the accompaniment played in the first speaker, routed to the sent voice only")

    check_profiles(players, loopback_state)

    heard = players.run_pair("playout-gain", [], ["playout-gain=0"])
    print("  speaker b %.0f (RMS)" % rms(heard["b"]))
    if rms(heard["b"]) > QUIET_RMS:
        fail("the second speaker played with its gain at 0")


def main():
    args = sys.argv[1:]
    wine_run = None
    if args[0] == "--native":
        args = args[1:]
    else:
        wine_run, args = args[0], args[1:]
    host, loopback_state, room_state, work = args[:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    control(loopback_port(loopback_state), {"op": "reset"})
    control(room_port(room_state), {"op": "reset"})  # nothing pushed on entry, as by default
    ports = control(room_port(room_state), {"op": "open", "server": "room_players"})
    players = Players(wine_run, host, work)
    try:
        check_voice_per_profile(players, loopback_state, ports)
        check_silenced(players)
        check_audible(players, loopback_state)
    finally:
        players.stop()
    check_logs(work, auth_buffers(work))
    print("OK", flush=True)


if __name__ == "__main__":
    main()
