"""A relay between a room server's endpoint and the hosts, on ports of its own, that breaks the
frames passing through on command. Datagrams are frames as they stand; a TCP stream is cut into
frames by their length fields (bytes that are no frame pass on as they came). Each host gets a
connection (or a UDP socket) of its own to the endpoint, so the endpoint still tells the hosts
apart.

Faults are rules, tried in the order given, each for the frames that match it:
  {"kind": K, "direction": "down" | "up" | "both",   (down: server to host; default down)
   "transport": "udp" | "tcp" | "both",                (default both)
   "sub": 0x116,                                       only frames of this sub-command
   "chance": 0.3, "seed": 7,                           each matching frame with that chance
   "count": 5}                                         at most that many frames (default: all)
Kinds:
  drop       the frame is not passed on
  corrupt    "flips" random bits flipped (default 1 to 8), or "at": [offsets] set to "value"
  truncate   cut to "length" bytes (default a random length below its own)
  pad        "extra" random bytes appended (default 1 to 64)
  duplicate  passed on "times" times (default 2)
  reorder    "hold" frames held (default 2), then passed on in reverse order
  replay     passed on, followed by a frame seen earlier in the same direction
  forge      replaced by "hex", or by random bytes of a random length (up to "max" bytes,
             default 1400) that start like a frame, with a random length field
  mutate     one of the kinds above, drawn for each frame
The first rule that takes a frame decides what happens to it.

A frame can also be sent at once with `inject` (hex, direction): down to every host, or up to
the endpoint from every host. `cut` ends every TCP connection through the relay.
"""
import random
import selectors
import socket
import struct
import threading

from . import frames
from .server import close_sockets

LOCALHOST = "127.0.0.1"
HISTORY = 64
KINDS = ("drop", "corrupt", "truncate", "pad", "duplicate", "reorder", "replay", "forge")


def sub_command(frame):
    """The sub-command of a 0x02 frame, or of a PB frame's access head; None when unreadable."""
    try:
        if frame[:1] == bytes([frames.START]) and len(frame) >= 9:
            return struct.unpack(">H", frame[7:9])[0]
        if frame[:1] == bytes([frames.PB_START]) and len(frame) >= 10:
            h = struct.unpack(">I", frame[1:5])[0]
            access = _field(frame[9:9 + h], 2)
            return _varint_field(access, 2) if access is not None else None
    except (IndexError, ValueError, struct.error):
        return None
    return None


def _varint(data, at):
    value, shift = 0, 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        if not b & 0x80:
            return value, at
        shift += 7
        if shift > 63:
            raise ValueError("varint too long")


def _fields(data):
    at = 0
    while at < len(data):
        key, at = _varint(data, at)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, at = _varint(data, at)
        elif wire == 2:
            n, at = _varint(data, at)
            value, at = data[at:at + n], at + n
        elif wire == 1:
            value, at = data[at:at + 8], at + 8
        elif wire == 5:
            value, at = data[at:at + 4], at + 4
        else:
            raise ValueError("wire type %d" % wire)
        yield number, wire, value


def _field(data, number):
    for n, wire, value in _fields(data):
        if n == number and wire == 2:
            return value
    return None


def _varint_field(data, number):
    for n, wire, value in _fields(data):
        if n == number and wire == 0:
            return value
    return None


