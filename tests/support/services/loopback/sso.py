"""The gateway's side of the SSO frame: requests read, replies written, from the description."""
import struct

from . import tea


class FrameError(Exception):
    pass


class _Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise FrameError("frame ends early")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def block32(self):
        prefix = self.u32()
        if prefix < 4:
            raise FrameError("block prefix below 4")
        return self.take(prefix - 4)

    def block16(self):
        prefix = self.u16()
        if prefix < 2:
            raise FrameError("block prefix below 2")
        return self.take(prefix - 2)

    def rest(self):
        return self.take(len(self.data) - self.at)


def _block32(data):
    return struct.pack(">I", len(data) + 4) + data


def read_request(frame, key):
    """{total_length, identifier, app_id, command, cookie, body, head_length} of a request."""
    r = _Reader(frame)
    total = r.u32()
    if total != len(frame):
        raise FrameError("total length %d, frame %d bytes" % (total, len(frame)))
    if r.u32() != 2000 or r.u8() != 2:
        raise FrameError("fixed values")
    if r.block32() != b"":
        raise FrameError("the empty block is not empty")
    if r.u8() != 30:
        raise FrameError("fixed value 30")
    identifier = r.block32()
    plain = tea.decrypt_padded2(r.rest(), key)
    if plain is None:
        raise FrameError("cipher text does not decipher")
    i = _Reader(plain)
    head_length = i.u32()
    i.u32()
    i.u32()
    app_id = i.u32()
    if i.take(12) != bytes(12):
        raise FrameError("application id padding")
    i.block32()
    command = i.block32()
    cookie = i.block32()
    i.block32()
    i.block32()
    i.block16()
    if i.at != head_length:
        raise FrameError("head length %d, head %d bytes" % (head_length, i.at))
    body = i.block32()
    if i.at != len(plain):
        raise FrameError("bytes after the body")
    return {"identifier": identifier.decode("utf-8", "replace"), "app_id": app_id,
            "command": command.decode("utf-8", "replace"), "cookie": cookie.hex(),
            "body": body, "head_length": head_length}


def write_reply(body, key, command=b"", identifier=b"0"):
    inner = (struct.pack(">III", 0, 0, 0) + _block32(b"") + _block32(command) + _block32(b"") +
             struct.pack(">I", 0) + _block32(body))
    cipher = tea.encrypt_padded2(inner, key)
    outer = struct.pack(">IIBB", 14 + len(identifier) + len(cipher), 2000, 2, 30)
    return outer + _block32(identifier) + cipher
