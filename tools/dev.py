"""The project's one entry point.

  ./dev test [PATTERN]        build every preset and run the tests (ctest -R PATTERN: only those,
                              building only what they need); ends with "N passed, M failed"
  ./dev build [PRESET...]     build the presets (default: windows, which leaves
                              build/windows/bin/VAVEZUR.dll)
  ./dev lint                  formatting, the layer rule of tools/layers.txt, no Windows code
                              outside win/ folders
  ./dev bench [FILTER]        build the release preset and run the benchmarks; unfiltered, also
                              the mouth-to-ear delay through the DLL under Wine
  ./dev bench mouth-to-ear    only the mouth-to-ear delay (about two minutes)
  ./dev bench scenes [SCENE...]
                              the capture scenes (echo, double talk, noise) through the
                              echo-cancel node and speexdsp; without SCENE names it rewrites
                              their table in docs/bench.md (about half a minute)
  ./dev bench capture FAR MIC OUT
                              run the echo-cancel node over two 16 kHz mono s16le files
  ./dev fuzz [NAME] [SECONDS] longer libFuzzer runs (default: every target, 60 s each)
  ./dev demo                  two example hosts talk through the DLL under Wine; saves what the
                              second heard as build/demo/heard.wav
  ./dev package               build the windows preset and write the zip that a game studio gets
                              (build/package/vavezur-VERSION.zip)
  ./dev setup                 install the missing Debian packages and cross-build the dependencies

Options of test and build: -p/--presets LIST (comma-separated; also VZ_PRESETS). VZ_JOBS sets
the number of parallel jobs (default: the processor count).
Presets: windows (MinGW DLL, tests under Wine), asan (ASan+UBSan), tsan (threaded suites),
release (benchmarks), fuzz (libFuzzer, clang).
"""
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from devkit import (bench_table, demo, deps, hostrun, idle_profile, licences, lint,  # noqa: E402
                    package, packages, presets, testrun, util)


def _split_presets(argv):
    chosen = os.environ.get("VZ_PRESETS", "").replace(",", " ").split()
    rest = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-p", "--presets") and i + 1 < len(argv):
            chosen = argv[i + 1].replace(",", " ").split()
            i += 2
            continue
        if a.startswith("--presets="):
            chosen = a.split("=", 1)[1].replace(",", " ").split()
        else:
            rest.append(a)
        i += 1
    unknown = [p for p in chosen if p not in presets.ALL]
    if unknown:
        raise util.Failure("unknown preset %s (presets: %s)" % (", ".join(unknown),
                                                               " ".join(presets.ALL)))
    return chosen, rest


def cmd_test(argv):
    chosen, rest = _split_presets(argv)
    if len(rest) > 1:
        raise util.Failure("usage: ./dev test [PATTERN]")
    return testrun.run(rest[0] if rest else "", chosen or presets.ALL)


def _build_preset(preset, jobs):
    log = os.path.join(util.ROOT, "build", "logs", preset + ".log")
    deps_prefix = None
    if preset == "windows":
        deps_prefix = deps.ensure(jobs, os.path.join(util.ROOT, "build", "logs", "deps"))
    presets.configure(preset, log, deps_prefix)
    rc = util.run(["ninja", "-C", presets.build_dir(preset), "-j", str(jobs)],
                  env=presets.build_env())
    if rc == 0 and preset == "windows":
        dll = os.path.join(presets.build_dir(preset), "bin", "VAVEZUR.dll")
        rc = util.run(["cmake", "-DOBJDUMP=x86_64-w64-mingw32-objdump", "-DDLL=" + dll,
                       "-DDEF=" + os.path.join(util.ROOT, "src", "api", "VAVEZUR.def"),
                       "-P", os.path.join(util.ROOT, "cmake", "CheckDllImports.cmake")])
        if rc == 0:
            util.say("built %s" % os.path.relpath(dll, util.ROOT))
    return rc


def cmd_build(argv):
    chosen, rest = _split_presets(argv)
    chosen = chosen + rest or ["windows"]
    if chosen == ["all"]:
        chosen = presets.ALL
    packages.ensure()
    rc = 0
    for p in chosen:
        if p not in presets.ALL:
            raise util.Failure("unknown preset " + p)
        rc = max(rc, _build_preset(p, util.jobs()))
    return rc


def cmd_lint(argv):
    return lint.run()


MOUTH_TO_EAR = os.path.join(util.ROOT, "bench", "system", "mouth_to_ear.py")


def _mouth_to_ear(results):
    """The mouth-to-ear delay of each stream profile, measured through the DLL under Wine into
    results/mouth_to_ear.json."""
    bin_dir = hostrun.build(util.jobs(), ["VAVEZUR", "room_player_host", "vz_trust_root_cert"])
    return util.run([hostrun.DEBIAN_PYTHON, MOUTH_TO_EAR, bin_dir,
                     os.path.join(results, "mouth_to_ear.json")])


CAPTURE_SCENES = os.path.join(util.ROOT, "bench", "audio", "capture_scenes.py")


def _capture_scenes(build, results, names=()):
    """The capture scenes through the echo-cancel node and speexdsp into
    results/capture_scenes.json (only the scenes NAMES when given)."""
    return util.run([hostrun.DEBIAN_PYTHON, CAPTURE_SCENES,
                     os.path.join(build, "bin", "audio_nodes_bench"),
                     os.path.join(build, "bench-scenes"),
                     os.path.join(results, "capture_scenes.json")] + list(names))


