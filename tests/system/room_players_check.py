"""Two players in one voice room, each a host process on the DLL under Wine, each with a
microphone and a speaker of its own in the run's PulseAudio. What each speaker plays is
recorded from its monitor and measured:

- voice: the first player speaks; the second's speaker plays speech, the first's does not.
  The same with the first player's send stream off, with the second player's blacklist
  naming the first, and with the first player's engine paused: the second's speaker stays
  quiet.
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

Needs PULSE_SERVER, pactl, paplay, parec, flite or espeak-ng, numpy.
"""
import glob
import json
import os
import shutil
import socket
import subprocess
import sys

import numpy as np

AUTH_KEY = "5ecre7k3y0fr00m5"
APP_ID = 1400000001
ROOM_KEY = "9f8e7d6c5b4a39281706f5e4d3c2b1a0"
SENTENCE = "The north wind and the sun were disputing which was the stronger."
RATE = 16000
HOST_SECONDS = 14
# What the speakers play is measured over this stretch of each run, in seconds from the start.
MEASURE_FROM_S, MEASURE_TO_S = 7, 13
HEARD_RMS = 150
QUIET_RMS = 40
# A tone is there when its band holds this much more energy than the bands around it.
TONE_RATIO = 20.0
HOST_DEADLINE_S = 120
PREFIX = "rp"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def control(port, command):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall((json.dumps(command) + "\n").encode())
        answer = json.loads(c.makefile().readline() or "{}")
    if answer.get("ok") is False:
        fail("the services refused %s: %s" % (command, answer))
    return answer


def loopback_port(state_dir):
    with open(os.path.join(state_dir, "loopback_services.json")) as f:
        return json.load(f)["control_port"]


def room_port(state_dir):
    with open(os.path.join(state_dir, "room_server.state")) as f:
        return int(dict(line.strip().split("=", 1) for line in f if "=" in line)["control"])


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Devices:
    """A speaker and a microphone (fed from a sink of its own) for each player."""

    def __init__(self):
        self.modules = []

    def load(self, *args):
        out = subprocess.run(["pactl", "load-module"] + list(args), capture_output=True,
                             text=True, check=True)
        self.modules.append(out.stdout.strip())

    def start(self):
        for player in ("a", "b"):
            for sink in ("%s_speaker_%s" % (PREFIX, player), "%s_feed_%s" % (PREFIX, player)):
                self.load("module-null-sink", "sink_name=" + sink, "norewinds=1")
            self.load("module-remap-source", "source_name=%s_mic_%s" % (PREFIX, player),
                      "master=%s_feed_%s.monitor" % (PREFIX, player))

    def stop(self):
        for module in reversed(self.modules):
            subprocess.run(["pactl", "unload-module", module], capture_output=True)

    @staticmethod
    def env(player):
        return {"PULSE_SINK": "%s_speaker_%s" % (PREFIX, player),
                "PULSE_SOURCE": "%s_mic_%s" % (PREFIX, player)}


def speech(work):
    path = os.path.join(work, "sentence.wav")
    if shutil.which("flite"):
        subprocess.run(["flite", "-t", SENTENCE, "-o", path], check=True)
    else:
        subprocess.run(["espeak-ng", "-w", path, SENTENCE], check=True)
    return path


