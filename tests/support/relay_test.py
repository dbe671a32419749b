"""Checks the room server's fault-injecting relay (room_server/relay.py) against an endpoint
that echoes what it gets: each fault does to the frames what its rule says, over UDP and over
TCP, in the direction and for the sub-command it names, and the commands (inject, cut) reach
the hosts. Run by ctest (support_relay)."""
import os
import socket
import struct
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "services"))
from room_server import relay  # noqa: E402
from room_server.server import close_sockets  # noqa: E402

LOCALHOST = "127.0.0.1"
LIMIT = 2.0  # seconds a test waits for the bytes it expects
QUIET = 0.3  # seconds without more bytes after which nothing else is coming
PATIENCE = 10.0  # seconds to wait for bytes that are known to be on their way


def frame(sub, payload=b""):
    """A 0x02 frame: start byte, whole length, four bytes, sub-command, payload, end byte."""
    length = 1 + 2 + 4 + 2 + len(payload) + 1
    return bytes([0x02]) + struct.pack(">H", length) + bytes(4) + struct.pack(">H", sub) + \
        payload + bytes([0x03])


F1, F2, F3 = frame(1, b"one"), frame(2, b"second"), frame(3, b"the third")


class Echo:
    """An endpoint that sends back every datagram and every TCP byte it gets."""

    def __init__(self):
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((LOCALHOST, 0))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.bind((LOCALHOST, 0))
        self.tcp.listen(4)
        self.sockets = [self.udp, self.tcp]
        self.received = []  # what reached the endpoint, datagram by datagram or chunk by chunk
        for target in (self._udp, self._accept):
            threading.Thread(target=target, daemon=True).start()

    def ports(self):
        return {"udp": self.udp.getsockname()[1], "tcp": self.tcp.getsockname()[1]}

    def _udp(self):
        while True:
            try:
                data, peer = self.udp.recvfrom(65536)
                if peer is None:  # the socket was shut down
                    return
                self.received.append(data)
                self.udp.sendto(data, peer)
            except OSError:
                return

    def _accept(self):
        while True:
            try:
                conn, _ = self.tcp.accept()
            except OSError:
                return
            self.sockets.append(conn)
            threading.Thread(target=self._echo, args=(conn,), daemon=True).start()

    def _echo(self, conn):
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.received.append(data)
            conn.sendall(data)

    def close(self):
        close_sockets(self.sockets)


