"""Cross-builds the libraries that the Windows DLL links, once per recipe.

Debian ships no MinGW builds of opus, speexdsp, jsoncpp and protobuf-lite, but their source
packages cross-compile unchanged. The sources come through `apt-get source` with a private
deb-src list derived from the machine's own package sources; the system's configuration is
never touched. GoogleTest and gmock come from Debian's googletest package in /usr/src.

The result is installed into a prefix in the user's cache, named after a hash of this file and
of the toolchain, so every checkout of the same recipe shares it. A file lock serialises the
build between checkouts; the prefix appears (by rename) only when complete.
"""
import concurrent.futures
import fcntl
import glob
import hashlib
import os
import re
import shutil
import subprocess

from devkit import util

HOST = "x86_64-w64-mingw32"
CC = HOST + "-gcc-posix"
CXX = HOST + "-g++-posix"
GTEST_SOURCE = "/usr/src/googletest"
# Debian source package of each cross-built library.
SOURCE_PACKAGES = ["opus", "speexdsp", "libjsoncpp", "protobuf"]
# What the CMake side expects in the prefix.
EXPECTED_FILES = ["lib/libopus.a", "lib/libspeexdsp.a", "lib/libjsoncpp.a",
                  "lib/libprotobuf-lite.a", "lib/libgtest.a", "lib/libgmock.a",
                  "include/opus/opus.h", "include/speex/speex_resampler.h",
                  "include/json/json.h", "include/google/protobuf/message_lite.h",
                  "include/gtest/gtest.h", "include/gmock/gmock.h"]


def cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vavezur")


def recipe_hash():
    h = hashlib.sha256()
    with open(__file__, "rb") as f:
        h.update(f.read())
    for cmd in ([CXX, "--version"], ["dpkg-query", "-W", "-f=${Version}", "googletest"]):
        h.update(subprocess.run(cmd, capture_output=True, text=True).stdout.encode())
    return h.hexdigest()[:16]


def prefix_path():
    return os.path.join(cache_root(), "deps-" + recipe_hash())


