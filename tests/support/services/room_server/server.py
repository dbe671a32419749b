"""One room server ("endpoint"): a UDP socket and a TCP listener on free loopback ports that
speak the signalling frames, with faults scripted on command. Every request is read with the
frame readers of frames.py and, for protobuf frames, with the real protobuf library; what
arrived is logged for the tests to read.

Rules (first in, first out, each for `count` frames, default 1):
  {"sub": 0x109, "ignore": true}            no answer to the next enter request
  {"sub": 0x109, "result": 5, "text": "x"}  an error reply (its body still decodes)
  {"sub": 0x109, "room_id": 0}              the enter reply with this room id
  {"sub": 0x115, "new_key": "a1b2"}         the hello reply carries a new room key
  {"sub": 0x129, "double": true}            the reply is sent twice
  {"sub": 0x129, "delay_ms": 300}           the reply is sent late
  {"out": 0x18, "drop": true}               the next outgoing 0x18 frame is not sent
  {"out": 0x18, "delay_ms": 200}            it is sent late
  {"out": 0x19, "hold": 2}                  the next 2 are held, then sent in reverse order
  {"out": 0x1A4, "loss": 0.1, "seed": 7}    from now on each is lost with that chance (a
                                            seeded draw, so a run loses the same frames)
"""
import random
import socket
import struct
import threading
import time

from . import frames, messages

LOCALHOST = "127.0.0.1"
CLIENT_IP = struct.unpack(">I", socket.inet_aton(LOCALHOST))[0]

# Sub-commands of the 0x02 family that the client sends.
FETCH_ALL, QUIT = 0x0B, 0x11
PUSH_REPLIES = {0x1A, 0x24, 0x63}
MEMBER_CHANGE, MERGED_PART, KICK_OUT = 0x19, 0x23, 0x62
QOS_PUSH, REDIRECT_PUSH = 0x11B, 0x31F
ADD, REMOVE = 1, 2


def close_sockets(sockets):
    """Shuts each socket down, then closes it. A socket that a thread waits on stays bound until
    the wait ends: the shutdown ends the wait, so that a restart can bind its port again."""
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            s.close()
        except OSError:
            pass


class Rules:
    def __init__(self):
        self.rules = []

    def add(self, rule):
        rule = dict(rule)
        if "loss" in rule:
            rule["count"] = float("inf")  # stays until the endpoint is reopened
            rule["draw"] = random.Random(rule.get("seed", 1))
        if "hold" in rule:
            rule.setdefault("count", rule["hold"])  # every held frame takes the rule once
        self.rules.append(rule)

    def take(self, key, value):
        for i, rule in enumerate(self.rules):
            if rule.get(key) == value:
                rule["count"] = rule.get("count", 1) - 1
                if rule["count"] <= 0:
                    del self.rules[i]
                return rule
        return {}


class Client:
    """One peer of an endpoint: a TCP connection or a UDP address."""

    def __init__(self, endpoint, transport, address, sender):
        self.endpoint = endpoint
        self.transport = transport
        self.address = address
        self._send = sender
        self.uin = None

    def send(self, data):
        try:
            self._send(data)
        except OSError:
            pass


