"""The private Wine prefix of one test run.

Booting a prefix takes seconds, so one is booted per user and Wine version (under a lock, by
tools/wine-run) and each run works on its own copy of it, with its own wineserver that stays
up for the whole run and is killed at the end.
"""
import os
import re
import shutil
import subprocess

from devkit import deps, util

WINE_RUN = os.path.join(util.ROOT, "tools", "wine-run")


def _template_dir():
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return os.path.join(deps.cache_root(), "wine-template-" + re.sub(r"[^A-Za-z0-9.]", "_", version))


def env_for(prefix):
    """The environment under which tools/wine-run uses the run's prefix."""
    return {"WINEPREFIX": prefix, "VZ_WINE_RUN_PREFIX": "1", "WINEDEBUG": "-all"}


class Prefix:
    def __init__(self, run_dir, log):
        self.path = os.path.join(run_dir, "wineprefix")
        self.log = log
        self.started = False
        self.env = None

    def start(self, tmpdir=None):
        """`tmpdir`: the TMPDIR of the programs that will run, when it is not this process's own;
        Wine finds its server in a folder under it."""
        template = _template_dir()
        util.run_logged([WINE_RUN, "--make-prefix", template], self.log)
        # A plain copy: the template is never run, and nothing of the run can reach it.
        util.run_logged(["cp", "-a", template, self.path], self.log)
        env = dict(os.environ, **env_for(self.path))
        if tmpdir:
            env["TMPDIR"] = tmpdir
        env.pop("DISPLAY", None)
        self.env = env
        # Keep one server for all the tests of the run instead of one per program, and start
        # Wine's own services now: started by the first test, they would inherit its output
        # and ctest would wait for them to close it. Every wait and event of a Windows program
        # goes through the server, so it runs at the priority of the audio threads it serves.
        util.run_logged(util.audio_priority_prefix(util.WINE_AUDIO_PRIORITY) +
                        ["wineserver", "-p"], self.log, env=env)
        self.started = True
        util.run_logged(["wine", "cmd.exe", "/c", "exit"], self.log, env=env)

    def stop(self):
        if self.started:
            env = self.env
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
            self.started = False
        shutil.rmtree(self.path, ignore_errors=True)


def windows_path(path):
    """A Linux path as a program under Wine takes it: on drive Z, which is the root."""
    return "Z:" + path.replace("/", "\\")