class Rule:
    def __init__(self, spec):
        self.spec = dict(spec)
        self.kind = spec["kind"]
        if self.kind not in KINDS + ("mutate",):
            raise ValueError("unknown fault " + self.kind)
        self.direction = spec.get("direction", "down")
        self.transport = spec.get("transport", "both")
        self.sub = spec.get("sub")
        self.chance = float(spec.get("chance", 1.0))
        self.left = spec.get("count")
        self.draw = random.Random(spec.get("seed", 1))
        self.held = []
        self.taken = 0

    def matches(self, direction, transport, frame):
        if self.left is not None and self.left <= 0:
            return False
        if self.direction not in ("both", direction):
            return False
        if self.transport not in ("both", transport):
            return False
        if self.sub is not None and sub_command(frame) != self.sub:
            return False
        return self.draw.random() < self.chance

    def apply(self, frame, history):
        """The frames to pass on in place of `frame`."""
        if self.left is not None:
            self.left -= 1
        self.taken += 1
        kind = self.draw.choice(KINDS) if self.kind == "mutate" else self.kind
        return getattr(self, "_" + kind)(frame, history)

    def _drop(self, frame, history):
        return []

    def _corrupt(self, frame, history):
        data = bytearray(frame)
        if not data:
            return [frame]
        if "at" in self.spec:
            for at in self.spec["at"]:
                if at < len(data):
                    data[at] = self.spec.get("value", 0xFF) & 0xFF
        else:
            flips = self.spec.get("flips") or self.draw.randint(1, 8)
            for _ in range(flips):
                data[self.draw.randrange(len(data))] ^= 1 << self.draw.randrange(8)
        return [bytes(data)]

    def _truncate(self, frame, history):
        length = self.spec.get("length")
        if length is None:
            length = self.draw.randrange(len(frame)) if frame else 0
        return [frame[:length]]

    def _pad(self, frame, history):
        extra = self.spec.get("extra") or self.draw.randint(1, 64)
        return [frame + bytes(self.draw.getrandbits(8) for _ in range(extra))]

    def _duplicate(self, frame, history):
        return [frame] * int(self.spec.get("times", 2))

    def _reorder(self, frame, history):
        self.held.append(frame)
        if len(self.held) < int(self.spec.get("hold", 2)):
            return []
        out, self.held = list(reversed(self.held)), []
        return out

    def _replay(self, frame, history):
        return [frame] + ([self.draw.choice(history)] if history else [])

    def _forge(self, frame, history):
        if "hex" in self.spec:
            return [bytes.fromhex(self.spec["hex"])]
        length = self.draw.randint(1, int(self.spec.get("max", 1400)))
        data = bytearray(self.draw.getrandbits(8) for _ in range(length))
        data[0] = self.draw.choice((frames.START, frames.PB_START))
        if length >= 9:
            # A length field that says the truth, is one off, or is anything at all.
            said = self.draw.choice((length, length - 1, length + 1, 0, 0xFFFF,
                                     self.draw.getrandbits(16)))
            if data[0] == frames.START:
                data[1:3] = struct.pack(">H", said & 0xFFFF)
            else:
                data[1:9] = struct.pack(">II", self.draw.getrandbits(8), max(0, said - 10))
        return [bytes(data)]


