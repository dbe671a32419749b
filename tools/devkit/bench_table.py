"""The summary table of ./dev bench: one row per figure, every comparison taken from the results
of the same run (the JSON files that the benchmark programs wrote), with its target and whether
it holds. Printed at the end of the run and written to docs/bench.md."""
import json
import os
import platform
import tempfile
import time

from . import idle_profile, package, util


class Results:
    """Every benchmark of one run, by name (the name without the "/iterations:N/repeats:N/
    real_time" decorations that only say how it was run). A benchmark that ran several times gives its
    median and its spread over those repetitions."""

    def __init__(self, folder):
        self.folder = folder
        self.by_name = {}
        self.context = {}
        for f in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not f.endswith(".json"):
                continue
            try:
                with open(os.path.join(folder, f)) as handle:
                    data = json.load(handle)
            except (OSError, ValueError):
                continue
            self.context = self.context or data.get("context", {})
            for b in data.get("benchmarks", []):
                if b.get("run_type", "iteration") != "iteration":
                    continue
                self.by_name.setdefault(_plain(b["name"]), []).append(b)

    def _values(self, name, counter):
        values = []
        for b in self.by_name.get(name, []):
            if counter is not None:
                v = b.get(counter)
            else:
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
                v = b["cpu_time"] * scale
            if v is not None:
                values.append(v)
        return sorted(values)

    def get(self, name, counter=None):
        """A counter of the benchmark, or its CPU time per iteration in microseconds, the
        median over its repetitions; None when the benchmark did not run in this run (a
        filter, or a failure)."""
        values = self._values(name, counter)
        if not values:
            return None
        mid = len(values) // 2
        return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2

    def spread(self, name, counter=None):
        """(lowest, highest, repetitions) of what get gives; None when it did not run."""
        values = self._values(name, counter)
        return (values[0], values[-1], len(values)) if values else None

    def counters(self, name):
        """The counter names of the benchmark's first repetition."""
        runs = self.by_name.get(name)
        return sorted(k for k, v in runs[0].items() if isinstance(v, (int, float))) if runs else []


def _plain(name):
    return "/".join(p for p in name.split("/")
                    if not p.startswith(("iterations:", "repeats:"))
                    and p not in ("real_time", "process_time"))


def _fmt(value, digits=2):
    return "-" if value is None else ("%.*f" % (digits, value))


def _spread(r, name, counter=None, digits=2):
    """" (lowest to highest of N runs)" of a figure, or nothing when it ran once or not."""
    s = r.spread(name, counter)
    if not s or s[2] < 2:
        return ""
    return " (%s to %s over %d runs)" % (_fmt(s[0], digits), _fmt(s[1], digits), s[2])


def _ratio_spread(r, a, b, counter_a=None, counter_b=None):
    """" (lowest to highest)" of the ratio a / b over the pairs of extremes: what the two
    figures' spreads allow, or nothing when either ran once."""
    sa, sb = r.spread(a, counter_a), r.spread(b, counter_b)
    if not sa or not sb or sa[2] < 2 or not sb[0] or not sb[1]:
        return ""
    return " (%s to %s)" % (_fmt(sa[0] / sb[1]), _fmt(sa[1] / sb[0]))


def _ratio(a, b):
    return None if a is None or not b else a / b


def _verdict(value, limit):
    if value is None:
        return "not measured"
    return "holds" if value <= limit else "missed"


def _waking(r, b):
    """What the engine's threads other than capture spend on waking alone: their wake-ups per
    20 ms, at the CPU cost of one wake on this machine measured in the same run."""
    stages = ("receive", "playout", "send", "other")
    wakes = [r.get(b, s + "_wakes") for s in stages]
    woken = r.get("BM_ThreadWakeCpu", "woken_wake_us")
    timed = r.get("BM_ThreadWakeCpu", "timed_wake_us")
    if None in wakes or woken is None:
        return ""
    total = sum(wakes)
    return ("; the engine less capture wakes %s times per 20 ms (%s), and one wake costs %s us"
            " of CPU here when another thread wakes it, %s us when a timed sleep ends and hands"
            " on a notice, so waking alone is at least %s ms" % (
                _fmt(total, 1), ", ".join("%s %s" % (s, _fmt(w, 1)) for s, w in zip(stages, wakes)),
                _fmt(woken, 0), _fmt(timed, 0), _fmt(total * woken / 1000, 3)))


