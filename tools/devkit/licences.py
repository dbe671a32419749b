"""The licence notices of the libraries that VAVEZUR.dll links, for the package.

They come from the same Debian source packages that deps.py cross-builds (Debian's copyright
file and the upstream licence files of each), and from the installed MinGW-w64 packages for
the compiler runtime that is linked in statically. Fetched once into the user's cache, in a
folder named after a hash of this file, like the dependency prefix.
"""
import fcntl
import hashlib
import os
import shutil

from devkit import deps, util

# Upstream files kept beside Debian's copyright file.
UPSTREAM_FILES = ["COPYING", "LICENSE", "LICENSE.txt", "AUTHORS"]
# The compiler runtime (libstdc++, libgcc, libssp, winpthreads) is linked into the DLL too.
RUNTIME_NOTICES = {"mingw-w64-runtime": "/usr/share/doc/mingw-w64-common/copyright",
                   "gcc-runtime": "/usr/share/doc/gcc-mingw-w64-base/copyright"}


def notices_path():
    h = hashlib.sha256()
    with open(__file__, "rb") as f:
        h.update(f.read())
    h.update(" ".join(deps.SOURCE_PACKAGES).encode())
    return os.path.join(deps.cache_root(), "licences-" + h.hexdigest()[:16])


def ensure(logdir):
    """Returns the folder of notices (one subfolder a library), fetching them when missing."""
    out = notices_path()
    if os.path.exists(os.path.join(out, ".complete")):
        return out
    os.makedirs(deps.cache_root(), exist_ok=True)
    with open(out + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(out, ".complete")):
            return out
        work = "%s.work-%d" % (out, os.getpid())
        shutil.rmtree(work, ignore_errors=True)
        try:
            src = os.path.join(work, "src")
            notices = os.path.join(work, "notices")
            os.makedirs(src)
            deps._fetch_sources(work, src, os.path.join(logdir, "licence-sources.log"))
            for name in deps.SOURCE_PACKAGES:
                tree = deps._source_dir(src, name)
                folder = os.path.join(notices, name)
                os.makedirs(folder)
                shutil.copy2(os.path.join(tree, "debian", "copyright"), folder)
                for f in UPSTREAM_FILES:
                    if os.path.isfile(os.path.join(tree, f)):
                        shutil.copy2(os.path.join(tree, f), folder)
            for name, path in RUNTIME_NOTICES.items():
                os.makedirs(os.path.join(notices, name))
                shutil.copy2(path, os.path.join(notices, name, "copyright"))
            open(os.path.join(notices, ".complete"), "w").close()
            shutil.rmtree(out, ignore_errors=True)
            os.rename(notices, out)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return out


def existing():
    """The folder of notices that ensure() fetched; Failure when it has not run."""
    out = notices_path()
    if not os.path.exists(os.path.join(out, ".complete")):
        raise util.Failure("the licence notices are not fetched yet: run ./dev setup")
    return out
