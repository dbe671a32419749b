"""The zip that a game studio gets: the stripped DLL, its import library, the public headers,
a CMake package file, the example host, an example services file and the licence notices of
everything linked into the DLL.

  vavezur-VERSION/
    bin/VAVEZUR.dll
    bin/VAVEZUR.debug                     its symbols, named by the DLL's .gnu_debuglink
    lib/VAVEZUR.lib                       import library, for MSVC and MinGW alike
    lib/cmake/vavezur/vavezur-config.cmake   find_package(vavezur) -> vavezur::vavezur
    include/vavezur/*.h
    examples/                             the example hosts, C and C++, with a CMakeLists.txt
    vavezur_services.example.json         what the deployment fills in (docs/services.md)
    README.md LICENSE.md CHANGELOG.md COMPATIBILITY.md
    docs/integration.md docs/services.md
    licenses/<dependency>/...

The import library is written by llvm-dlltool from the .def file of the exports, in the
short-import format that MSVC's own tools write; GNU ld reads that format too. check() proves
both: it unpacks the zip into an empty folder and builds the examples against it alone, once
with MinGW through find_package and once for the MSVC target.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

from devkit import util

HOST = "x86_64-w64-mingw32"
DLLTOOL = "llvm-dlltool-14"
MSVC_CC = "clang-14"
MSVC_CXX = "clang++-14"
MSVC_LINK = "lld-link-14"

CONFIG = """\
# find_package(vavezur) gives the imported target vavezur::vavezur: VAVEZUR.dll, its import
# library and the public headers. Ship bin/VAVEZUR.dll beside the game's executable.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT WIN32)
  set(vavezur_FOUND FALSE)
  set(vavezur_NOT_FOUND_MESSAGE "VAVEZUR.dll is for 64-bit Windows programs only")
  return()