def rows(r):
    """(figure, measured, comparison, target, verdict) for each figure of the table."""
    out = []
    for talkers, limit in ((1, 3.0), (3, 2.0), (6, 2.0)):
        b = "BM_EngineCpuPer20ms/%d" % talkers
        paced = "BM_BareOpusRecordedDecodePer20ms/%d/1" % talkers
        engine = r.get(b, "cpu_ms_per_20ms")
        rest = r.get(b, "less_capture_ms")
        decode = r.get(paced, "cpu_ms_per_20ms")
        ratio = _ratio(rest, decode)
        out.append(("engine CPU per 20 ms, %d speaker%s" % (talkers, "s" if talkers > 1 else ""),
                    "%s ms%s (capture %s, receive %s, playout %s, send %s, other %s; not"
                    " counted: feeding thread %s, device clocks %s)" % (
                        _fmt(engine), _spread(r, b, "cpu_ms_per_20ms"),
                        _fmt(r.get(b, "capture_ms")), _fmt(r.get(b, "receive_ms")),
                        _fmt(r.get(b, "playout_ms")), _fmt(r.get(b, "send_ms")),
                        _fmt(r.get(b, "other_ms")), _fmt(r.get(b, "feeding_ms"), 3),
                        _fmt(r.get(b, "device_ms"), 3)),
                    "less capture %s ms%s = %sx%s libopus decoding the same packets one round"
                    " each 20 ms %s ms%s" % (
                        _fmt(rest), _spread(r, b, "less_capture_ms"), _fmt(ratio),
                        _ratio_spread(r, b, paced, "less_capture_ms", "cpu_ms_per_20ms"),
                        _fmt(decode, 3), _spread(r, paced, "cpu_ms_per_20ms", 3)) +
                    _waking(r, b),
                    "at most %.0fx" % limit, _verdict(ratio, limit)))
    chain = r.get("BM_ReceiveChain")
    bare = r.get("BM_BareOpusDecode")
    ratio = _ratio(chain, bare)
    out.append(("receive chain per 20 ms frame", "%s us" % _fmt(chain, 1),
                "%sx bare opus_decode %s us" % (_fmt(ratio), _fmt(bare, 1)), "at most 2x",
                _verdict(ratio, 2.0)))
    for rate in (16000, 48000):
        echo = "BM_EchoModule/%d" % rate
        speex = "BM_SpeexEchoModule/%d" % rate
        ratio = _ratio(r.get(echo), r.get(speex))
        out.append(("echo canceller module per 20 ms, %d Hz devices" % rate,
                    "%s us%s" % (_fmt(r.get(echo), 0), _spread(r, echo, None, 0)),
                    "%sx%s speexdsp's canceller (400 ms tail) with its preprocessor at %d Hz"
                    " %s us%s" % (_fmt(ratio), _ratio_spread(r, echo, speex), rate,
                                  _fmt(r.get(speex), 0), _spread(r, speex, None, 0)),
                    "at most 1x" if rate == 48000 else "",
                    _verdict(ratio, 1.0) if rate == 48000 else ""))
    out.append(_echo_node_row(r))
    out += _idle_engine_rows(r)
    out += _host_rows(r)
    out += _concealment_rows(r)
    out += delay_rows(r)
    return out


