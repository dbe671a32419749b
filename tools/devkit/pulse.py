"""The private PulseAudio server of one test run.

It serves one socket in the run's folder and has three devices: the speaker, a null sink, a
second speaker at 44100 Hz, and the microphone, a remap source over the monitor of a further
null sink ("mic feed"), so a test plays into the mic feed what the library should capture. `norewinds=1` keeps the first captured
packet from being held back for more than a second.

The server shares no memory with its clients: audio travels over the socket. Its import of a
client's shared blocks can fail an assertion and abort the server when many clients come and go
(seen as "memblock.c: Assertion 'pa_hashmap_remove(import->blocks, ...)' failed"), which ends
every audio test after it.
"""
import os
import shutil
import subprocess
import time

from devkit import util

SPEAKER = "vz_speaker"
# A second speaker at 44100 Hz, for switching speakers in mid-play; a test may remove it.
SPARE_SPEAKER = "vz_speaker_44k"
MIC_FEED = "vz_mic_feed"
MIC = "vz_mic"
START_DEADLINE_S = 20


class Server:
    def __init__(self, run_dir, log, priority=None):
        """`priority`: the real-time priority of the server's main thread, where the system
        allows it (by default an ordinary program's, as a desktop runs it)."""
        self.dir = os.path.join(run_dir, "pulse")
        self.socket = os.path.join(self.dir, "native")
        self.log = log
        self.priority = priority
        self.process = None

    def client_env(self):
        """What a test process needs to find the server and its default devices."""
        return {"PULSE_SERVER": "unix:" + self.socket, "PULSE_SINK": SPEAKER,
                "PULSE_SOURCE": MIC, "VZ_PULSE_MIC_FEED": MIC_FEED,
                "PULSE_CLIENTCONFIG": os.path.join(self.dir, "client.conf"),
                "PULSE_COOKIE": os.path.join(self.dir, "cookie")}

    # The source whose presence shows that every device is loaded.
    READY_SOURCE = MIC

    def devices(self):
        """The server script's lines that load the devices."""
        return ["load-module module-null-sink sink_name=%s norewinds=1"
                " sink_properties=device.description=Speaker" % SPEAKER,
                "load-module module-null-sink sink_name=%s norewinds=1"
                " sink_properties=device.description=Microphone_feed" % MIC_FEED,
                "load-module module-null-sink sink_name=%s rate=44100 norewinds=1"
                " sink_properties=device.description=Speaker_44k" % SPARE_SPEAKER,
                "load-module module-remap-source source_name=%s master=%s.monitor"
                " source_properties=device.description=Microphone" % (MIC, MIC_FEED),
                "set-default-sink %s" % SPEAKER, "set-default-source %s" % MIC]

    def start(self):
        for sub in ("home", "runtime", "state"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as f:
            f.write("\n".join(["load-module module-native-protocol-unix socket=%s"
                               " auth-anonymous=1" % self.socket] + self.devices()) + "\n")
        with open(os.path.join(self.dir, "client.conf"), "w") as f:
            f.write("autospawn = no\nenable-shm = no\n")
        env = dict(os.environ, HOME=os.path.join(self.dir, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   PULSE_RUNTIME_PATH=os.path.join(self.dir, "runtime"),
                   PULSE_STATE_PATH=os.path.join(self.dir, "state"))
        for key in ("PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            env.pop(key, None)
        out = open(self.log, "a")
        self.process = util.spawn(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"], env=env, stdout=out,
            stderr=subprocess.STDOUT)
        out.close()
        self._wait_ready()
        if self.priority:
            # The server sets its own scheduling as it starts; its main thread alone is raised
            # once it is up (its device threads have raised themselves higher).
            subprocess.run(["chrt", "--rr", "-p", str(self.priority), str(self.process.pid)],
                           capture_output=True)

    def _wait_ready(self):
        env = dict(os.environ, **self.client_env())
        deadline = time.monotonic() + START_DEADLINE_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            probe = subprocess.run(["pactl", "list", "short", "sources"], env=env,
                                   capture_output=True, text=True)
            if probe.returncode == 0 and self.READY_SOURCE in probe.stdout.split():
                return
            time.sleep(0.1)
        raise util.Failure("the private PulseAudio server did not come up; log: %s\n%s"
                           % (self.log, util.tail(self.log)))

    def stop(self):
        if self.process:
            util.stop_process(self.process)
            self.process = None
        shutil.rmtree(self.dir, ignore_errors=True)


class Modules:
    """Devices that one check adds to a server already running (the one PULSE_SERVER names),
    taken away again in the reverse order by unload_all."""

    def __init__(self):
        self.loaded = []

    def load(self, *args):
        """Loads one module with the arguments ARGS; answers its index."""
        out = subprocess.run(["pactl", "load-module"] + list(args), capture_output=True,
                             text=True, check=True)
        self.loaded.append(out.stdout.strip())
        return self.loaded[-1]

    def null_sink(self, name):
        """A speaker: a null sink, whose monitor records what is played to it."""
        self.load("module-null-sink", "sink_name=" + name, "norewinds=1")

    def microphone(self, name, feed):
        """A microphone that captures what is played into the null sink FEED, which it adds."""
        self.null_sink(feed)
        self.load("module-remap-source", "source_name=" + name, "master=%s.monitor" % feed)

    def unload_all(self):
        for module in reversed(self.loaded):
            subprocess.run(["pactl", "unload-module", module], capture_output=True)
        self.loaded = []
