"""Writes the package zip from this build, unpacks it into an empty folder and builds the
example against the unpacked files alone (MinGW through find_package, run under Wine; the MSVC
target with the import library).

  check_package.py BUILD_DIR WORK_DIR

The licence notices must have been fetched (./dev fetches them before the windows tests).
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))

from devkit import licences, package, util  # noqa: E402


def main(build_dir, work):
    shutil.rmtree(work, ignore_errors=True)
    out = os.path.join(work, "vavezur.zip")
    package.assemble(build_dir, licences.existing(), out)
    package.check(out, os.path.join(work, "check"))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        sys.exit(main(*sys.argv[1:]))
    except util.Failure as e:
        print("error: %s" % e)
        sys.exit(1)
