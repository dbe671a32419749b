"""python3 -m room_server start|stop|serve --state-dir DIR

start   starts the room server in the background and writes DIR/room_server.state, a line
        "control=PORT" that the tests read; returns when it is listening.
stop    ends the room server of DIR.
"""
import argparse
import os
import signal
import sys
import threading

import service_process

from . import control, hub, messages

STATE = "room_server.state"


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
    service_process.run_until_done(done, control_server.touched)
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
    if service_process.start("room_server", state_dir, state_path, "room_server.log",
                             "the room server"):
        return 1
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
