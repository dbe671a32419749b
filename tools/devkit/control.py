"""The control ports of the loopback services and of the room server: each takes one JSON
command a connection and answers one JSON line. Their state folders say where the ports are."""
import json
import os
import socket

from devkit import util


def send(port, command):
    """One command to a control port; answers the reply, raises util.Failure if it refuses."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall((json.dumps(command) + "\n").encode())
        reply = c.makefile().readline()
    answer = json.loads(reply or "{}")
    if answer.get("ok") is False:
        raise util.Failure("the services refused %s: %s" % (command, answer))
    return answer


def loopback_port(state_dir):
    """The control port of the loopback services that keep their state in STATE_DIR."""
    with open(os.path.join(state_dir, "loopback_services.json")) as f:
        return json.load(f)["control_port"]


def room_port(state_dir):
    """The control port of the room server that keeps its state in STATE_DIR."""
    with open(os.path.join(state_dir, "room_server.state")) as f:
        return int(dict(line.strip().split("=", 1) for line in f if "=" in line)["control"])