class Faults:
    """The rules and counts of one relay; every call holds its lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.history = {"down": [], "up": []}
        self.counts = {d: {"frames": 0, "passed": 0, "changed": 0} for d in ("down", "up")}

    def add(self, spec):
        with self.lock:
            self.rules.append(Rule(spec))

    def clear(self):
        with self.lock:
            self.rules = []

    def process(self, direction, transport, frame):
        with self.lock:
            counts = self.counts[direction]
            counts["frames"] += 1
            out = [frame]
            for rule in self.rules:
                if rule.matches(direction, transport, frame):
                    out = rule.apply(frame, self.history[direction])
                    counts["changed"] += 1
                    break
            history = self.history[direction]
            history.append(frame)
            del history[:-HISTORY]
            counts["passed"] += len(out)
            return out

    def describe(self):
        with self.lock:
            return {"counts": {d: dict(c) for d, c in self.counts.items()},
                    "rules": [dict(r.spec, taken=r.taken) for r in self.rules]}


class _TcpPair:
    """One host's TCP connection and the relay's own connection to the endpoint."""

    def __init__(self, relay, host, server):
        self.relay = relay
        self.host = host
        self.server = server
        self.lock = threading.Lock()  # a frame is written whole, also by `inject`
        for source, sink, direction in ((host, server, "up"), (server, host, "down")):
            threading.Thread(target=self._pump, args=(source, sink, direction),
                             daemon=True).start()

    def send(self, sink, data):
        with self.lock:
            try:
                sink.sendall(data)
            except OSError:
                pass

    def _pump(self, source, sink, direction):
        buffered = b""
        while True:
            try:
                chunk = source.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffered += chunk
            while buffered:
                try:
                    length = frames.frame_length(buffered)
                except frames.FrameError:
                    length = len(buffered)  # no frame: the bytes pass as they came
                if length is None or len(buffered) < length:
                    break
                length = max(length, 1)
                frame, buffered = buffered[:length], buffered[length:]
                for out in self.relay.faults.process(direction, "tcp", frame):
                    self.send(sink, out)
        self.close()

    def close(self):
        close_sockets([self.host, self.server])
        self.relay.forget(self)


class Relay:
    def __init__(self, name, upstream):
        """`upstream`: the endpoint's {"udp": PORT, "tcp": PORT}."""
        self.name = name
        self.upstream = upstream
        self.faults = Faults()
        self.closed = threading.Event()
        self.lock = threading.Lock()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((LOCALHOST, 0))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.bind((LOCALHOST, 0))
        self.tcp.listen(16)
        self.udp_peers = {}  # host address -> the relay's socket towards the endpoint
        self.tcp_pairs = []
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.udp, selectors.EVENT_READ, None)
        for target in (self._udp_loop, self._accept_loop):
            threading.Thread(target=target, daemon=True).start()

    def ports(self):
        return {"udp": self.udp.getsockname()[1], "tcp": self.tcp.getsockname()[1]}

    # UDP.

    def _peer(self, host):
        """The relay's socket towards the endpoint for one host (on the UDP loop's thread)."""
        with self.lock:
            peer = self.udp_peers.get(host)
            if peer is None:
                peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                peer.bind((LOCALHOST, 0))
                peer.connect((LOCALHOST, self.upstream["udp"]))
                self.udp_peers[host] = peer
                self.selector.register(peer, selectors.EVENT_READ, host)
            return peer

    def _udp_loop(self):
        while not self.closed.is_set():
            try:
                events = self.selector.select(0.5)
            except (OSError, ValueError):
                return
            for key, _ in events:
                try:
                    if key.data is None:
                        data, host = self.udp.recvfrom(65536)
                        peer = self._peer(host)
                        for out in self.faults.process("up", "udp", data):
                            peer.send(out)
                    else:
                        data = key.fileobj.recv(65536)
                        for out in self.faults.process("down", "udp", data):
                            self.udp.sendto(out, key.data)
                except OSError:
                    continue  # a refused or oversized datagram is the network's business

    # TCP.

    def _accept_loop(self):
        while not self.closed.is_set():
            try:
                host, _ = self.tcp.accept()
            except OSError:
                return
            try:
                server = socket.create_connection((LOCALHOST, self.upstream["tcp"]), timeout=5)
                server.settimeout(None)
            except OSError:
                host.close()
                continue
            for s in (host, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.tcp_pairs.append(_TcpPair(self, host, server))

    def forget(self, pair):
        with self.lock:
            if pair in self.tcp_pairs:
                self.tcp_pairs.remove(pair)

    # Commands.

    def inject(self, data, direction):
        """Sends `data` down to every host, or up to the endpoint from every host."""
        with self.lock:
            peers = list(self.udp_peers.items())
            pairs = list(self.tcp_pairs)
        sent = 0
        for host, peer in peers:
            try:
                if direction == "down":
                    self.udp.sendto(data, host)
                else:
                    peer.send(data)
                sent += 1
            except OSError:
                pass
        for pair in pairs:
            pair.send(pair.host if direction == "down" else pair.server, data)
            sent += 1
        return sent

    def cut(self):
        with self.lock:
            pairs = list(self.tcp_pairs)
        for pair in pairs:
            pair.close()
        return len(pairs)

    def describe(self):
        with self.lock:
            hosts = {"udp": len(self.udp_peers), "tcp": len(self.tcp_pairs)}
        return dict(self.faults.describe(), hosts=hosts)

    def close(self):
        self.closed.set()
        self.cut()
        with self.lock:
            peers = list(self.udp_peers.values())
            self.udp_peers = {}
        close_sockets([self.udp, self.tcp] + peers)
