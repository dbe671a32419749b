"""Installs the Debian packages that building and testing need, when some are missing."""
import os
import shutil
import subprocess
import sys

from devkit import util

# Build tools, the Windows cross toolchain and Wine, and PulseAudio for the device tests.
TOOLS = ["cmake", "ninja-build", "ccache", "g++", "pkg-config", "dpkg-dev", "clang-format",
         "g++-mingw-w64-x86-64-posix", "wine", "wine64", "pulseaudio", "pulseaudio-utils"]
# The product's dependencies for the native build (the Windows ones are cross-built).
NATIVE_LIBS = ["libopus-dev", "libspeexdsp-dev", "libprotobuf-dev", "libjsoncpp-dev"]
# Test frameworks, the fuzzing compiler and the tools of the test services.
TEST = ["googletest", "libgtest-dev", "libgmock-dev", "libbenchmark-dev",
        "clang-14", "lld-14", "llvm-14", "libclang-rt-14-dev",
        "protobuf-compiler", "python3-protobuf", "python3-numpy", "python3-scipy", "sox", "flite",
        "tinyproxy-bin", "microsocks", "libcurl4-openssl-dev", "openssl", "unzip"]
# Speech for the capture scenes of the bench: recorded prompts (CC-BY-SA 3.0, used on this
# machine only) and a second synthetic voice beside flite.
BENCH = ["asterisk-core-sounds-it-wav", "asterisk-core-sounds-en-wav", "espeak-ng"]
ALL = TOOLS + NATIVE_LIBS + TEST + BENCH


def missing(packages=ALL):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${db:Status-Abbrev}\n", *packages],
                         capture_output=True, text=True).stdout
    installed = {line.split()[0] for line in out.splitlines()
                 if len(line.split()) > 1 and line.split()[1].startswith("ii")}
    return [p for p in packages if p not in installed]


def ensure(packages=ALL):
    """Installs what is missing with apt-get (through sudo when not root)."""
    if not shutil.which("dpkg-query"):
        raise util.Failure("this is not a Debian system: install the packages of "
                           "tools/devkit/packages.py by hand")
    todo = missing(packages)
    if not todo:
        return
    util.say("installing %d missing packages: %s" % (len(todo), " ".join(todo)))
    prefix = []
    if os.geteuid() != 0:
        prefix = ["sudo"] if sys.stdin.isatty() else ["sudo", "-n"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    util.run(prefix + ["apt-get", "-q", "update"], env=env, check=True)
    util.run(prefix + ["apt-get", "-q", "-y", "install", "--no-install-recommends", *todo],
             env=env, check=True)
    still = missing(packages)
    if still:
        raise util.Failure("packages still missing after apt-get: " + " ".join(still))