def ensure(jobs, logdir):
    """Returns the prefix, building it first when no checkout has done so.

    The output of each step goes to a file in logdir."""
    prefix = prefix_path()
    if _complete(prefix):
        return prefix
    os.makedirs(cache_root(), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if _complete(prefix):
            return prefix
        work = "%s.work-%d" % (prefix, os.getpid())
        shutil.rmtree(work, ignore_errors=True)
        try:
            _build_all(work, jobs, logdir)
            missing = [f for f in EXPECTED_FILES if not os.path.exists(os.path.join(work, "prefix", f))]
            if missing:
                raise util.Failure("the dependency build left out " + ", ".join(missing))
            with open(os.path.join(work, "prefix", ".complete"), "w") as stamp:
                stamp.write(recipe_hash() + "\n")
            shutil.rmtree(prefix, ignore_errors=True)
            os.rename(os.path.join(work, "prefix"), prefix)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return prefix


def _complete(prefix):
    return os.path.exists(os.path.join(prefix, ".complete"))


def _build_all(work, jobs, logdir):
    src = os.path.join(work, "src")
    prefix = os.path.join(work, "prefix")
    os.makedirs(src)
    os.makedirs(prefix)
    _fetch_sources(work, src, os.path.join(logdir, "sources.log"))
    builders = [_build_opus, _build_speexdsp, _build_jsoncpp, _build_protobuf_lite, _build_gtest]
    per_job = max(1, jobs // 2)
    with concurrent.futures.ThreadPoolExecutor(len(builders)) as pool:
        futures = [pool.submit(b, src, prefix, per_job,
                               os.path.join(logdir, b.__name__[len("_build_"):] + ".log"))
                   for b in builders]
        for f in futures:
            f.result()


# ---- sources -------------------------------------------------------------------------------

def _fetch_sources(work, src, log):
    apt = os.path.join(work, "apt")
    parts = os.path.join(apt, "sources.list.d")
    lists = os.path.join(apt, "lists")
    cache = os.path.join(apt, "cache")
    for d in (parts, os.path.join(lists, "partial"), os.path.join(cache, "archives", "partial")):
        os.makedirs(d)
    entries = derive_source_entries()
    if not entries:
        raise util.Failure("no package sources of this Debian release found in /etc/apt")
    with open(os.path.join(parts, "vavezur-src.sources"), "w") as f:
        f.write("\n\n".join(entries) + "\n")
    opts = ["-o", "Dir::Etc::SourceParts=" + parts, "-o", "Dir::Etc::SourceList=/dev/null",
            "-o", "Dir::State::Lists=" + lists, "-o", "Dir::Cache=" + cache,
            "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache="]
    if os.geteuid() == 0:
        # The private folders belong to root: download there without apt's sandbox user.
        opts += ["-o", "APT::Sandbox::User=root"]
    util.run_logged(["apt-get", *opts, "-q", "update"], log, cwd=src)
    util.run_logged(["apt-get", *opts, "-q", "source", *SOURCE_PACKAGES], log, cwd=src)


def derive_source_entries():
    """deb-src stanzas for the machine's own Debian release, from its binary sources."""
    codename = _os_release().get("VERSION_CODENAME", "")
    entries = []
    one_line = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if os.path.exists(path):
            with open(path) as f:
                one_line += f.read().splitlines()
    for line in one_line:
        m = re.match(r"^\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.+)$", line)
        if not m or not _same_release(m.group(3), codename):
            continue
        options = _one_line_options(m.group(1) or "")
        stanza = ["Types: deb-src", "URIs: " + m.group(2), "Suites: " + m.group(3),
                  "Components: " + m.group(4).split("#")[0].strip()]
        if "signed-by" in options:
            stanza.append("Signed-By: " + options["signed-by"])
        entries.append("\n".join(stanza))
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            text = f.read()
        for block in re.split(r"\n\s*\n", text):
            fields = _deb822_fields(block)
            if "deb" not in fields.get("types", "").split():
                continue
            if fields.get("enabled", "yes").lower() == "no":
                continue
            suites = [s for s in fields.get("suites", "").split() if _same_release(s, codename)]
            if not suites or "uris" not in fields:
                continue
            stanza = ["Types: deb-src", "URIs: " + fields["uris"], "Suites: " + " ".join(suites),
                      "Components: " + fields.get("components", "main")]
            if "signed-by" in fields:
                stanza.append("Signed-By: " + fields["signed-by"])
            entries.append("\n".join(stanza))
    return entries


def _os_release():
    values = {}
    try:
        with open("/etc/os-release") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                values[key] = value.strip('"')
    except OSError:
        pass
    return values


def _same_release(suite, codename):
    return bool(codename) and (suite == codename or suite.startswith(codename + "-")
                               or suite.startswith(codename + "/"))


def _one_line_options(text):
    options = {}
    for item in text.strip("[] \t").split():
        key, _, value = item.partition("=")
        options[key.lower()] = value
    return options


def _deb822_fields(block):
    fields = {}
    key = None
    for line in block.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        if line[0] in " \t" and key:
            fields[key] += "\n" + line
            continue
        key, _, value = line.partition(":")
        key = key.strip().lower()
        fields[key] = value.strip()
    return fields


def _source_dir(src, name):
    dirs = [d for d in glob.glob(os.path.join(src, name + "-*")) if os.path.isdir(d)]
    if len(dirs) != 1:
        raise util.Failure("expected one unpacked %s source in %s, found %d" % (name, src, len(dirs)))
    return dirs[0]


# ---- builds --------------------------------------------------------------------------------

def _autotools(src, prefix, jobs, log, name, extra):
    tree = _source_dir(src, name)
    build = os.path.join(src, "build-" + name)
    os.makedirs(build)
    env = dict(os.environ, CC=CC, CFLAGS="-O2 -g0", LDFLAGS="")
    util.run_logged([os.path.join(tree, "configure"), "--host=" + HOST, "--prefix=" + prefix,
                     "--disable-shared", "--enable-static", *extra], log, cwd=build, env=env)
    util.run_logged(["make", "-j%d" % jobs], log, cwd=build)
    util.run_logged(["make", "install"], log, cwd=build)


def _build_opus(src, prefix, jobs, log):
    _autotools(src, prefix, jobs, log, "opus", ["--disable-doc", "--disable-extra-programs"])


def _build_speexdsp(src, prefix, jobs, log):
    _autotools(src, prefix, jobs, log, "speexdsp", ["--disable-examples"])


def _cmake(tree, build, prefix, jobs, log, options, targets=None):
    util.run_logged(["cmake", "-S", tree, "-B", build, "-G", "Ninja",
                     "-DCMAKE_SYSTEM_NAME=Windows", "-DCMAKE_SYSTEM_PROCESSOR=x86_64",
                     "-DCMAKE_C_COMPILER=" + CC, "-DCMAKE_CXX_COMPILER=" + CXX,
                     "-DCMAKE_RC_COMPILER=" + HOST + "-windres",
                     "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_INSTALL_PREFIX=" + prefix,
                     "-DBUILD_SHARED_LIBS=OFF", *options], log)
    cmd = ["cmake", "--build", build, "-j", str(jobs)]
    for t in targets or []:
        cmd += ["--target", t]
    util.run_logged(cmd, log)
    if targets is None:
        util.run_logged(["cmake", "--install", build], log)


def _build_jsoncpp(src, prefix, jobs, log):
    _cmake(_source_dir(src, "libjsoncpp"), os.path.join(src, "build-jsoncpp"), prefix, jobs, log,
           ["-DJSONCPP_WITH_TESTS=OFF", "-DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF",
            "-DBUILD_STATIC_LIBS=ON", "-DBUILD_OBJECT_LIBS=OFF",
            "-DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF", "-DJSONCPP_WITH_CMAKE_PACKAGE=OFF"])


def _build_protobuf_lite(src, prefix, jobs, log):
    tree = _source_dir(src, "protobuf")
    build = os.path.join(src, "build-protobuf")
    _cmake(tree, build, prefix, jobs, log,
           ["-Dprotobuf_BUILD_TESTS=OFF", "-Dprotobuf_BUILD_PROTOC_BINARIES=OFF",
            "-Dprotobuf_WITH_ZLIB=OFF", "-Dprotobuf_BUILD_SHARED_LIBS=OFF"],
           targets=["libprotobuf-lite"])
    # Only the lite runtime is built, so install it by hand: the archive and the headers.
    os.makedirs(os.path.join(prefix, "lib"), exist_ok=True)
    shutil.copy2(os.path.join(build, "libprotobuf-lite.a"), os.path.join(prefix, "lib"))
    headers = os.path.join(tree, "src")
    for root, _, files in os.walk(os.path.join(headers, "google")):
        for name in files:
            if name.endswith((".h", ".inc")):
                rel = os.path.relpath(os.path.join(root, name), headers)
                os.makedirs(os.path.join(prefix, "include", os.path.dirname(rel)), exist_ok=True)
                shutil.copy2(os.path.join(root, name), os.path.join(prefix, "include", rel))


def _build_gtest(src, prefix, jobs, log):
    # Win32 threads inside GoogleTest, so that it needs nothing beyond the system DLLs.
    _cmake(GTEST_SOURCE, os.path.join(src, "build-gtest"), prefix, jobs, log,
           ["-DBUILD_GMOCK=ON", "-DINSTALL_GTEST=ON", "-Dgtest_disable_pthreads=ON"])
