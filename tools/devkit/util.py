"""Small helpers shared by the ./dev commands."""
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_print_lock = threading.Lock()


class Failure(Exception):
    """A step failed; the message says which and where its log is."""


def say(text):
    with _print_lock:
        print(text, flush=True)


def jobs():
    """The number of parallel jobs for the whole command: VZ_JOBS, else the processor count."""
    value = os.environ.get("VZ_JOBS", "")
    if value.isdigit() and int(value) > 0:
        return int(value)
    return os.cpu_count() or 2


def tail(path, lines=60):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


_children = set()
_children_lock = threading.Lock()


def spawn(cmd, **kw):
    """Starts a child process that stop_all_children ends if the command is interrupted."""
    if kw.get("cwd") is None:
        kw["cwd"] = ROOT
    kw.setdefault("stdin", subprocess.DEVNULL)
    p = subprocess.Popen(cmd, **kw)
    with _children_lock:
        _children.add(p)
    return p


def wait(p):
    rc = p.wait()
    with _children_lock:
        _children.discard(p)
    return rc


def stop_process(p, grace_s=5):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(grace_s)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    with _children_lock:
        _children.discard(p)


def stop_all_children():
    with _children_lock:
        children = list(_children)
    for p in children:
        stop_process(p)


def run_logged(cmd, log, cwd=None, env=None):
    """Runs cmd with its output appended to the file log; raises Failure when it fails."""
    os.makedirs(os.path.dirname(log) or ".", exist_ok=True)
    with open(log, "a") as out:
        out.write("+ %s\n" % " ".join(cmd))
        out.flush()
        rc = wait(spawn(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT))
    if rc != 0:
        raise Failure("`%s` failed (exit %d); log: %s\n%s" % (" ".join(cmd[:3]), rc, log, tail(log)))


def run(cmd, cwd=None, env=None, check=False):
    """Runs cmd in the foreground with its output on the terminal; returns its exit code."""
    say("+ " + " ".join(cmd))
    rc = wait(spawn(cmd, cwd=cwd, env=env, stdin=None))
    if check and rc != 0:
        raise Failure("`%s` failed (exit %d)" % (" ".join(cmd), rc))
    return rc


# Round-robin real-time scheduling at its lowest priorities: above every ordinary program, below
# the sound server's own threads (PulseAudio gives them 5), as a system schedules audio.
AUDIO_PRIORITY = 1
# Under Wine the audio threads run at the priority their process was started with (Wine passes
# no Windows thread priority on), and one step above the native builds' tests, whose engine
# threads would otherwise take processors from Wine's audio while both run.
WINE_AUDIO_PRIORITY = 2
# The sound server's main thread, which hands every client its recorded audio, one above its
# clients (its device threads raise themselves to 5): at an ordinary program's priority it fell
# behind while the presets' real-time tests kept the processors busy, and so did a Windows
# microphone under Wine.
SOUND_SERVER_PRIORITY = 3
# Without the right to change priorities a program's threads stay at the one it was started
# with: a native engine's time-critical threads ask for the highest real-time priority, above
# the sound server's and Wine's threads; in a test run beside the Windows build's they may not.
NO_PRIORITY_CHANGE = ["setpriv", "--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice"]
_audio_prefixes = {}


def audio_priority_prefix(priority=AUDIO_PRIORITY, fixed=False):
    """The command prefix that starts a program at real-time `priority` (with `fixed`, one that
    may not raise its threads' priorities further), or [] where this user may not have it: the
    program then runs at its caller's priority. A part that the system refuses is left out."""
    key = (priority, fixed)
    if key not in _audio_prefixes:
        prefix = []
        for part in [["chrt", "--rr", str(priority)]] + ([NO_PRIORITY_CHANGE] if fixed else []):
            probe = subprocess.run(prefix + part + ["true"], capture_output=True)
            if probe.returncode != 0 or probe.stderr:
                break
            prefix += part
        _audio_prefixes[key] = prefix
    return list(_audio_prefixes[key])


class Stopwatch:
    def __init__(self):
        self.start = time.monotonic()

    def seconds(self):
        return time.monotonic() - self.start

    def __str__(self):
        s = self.seconds()
        return "%.0f s" % s if s < 120 else "%d min %02d s" % (s // 60, s % 60)


def is_tty():
    return sys.stdout.isatty()
