"""The application server's enter-room command (0x01, reply 0x02) inside the gateway's service
command "quenby_main.videoapp", read and written from the description, big-endian throughout."""
import socket
import struct

COMMAND = "quenby_main.videoapp"


class EnterRoomError(Exception):
    pass


def _take(data, at, n):
    if at + n > len(data):
        raise EnterRoomError("packet ends early")
    return data[at:at + n], at + n


def read_request(packet):
    """The fields of a request packet and its body, items by tag."""
    head, at = _take(packet, 0, 12)
    first, second, sequence, reserved, command = struct.unpack(">HHHIH", head)
    raw, at = _take(packet, at, 8)
    user = struct.unpack(">Q", raw)[0]
    raw, at = _take(packet, at, 1)
    key, at = _take(packet, at, raw[0])
    raw, at = _take(packet, at, 4)
    room_number = struct.unpack(">I", raw)[0]
    raw, at = _take(packet, at, 8)
    kind, stamp, count = struct.unpack(">HIH", raw)
    items = {}
    tags = []
    for _ in range(count):
        raw, at = _take(packet, at, 4)
        tag, length = struct.unpack(">HH", raw)
        items[tag], at = _take(packet, at, length)
        tags.append(tag)
    raw, at = _take(packet, at, 4)
    attempt = struct.unpack(">I", raw)[0]
    if at != len(packet):
        raise EnterRoomError("bytes after the attempt sequence")
    return {"first_word": first, "second_word": second, "packet_sequence": sequence,
            "reserved": reserved, "command": command, "user": user, "room_key": key.hex(),
            "server_room_number": room_number, "request_kind": kind, "stamp": stamp,
            "tags": tags, "items": {str(t): v.hex() for t, v in items.items()},
            "attempt_sequence": attempt}


def write_reply(answer):
    """The reply packet for an answer {"result", "text", "key" (hex), "servers": [{"address",
    "port", "tcp", "oc"}], "cut": bytes to leave off the end}."""
    text = answer.get("text", "").encode()
    key = bytes.fromhex(answer.get("key", ""))
    servers = answer.get("servers", [])
    body = struct.pack(">B", len(key)) + key + struct.pack(">BBHH", 0, 0, 0, 0)
    body += struct.pack(">B", len(servers))
    for s in servers:
        flags = (0x01 if s.get("tcp") else 0) | (0x80 if s.get("oc") else 0)
        body += socket.inet_aton(s.get("address", "127.0.0.1")) + struct.pack(">HB", s["port"],
                                                                               flags)
    body += struct.pack(">I", 0)
    packet = struct.pack(">HHHIHIH", 0, 0, 0, 0, 2, answer.get("result", 0), len(text)) + text
    packet += body
    cut = answer.get("cut", 0)
    return packet[:len(packet) - cut] if cut else packet
