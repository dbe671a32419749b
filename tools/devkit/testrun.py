"""./dev test: every preset built at once, the run's Wine prefix and PulseAudio server, ctest.

Each preset goes its own way (configure, build, test) on a thread of its own; the windows one
first makes sure the cross-built dependencies exist and, before its tests, waits for the Wine
prefix. Builds and test runs draw their -j from one pool of VZ_JOBS (or processor count) slots,
so presets built at the same time share the machine instead of each taking all of it.
"""
import os
import re
import shutil
import tempfile
import threading

from devkit import deps, licences, packages, presets, pulse, util, wine


class JobPool:
    def __init__(self, size):
        self.size = size
        self.free = size
        self.cond = threading.Condition()

    def share(self, preset, selected):
        total = sum(presets.BUILD_WEIGHT[p] for p in selected)
        return max(1, min(self.size, round(self.size * presets.BUILD_WEIGHT[preset] / total)))

    def acquire(self, n):
        with self.cond:
            self.cond.wait_for(lambda: self.free >= n)
            self.free -= n

    def release(self, n):
        with self.cond:
            self.free += n
            self.cond.notify_all()


class Background:
    """A start-up step that runs while the presets build; later steps wait for it."""

    def __init__(self, name, fn):
        self.name = name
        self.error = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(fn,), daemon=True)
        self.thread.start()

    def _run(self, fn):
        try:
            fn()
        except Exception as e:  # reported by whoever waits for it
            self.error = e
        finally:
            self.done.set()

    def wait(self):
        self.done.wait()
        if self.error:
            raise util.Failure("%s: %s" % (self.name, self.error))


class PresetRun:
    def __init__(self, name):
        self.name = name
        self.state = "not run"
        self.results = presets.Results()
        self.error = None
        self.clock = util.Stopwatch()
        self.build_time = ""
        self.test_time = ""