def _echo_node_row(r):
    """The echo-cancel node as it ships beside speexdsp's canceller with its preprocessor, on the
    same 16 kHz scene: at most 1.2 times its cost, with no allocation in a timed frame."""
    node, speex = "BM_CaptureEchoNode", "BM_SpeexEchoWithPreprocess"
    allocs = r.get(node, "allocs")
    ratio = _ratio(r.get(node), r.get(speex))
    verdict = _verdict(ratio, 1.2)
    if allocs:
        verdict = "missed (%d allocations in the timed frames)" % allocs
    return ("echo-cancel node as it ships, per 20 ms, 16000 Hz mono",
            "%s us%s, %s allocations" % (_fmt(r.get(node), 0), _spread(r, node, None, 0),
                                         _fmt(allocs, 0)),
            "%sx%s speexdsp's canceller (400 ms tail) with its preprocessor %s us%s" % (
                _fmt(ratio), _ratio_spread(r, node, speex), _fmt(r.get(speex), 0),
                _spread(r, speex, None, 0)),
            "at most 1.2x, no allocation", verdict)


# The engine's threads by what they run, for the idle rows.
THREAD_STAGES = [("ScriptedMic", "capture"), ("ScriptedSpeaker", "playout"),
                 ("CNetSrc", "receive"), ("CNetSink", "send"), ("ScriptedPace", "device clocks"),
                 ("DataObserver", "data observer"), ("MOXTopo", "statistics"),
                 ("sdk_task_defaul", "task thread"), ("audio_engine_be", "the bench's own thread"),
                 ("api_bench", "the bench's own thread")]


def _by_thread(r, b, profile):
    """Each thread of an idle benchmark, largest first: its CPU time and wake-ups per second and,
    from the sampled profile of the same run, its largest stages in ms per second."""
    labels = dict(THREAD_STAGES)
    counts = idle_profile.load(os.path.join(r.folder, profile))
    names = sorted({c[:-3] for c in r.counters(b) if c.endswith("_ms") and c != "wall_ms"},
                   key=lambda n: -(r.get(b, n + "_ms") or 0))
    out = []
    for name in names:
        ms = r.get(b, name + "_ms")
        if not ms or ms < 0.05:
            continue
        text = "%s %s ms/s, %s wakes/s" % (labels.get(name, name), _fmt(ms, 1),
                                          _fmt(r.get(b, name + "_wakes"), 0))
        stages = idle_profile.largest(counts, name, ms)
        if stages:
            text += " (%s)" % ", ".join("%s %s" % (s, _fmt(v, 1)) for s, v in stages)
        out.append(text)
    return "by thread: " + ("; ".join(out) if out else "-") + (
        "" if counts else "; no stage profile (perf missing)")


def _idle_engine_rows(r):
    """The started engine with nobody talking and the microphone closed: the capture chain's
    cost per 20 ms, and the idle figure thread by thread and stage by stage."""
    b = "BM_EngineIdleCpuPerSecond/1"
    mic = r.get(b, "ScriptedMic_ms")
    s = r.spread(b, "ScriptedMic_ms")
    spread = " (%s to %s over %d runs)" % (_fmt(s[0] / 50, 3), _fmt(s[1] / 50, 3),
                                           s[2]) if s and s[2] > 1 else ""
    stages = idle_profile.largest(
        idle_profile.load(os.path.join(r.folder, "idle_stages_engine.txt")), "ScriptedMic",
        mic, limit=6, least_ms=0.02 * 50)
    out = [("capture chain per 20 ms, microphone closed, engine started",
            "%s ms%s" % (_fmt(None if mic is None else mic / 50, 3), spread),
            "the capture thread's CPU time over 2 s, per 20 ms frame: the echo canceller and"
            " the rest of the send road run on every frame, as with the microphone open" +
            ("; largest stages per frame, from a sampled run: " + ", ".join(
                "%s %s ms" % (name, _fmt(ms / 50, 3)) for name, ms in stages) if stages else ""),
            "", "")]
    share = r.get(b, "core_percent")
    out.append(("idle CPU, engine started on scripted devices, microphone closed, nobody"
                " talking", "%s%% of a core%s" % (_fmt(share), _spread(r, b, "core_percent")),
                _by_thread(r, b, "idle_stages_engine.txt") + " (device clocks not counted;"
                " stages in ms/s from a sampled run)", "", ""))
    return out


