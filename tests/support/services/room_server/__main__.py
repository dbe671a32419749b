"""python3 -m room_server start|stop|serve --state-dir DIR

start   starts the room server in the background and writes DIR/room_server.state, a line
        "control=PORT" that the tests read; returns when it is listening.
stop    ends the room server of DIR.
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

from . import control, hub, messages

STATE = "room_server.state"
# The server ends by itself after this long, or after this long without a command.
MAX_LIFETIME_S = 40 * 60
MAX_IDLE_S = 15 * 60


def serve(state_dir):
    generated = os.path.join(state_dir, "generated")
    os.makedirs(generated, exist_ok=True)
    messages.compile_protos(generated)
    rooms_hub = hub.Hub()
    done = threading.Event()
    control_server, port = control.start(rooms_hub, done.set)
    partial = os.path.join(state_dir, STATE + ".partial")
    with open(partial, "w") as f:
        f.write("pid=%d\ncontrol=%d\n" % (os.getpid(), port))
    os.replace(partial, os.path.join(state_dir, STATE))
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    started = last = time.monotonic()
    while not done.wait(5):
        if control_server.touched.is_set():
            control_server.touched.clear()
            last = time.monotonic()
        if time.monotonic() - started > MAX_LIFETIME_S or time.monotonic() - last > MAX_IDLE_S:
            break
    with rooms_hub.lock:
        rooms_hub.close_all()
    control_server.shutdown()


def _read_state(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


def start(state_dir):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)
    state_path = os.path.join(state_dir, STATE)
    log = open(os.path.join(state_dir, "room_server.log"), "w")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    process = subprocess.Popen([sys.executable, "-m", "room_server", "serve", "--state-dir",
                                state_dir], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               env=env, start_new_session=True)
    deadline = time.monotonic() + 60
    while not os.path.exists(state_path):
        if process.poll() is not None or time.monotonic() > deadline:
            print("the room server did not start; see %s/room_server.log" % state_dir)
            return 1
        time.sleep(0.05)
    print("room server: control %s" % _read_state(state_path)["control"])
    return 0


def stop(state_dir):
    state_path = os.path.join(state_dir, STATE)
    if not os.path.exists(state_path):
        return 0
    try:
        os.kill(int(_read_state(state_path)["pid"]), signal.SIGTERM)
    except (ProcessLookupError, KeyError, ValueError):
        pass
    os.remove(state_path)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="room_server")
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--state-dir", required=True)
    args = parser.parse_args(argv)
    if args.command == "serve":
        serve(args.state_dir)
        return 0
    if args.command == "start":
        return start(args.state_dir)
    return stop(args.state_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