def cmd_bench(argv):
    packages.ensure()
    d = presets.build_dir("release")
    results = os.path.join(d, "bench-results")
    if argv and argv[0] == "scenes":
        os.makedirs(results, exist_ok=True)
        presets.configure("release", os.path.join(util.ROOT, "build", "logs", "release.log"))
        if util.run(["ninja", "-C", d, "-j", str(util.jobs()), "audio_nodes_bench"],
                    env=presets.build_env()) != 0:
            return 1
        rc = _capture_scenes(d, results, argv[1:])
        if rc == 0 and not argv[1:]:
            bench_table.write_scenes(results, os.path.join(util.ROOT, "docs", "bench.md"))
        return rc
    if argv and argv[0] == "mouth-to-ear":
        os.makedirs(results, exist_ok=True)
        rc = _mouth_to_ear(results)
        util.say("\n" + bench_table.table(bench_table.Results(results),
                                           only=bench_table.delay_rows))
        return rc
    if _build_preset("release", util.jobs()) != 0:
        return 1
    if argv and argv[0] == "capture":
        if len(argv) != 4:
            raise util.Failure("usage: ./dev bench capture FAR MIC OUT (16 kHz mono s16le files)")
        return util.run([os.path.join(d, "bin", "audio_nodes_bench"), "capture"] +
                        [os.path.abspath(a) for a in argv[1:]])
    programs = sorted(f for f in os.listdir(os.path.join(d, "bin")) if f.endswith("_bench"))
    if not programs:
        util.say("no benchmarks")
        return 1
    shutil.rmtree(results, ignore_errors=True)  # the table compares figures of this run only
    os.makedirs(results, exist_ok=True)
    rc = 0
    for p in programs:
        cmd = [os.path.join(d, "bin", p), "--benchmark_out_format=json",
               "--benchmark_out=" + os.path.join(results, p + ".json")]
        if argv:
            cmd.append("--benchmark_filter=" + argv[0])
        rc = max(rc, util.run(cmd))
    if not argv:
        rc = max(rc, idle_profile.run(os.path.join(d, "bin"), results))
        rc = max(rc, _capture_scenes(d, results))
        rc = max(rc, _mouth_to_ear(results))
    util.say("results in %s" % os.path.relpath(results, util.ROOT))
    if not argv:  # a filtered run leaves the kept table alone
        bench_table.write(results, os.path.join(util.ROOT, "docs", "bench.md"))
    return rc


def cmd_fuzz(argv):
    name = argv[0] if argv and not argv[0].isdigit() else ""
    numbers = [a for a in argv if a.isdigit()]
    seconds = int(numbers[0]) if numbers else 60
    packages.ensure()
    if _build_preset("fuzz", util.jobs()) != 0:
        return 1
    d = presets.build_dir("fuzz")
    targets = sorted(f[:-len("_fuzz")] for f in os.listdir(os.path.join(d, "bin"))
                     if f.endswith("_fuzz"))
    if name:
        if name not in targets:
            raise util.Failure("no fuzz target %s (targets: %s)" % (name, " ".join(targets)))
        targets = [name]
    if not targets:
        util.say("no fuzz targets")
        return 1
    rc = 0
    for t in targets:
        corpus = os.path.join(d, "fuzz-corpus", t)
        artifacts = os.path.join(d, "fuzz-artifacts")
        os.makedirs(corpus, exist_ok=True)
        os.makedirs(artifacts, exist_ok=True)
        cmd = [os.path.join(d, "bin", t + "_fuzz"), "-max_total_time=%d" % seconds,
               "-timeout=10", "-rss_limit_mb=2048", "-print_final_stats=1",
               "-artifact_prefix=%s/%s-" % (artifacts, t), corpus]
        seeds = os.path.join(util.ROOT, "tests", "fuzz", "seeds", t)
        if os.path.isdir(seeds):
            cmd.append(seeds)
        rc = max(rc, util.run(cmd))
    util.say("corpora in %s, crashes in %s" % (os.path.relpath(os.path.join(d, "fuzz-corpus"),
                                                               util.ROOT),
                                               os.path.relpath(os.path.join(d, "fuzz-artifacts"),
                                                               util.ROOT)))
    return rc


def cmd_demo(argv):
    if argv:
        raise util.Failure("usage: ./dev demo")
    return demo.run()


def cmd_package(argv):
    if argv:
        raise util.Failure("usage: ./dev package")
    packages.ensure()
    if _build_preset("windows", util.jobs()) != 0:
        return 1
    out = os.path.join(util.ROOT, "build", "package", "vavezur-%s.zip" % package.version())
    package.assemble(presets.build_dir("windows"),
                     licences.ensure(os.path.join(util.ROOT, "build", "logs", "deps")), out)
    util.say("wrote %s" % os.path.relpath(out, util.ROOT))
    return 0


def cmd_setup(argv):
    packages.ensure()
    logs = os.path.join(util.ROOT, "build", "logs", "deps")
    util.say("dependencies in %s" % deps.ensure(util.jobs(), logs))
    util.say("licence notices in %s" % licences.ensure(logs))
    return 0


COMMANDS = {"test": cmd_test, "build": cmd_build, "lint": cmd_lint, "bench": cmd_bench,
            "fuzz": cmd_fuzz, "setup": cmd_setup, "demo": cmd_demo,
            "package": cmd_package}


def _terminate(signum, frame):
    raise KeyboardInterrupt


def main(argv):
    cmd = argv[0] if argv else "help"
    if cmd not in COMMANDS:
        print(__doc__)
        return 0 if cmd in ("help", "-h", "--help") else 2
    signal.signal(signal.SIGTERM, _terminate)
    try:
        return COMMANDS[cmd](argv[1:])
    except util.Failure as e:
        util.say("error: %s" % e)
        return 1
    except KeyboardInterrupt:
        util.stop_all_children()
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