# Above this the delay counts as running away, whatever its median.
DRIFT_LIMIT_MS_PER_S = 10.0


def delay_rows(r):
    """Mouth-to-ear delay through the DLL for each stream profile, its budget stage by stage,
    and PulseAudio's own path that was taken off it."""
    loop = "MouthToEar/direct_loop"
    out = [("PulseAudio's own path: its loopback from the microphone to the speaker, asked for %s"
            " ms" % _fmt(r.get(loop, "latency_ms"), 0),
            "%s ms" % _fmt(r.get(loop, "median_ms"), 1),
            "median of %s markers; taken off each delay below" % _fmt(r.get(loop, "markers"), 0),
            "", "")]
    for profile in (1, 2, 3):
        b = "MouthToEar/profile:%d" % profile

        def get(counter, b=b):
            return r.get(b, counter)
        excess, drift = get("excess_ms"), get("drift_ms_per_s")
        verdict = _verdict(excess, 150.0)
        if drift is not None and abs(drift) > DRIFT_LIMIT_MS_PER_S:
            verdict = "missed (the delay %s %.0f ms each second)" % (
                "grows" if drift > 0 else "shrinks", abs(drift))
        out.append(("mouth-to-ear delay, stream profile %d (%s: %s ms packets, %s Hz, %s)" % (
                        profile, get("role") or "-", _fmt(get("packet_ms"), 0),
                        _fmt(get("rate_hz"), 0),
                        "reliable UDP on" if get("udt") else "reliable UDP off"),
                    "%s ms (%s ms recorded; median of %s markers in the run's second half, first"
                    " heard %s, last %s%s)" % (
                        _fmt(get("dll_ms"), 0), _fmt(get("raw_ms"), 0), _fmt(get("markers"), 0),
                        _fmt(get("first_ms"), 0), _fmt(get("last_ms"), 0),
                        "; run again, the first run heard nothing" if (get("attempts") or 1) > 1
                        else ""),
                    "required %s ms (packet %s + jitter minimum %s + reliable UDP timeline"
                    " delay %s + capture frame %s + render buffer %s): %s ms above" % (
                        _fmt(get("required_ms"), 0), _fmt(get("packet_ms"), 0),
                        _fmt(get("jitter_min_ms"), 0), _fmt(get("udt_hold_ms"), 0),
                        _fmt(get("capture_frame_ms"), 0), _fmt(get("render_fill_ms"), 0),
                        _fmt(excess, 0)),
                    "at most 150 ms above", verdict))
        out.append(("budget, stream profile %d" % profile, "%s ms" % _fmt(get("dll_ms"), 0),
                    "packet span %s + jitter buffer %s (engine statistics) + reliable UDP hold %s"
                    " (media its receiver held queued) + capture frame %s + render buffer %s;"
                    " transport and scheduling %s; drift %s ms/s" % (
                        _fmt(get("packet_ms"), 0), _fmt(get("jitter_delay_ms"), 0),
                        _fmt(get("udt_held_ms"), 0), _fmt(get("capture_frame_ms"), 0),
                        _fmt(get("render_fill_ms"), 0), _fmt(get("transport_ms"), 0),
                        _fmt(drift, 0)),
                    "", ""))
    return out


def _concealment_rows(r):
    """Concealed frames of a minute of talk through the send road and the receive chain."""
    out = []
    for repair in (0, 1):
        for bursts in (0, 1):
            for loss in (0, 5, 10, 20):
                b = "BM_ConcealedShare/loss:%d/bursts:%d/repair:%d" % (loss, bursts, repair)
                concealed = r.get(b, "concealed")
                frames = r.get(b, "frames")
                share = _ratio(concealed, frames)
                out.append(("speech concealed, %d%% loss %s, FEC and retransmission %s" % (
                                loss, "in bursts" if bursts else "at random",
                                "on" if repair else "off"),
                            "%s / %s frames (%s%%)" % (
                                _fmt(concealed, 0), _fmt(frames, 0),
                                _fmt(None if share is None else 100 * share, 1)),
                            "%s%% of the packets sent were lost" % _fmt(
                                r.get(b, "lost_percent"), 1),
                            "", ""))
    return out