def recorder(player, path):
    return subprocess.Popen(["parec", "--device=%s_speaker_%s.monitor" % (PREFIX, player),
                             "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                             "--latency-msec=20", path])


def measured(path):
    """The stretch of the recording that the checks look at; the recorders start with the
    hosts, so the offset counts from their start."""
    x = np.fromfile(path, dtype="<i2").astype(np.float64)
    a, b = int(MEASURE_FROM_S * RATE), int(MEASURE_TO_S * RATE)
    if len(x) < b:
        fail("%s holds %.1f s, less than the %d s measured" % (path, len(x) / RATE, MEASURE_TO_S))
    return x[a:b]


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


def run_pair(name, wine_run, host, work, a_options, b_options, feed_a):
    """Both players for HOST_SECONDS; what each speaker played, recorded."""
    print("== %s" % name, flush=True)
    logs = os.path.join(work, "logs")
    os.makedirs(logs, exist_ok=True)
    heard = {p: os.path.join(work, "%s-%s.raw" % (name, p)) for p in ("a", "b")}
    recorders = {p: recorder(p, heard[p]) for p in ("a", "b")}
    feeder = None
    if feed_a:
        loop = "while :; do paplay --device=%s_feed_a %s; sleep 0.3; done" % (PREFIX, feed_a)
        feeder = subprocess.Popen(["sh", "-c", loop], start_new_session=True)
    hosts = {}
    for player, open_id, options in (("a", "3001", a_options), ("b", "3002", b_options)):
        env = dict(os.environ, **Devices.env(player))
        hosts[player] = subprocess.Popen(
            [wine_run, host, open_id, "room-players", str(HOST_SECONDS), windows_path(logs)]
            + options, env=env, cwd=os.path.dirname(host), stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)
    outputs = {}
    try:
        for player, p in hosts.items():
            outputs[player] = p.communicate(timeout=HOST_DEADLINE_S)[0]
    finally:
        if feeder:
            os.killpg(feeder.pid, 15)
            feeder.wait()
        for r in recorders.values():
            r.terminate()
            r.wait()
    for player, p in hosts.items():
        with open(os.path.join(work, "%s-%s.log" % (name, player)), "w") as f:
            f.write(outputs.get(player, ""))
        if p.returncode != 0:
            print(outputs.get(player, "")[-3000:])
            fail("player %s of %s ended with %d" % (player, name, p.returncode))
    return {p: measured(heard[p]) for p in ("a", "b")}


def secrets():
    """The texts that no log may hold: the key, the authentication buffer each player made, and
    the room key the application server handed out."""
    return [AUTH_KEY, ROOM_KEY, ROOM_KEY.upper()]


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


def encoder_bit_rate(work, name):
    """The encoder's bit rate as the player's quality tips name it."""
    for line in open(os.path.join(work, "%s-a.log" % name)):
        if line.startswith("encodec:["):
            rate = int(line.split("BR=", 1)[1].split(",", 1)[0].split("]", 1)[0])
            print("  encoder bit rate %d" % rate, flush=True)
            return rate
    fail("the player printed no encoder bit rate in its tips")


def expect_bit_rate(work, name, kbps):
    rate = encoder_bit_rate(work, name)
    if rate != kbps * 1000:
        fail("%s: the encoder's bit rate is %d, not %d kbit/s" % (name, rate, kbps))


def check_profiles(wine_run, host, work, loopback_state, said):
    port = loopback_port(loopback_state)
    control(port, {"op": "fennel_reply", "reply": served_profile(SERVED_KBPS)})
    # The profile is fetched in the background when the room is entered, and the encoder takes
    # the profile that has arrived when the room request goes out: the download and the room
    # request race. The first player waits until the served profile is cached, so taken in,
    # and enters again, which the profile must then reach.
    cache = os.path.join(work, "logs", "vavezur_control_%d.config" % APP_ID)
    if os.path.exists(cache):
        os.remove(cache)
    run_pair("served", wine_run, host, work, ["reenter-on-profile"], [], said)
    expect_bit_rate(work, "served", SERVED_KBPS)
    control(port, {"op": "fennel_reply", "reply": {"code": 0}})
    run_pair("cached", wine_run, host, work, [], [], said)
    expect_bit_rate(work, "cached", SERVED_KBPS)
    if not os.path.exists(cache):
        fail("no cache file %s" % cache)
    with open(cache, "wb") as f:
        f.write(b"\x01broken\xff" * 10)
    control(port, {"op": "script", "service": "api", "rule": {"path": "/fennel?", "status": 500}})
    run_pair("broken-cache", wine_run, host, work, [], [], said)
    expect_bit_rate(work, "broken-cache", DEFAULT_KBPS)


def main():
    wine_run, host, loopback_state, room_state, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    control(loopback_port(loopback_state), {"op": "reset"})
    ports = control(room_port(room_state), {"op": "open", "server": "room_players"})
    control(loopback_port(loopback_state),
            {"op": "enter_room", "answer": {"result": 0, "key": ROOM_KEY,
                                            "servers": [{"port": ports["udp"], "tcp": 0}]}})
    said = speech(work)
    devices = Devices()
    devices.start()
    try:
        heard = run_pair("voice", wine_run, host, work, [], [], said)
        print("  speaker a %.0f, speaker b %.0f (RMS)" % (rms(heard["a"]), rms(heard["b"])))
        if rms(heard["b"]) < HEARD_RMS:
            fail("the second player did not hear the first")
        if rms(heard["a"]) > QUIET_RMS:
            fail("the first player heard itself without loopback")

        heard = run_pair("no-send", wine_run, host, work, ["no-send"], [], said)
        print("  speaker b %.0f (RMS)" % rms(heard["b"]))
        if rms(heard["b"]) > QUIET_RMS:
            fail("the first player's voice went out with its send stream off")

        heard = run_pair("blacklist", wine_run, host, work, [], ["blacklist=3001"], said)
        print("  speaker b %.0f (RMS)" % rms(heard["b"]))
        if rms(heard["b"]) > QUIET_RMS:
            fail("the second player played the voice of a user on its blacklist")

        heard = run_pair("pause", wine_run, host, work, ["pause"], [], said)
        print("  speaker b %.0f (RMS)" % rms(heard["b"]))
        if rms(heard["b"]) > QUIET_RMS:
            fail("the first player's voice went out while its engine was paused")

        heard = run_pair("loopback", wine_run, host, work, ["loopback"], [], said)
        print("  speaker a %.0f (RMS)" % rms(heard["a"]))
        if rms(heard["a"]) < HEARD_RMS:
            fail("the first player did not hear itself with loopback on")

        heard = run_pair("mixing", wine_run, host, work, ["capture-tone=700"],
                         ["playout-tone=1100"], None)
        for hz, what in ((700, "the capture delegate's tone"),
                         (1100, "the playout delegate's tone")):
            if not has_tone(heard["b"], hz):
                fail("the second speaker lacks %s (%d Hz)" % (what, hz))
        if has_tone(heard["a"], 700) or has_tone(heard["a"], 1100):
            fail("the first speaker played what it only sent or what only the second mixed in")

        # The accompaniment is the sentence, sent only: the first microphone stays silent.
        heard = run_pair("accompaniment", wine_run, host, work, ["accompany=" + windows_path(said)],
                         [], None)
        print("  speaker a %.0f, speaker b %.0f (RMS)" % (rms(heard["a"]), rms(heard["b"])))
        if rms(heard["b"]) < HEARD_RMS:
            fail("the second player did not hear the first one's accompaniment")
        if rms(heard["a"]) > QUIET_RMS:
            fail("the accompaniment played in the first speaker, routed to the sent voice only")

        check_profiles(wine_run, host, work, loopback_state, said)

        heard = run_pair("playout-gain", wine_run, host, work, [], ["playout-gain=0"], said)
        print("  speaker b %.0f (RMS)" % rms(heard["b"]))
        if rms(heard["b"]) > QUIET_RMS:
            fail("the second speaker played with its gain at 0")
    finally:
        devices.stop()
    check_logs(work, auth_buffers(work))
    print("OK", flush=True)


if __name__ == "__main__":
    main()
