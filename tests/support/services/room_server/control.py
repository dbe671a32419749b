"""The control port of the room server: one JSON object a line in, one a line out.

  {"op": "open", "server": "a"}  ->  {"ok": true, "udp": PORT, "tcp": PORT}
  {"op": "rule", "server": "a", "rule": {...}}        (rules: see server.py)
  {"op": "clear_rules", "server": "a"}                every rule of that server is dropped
  {"op": "silent", "server": "a", "on": true}         nothing is answered any more
  {"op": "disconnect", "server": "a"}                 its TCP connections are ended
  {"op": "kick", "uin": U, "client_type": 3}          push 0x62
  {"op": "push_params", "uin": U, "audio": {...}, "udt": {...}}   push 0x11B
  {"op": "redirect", "uin": U, "text": "...", "value": 1}        push 0x31F
  {"op": "push_merged", "uin": U, "hex": "...", "parts": 3, "order": [3, 1, 2], "sequence": 9}
  {"op": "push_member_change", "uin": U, "operation": 1, "about": V}
  {"op": "requests"}  ->  {"ok": true, "requests": [...]}   everything received, read
  {"op": "rooms"}     ->  {"ok": true, "rooms": [...]}
  {"op": "restart", "server": "a", "down_ms": 2000}   the server goes down, forgets every room
                    and comes back on the same ports; asked about a forgotten room or by one of
                    its members, it answers -10 (room deleted)
  {"op": "relay_from", "sequence": N}  relayed 0x18 frames to members who enter from now on
                    are numbered from N + 1 (wrapping past 2^32 - 1 to 0); null: at random
  {"op": "push_on_enter", "audio": {...}, "udt": {...}}   each member that enters from now on
                    gets push 0x11B with these 300 ms after its enter reply; without "audio"
                    and "udt", nothing is pushed any more
  {"op": "voice"}   ->  {"ok": true, "senders": {uin: {"packets", "last", "wraps": [{"ms",
                    "from", "to"}], "kinds": {kind: count}, "parity"}}, "relay_wraps": {uin: [ms,
                    ...]}}: the voice sequence of each sender, where it wrapped, the kinds of
                    packet it sent and its parity packets (alone or appended), and where each
                    member's relay numbering wrapped (monotonic ms)
  {"op": "relay", "server": "a"}  ->  {"ok": true, "udp": PORT, "tcp": PORT}: a relay in
                    front of endpoint a, which breaks the frames passing through on command
                    (see relay.py); it follows the endpoint through restarts
  {"op": "relay_fault", "server": "a", "rule": {...}}   a fault rule of relay.py
  {"op": "relay_clear", "server": "a"}                  no faults any more
  {"op": "relay_inject", "server": "a", "hex": "...", "direction": "down"}  ->  {"sent": N}
  {"op": "relay_cut", "server": "a"}    every TCP connection through the relay is ended
  {"op": "relay_stats", "server": "a"}  ->  {"counts": {"down": {"frames", "passed",
                    "changed"}, "up": ...}, "rules": [...], "hosts": {"udp", "tcp"}}
  {"op": "forget"}  the log of received requests is emptied (long runs)
  {"op": "reset"}   {"op": "quit"}
"""
import threading

import service_process

from . import rooms, voice


def command(server, c):
    hub = server.hub
    server.touched.set()
    op = c["op"]
    if op == "open":
        return dict(hub.open(c["server"]), ok=True)
    if op == "rule":
        hub.endpoints[c["server"]].rules.add(c["rule"])
    elif op == "clear_rules":
        hub.endpoints[c["server"]].rules.rules = []
    elif op == "silent":
        hub.endpoints[c["server"]].silent = bool(c.get("on", True))
    elif op == "disconnect":
        hub.endpoints[c["server"]].disconnect()
    elif op == "kick":
        hub.kick(c["uin"], c.get("client_type", 0))
    elif op == "push_params":
        hub.push_params(c["uin"], c.get("audio"), c.get("udt"))
    elif op == "redirect":
        hub.redirect(c["uin"], c["text"], c["value"])
    elif op == "push_merged":
        hub.push_merged(c["uin"], bytes.fromhex(c["hex"]), c["parts"], c.get("order"),
                        c.get("sequence", 1))
    elif op == "push_member_change":
        hub.push_member_change(c["uin"], c["operation"], c["about"])
    elif op == "restart":
        hub.restart(c["server"], c.get("down_ms", 0))
    elif op == "relay_from":
        hub.relay_start = c.get("sequence")
    elif op == "push_on_enter":
        wanted = {k: c[k] for k in ("audio", "udt") if k in c}
        hub.enter_params = wanted or None
    elif op == "relay":
        return dict(hub.open_relay(c["server"]), ok=True)
    elif op == "relay_fault":
        hub.relays[c["server"]].faults.add(c["rule"])
    elif op == "relay_clear":
        hub.relays[c["server"]].faults.clear()
    elif op == "relay_inject":
        sent = hub.relays[c["server"]].inject(bytes.fromhex(c["hex"]), c.get("direction", "down"))
        return {"ok": True, "sent": sent}
    elif op == "relay_cut":
        return {"ok": True, "cut": hub.relays[c["server"]].cut()}
    elif op == "relay_stats":
        return dict(hub.relays[c["server"]].describe(), ok=True)
    elif op == "voice":
        return dict(hub.voice.describe(), ok=True)
    elif op == "forget":
        hub.entries = []
    elif op == "requests":
        return {"ok": True, "requests": list(hub.entries)}
    elif op == "rooms":
        return {"ok": True, "rooms": hub.rooms.describe()}
    elif op == "reset":
        hub.close_all()
        hub.rooms = rooms.Rooms()
        hub.entries = []
        hub.gone_keys, hub.gone_members = set(), set()
        hub.voice = voice.VoiceLog()
        hub.relay_start = None
        hub.enter_params = None
    elif op == "quit":
        threading.Thread(target=server.on_quit, daemon=True).start()
        return {"ok": True, "quit": True}
    else:
        return {"ok": False, "error": "unknown op " + op}
    return {"ok": True}


def start(hub, on_quit):
    def answer(c):
        with hub.lock:
            return command(server, c)

    server = service_process.serve_control(answer)
    server.hub = hub
    server.on_quit = on_quit
    server.touched = threading.Event()
    return server, server.server_address[1]