# The calls a game makes each frame, as the benchmarks of the exports name them.
FRAME_CALLS = [
    ("GetMessageEmpty", "VAVEZUR_GetMessage, queue empty"),
    ("GetMessageQueued", "VAVEZUR_GetMessage, a message queued"),
    ("CaptureDeviceLevel", "VAVEZUR_GetAudioCaptureDeviceLevel"),
    ("PlayoutDeviceLevel", "VAVEZUR_GetAudioPlayoutDeviceLevel"),
    ("SendStreamLevel", "VAVEZUR_GetAudioSendStreamLevel"),
    ("RecvStreamLevel", "VAVEZUR_GetAudioRecvStreamLevel"),
    ("SetSelfPosition", "VAVEZUR_SetSelfPosition"),
    ("GetRoomState", "VAVEZUR_GetRoomState"),
]


def _host_rows(r):
    """What a game's process sees: its per-frame calls, idle CPU and memory."""
    out = []
    for name, label in FRAME_CALLS:
        b = "TimeFrameCall/" + name
        p99 = r.get(b, "p99_us")
        out.append(("%s, engine running" % label,
                    "p50 %s us, p99 %s us" % (_fmt(r.get(b, "p50_us"), 2), _fmt(p99, 2)),
                    "%s calls timed one by one" % _fmt(r.get(b, "calls"), 0),
                    "p99 at most 50 us", _verdict(p99, 50.0)))
    for arg, label in ((0, "initialised, engine stopped"),
                       (1, "engine running on its devices, no room")):
        b = "BM_IdleCpu/%d" % arg
        share = r.get(b, "core_percent")
        comparison = "process CPU over %s s of wall time" % _fmt(
            None if r.get(b, "wall_ms") is None else r.get(b, "wall_ms") / 1000, 1)
        if arg == 1:
            comparison += "; " + _by_thread(r, b, "idle_stages_api.txt") + " (device clocks" \
                " not counted; stages in ms/s from a sampled run)"
        out.append(("idle CPU, %s" % label, "%s%% of a core%s" % (
                        _fmt(share, 2), _spread(r, b, "core_percent")),
                    comparison, "under 1%", _verdict(share, 1.0)))
    b = "BM_FullRoomMemory"
    growth = r.get(b, "growth_mb")
    level = r.get(b, "recv_level")
    verdict = _verdict(growth, 40.0)
    if level is not None and level <= 0:
        verdict = "missed (nothing decoded)"
    elif r.get(b, "loudest_played") is not None and r.get(b, "loudest_played") <= 0:
        verdict = "missed (nothing heard)"
    out.append(("resident memory growth, a room of %s senders decoded" % _fmt(
                    r.get(b, "senders"), 0),
                "%s MB (peak %s MB)" % (_fmt(growth, 1), _fmt(r.get(b, "peak_growth_mb"), 1)),
                "%s MB before initialising, %s MB in the room; received level %s, loudest"
                " sample played %s" % (
                    _fmt(r.get(b, "start_mb"), 1), _fmt(r.get(b, "room_mb"), 1),
                    _fmt(level, 0), _fmt(r.get(b, "loudest_played"), 0)),
                "at most 40 MB", verdict))
    return out


SCENE = "CaptureScene/"
# Echo removed at least this much in every second with echo after the first 2 s.
SCENE_ECHO_MIN_DB = 30.0
# The largest change of the near speech's level that leaves it as it was spoken.
SCENE_LEVEL_DB = 1.0


def _scenes(r):
    """The capture scenes of the run in their order, each with its label."""
    seen = {}
    for name, runs in r.by_name.items():
        if name.startswith(SCENE):
            seen.setdefault(name.split("/")[1], runs[0].get("label", ""))
    return seen


