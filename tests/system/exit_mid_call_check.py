"""A host that calls exit() while another of its threads polls the library in a room: the room
server of the run opens a room for it and the application server names that room server, then
the host (exit_mid_call_host room) enters, polls and exits, and measures how long its exit took.

  exit_mid_call_check.py WINE_RUN HOST.exe LOOPBACK_STATE_DIR ROOM_SERVER_STATE_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from room_players_check import ROOM_KEY, control, loopback_port, room_port  # noqa: E402

HOST_DEADLINE_S = 240


def main():
    wine_run, host, loopback_state, room_state = sys.argv[1:5]
    control(loopback_port(loopback_state), {"op": "reset"})
    ports = control(room_port(room_state), {"op": "open", "server": "exit_mid_call"})
    control(loopback_port(loopback_state),
            {"op": "enter_room", "answer": {"result": 0, "key": ROOM_KEY,
                                            "servers": [{"port": ports["udp"], "tcp": 0}]}})
    done = subprocess.run([wine_run, host, "room"], cwd=os.path.dirname(host),
                          timeout=HOST_DEADLINE_S)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
