"""The project's one entry point. Run ./dev help."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NATIVE_PRESETS = ["asan", "tsan"]


def run(cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    return subprocess.run(cmd, cwd=ROOT, **kw).returncode


def jobs():
    return os.environ.get("VZ_JOBS", "4")


def build(preset):
    if not os.path.exists(os.path.join(ROOT, "build", preset, "build.ninja")):
        if run(["cmake", "--preset", preset]) != 0:
            return 1
    return run(["cmake", "--build", os.path.join("build", preset), "-j", jobs()])


def test(preset, pattern):
    if build(preset) != 0:
        return 1
    cmd = ["ctest", "--test-dir", os.path.join("build", preset), "--output-on-failure",
           "-j", jobs()]
    if pattern:
        cmd += ["-R", pattern]
    return run(cmd)


def main(argv):
    cmd = argv[0] if argv else "help"
    if cmd == "build":
        return max(build(p) for p in (argv[1:] or NATIVE_PRESETS))
    if cmd == "test":
        pattern = argv[1] if len(argv) > 1 else ""
        presets = os.environ.get("VZ_PRESETS", " ".join(NATIVE_PRESETS)).split()
        return max(test(p, pattern) for p in presets)
    print(__doc__)
    return 0 if cmd == "help" else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