endif()
get_filename_component(_vavezur_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(vavezur_VERSION "@VERSION@")
if(NOT TARGET vavezur::vavezur)
  add_library(vavezur::vavezur SHARED IMPORTED)
  set_target_properties(vavezur::vavezur PROPERTIES
    IMPORTED_LOCATION "${_vavezur_root}/bin/VAVEZUR.dll"
    IMPORTED_IMPLIB "${_vavezur_root}/lib/VAVEZUR.lib"
    INTERFACE_INCLUDE_DIRECTORIES "${_vavezur_root}/include")
endif()
unset(_vavezur_root)
"""

# A request for version X.Y is met by any X.Z with Z >= Y: the calls and layouts of
# COMPATIBILITY.md stay the same within a major version, and may change with the next one.
VERSION_FILE = """\
set(PACKAGE_VERSION "@VERSION@")
if(NOT PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
elseif(NOT PACKAGE_FIND_VERSION_MAJOR STREQUAL "@MAJOR@"
       OR PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
"""

EXAMPLE_CMAKE = """\
# The example hosts, built against the unpacked package:
#   cmake -S examples -B build -DCMAKE_PREFIX_PATH=<the package folder>
cmake_minimum_required(VERSION 3.16)
project(vavezur_examples C CXX)
find_package(vavezur @MAJOR@ REQUIRED)
# voice_chat_host: the C API; voice_room_host: the C++ interface.
add_executable(voice_chat_host voice_chat_host.c)
add_executable(voice_room_host voice_room_host.cpp)
foreach(host voice_chat_host voice_room_host)
  target_link_libraries(${host} PRIVATE vavezur::vavezur ws2_32)
  if(MINGW)
    # MinGW's own runtime goes into the program, so that it needs no DLL of it beside it.
    target_link_options(${host} PRIVATE -static)
  endif()
  # The DLL goes beside the program that loads it.
  add_custom_command(TARGET ${host} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:vavezur::vavezur>"
            "$<TARGET_FILE_DIR:${host}>")
endforeach()
"""

# The example hosts, from examples/win/ of the sources, into examples/ of the package.
EXAMPLES = ("voice_chat_host.c", "voice_room_host.cpp")
# Texts for the studio: (source under the checkout, place in the package).
TEXTS = (
    ("docs/package/README.md", "README.md"),
    ("docs/package/CHANGELOG.md", "CHANGELOG.md"),
    ("docs/package/COMPATIBILITY.md", "COMPATIBILITY.md"),
    ("docs/package/LICENSE.md", "LICENSE.md"),
    ("docs/integration.md", "docs/integration.md"),
    ("docs/services.md", "docs/services.md"),
)


def version():
    """The library's version number, from the version text of the C API's build settings."""
    with open(os.path.join(util.ROOT, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    return m.group(1) if m else "0"


def services_example():
    """The example of docs/services.md, as the file that a deployment fills in."""
    with open(os.path.join(util.ROOT, "docs", "services.md")) as f:
        m = re.search(r"## Example\s+```json\n(.*?)```", f.read(), re.S)
    if not m:
        raise util.Failure("docs/services.md has no JSON example")
    return m.group(1)


def strip_dll(build_dir, out, debug_out=None):
    """Writes the windows preset's DLL without its symbols to out, as the zip ships it. With
    debug_out, also writes the symbols there, and the stripped DLL names that file and its
    checksum (.gnu_debuglink), so that a debugger finds the symbols beside it and knows they
    match."""
    dll = os.path.join(build_dir, "bin", "VAVEZUR.dll")
    if debug_out:
        util.run([HOST + "-objcopy", "--only-keep-debug", dll, debug_out], check=True)
    util.run([HOST + "-strip", "-o", out, dll], check=True)
    if debug_out:
        # The link records the file's name alone; objcopy reads the file for its checksum.
        util.run([HOST + "-objcopy", "--add-gnu-debuglink=" + os.path.basename(debug_out),
                  os.path.abspath(out)], cwd=os.path.dirname(os.path.abspath(debug_out)),
                 check=True)


def assemble(build_dir, notices, out_zip):
    """Writes the zip from a built windows preset and the folder of licence notices (see
    licences.py); returns its top folder's name."""
    top = "vavezur-" + version()
    with tempfile.TemporaryDirectory() as tmp:
        stage = os.path.join(tmp, top)
        for d in ("bin", "lib/cmake/vavezur", "include", "examples", "docs", "licenses"):
            os.makedirs(os.path.join(stage, d))
        strip_dll(build_dir, os.path.join(stage, "bin", "VAVEZUR.dll"),
                  os.path.join(stage, "bin", "VAVEZUR.debug"))
        util.run([DLLTOOL, "-m", "i386:x86-64", "-D", "VAVEZUR.dll",
                  "-d", os.path.join(util.ROOT, "src", "api", "VAVEZUR.def"),
                  "-l", os.path.join(stage, "lib", "VAVEZUR.lib")], check=True)
        _write(os.path.join(stage, "lib/cmake/vavezur/vavezur-config.cmake"),
               CONFIG.replace("@VERSION@", version()))
        _write(os.path.join(stage, "lib/cmake/vavezur/vavezur-config-version.cmake"),
               VERSION_FILE.replace("@VERSION@", version())
               .replace("@MAJOR@", version().split(".")[0]))
        shutil.copytree(os.path.join(util.ROOT, "include", "vavezur"),
                        os.path.join(stage, "include", "vavezur"))
        for name in EXAMPLES:
            shutil.copy2(os.path.join(util.ROOT, "examples", "win", name),
                         os.path.join(stage, "examples"))
        _write(os.path.join(stage, "examples", "CMakeLists.txt"),
               EXAMPLE_CMAKE.replace("@MAJOR@", version().split(".")[0]))
        _write(os.path.join(stage, "vavezur_services.example.json"), services_example())
        for source, place in TEXTS:
            shutil.copy2(os.path.join(util.ROOT, source), os.path.join(stage, place))
        shutil.copytree(notices, os.path.join(stage, "licenses"), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns(".complete"))
        os.makedirs(os.path.dirname(out_zip), exist_ok=True)
        with zipfile.ZipFile(out_zip + ".partial", "w", zipfile.ZIP_DEFLATED) as z:
            for root, _, files in os.walk(stage):
                for name in sorted(files):
                    path = os.path.join(root, name)
                    z.write(path, os.path.relpath(path, tmp))
        os.replace(out_zip + ".partial", out_zip)
    return top


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


# What a studio reads first; the check fails when one is missing from the zip.
REQUIRED_FILES = ("README.md", "LICENSE.md", "CHANGELOG.md", "COMPATIBILITY.md",
                  "docs/integration.md", "docs/services.md", "bin/VAVEZUR.dll", "bin/VAVEZUR.debug",
                  "lib/VAVEZUR.lib", "lib/cmake/vavezur/vavezur-config.cmake",
                  "lib/cmake/vavezur/vavezur-config-version.cmake",
                  "include/vavezur/vavezur.h", "include/vavezur/vavezur_interface.h",
                  "include/vavezur/vavezur_audio_delegate.h", "vavezur_services.example.json")

# A usual cross toolchain file: packages only under its root, so CMAKE_PREFIX_PATH is looked
# for below that root and the package is named by vavezur_DIR (README.md).
TOOLCHAIN = """\
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER @HOST@-gcc-posix)
set(CMAKE_CXX_COMPILER @HOST@-g++-posix)
set(CMAKE_RC_COMPILER @HOST@-windres)
set(CMAKE_FIND_ROOT_PATH /usr/@HOST@)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"""


def check(out_zip, work):
    """Unpacks the zip into the empty folder work and builds the examples against it alone:
    with MinGW through CMake's find_package (plainly, and with a cross toolchain file), run
    under Wine as far as the library's version, and for the MSVC target with the import
    library. Raises Failure on the first fault."""
    if os.path.exists(work) and os.listdir(work):
        raise util.Failure("%s is not empty" % work)
    unpacked = os.path.join(work, "unpacked")
    with zipfile.ZipFile(out_zip) as z:
        z.extractall(unpacked)
    tops = os.listdir(unpacked)
    if len(tops) != 1:
        raise util.Failure("the zip should hold one folder, not %s" % tops)
    root = os.path.join(unpacked, tops[0])
    missing = [f for f in REQUIRED_FILES if not os.path.isfile(os.path.join(root, f))]
    if missing:
        raise util.Failure("the zip lacks %s" % ", ".join(missing))
    _check_guide(root)
    _check_debug_symbols(root)
    _check_mingw(root, os.path.join(work, "mingw"),
                 ["-DCMAKE_SYSTEM_NAME=Windows", "-DCMAKE_SYSTEM_PROCESSOR=x86_64",
                  "-DCMAKE_C_COMPILER=%s-gcc-posix" % HOST,
                  "-DCMAKE_CXX_COMPILER=%s-g++-posix" % HOST, "-DCMAKE_PREFIX_PATH=" + root])
    toolchain = os.path.join(work, "toolchain.cmake")
    _write(toolchain, TOOLCHAIN.replace("@HOST@", HOST))
    _check_mingw(root, os.path.join(work, "mingw-toolchain"),
                 ["-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                  "-Dvavezur_DIR=" + os.path.join(root, "lib", "cmake", "vavezur")])
    _check_version_rule(root, os.path.join(work, "version-rule"))
    _check_msvc(root, os.path.join(work, "msvc"))


def _check_debug_symbols(root):
    """The DLL names its symbols file with that file's CRC-32, and the file holds the symbols
    (the debugging information and the symbol table) that the DLL no longer does."""
    dll = os.path.join(root, "bin", "VAVEZUR.dll")
    debug = os.path.join(root, "bin", "VAVEZUR.debug")
    link = _section_bytes(dll, ".gnu_debuglink")
    name, _, rest = link.partition(b"\0")
    crc = struct.unpack("<I", link[-4:])[0] if len(link) >= 4 else None
    with open(debug, "rb") as f:
        actual = zlib.crc32(f.read()) & 0xFFFFFFFF
    if name != b"VAVEZUR.debug" or crc != actual:
        raise util.Failure("the DLL's debug link (%r, crc %s) does not match VAVEZUR.debug "
                           "(crc %08x)" % (name, crc and "%08x" % crc, actual))
    headers = subprocess.run([HOST + "-objdump", "-h", debug], capture_output=True,
                             text=True).stdout
    if ".debug_info" not in headers:
        raise util.Failure("VAVEZUR.debug holds no debugging information")
    symbols = subprocess.run([HOST + "-nm", debug], capture_output=True, text=True).stdout
    if "VAVEZUR_GetSDKVersion" not in symbols:
        raise util.Failure("VAVEZUR.debug has no symbol table")


def _section_bytes(path, section):
    """The contents of one section, as objdump -s prints them."""
    out = subprocess.run([HOST + "-objdump", "-s", "-j", section, path], capture_output=True,
                         text=True).stdout
    data = bytearray()
    for line in out.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    return bytes(data)


def _check_guide(root):
    """The guide names the example hosts by their places in the package."""
    with open(os.path.join(root, "docs", "integration.md")) as f:
        guide = f.read()
    for name in EXAMPLES:
        if "examples/" + name not in guide:
            raise util.Failure("docs/integration.md does not name examples/%s" % name)


def _check_mingw(root, build, configure):
    log = build + ".log"
    util.run_logged(["cmake", "-S", os.path.join(root, "examples"), "-B", build, "-G", "Ninja"]
                    + configure, log)
    util.run_logged(["cmake", "--build", build], log)
    for host in ("voice_chat_host", "voice_room_host"):
        # Without arguments a host prints the library's version and its usage, and exits.
        out = subprocess.run([os.path.join(util.ROOT, "tools", "wine-run"),
                              os.path.join(build, host + ".exe")],
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 2 or not re.search(r"^library %s\.\S+$" % re.escape(version()),
                                                out.stdout, re.M):
            raise util.Failure("the MinGW-built %s did not report the library's version "
                               "(exit %d):\n%s%s" % (host, out.returncode, out.stdout, out.stderr))
        util.say("MinGW %s: %s" % (host, out.stdout.splitlines()[0]))


def _check_version_rule(root, build):
    """find_package with a version: the package's own major version is met, any other not."""
    os.makedirs(build)
    major, minor = version().split(".")[:2]
    cases = (("%s.0" % major, True), ("%s.%s" % (major, minor), True),
             ("%d.0" % (int(major) - 1), False), ("%d.0" % (int(major) + 1), False),
             ("%s.%d" % (major, int(minor) + 1), False))
    for wanted, met in cases:
        src = os.path.join(build, wanted)
        os.makedirs(src)
        _write(os.path.join(src, "CMakeLists.txt"),
               "cmake_minimum_required(VERSION 3.16)\nproject(v NONE)\n"
               "set(CMAKE_SIZEOF_VOID_P 8)\nset(WIN32 1)\n"
               "find_package(vavezur %s QUIET)\n"
               "file(WRITE \"${CMAKE_BINARY_DIR}/found\" \"${vavezur_FOUND}\")\n" % wanted)
        util.run_logged(["cmake", "-S", src, "-B", os.path.join(src, "b"),
                         "-DCMAKE_PREFIX_PATH=" + root], build + ".log")
        with open(os.path.join(src, "b", "found")) as f:
            found = f.read().strip() in ("1", "TRUE", "ON")
        if found != met:
            raise util.Failure("find_package(vavezur %s) %s version %s"
                               % (wanted, "accepted" if found else "refused", version()))
    util.say("find_package takes the versions %s and refuses the others"
             % ", ".join(w for w, met in cases if met))


def _check_msvc(root, build):
    """Compiled for the MSVC target and linked by lld-link with the package's VAVEZUR.lib; the C
    runtime, kernel32 and ws2_32 come from MinGW's import libraries, as no MSVC SDK is at hand.
    The programs only have to link and import VAVEZUR.dll: they are not run (their entry is not
    a CRT start-up)."""
    os.makedirs(build)
    log = build + ".log"
    sysroot = "/usr/%s/lib" % HOST
    hosts = (("voice_chat_host.c", MSVC_CC, "VAVEZUR_GetSDKVersion"),
             ("voice_room_host.cpp", MSVC_CXX, "IWUBContextGetInstance"))
    for source, compiler, imported in hosts:
        stem = os.path.splitext(source)[0]
        obj = os.path.join(build, stem + ".obj")
        exe = os.path.join(build, stem + ".exe")
        extra = (["-fno-rtti", "-fno-exceptions", "-Wnon-virtual-dtor"] if source.endswith(".cpp")
                 else [])
        util.run_logged([compiler, "--target=x86_64-pc-windows-msvc", "-fgnuc-version=12",
                         "-D__USE_MINGW_ANSI_STDIO=0", "-Wall", "-Werror"] + extra +
                        ["-I", os.path.join(root, "include"),
                         "-isystem", "/usr/share/mingw-w64/include", "-c",
                         os.path.join(root, "examples", source), "-o", obj], log)
        util.run_logged([MSVC_LINK, "/nologo", "/entry:main", "/subsystem:console", "/out:" + exe,
                         obj, os.path.join(root, "lib", "VAVEZUR.lib"),
                         os.path.join(sysroot, "libucrt.a"), os.path.join(sysroot, "libkernel32.a"),
                         os.path.join(sysroot, "libws2_32.a")],
                        log)
        dump = subprocess.run([HOST + "-objdump", "-p", exe], capture_output=True,
                              text=True).stdout
        if "DLL Name: VAVEZUR.dll" not in dump or imported not in dump:
            raise util.Failure("the MSVC-target %s does not import VAVEZUR.dll by name" % stem)
    util.say("MSVC-target examples link and import VAVEZUR.dll")