class Host:
    """A host behind the relay over one transport."""

    def __init__(self, ports, transport):
        self.transport = transport
        kind = socket.SOCK_DGRAM if transport == "udp" else socket.SOCK_STREAM
        self.socket = socket.socket(socket.AF_INET, kind)
        self.socket.connect((LOCALHOST, ports[transport]))
        self.socket.settimeout(QUIET)

    def send(self, *frames):
        for f in frames:
            self.socket.send(f)

    def received(self, expected=None):
        """The datagrams, or the TCP bytes as one: those of `expected` bytes waited for (however
        slowly a loaded machine passes them on), then any more until none come for a while;
        None in place of the bytes when the TCP connection ended."""
        out, total, ended = [], 0, False
        while True:
            self.socket.settimeout(PATIENCE if expected is not None and total < expected else QUIET)
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                break
            except OSError:
                ended = True
                break
            if not data and self.transport == "tcp":
                ended = True
                break
            out.append(data)
            total += len(data)
        if self.transport == "tcp":
            return None if ended and not out else b"".join(out)
        return out

    def close(self):
        self.socket.close()


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.echo = Echo()
        self.relay = relay.Relay("t", self.echo.ports())

    def tearDown(self):
        self.relay.close()
        self.echo.close()

    def through(self, transport, rules, frames=(F1, F2, F3), expected=None):
        """What comes back to a host that sends `frames` through a fresh relay with `rules` in
        force (a replay draws only from what this host sent), `expected` bytes waited for."""
        self.relay.close()
        self.relay = relay.Relay("t", self.echo.ports())
        for r in rules:
            self.relay.faults.add(r)
        host = Host(self.relay.ports(), transport)
        try:
            host.send(*frames)
            return host.received(expected)
        finally:
            host.close()

    def test_each_fault_over_udp_and_tcp(self):
        corrupted = bytearray(F1)
        corrupted[9] = 0xAA
        forged = frame(7, b"forged")
        cases = [
            ("clean", [], [F1, F2, F3]),
            ("drop", [{"kind": "drop", "count": 1}], [F2, F3]),
            ("drop of one sub-command", [{"kind": "drop", "sub": 2}], [F1, F3]),
            ("drop on the way up", [{"kind": "drop", "direction": "up", "count": 1}], [F2, F3]),
            ("corrupt", [{"kind": "corrupt", "at": [9], "value": 0xAA, "count": 1}],
             [bytes(corrupted), F2, F3]),
            ("truncate", [{"kind": "truncate", "length": 5, "count": 1}], [F1[:5], F2, F3]),
            ("pad", [{"kind": "pad", "extra": 3, "count": 1}], None),
            ("duplicate", [{"kind": "duplicate", "count": 1}], [F1, F1, F2, F3]),
            ("reorder", [{"kind": "reorder", "hold": 2, "count": 2}], [F2, F1, F3]),
            ("replay", [{"kind": "replay", "sub": 2}], [F1, F2, F1, F3]),
            ("forge", [{"kind": "forge", "hex": forged.hex(), "sub": 3}], [F1, F2, forged]),
            ("another transport's rule", [{"kind": "drop", "transport": "none"}], [F1, F2, F3]),
            ("the first rule that takes a frame",
             [{"kind": "drop", "sub": 1}, {"kind": "duplicate"}], [F2, F2, F3, F3]),
        ]
        for transport in ("udp", "tcp"):
            for name, rules, expected in cases:
                with self.subTest(transport=transport, fault=name):
                    if name == "another transport's rule":
                        rules = [dict(rules[0], transport="tcp" if transport == "udp" else "udp")]
                    size = len(F1) + 3 + len(F2) + len(F3) if expected is None else len(
                        b"".join(expected))
                    got = self.through(transport, rules, expected=size)
                    if expected is None:  # pad: three random bytes after the first frame
                        got = got if transport == "udp" else [got[:len(F1) + 3], got[len(F1) + 3:]]
                        self.assertEqual(got[0][:len(F1)], F1)
                        self.assertEqual(len(got[0]), len(F1) + 3)
                        self.assertEqual(b"".join(got[1:]), F2 + F3)
                    elif transport == "udp":
                        self.assertEqual(got, expected)
                    else:
                        self.assertEqual(got, b"".join(expected))

    def test_random_faults_keep_the_relay_working(self):
        for transport in ("udp", "tcp"):
            with self.subTest(transport=transport):
                frames = [frame(i % 5, bytes(i % 50)) for i in range(200)]
                self.through(transport, [{"kind": "mutate", "seed": 3}], frames)
                counts = self.relay.faults.describe()["counts"]["down"]
                self.assertGreater(counts["changed"], 100)
                # Clean frames after the faults pass as they are, also on the same connection.
                self.relay.faults.clear()
                host = Host(self.relay.ports(), transport)
                try:
                    host.send(F1, F2, F3)
                    got = host.received(len(F1 + F2 + F3))
                finally:
                    host.close()
                self.assertEqual(got, [F1, F2, F3] if transport == "udp" else F1 + F2 + F3)

    def test_inject_reaches_the_hosts_and_cut_ends_tcp(self):
        udp = Host(self.relay.ports(), "udp")
        tcp = Host(self.relay.ports(), "tcp")
        try:
            udp.send(F1)
            tcp.send(F1)
            self.assertEqual(udp.received(), [F1])
            self.assertEqual(tcp.received(len(F1)), F1)
            self.assertEqual(self.relay.inject(F2, "down"), 2)
            self.assertEqual(udp.received(), [F2])
            self.assertEqual(tcp.received(len(F2)), F2)
            self.echo.received.clear()
            self.assertEqual(self.relay.inject(F3, "up"), 2)
            self.assertEqual(udp.received(), [F3])  # sent up, and back from the echo
            self.assertEqual(tcp.received(len(F3)), F3)
            self.assertEqual(self.relay.cut(), 1)
            self.assertIsNone(tcp.received())
        finally:
            udp.close()
            tcp.close()


if __name__ == "__main__":
    unittest.main()
