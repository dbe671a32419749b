"""./dev demo: two example hosts talk through the real DLL under Wine.

Sets up what a fresh machine lacks (packages, dependencies, the Windows build), starts the
loopback services and the room server, a private PulseAudio with a microphone and a speaker
for each host, and a Wine prefix; runs two copies of examples/voice_chat_host in one room,
speaks a synthetic sentence into the first one's microphone, shows both hosts' messages and
levels as they come, and saves what the second heard as build/demo/heard.wav. The first host
also records a voice message, plays it back from the speech service and reads its text. Fails
when the heard file holds no sound or the voice message did not come back.
"""
import os
import shutil
import struct
import subprocess
import threading
import wave

from devkit import hostrun, pulse, speech as voice, util, wine

DEMO_DIR = os.path.join(util.ROOT, "build", "demo")
SERVICES_LOG = os.path.join(DEMO_DIR, "services.log")
HOST_SECONDS = 30
SPEECH = "Hello from the first player. Can you hear me in the voice room?"
# What the listener must have heard: an RMS above this (16-bit full scale is 32767).
HEARD_RMS_MIN = 200

APP_ID = "1400000001"
AUTH_KEY = "0123456789abcdef"
ROOM_ID = "demo-room"
TALKER = {"name": "A", "open_id": "1001", "mic": "demo_mic_a", "speaker": "demo_speaker_a"}
LISTENER = {"name": "B", "open_id": "1002", "mic": "demo_mic_b", "speaker": "demo_speaker_b"}
TALKER_FEED = "demo_feed_a"
QUIET_FEED = "demo_feed_b"


class DemoPulse(pulse.Server):
    """Each host gets a speaker of its own and a microphone fed from a sink of its own."""

    READY_SOURCE = LISTENER["mic"]

    def devices(self):
        lines = []
        for sink in (TALKER["speaker"], LISTENER["speaker"], TALKER_FEED, QUIET_FEED):
            lines.append("load-module module-null-sink sink_name=%s norewinds=1"
                         " sink_properties=device.description=%s" % (sink, sink))
        for mic, feed in ((TALKER["mic"], TALKER_FEED), (LISTENER["mic"], QUIET_FEED)):
            lines.append("load-module module-remap-source source_name=%s master=%s.monitor"
                         " source_properties=device.description=%s" % (mic, feed, mic))
        return lines

    def env_for(self, host):
        env = self.client_env()
        env.update({"PULSE_SOURCE": host["mic"], "PULSE_SINK": host["speaker"]})
        return env


def _relay(prefix, stream, sink):
    for line in iter(stream.readline, ""):
        text = "[%s] %s" % (prefix, line.rstrip())
        print(text, flush=True)
        sink.append(text)


def _start_host(host, bin_dir, env, heard=None, ptt=False):
    cmd = [wine.WINE_RUN, os.path.join(bin_dir, "voice_chat_host.exe"), APP_ID, AUTH_KEY,
           host["open_id"], ROOM_ID, str(HOST_SECONDS), heard or "-"]
    if ptt:
        cmd.append("ptt")
    p = subprocess.Popen(cmd, env=env, cwd=bin_dir, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    lines = []
    t = threading.Thread(target=_relay, args=(host["name"], p.stdout, lines), daemon=True)
    t.start()
    return p, t, lines


def _rms(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames[: len(frames) // 2 * 2])
    if not samples:
        return 0.0
    return (sum(s * s for s in samples) / len(samples)) ** 0.5


# The voice message's messages, in the talker's output: recorded, played, read as text.
VOICE_MESSAGE_STEPS = (("recorded and uploaded", "message type=104 code=0 text="),
                       ("played from the service", "message type=105 code=0 "),
                       ("read as text", "message type=106 code=0 "))


def _check_voice_message(lines):
    for what, mark in VOICE_MESSAGE_STEPS:
        if not any(mark in line for line in lines):
            raise util.Failure("the voice message was not %s (no line with %r)" % (what, mark))
    util.say("the voice message was recorded, uploaded, played back and read as text")


def run():
    os.makedirs(DEMO_DIR, exist_ok=True)
    bin_dir = hostrun.build(util.jobs(), ["VAVEZUR", "voice_chat_host", "vz_trust_root_cert"])
    run_dir = os.path.join(DEMO_DIR, "run")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    prefix = wine.Prefix(run_dir, os.path.join(DEMO_DIR, "wine.log"))
    speakers = DemoPulse(run_dir, os.path.join(DEMO_DIR, "pulse.log"))
    heard = os.path.join(DEMO_DIR, "heard.wav")
    if os.path.exists(heard):
        os.remove(heard)
    services_up = False
    player = None
    try:
        util.say("starting PulseAudio, the Wine prefix and the loopback services")
        speakers.start()
        prefix.start()
        wine_env = wine.env_for(prefix.path)
        hostrun.services("start", run_dir, bin_dir, wine_env, SERVICES_LOG)
        services_up = True
        port = hostrun.open_room_server(run_dir, "demo")
        util.say("room server on UDP port %d" % port)
        speech = voice.synthesise(SPEECH, os.path.join(DEMO_DIR, "speech.wav"))
        base = dict(os.environ, **wine_env)
        talker = _start_host(TALKER, bin_dir, dict(base, **speakers.env_for(TALKER)), ptt=True)
        listener = _start_host(LISTENER, bin_dir, dict(base, **speakers.env_for(LISTENER)),
                               heard=heard)
        # Speak into the first microphone for as long as the hosts run.
        play_env = dict(os.environ, **speakers.client_env())
        loop = "while :; do paplay --device=%s %s; sleep 0.5; done" % (TALKER_FEED, speech)
        player = subprocess.Popen(["sh", "-c", loop], env=play_env, start_new_session=True)
        codes = []
        for p, t, _ in (talker, listener):
            codes.append(p.wait(timeout=HOST_SECONDS + 60))
            t.join(timeout=5)
        util.say("hosts ended with %s" % codes)
    finally:
        if player:
            util.stop_process(player)
        if services_up:
            hostrun.services("stop", run_dir, bin_dir, wine.env_for(prefix.path), SERVICES_LOG)
        prefix.stop()
        speakers.stop()
    if not os.path.exists(heard):
        raise util.Failure("nothing was heard: %s was not written" % heard)
    _check_voice_message(talker[2])
    level = _rms(heard)
    util.say("heard %s: RMS %.0f" % (os.path.relpath(heard, util.ROOT), level))
    if level < HEARD_RMS_MIN:
        raise util.Failure("nothing was heard: the RMS of %s is %.0f" % (heard, level))
    return 0
