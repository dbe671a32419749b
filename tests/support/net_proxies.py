#!/usr/bin/env python3
"""The proxies that the network tests tunnel through, as a ctest fixture.

  net_proxies.py start STATE_FILE    start them on free loopback ports, write what the tests
                                     need to STATE_FILE as key=value lines
  net_proxies.py stop STATE_FILE     stop them

Started: tinyproxy (HTTP CONNECT) plain and with a password (BasicAuth), and microsocks (SOCKS5)
plain and with a password. The password is made for the run. A program that is not installed is
written down as "missing=<name>", and the tests that need it skip with that reason. Each proxy
runs under `timeout`, so a run that never reaches its stop step leaves nothing behind for long.
"""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

LIFETIME_S = 1800
START_LIMIT_S = 10
ATTEMPTS = 5
USER = "vavezur"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def start_one(command_for, folder, name):
    """Starts a proxy on a free port (trying again when another process took the port first);
    answers its port and process group, or raises."""
    for _ in range(ATTEMPTS):
        port = free_port()
        command = ["timeout", str(LIFETIME_S)] + command_for(port)
        log = open(os.path.join(folder, name + ".log"), "ab")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline and process.poll() is None:
            if listening(port):
                return port, process.pid
            time.sleep(0.02)
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    raise RuntimeError("%s did not start listening (see %s.log)" % (name, name))


def tinyproxy_command(folder, name, auth):
    def command(port):
        config = os.path.join(folder, name + ".conf")
        with open(config, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
                    "LogLevel Info\n" % port)
            if auth:
                f.write("BasicAuth %s %s\n" % auth)
        return ["tinyproxy", "-d", "-c", config]
    return command


def microsocks_command(auth):
    def command(port):
        extra = ["-u", auth[0], "-P", auth[1]] if auth else []
        return ["microsocks", "-i", "127.0.0.1", "-p", str(port)] + extra
    return command


def start(state_file):
    folder = state_file + ".d"
    os.makedirs(folder, exist_ok=True)
    password = secrets.token_hex(8)
    auth = (USER, password)
    lines = ["user=%s" % USER, "password=%s" % password]
    groups = []
    wanted = [("tinyproxy", "http", lambda a: tinyproxy_command(folder, "http" + a[1], a[0])),
              ("microsocks", "socks", lambda a: microsocks_command(a[0]))]
    for program, key, make in wanted:
        if not shutil.which(program):
            lines.append("missing=%s" % program)
            continue
        for suffix, credentials in (("", None), ("_auth", auth)):
            port, group = start_one(make((credentials, suffix)), folder, key + suffix)
            lines.append("%s%s_port=%d" % (key, suffix, port))
            groups.append(group)
    with open(os.path.join(folder, "groups"), "w") as f:
        f.write("\n".join(str(g) for g in groups) + "\n")
    with open(state_file + ".partial", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(state_file + ".partial", state_file)


def stop(state_file):
    groups = os.path.join(state_file + ".d", "groups")
    if os.path.exists(groups):
        with open(groups) as f:
            for line in f:
                try:
                    os.killpg(int(line), signal.SIGTERM)
                except (ValueError, ProcessLookupError, PermissionError):
                    pass
    shutil.rmtree(state_file + ".d", ignore_errors=True)
    if os.path.exists(state_file):
        os.remove(state_file)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "start":
        stop(argv[2])  # what an interrupted run may have left
        start(argv[2])
    else:
        stop(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
