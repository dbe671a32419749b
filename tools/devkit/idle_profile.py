"""Where an idle engine's threads spend their time, stage by stage.

One more idle run of a benchmark, apart from the measured ones, is sampled with perf (call chains
unwound from the stack) over a stretch of its idle window; each sample goes to the innermost
stage named on its chain, read from the leaf upward. The table scales each thread's shares by that thread's CPU time in the measured
run, so the stages add up to the thread's figure. Without perf nothing is written and the rows
say so."""
import collections
import json
import os
import re
import shutil
import subprocess
import time

from . import util

# (symbol prefix, stage); a chain is read from its leaf upward and the first prefix that matches
# names the sample's stage. Functions private to one source file are named by that file's own.
STAGES = [
    ("RnnDenoise_", "noise suppressor network"), ("Rnn_", "noise suppressor network"),
    ("(anonymous namespace)::RunNetwork", "noise suppressor network"),
    ("(anonymous namespace)::WindowedTransform", "noise suppressor network"),
    ("PostFilter_", "echo and noise post-filter"),
    ("(anonymous namespace)::Analyse", "echo and noise post-filter"),
    ("BlockResampler_", "rate conversion"),
    ("AecmCore_", "adaptive echo filter and delay search"),
    ("Mdf_", "adaptive echo filter and delay search"),
    ("(anonymous namespace)::EchoEstimate", "adaptive echo filter and delay search"),
    ("DelayEst_", "adaptive echo filter and delay search"),
    ("BinaryDelayEst_", "adaptive echo filter and delay search"),
    ("LongDelayDetector_", "adaptive echo filter and delay search"),
    ("(anonymous namespace)::ErrorsAtDelay", "adaptive echo filter and delay search"),
    ("(anonymous namespace)::Fingerprinter_", "adaptive echo filter and delay search"),
    ("Aecmaec_", "echo canceller module, the rest"),
    ("DspMean", "echo-cancel node"), ("DspDotMean", "echo-cancel node"),
    ("CSpeexEC::", "echo-cancel node"), ("CECRefSignal::", "echo-cancel node"),
    ("CPrep::", "pre-processing"), ("VolNorm_", "pre-processing"),
    ("KeldLogPrint", "log lines"), ("LogWriter::", "log lines"),
    ("CKELDDataObserver::", "data observer"), ("nsvyra::av::AppDevice::OnVoiceDispose",
                                              "data observer"),
    ("AccompanimentPlayers::", "data observer"),
    ("CFECEnc", "send road"), ("CRilkEnc", "send road"), ("CNetSink::", "send road"),
    ("CAuxMix", "send road"), ("COPUSEnc", "send road"), ("CEncoder", "send road"),
    ("CMix::", "mixer"), ("CMixChannel::", "mixer"),
    ("CAudCapBase::Measure", "device meters"), ("CAudRndBase::Meter", "device meters"),
    ("DeviceEvent::", "waits and wake-ups"), ("KybEvent::", "waits and wake-ups"),
    ("os::SleepMs", "waits and wake-ups"), ("std::condition_variable::", "waits and wake-ups"),
    ("___pthread_cond_", "waits and wake-ups"), ("__pthread_cond_", "waits and wake-ups"),
    ("CTopoNode::", "graph and buffers"), ("CRefBlk", "graph and buffers"),
    ("CDatBuf", "graph and buffers"), ("CDatBlk", "graph and buffers"),
    ("CAudCapBase::", "device node"), ("CAudRndBase::", "device node"),
    ("CKYBTaskBase::", "task loop"),
]
OTHER = "other"


def record(program, bench_filter, out_path, after_s, for_s, frequency=9999):
    """Samples `program`, run with only `bench_filter`, from `after_s` seconds after its start for
    `for_s` seconds (a stretch of its idle window, past set-up); writes {thread: {stage:
    samples}} to out_path. Returns False when perf is missing or failed."""
    perf = shutil.which("perf")
    if not perf:
        return False
    data = out_path + ".perf"
    try:
        bench = subprocess.Popen([program, "--benchmark_filter=" + bench_filter],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        return False
    try:
        time.sleep(after_s)
        subprocess.run([perf, "record", "-q", "-F", str(frequency), "--call-graph",
                        "dwarf,16384", "-p", str(bench.pid), "-o", data, "--", "sleep",
                        str(for_s)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        text = subprocess.run([perf, "script", "-i", data, "-F", "comm,ip,sym"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                              universal_newlines=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return False
    finally:
        bench.kill()
        bench.wait()
        if os.path.exists(data):
            os.remove(data)
    counts = _count(text)
    with open(out_path, "w") as f:
        json.dump(counts, f, indent=1, sort_keys=True)
    return bool(counts)


def _stage(symbol):
    for prefix, stage in STAGES:
        if symbol.startswith(prefix):
            return stage
    return None


def _count(text):
    counts = collections.defaultdict(collections.Counter)
    thread, stage = None, None
    for line in text.splitlines() + [""]:
        if line and not line[0].isspace():
            if thread is not None:
                counts[thread][stage or OTHER] += 1
            thread, stage = line.split()[0], None
            continue
        parts = line.split(None, 1)
        if len(parts) < 2 or stage is not None:
            continue
        stage = _stage(re.sub(r"\+0x[0-9a-f]+$", "", parts[1].split(" (")[0]))
    if thread is not None:
        counts[thread][stage or OTHER] += 1
    return {t: dict(c) for t, c in counts.items()}


def load(path):
    """{thread: {stage: samples}} as record wrote it, or None."""
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def largest(counts, thread, thread_ms, limit=4, least_ms=0.3):
    """The largest stages of a thread as (stage, ms per second), its CPU time in the measured run
    shared out as its samples were; at most `limit`, none below `least_ms`."""
    stages = (counts or {}).get(thread) or {}
    total = sum(stages.values())
    if not total or not thread_ms:
        return []
    shares = sorted(((thread_ms * n / total, s) for s, n in stages.items()), reverse=True)
    return [(s, ms) for ms, s in shares[:limit] if ms >= least_ms]


def run(bin_dir, results):
    """The profiles of the idle rows, beside the benchmark results of the run."""
    util.say("sampling the idle engine's stages (perf)")
    # The API bench settles for 1 s after starting the engine, then idles for 5 s.
    ok = record(os.path.join(bin_dir, "api_bench"), "^BM_IdleCpu/1/",
                os.path.join(results, "idle_stages_api.txt"), after_s=2.0, for_s=3.5)
    # The engine bench records a talker's packets first (about 2.2 s), starts the engine, settles
    # for 0.3 s and idles for 2 s before the next repetition starts another engine.
    ok = record(os.path.join(bin_dir, "audio_engine_bench"), "^BM_EngineIdleCpuPerSecond/1/",
                os.path.join(results, "idle_stages_engine.txt"), after_s=2.8, for_s=1.4) and ok
    if not ok:
        util.say("perf is missing or failed: the idle rows go without their stages")
    return 0