def run(pattern, selected):
    clock = util.Stopwatch()
    jobs = util.jobs()
    packages.ensure()
    logs = os.path.join(util.ROOT, "build", "logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    run_dir = tempfile.mkdtemp(prefix="vavezur-test-")
    wine_prefix = wine.Prefix(run_dir, os.path.join(logs, "wine.log"))
    pulse_server = pulse.Server(run_dir, os.path.join(logs, "pulse.log"),
                                util.SOUND_SERVER_PRIORITY)
    util.say("test run: presets %s, %d jobs%s; logs in build/logs/"
             % (" ".join(selected), jobs, ", tests matching '%s'" % pattern if pattern else ""))
    runs = [PresetRun(p) for p in selected]
    try:
        # Files that tests leave in temporary or per-user folders stay inside the run, and each
        # preset has folders of its own: the same suite runs in several presets at once.
        folders = {"TMPDIR": "tmp", "XDG_DATA_HOME": "xdg/data", "XDG_CONFIG_HOME": "xdg/config",
                   "XDG_STATE_HOME": "xdg/state"}
        private = {}
        for preset in selected:
            private[preset] = {}
            for key, sub in folders.items():
                private[preset][key] = os.path.join(run_dir, "presets", preset, sub)
                os.makedirs(private[preset][key])

        wine_ready = Background("Wine prefix", lambda: wine_prefix.start(
            private["windows"]["TMPDIR"])) if "windows" in selected else None
        pulse_ready = Background("PulseAudio", pulse_server.start)
        pool = JobPool(jobs)

        def test_env(preset):
            pulse_ready.wait()
            env = dict(os.environ, **pulse_server.client_env(), **private[preset])
            if preset == "windows":
                wine_ready.wait()
                env.update(wine.env_for(wine_prefix.path))
            return env

        quiet = QuietTime([r.name for r in runs])
        threads = [threading.Thread(target=_run_preset,
                                    args=(r, pattern, selected, pool, logs, test_env, quiet),
                                    daemon=True) for r in runs]
        for t in threads:
            t.start()
        next_report = util.Stopwatch()
        for t in threads:
            while t.is_alive():
                t.join(0.5)  # short joins keep Ctrl-C deliverable
                if next_report.seconds() >= PROGRESS_PERIOD_S:
                    next_report = util.Stopwatch()
                    _report_progress(runs, logs, clock)
    except KeyboardInterrupt:
        util.say("\ninterrupted: stopping the run")
        util.stop_all_children()
        raise
    finally:
        util.stop_all_children()
        wine_prefix.stop()
        pulse_server.stop()
        shutil.rmtree(run_dir, ignore_errors=True)
    return _summary(runs, clock)


PROGRESS_PERIOD_S = 30
_NINJA_STEP_RE = re.compile(r"^\[(\d+)/(\d+)\]")


def _report_progress(runs, logs, clock):
    """One line on what every unfinished preset is doing, so a long build shows it lives."""
    parts = []
    for r in runs:
        if r.state in ("done", "no match") or r.error:
            continue
        what = r.state
        if r.state == "build":
            step = None
            for line in util.tail(os.path.join(logs, r.name + ".log"), 20).splitlines():
                step = _NINJA_STEP_RE.match(line) or step
            if step:
                what += " %s/%s" % step.groups()
        parts.append("%s %s" % (r.name, what))
    if parts:
        util.say("[%s] %s" % (clock, ", ".join(parts)))


class QuietTime:
    """The moment when every preset has come past its builds and its other tests."""

    def __init__(self, names):
        self._cond = threading.Condition()
        self._left = set(names)

    def arrive(self, name):
        with self._cond:
            self._left.discard(name)
            self._cond.notify_all()

    def wait(self):
        with self._cond:
            while self._left:
                self._cond.wait(0.5)


def _run_preset(r, pattern, selected, pool, logs, test_env, quiet):
    log = os.path.join(logs, r.name + ".log")
    try:
        _run_preset_steps(r, pattern, selected, pool, logs, test_env, quiet, log)
    finally:
        quiet.arrive(r.name)  # a preset that stopped early holds nobody up


def _run_preset_steps(r, pattern, selected, pool, logs, test_env, quiet, log):
    try:
        deps_prefix = None
        if r.name == "windows":
            r.state = "dependencies"
            deps_prefix = deps.ensure(util.jobs(), os.path.join(logs, "deps"))
            licences.ensure(os.path.join(logs, "deps"))  # for the package test
        r.state = "configure"
        presets.configure(r.name, log, deps_prefix)
        targets = None
        if pattern:
            presets.regenerate(r.name, log)
            tests = presets.list_tests(r.name, pattern)
            if not tests:
                r.state = "no match"
                return
            targets = presets.targets_of(r.name, tests)
        r.state = "build"
        share = pool.share(r.name, selected)
        build_clock = util.Stopwatch()
        pool.acquire(share)
        try:
            presets.build(r.name, share, log, targets)
        finally:
            pool.release(share)
        r.build_time = str(build_clock)
        util.say("%-8s built in %s" % (r.name, r.build_time))
        r.state = "test"
        env = test_env(r.name)
        test_clock = util.Stopwatch()
        pool.acquire(share)
        try:
            # Tests wait on Wine, sockets and timers more than compilers do: twice the jobs.
            r.results = presets.run_tests(r.name, pattern, 2 * share, log, env, realtime=False)
        finally:
            pool.release(share)
        # The real-time tests run one program at a time, and the presets' side by side: they
        # share no device, server, service or file (the Windows build's play on PulseAudio under
        # Wine, the native builds' on scripted devices, each preset with services of its own).
        # Where they run at real-time priorities above every build and ordinary test (the
        # Windows build's the higher, see presets.realtime_prefix), they start as soon as their
        # own preset has tested the rest; where they may not, they wait until every preset has
        # built and tested the rest.
        r.state = "waiting"
        quiet.arrive(r.name)
        if not presets.has_realtime_priority(r.name):
            quiet.wait()
        r.state = "test"
        late = presets.run_tests(r.name, pattern, 1, log, env, realtime=True)
        r.results.passed += late.passed
        r.results.failed += late.failed
        r.results.skipped += late.skipped
        r.test_time = str(test_clock)
        r.state = "done"
        util.say("%-8s %d passed, %d failed in %s"
                 % (r.name, len(r.results.passed), len(r.results.failed), r.test_time))
    except Exception as e:
        r.error = e
        util.say("%-8s FAILED at %s: %s" % (r.name, r.state, str(e).splitlines()[0]))
        # Tests that could not run count as failed.
        if not r.results.total:
            try:
                names = [t["name"] for t in presets.list_tests(r.name, pattern)]
            except Exception:
                names = []
            r.results.failed = [(n, "not run: %s failed" % r.state) for n in names] or \
                [("(%s)" % r.state, str(e))]


def _summary(runs, clock):
    util.say("")
    util.say("=" * 72)
    for r in runs:
        for name, output in r.results.failed:
            util.say("---- FAILED %s / %s" % (r.name, name))
            util.say(output.rstrip())
        if r.error:
            util.say("---- %s stopped at %s" % (r.name, r.state))
            util.say(str(r.error).rstrip())
    util.say("=" * 72)
    util.say("%-8s %-10s %7s %7s %7s  %s" % ("preset", "state", "tests", "passed", "failed",
                                             "build / test time"))
    for r in runs:
        times = " / ".join(t for t in (r.build_time, r.test_time) if t)
        util.say("%-8s %-10s %7d %7d %7d  %s" % (r.name, "error" if r.error else r.state,
                                                 r.results.total, len(r.results.passed),
                                                 len(r.results.failed), times))
    passed = sum(len(r.results.passed) for r in runs)
    failed = sum(len(r.results.failed) for r in runs)
    util.say("wall time %s" % clock)
    if passed + failed == 0:
        util.say("no test matched")
        return 1
    skipped = sum(len(r.results.skipped) for r in runs)
    for r in runs:
        for name in r.results.skipped:
            util.say("skipped %s / %s" % (r.name, name))
    util.say("%d passed, %d failed" % (passed, failed) + (", %d skipped" % skipped if skipped else ""))
    return 0 if failed == 0 and not any(r.error for r in runs) else 1
