"""./dev lint: formatting, the layer rule, and Windows code only in win/ folders.

The layer rule (tools/layers.txt): a library under src/X includes only itself, platform, the
folders of its row, its dependencies' headers and system headers. A row entry is a folder
prefix, so "audio" allows every audio library and "audio/graph/log" only that folder. The
public headers under include/vavezur count as the folder "vavezur".
"""
import concurrent.futures
import os
import re
import subprocess

from devkit import util

SOURCE_DIRS = ["src", "include", "tests", "bench", "examples", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
CLANG_FORMAT = "clang-format"
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WIN_CONDITION_RE = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__MINGW32__|"
                              r"__MINGW64__|_MSC_VER|__CYGWIN__)\b")
WINDOWS_HEADER_RE = re.compile(r'^\s*#\s*include\s*[<"](windows\.h|winsock2\.h|ws2tcpip\.h)[>"]',
                               re.IGNORECASE)


def sources():
    found = []
    for top in SOURCE_DIRS:
        for root, dirs, files in os.walk(os.path.join(util.ROOT, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
            found += [os.path.join(root, f) for f in sorted(files) if f.endswith(SOURCE_SUFFIXES)]
    return found


def load_layers(path=os.path.join(util.ROOT, "tools", "layers.txt")):
    rows = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                rows[line[0]] = [x for x in line[1:] if x != "-"]
    return rows


def _library_of(rel_src_path, rows):
    """The longest row that is a folder prefix of a path below src/."""
    best = None
    for lib in rows:
        if rel_src_path == lib or rel_src_path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def _covers(prefix, path):
    """A folder entry covers what lies below it; a file entry ("audio/graph/log") its headers."""
    return (path == prefix or path.startswith(prefix + "/")
            or os.path.splitext(path)[0] == prefix)


def layer_violations(files, rows):
    """(file, line, message) for each include that crosses the layer rule."""
    src = os.path.join(util.ROOT, "src")
    tops = {lib.split("/")[0] for lib in rows} | {"vavezur"}
    problems = []
    for path in files:
        rel = os.path.relpath(path, src)
        if rel.startswith(".."):
            continue
        lib = _library_of(rel, rows)
        if lib is None:
            problems.append((path, 0, "file under src/ belongs to no library of tools/layers.txt"))
            continue
        allowed = [lib, "platform"] + rows[lib]
        with open(path, errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = m.group(2)
                if m.group(1) == '"' and os.path.exists(os.path.join(os.path.dirname(path), target)):
                    target = os.path.relpath(
                        os.path.normpath(os.path.join(os.path.dirname(path), target)), src)
                if target.split("/")[0] not in tops:
                    continue  # a system or dependency header
                if not any(_covers(a, target) for a in allowed):
                    problems.append((path, number, "%s may not include %s (allowed: %s)"
                                     % (lib, m.group(2), " ".join(allowed))))
    return problems


def windows_violations(files):
    problems = []
    for path in files:
        rel = os.path.relpath(path, util.ROOT)
        if "/win/" in "/" + rel:
            continue
        with open(path, errors="replace") as f:
            for number, line in enumerate(f, 1):
                if WIN_CONDITION_RE.match(line):
                    problems.append((path, number, "Windows condition outside a win/ folder"))
                elif WINDOWS_HEADER_RE.match(line):
                    problems.append((path, number, "Windows header outside a win/ folder"))
    return problems


def format_violations(files):
    def check(batch):
        out = subprocess.run([CLANG_FORMAT, "--dry-run", "--Werror", "-style=file", *batch],
                             capture_output=True, text=True, cwd=util.ROOT)
        if out.returncode == 0:
            return []
        bad = sorted({m.group(1) for m in re.finditer(r"^(\S+?):\d+:\d+: (?:error|warning)",
                                                      out.stderr, re.M)}) or batch
        return [(f, 0, "not formatted (clang-format -i %s)" % os.path.relpath(f, util.ROOT))
                for f in bad]

    batches = [files[i:i + 40] for i in range(0, len(files), 40)]
    with concurrent.futures.ThreadPoolExecutor(max(1, min(8, util.jobs()))) as pool:
        return [p for result in pool.map(check, batches) for p in result]


def run():
    files = sources()
    problems = (format_violations(files) + layer_violations(files, load_layers())
                + windows_violations(files))
    for path, line, message in problems:
        where = os.path.relpath(path, util.ROOT) + (":%d" % line if line else "")
        util.say("%s: %s" % (where, message))
    util.say("lint: %d files, %d problems" % (len(files), len(problems)))
    return 1 if problems else 0