def _echo_figures(r, b):
    text = "echo removed: each second at least %s dB, whole %s dB" % (
        _fmt(r.get(b, "removed_min_db"), 1), _fmt(r.get(b, "removed_whole_db"), 1))
    if r.get(b, "removed_min_after_change_db") is not None:
        text += "; from 2 s after the change each second at least %s dB, whole %s dB" % (
            _fmt(r.get(b, "removed_min_after_change_db"), 1),
            _fmt(r.get(b, "removed_whole_after_change_db"), 1))
    return text


def _near_figures(r, b):
    return "near speech: %s / %s frames zeroed, level %s dB, STOI %s (microphone %s); %s dB" \
        " removed in its pauses" % (
            _fmt(r.get(b, "zeroed_frames"), 0), _fmt(r.get(b, "speech_frames"), 0),
            _fmt(r.get(b, "level_change_db"), 2), _fmt(r.get(b, "stoi"), 3),
            _fmt(r.get(b, "stoi_input"), 3), _fmt(r.get(b, "pause_removed_db"), 1))


def _plain_figures(r, b):
    """The node with the middleware mode off (no network gains, its own floor), for the cause."""
    if r.get(b, "stoi") is None:
        return ""
    return "; the node without the middleware mode: %s frames zeroed, level %s dB, STOI %s" % (
        _fmt(r.get(b, "zeroed_frames"), 0), _fmt(r.get(b, "level_change_db"), 2),
        _fmt(r.get(b, "stoi"), 3))


def _at_least(value, other):
    return value is not None and other is not None and value >= other


def scene_rows(r):
    """One row per capture scene: the echo-cancel node as it ships beside speexdsp's canceller
    with its pre-processor, on the same input in the same run."""
    out = []
    for scene, label in _scenes(r).items():
        ours, peer = SCENE + scene + "/ours", SCENE + scene + "/speexdsp"
        plain = _plain_figures(r, SCENE + scene + "/plain")

        def get(counter, b=ours):
            return r.get(b, counter)
        if scene.startswith("echo"):
            holds = ((get("removed_min_db") or 0) >= SCENE_ECHO_MIN_DB and
                     _at_least(get("removed_whole_db"), r.get(peer, "removed_whole_db")))
            if get("removed_min_after_change_db") is not None:
                holds = holds and _at_least(get("removed_whole_after_change_db"),
                                            r.get(peer, "removed_whole_after_change_db"))
            out.append((label, _echo_figures(r, ours), "speexdsp " + _echo_figures(r, peer),
                        "each second at least %.0f dB, whole at least speexdsp's" %
                        SCENE_ECHO_MIN_DB, "holds" if holds else "missed"))
        elif scene == "double_talk":
            holds = (get("zeroed_frames") == 0 and (get("level_change_db") or -99) >=
                     -SCENE_LEVEL_DB and _at_least(get("stoi"), r.get(peer, "stoi")))
            out.append((label, _near_figures(r, ours) + "; before it " + _echo_figures(r, ours),
                        "speexdsp " + _near_figures(r, peer) + "; before it " +
                        _echo_figures(r, peer) + plain,
                        "no frame zeroed, at most %.0f dB lost, STOI at least speexdsp's" %
                        SCENE_LEVEL_DB, "holds" if holds else "missed"))
        else:
            snr = int(scene.rsplit("_", 1)[1])
            holds = (_at_least(get("stoi"), r.get(peer, "stoi")) and
                     (get("stoi") or 0) > (get("stoi_input") or 1))
            target = "STOI at least speexdsp's and above the microphone's"
            if snr >= 5:
                holds = holds and abs(get("level_change_db") or 99) <= SCENE_LEVEL_DB
                target += ", level within %.0f dB" % SCENE_LEVEL_DB
            if snr >= 10:
                holds = holds and get("zeroed_frames") == 0
                target += ", no frame zeroed"
            out.append((label, _near_figures(r, ours),
                        "speexdsp " + _near_figures(r, peer) + plain, target,
                        "holds" if holds else "missed"))
    return out


