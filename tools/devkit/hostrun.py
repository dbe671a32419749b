"""Windows hosts on the DLL outside ctest (./dev demo, ./dev bench): their build, and the loopback
services and room server they talk to, started and stopped as the test fixtures do and told on
their control ports to let every room entry through to one room server."""
import os

from devkit import control, deps, packages, presets, util, wine

SERVICES = os.path.join(util.ROOT, "tests", "support", "services")
# Debian's Python: the services use its protobuf package.
DEBIAN_PYTHON = "/usr/bin/python3"


def build(jobs, targets):
    """Builds TARGETS of the windows preset (with the dependencies it needs); answers the folder
    of its programs."""
    packages.ensure()
    prefix = deps.ensure(jobs, os.path.join(util.ROOT, "build", "logs", "deps"))
    log = os.path.join(util.ROOT, "build", "logs", "windows.log")
    presets.configure("windows", log, prefix)
    if util.run(["ninja", "-C", presets.build_dir("windows"), "-j", str(jobs)] + list(targets),
                env=presets.build_env()) != 0:
        raise util.Failure("the Windows build failed; log: %s" % log)
    return os.path.join(presets.build_dir("windows"), "bin")


def services(action, state, bin_dir, wine_env, log):
    """Starts or stops both: the loopback services keep their state in STATE/loopback, the room
    server in STATE/room. Starting trusts the services' certificate in the Wine prefix."""
    env = dict(os.environ, PYTHONPATH=SERVICES, **wine_env)
    loopback = [DEBIAN_PYTHON, "-m", "loopback", action, "--state-dir",
                os.path.join(state, "loopback"), "--settings-dir", bin_dir]
    if action == "start":
        loopback += ["--add-root", wine.WINE_RUN, os.path.join(bin_dir, "vz_trust_root_cert.exe")]
    room = [DEBIAN_PYTHON, "-m", "room_server", action, "--state-dir", os.path.join(state, "room")]
    for cmd in (loopback, room):
        try:
            util.run_logged(cmd, log, env=env)
        except util.Failure:
            if action == "start":
                raise


def open_room_server(state, name):
    """Opens a room server named NAME and lets the application server send every entry there,
    with the room key DEFAULT_ROOM_KEY; answers its UDP port."""
    port = control.send(control.room_port(os.path.join(state, "room")),
                        {"op": "open", "server": name})["udp"]
    admit(state, port, DEFAULT_ROOM_KEY)
    return port


# The room server keeps one room for each room key, whatever the room id.
DEFAULT_ROOM_KEY = "00112233445566778899aabbccddeeff"


def admit(state, port, key):
    """From now on the application server sends each entry to the room server on PORT with the
    room key KEY (32 hexadecimal digits)."""
    servers = [{"address": "127.0.0.1", "port": port, "tcp": False}]
    control.send(control.loopback_port(os.path.join(state, "loopback")),
                 {"op": "enter_room", "answer": {"result": 0, "key": key, "servers": servers}})