class Endpoint:
    def __init__(self, hub, name, ports=None):
        """Listens on free ports, or on the `ports` ({"udp": .., "tcp": ..}) of a restart."""
        self.hub = hub
        self.name = name
        self.rules = Rules()
        self.silent = False
        self.held = []  # (rule, client, frame) waiting for a reorder
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((LOCALHOST, ports["udp"] if ports else 0))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.tcp.bind((LOCALHOST, ports["tcp"] if ports else 0))
        except OSError:
            self.udp.close()
            self.tcp.close()
            raise
        self.tcp.listen(16)
        self.udp_clients = {}
        self.tcp_clients = []
        self.closed = threading.Event()
        for target in (self._udp_loop, self._accept_loop):
            threading.Thread(target=target, daemon=True).start()

    def ports(self):
        return {"udp": self.udp.getsockname()[1], "tcp": self.tcp.getsockname()[1]}

    def disconnect(self):
        """Ends every TCP connection from the server's side."""
        for client in self.tcp_clients:
            try:
                client.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.closed.set()
        close_sockets([self.udp, self.tcp] + [c.connection for c in self.tcp_clients])

    # Transport.

    def _udp_loop(self):
        while not self.closed.is_set():
            try:
                data, address = self.udp.recvfrom(65536)
            except OSError:
                return
            with self.hub.lock:
                client = self.udp_clients.get(address)
                if client is None:
                    client = Client(self, "udp", address,
                                    lambda d, a=address: self.udp.sendto(d, a))
                    self.udp_clients[address] = client
                self.receive(client, data)

    def _accept_loop(self):
        while not self.closed.is_set():
            try:
                connection, address = self.tcp.accept()
            except OSError:
                return
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            client = Client(self, "tcp", address, connection.sendall)
            client.connection = connection
            with self.hub.lock:
                self.tcp_clients.append(client)
            threading.Thread(target=self._tcp_loop, args=(client,), daemon=True).start()

    def _tcp_loop(self, client):
        buffered = b""
        while not self.closed.is_set():
            try:
                chunk = client.connection.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffered += chunk
            while True:
                try:
                    length = frames.frame_length(buffered)
                except frames.FrameError as e:
                    with self.hub.lock:
                        self.hub.log(self, client, {"error": str(e), "bytes": buffered.hex()})
                    buffered = b""
                    break
                if length is None or len(buffered) < length:
                    break
                frame, buffered = buffered[:length], buffered[length:]
                with self.hub.lock:
                    self.receive(client, frame)
        with self.hub.lock:
            self.hub.gone(client)
        client.connection.close()

    # Sending, through the outgoing rules.

    def send(self, client, data, sub):
        rule = self.rules.take("out", sub)
        if rule.get("drop"):
            return
        if "loss" in rule and rule["draw"].random() < rule["loss"]:
            self.hub.log(self, client, {"lost": sub, "uin": client.uin})
            return
        if rule.get("delay_ms"):
            timer = threading.Timer(rule["delay_ms"] / 1000.0, client.send, (data,))
            timer.daemon = True
            timer.start()
            return
        if rule.get("hold"):
            self.held.append((rule.get("hold"), client, data))
            if len(self.held) >= self.held[0][0]:
                for _, c, d in reversed(self.held):
                    c.send(d)
                self.held = []
            return
        client.send(data)

    # Receiving.

    def receive(self, client, data):
        entry = {"bytes": len(data)}
        try:
            if data[:1] == bytes([frames.PB_START]):
                self._receive_pb(client, data, entry)
            else:
                self._receive_cs(client, data, entry)
        except frames.FrameError as e:
            entry["error"] = str(e)
        self.hub.log(self, client, entry)

    def _receive_cs(self, client, data, entry):
        _, sub = frames.peek(data)
        entry["sub"] = sub
        if sub in (frames.STREAM_UP,) or sub in PUSH_REPLIES:
            f = frames.read_stream(data)
        elif sub in frames.UDT_V2.values():
            f = frames.read_udt(data, 2)
        elif sub in frames.UDT_V1.values():
            f = frames.read_udt(data, 1)
        else:
            f = frames.read_request(data)
        entry.update({k: (v.hex() if isinstance(v, bytes) else v) for k, v in f.items()})
        client.uin = f["uin"] if client.uin is None else client.uin
        if self.silent:
            return
        rule = self.rules.take("sub", sub)
        if rule.get("ignore"):
            return
        if sub == frames.STREAM_UP:
            self.hub.relay_stream(client, f)
        elif sub in PUSH_REPLIES:
            pass  # logged: the client answered a push
        elif sub in (frames.UDT_V2["media_up"], frames.UDT_V1["media_up"]):
            self.hub.udt_media(client, f, 2 if sub > 0xFF else 1)
        elif sub in (frames.UDT_V2["resend_request"], frames.UDT_V1["resend_request"]):
            self.hub.udt_resend(client, f, 2 if sub > 0xFF else 1)
        elif sub == FETCH_ALL:
            self.hub.fetch_all(client, f, rule)
        elif sub == QUIT:
            self.hub.quit(client, f, rule)

    def _receive_pb(self, client, data, entry):
        head_bytes, body_bytes = frames.read_pb(data)
        head, problem = messages.parse(messages.access.GroupVideoHead, head_bytes)
        entry["head"] = messages.to_dict(head) if head else None
        if problem:
            entry["error"] = "head " + problem
            return
        if head.version != 1 or not head.HasField("access"):
            entry["error"] = "head without version 1 or access head"
            return
        a = head.access
        entry["sub"] = sub = a.sub_command
        entry["sequence"] = a.sequence
        entry["uin"] = a.uin
        client.uin = a.uin if client.uin is None else client.uin
        if sub in messages.PUSH_REPLY_FIELDS:
            field, cls = messages.PUSH_REPLY_FIELDS[sub], messages.access.GroupVideoBodyRes
        else:
            field, cls = messages.REQUEST_FIELDS.get(sub), messages.access.GroupVideoBodyReq
        body, problem = messages.parse(cls, body_bytes)
        entry["body"] = messages.to_dict(body) if body else None
        if problem:
            entry["error"] = "body " + problem
            return
        if field is None or not body.HasField(field):
            entry["error"] = "body without the field of sub-command 0x%x" % sub
            return
        if self.silent or sub in messages.PUSH_REPLY_FIELDS:
            return
        rule = self.rules.take("sub", sub)
        if rule.get("ignore"):
            return
        self.hub.command(client, head, getattr(body, field), rule)