SCENES_HEADING = "## Capture scenes"


def write_scenes(results_folder, docs_path):
    """Prints the capture scenes' table of the run in results_folder and puts it in place of
    the one in docs_path, leaving the rest of the file as it was."""
    r = Results(results_folder)
    load = r.context.get("load_avg") or []
    body = table(r, only=scene_rows)
    util.say("\n" + body)
    section = (SCENES_HEADING + "\n\n"
               "Written by `./dev bench scenes` (and by `./dev bench`) from one run of"
               " bench/audio/capture_scenes.py: each scene made from fixed seeds and run through"
               " the echo-cancel node as it ships (16000 Hz mono, middleware mode) and through"
               " speexdsp's canceller (400 ms tail) with its pre-processor, on the same input."
               " Echo removed is the microphone's energy over the output's in each whole second"
               " that holds echo (after the first 2 s; capped at 90 dB, digital silence), and over"
               " the whole scene. Near speech is scored over the 20 ms frames that hold it: a"
               " frame zeroed is digital silence, the level is the output's projection on the"
               " clean near speech, STOI is against that clean speech. Run %s, load %s.\n\n"
               % (r.context.get("date", "-"), " / ".join("%.1f" % x for x in load[:3]) or "-")
               + body + "\n")
    try:
        with open(docs_path) as f:
            text = f.read()
    except OSError:
        text = "# Measured figures\n"
    head = text.split("\n" + SCENES_HEADING)[0].rstrip("\n")
    with open(docs_path, "w") as f:
        f.write(head + "\n\n" + section)


def dll_row(dll_bytes, built):
    """The stripped DLL's size, or a row that says it was not built."""
    mb = None if dll_bytes is None else dll_bytes / 1e6
    return ("VAVEZUR.dll, stripped", "%s MB" % _fmt(mb, 2),
            "windows preset built %s" % built if dll_bytes is not None else "windows preset not built",
            "at most 6 MB", _verdict(mb, 6.0))


def _stripped_dll():
    """(bytes, build time) of the windows preset's DLL as ./dev package strips it; None when
    it is not built."""
    build = os.path.join(util.ROOT, "build", "windows")
    dll = os.path.join(build, "bin", "VAVEZUR.dll")
    if not os.path.exists(dll):
        return None, None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "VAVEZUR.dll")
        try:
            package.strip_dll(build, out)
        except util.Failure:
            return None, None
        return os.path.getsize(out), time.strftime("%Y-%m-%d %H:%M",
                                                   time.localtime(os.path.getmtime(dll)))


def table(r, extra_rows=(), only=None):
    """The table of the rows that `only` gives (default: every figure), with extra_rows."""
    lines = ["| figure | measured | comparison | target | verdict |",
             "|---|---|---|---|---|"]
    for row in list((only or rows)(r)) + list(extra_rows):
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def write(results_folder, docs_path):
    """Prints the table of the run in results_folder and writes it to docs_path."""
    r = Results(results_folder)
    body = table(r, [dll_row(*_stripped_dll())])
    load = r.context.get("load_avg") or []
    machine = "%s processors, load %s, %s" % (
        r.context.get("num_cpus", os.cpu_count()),
        " / ".join("%.1f" % x for x in load[:3]) if load else "unknown",
        r.context.get("date", time.strftime("%Y-%m-%d %H:%M")))
    util.say("\n" + body + "\n\n(" + machine + ")")
    with open(docs_path, "w") as f:
        f.write("# Measured figures\n\n"
                "Written by `./dev bench` from the results of one run (release build, native %s;"
                " the mouth-to-ear delay through the Windows DLL under Wine and PulseAudio);"
                " every comparison in a row was measured in that run. Machine: %s.\n\n"
                % (platform.machine(), machine))
        f.write(body + "\n")
    if any(name.startswith(SCENE) for name in r.by_name):
        write_scenes(results_folder, docs_path)
