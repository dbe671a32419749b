"""Configuring, building and testing one CMake preset, each with its own folder under build/."""
import hashlib
import json
import os
import subprocess
import xml.etree.ElementTree as ET

from devkit import util

ALL = ["windows", "asan", "tsan", "release", "fuzz"]
# Relative cost of a full build, for sharing the jobs between presets built at once.
BUILD_WEIGHT = {"windows": 3, "asan": 3, "tsan": 2, "release": 1, "fuzz": 1}
# The presets with real-time tests set the length of a run: after their builds and other tests
# come minutes of tests that real time paces. The others have none, so they build at a lower
# scheduling priority, on what the first leave of a busy machine.
BUILD_NICENESS = {"release": 10, "fuzz": 10}


def build_dir(preset):
    return os.path.join(util.ROOT, "build", preset)


def build_env():
    """ccache may share objects between checkouts: paths are taken relative to the checkout."""
    return dict(os.environ, CCACHE_BASEDIR=util.ROOT, CCACHE_NOHASHDIR="1")


def _presets_hash():
    with open(os.path.join(util.ROOT, "CMakePresets.json"), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def _cache_value(preset, name):
    try:
        with open(os.path.join(build_dir(preset), "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def configure(preset, log, deps_prefix=None):
    """Configures once; again only when the presets file or the dependency prefix changed."""
    d = build_dir(preset)
    stamp = os.path.join(d, ".vz-presets-hash")
    current = _presets_hash()
    fresh = os.path.exists(os.path.join(d, "build.ninja")) and os.path.exists(stamp)
    if fresh:
        with open(stamp) as f:
            fresh = f.read().strip() == current
    if fresh and deps_prefix is not None:
        fresh = _cache_value(preset, "VZ_DEPS_PREFIX") == deps_prefix
    if fresh:
        return
    cmd = ["cmake", "--preset", preset]
    if deps_prefix is not None:
        cmd.append("-DVZ_DEPS_PREFIX=" + deps_prefix)
    util.run_logged(cmd, log, env=build_env())
    with open(stamp, "w") as f:
        f.write(current + "\n")


def regenerate(preset, log):
    """Lets CMake re-read changed CMakeLists before the tests are listed."""
    util.run_logged(["ninja", "-C", build_dir(preset), "build.ninja"], log, env=build_env())


def list_tests(preset, pattern):
    cmd = ["ctest", "--test-dir", build_dir(preset), "-N", "--show-only=json-v1"]
    if pattern:
        cmd += ["-R", pattern]
    out = subprocess.run(cmd, capture_output=True, text=True, cwd=util.ROOT)
    if out.returncode != 0:
        raise util.Failure("ctest could not list the tests of %s:\n%s" % (preset, out.stderr))
    return json.loads(out.stdout).get("tests", [])


def targets_of(preset, tests):
    """The ninja outputs that the given tests run or require."""
    d = build_dir(preset)
    out = subprocess.run(["ninja", "-C", d, "-t", "targets", "all"], capture_output=True,
                         text=True).stdout
    outputs = {line.rsplit(":", 1)[0].strip() for line in out.splitlines() if ":" in line}
    wanted = []
    for t in tests:
        # ctest gives no command for a test whose program is not built yet: the target of the
        # test's name builds it.
        if not t.get("command") and t.get("name") in outputs and t["name"] not in wanted:
            wanted.append(t["name"])
        files = list(t.get("command") or [])
        for prop in t.get("properties", []):
            if prop.get("name") == "REQUIRED_FILES":
                files += prop.get("value", [])
        for f in files:
            rel = os.path.relpath(f, d) if os.path.isabs(f) else f
            if rel in outputs and rel not in wanted:
                wanted.append(rel)
    return wanted


def build(preset, jobs, log, targets=None):
    niceness = BUILD_NICENESS.get(preset, 0)
    cmd = (["nice", "-n", str(niceness)] if niceness else []) + \
        ["ninja", "-C", build_dir(preset), "-j", str(jobs)]
    if targets:
        cmd += targets
    start = os.path.getsize(log) if os.path.exists(log) else 0
    try:
        util.run_logged(cmd, log, env=build_env())
    except util.Failure:
        raise util.Failure("the build failed; log: %s\n%s" % (log, first_errors(log, start)))


def first_errors(log, start=0, lines=80):
    """The first failed build steps of a ninja log, from byte offset start on."""
    with open(log, errors="replace") as f:
        f.seek(start)
        text = f.read().splitlines()
    first = next((i for i, line in enumerate(text) if line.startswith("FAILED:")), None)
    if first is None:
        return "\n".join(text[-lines:])
    return "\n".join(text[first:first + lines])


def _skip_message(case):
    skipped = case.find("skipped")
    return (skipped.get("message", "") if skipped is not None else "").lower()


class Results:
    def __init__(self):
        self.passed = []
        self.failed = []   # (name, output tail)
        self.skipped = []

    @property
    def total(self):
        return len(self.passed) + len(self.failed)


# Tests that play and record audio in real time: they run after the preset's other tests, one
# program at a time, because a loaded machine makes the sound server under them drop audio.
REALTIME_LABEL = "realtime"


def realtime_prefix(preset):
    """The command prefix of the preset's real-time tests. Natively the engine's threads raise
    their own priority; Wine does not pass a Windows thread priority on to Linux, so there its
    audio threads, and Wine's own that feed the sound server, would run at an ordinary program's
    and a busy machine would starve them of CPU. The presets' real-time tests run side by side:
    the Windows build's one step higher, and the native builds' may not raise their threads
    above it. [] where this user may not raise a priority."""
    return (util.audio_priority_prefix(util.WINE_AUDIO_PRIORITY) if preset == "windows"
            else util.audio_priority_prefix(fixed=True))


def has_realtime_priority(preset):
    """Whether the preset's real-time tests run above every build and ordinary test."""
    return bool(realtime_prefix(preset))


def run_tests(preset, pattern, jobs, log, env, realtime=None):
    """Runs the tests through ctest and reads their outcome from its JUnit report. With
    `realtime` True only the real-time tests run, with False all others, with None all."""
    d = build_dir(preset)
    report = os.path.join(d, "dev-test-report%s.xml" % ("" if realtime is None else
                                                         "-realtime" if realtime else "-other"))
    if os.path.exists(report):
        os.remove(report)
    # The real-time tests run at the priority that a system gives audio.
    prefix = realtime_prefix(preset) if realtime else []
    cmd = prefix + ["ctest", "--test-dir", d, "--output-on-failure", "-j", str(jobs),
           "--output-junit", report,
           "--no-tests=" + ("error" if realtime is None else "ignore")]
    if pattern:
        cmd += ["-R", pattern]
    if realtime is not None:
        cmd += ["-L" if realtime else "-LE", REALTIME_LABEL]
    try:
        util.run_logged(cmd, log, env=env)
    except util.Failure:
        pass  # the report says which tests failed
    results = Results()
    if not os.path.exists(report):
        if realtime is not None and "No tests were found" in util.tail(log, 5):
            return results
        results.failed.append(("(ctest)", util.tail(log)))
        return results
    for case in ET.parse(report).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        if status == "run":
            results.passed.append(name)
        elif status == "disabled" or (status == "notrun" and "skip" in _skip_message(case)):
            results.skipped.append(name)
        else:
            out = case.findtext("system-out") or ""
            lines = out.splitlines()
            results.failed.append((name, "\n".join(lines[-80:])))
    return results
