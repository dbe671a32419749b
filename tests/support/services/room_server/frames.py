"""The room server's own reading and writing of the signalling frames, from their layouts:
big-endian fields, 0x02 ... 0x03 frames with a 16-bit length over the whole frame, and
'(' ... ')' frames with a 32-bit head length and body length around a protobuf head and body.
Written apart from the client, so that a mistake on one side cannot cancel itself out."""
import struct

START, END = 0x02, 0x03
PB_START, PB_END = 0x28, 0x29

STREAM_UP, STREAM_DOWN = 0x17, 0x18
UDT_V2 = {"media_up": 0x1A1, "ack": 0x1A2, "media_down": 0x1A4, "resend_request": 0x1A5,
          "request_list": 0x1A6, "resent": 0x1A8, "out_empty": 0x1AA}
UDT_V1 = {name: sub & 0xFF for name, sub in UDT_V2.items()}


class FrameError(ValueError):
    pass


def frame_length(head):
    """The whole frame's length from its first 9 bytes, or None when they are not a frame."""
    if len(head) < 9:
        return None
    if head[0] == START:
        return struct.unpack(">H", head[1:3])[0]
    if head[0] == PB_START:
        h, b = struct.unpack(">II", head[1:9])
        return 10 + h + b
    raise FrameError("first byte 0x%02x is no frame" % head[0])


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise FrameError("frame ends %d bytes early" % (self.at + n - len(self.data)))
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def rest_but_end(self):
        """Everything up to the last byte, which must be the end byte."""
        remaining = len(self.data) - self.at
        if remaining < 1:
            raise FrameError("no end byte")
        body = self.take(remaining - 1)
        return body, self.u8()


def _check_length(data):
    announced = struct.unpack(">H", data[1:3])[0]
    if announced != len(data):
        raise FrameError("length field %d, frame %d bytes" % (announced, len(data)))


def peek(data):
    """(sequence, sub-command) of a 0x02 frame."""
    if len(data) < 9 or data[0] != START:
        raise FrameError("not a 0x02 frame")
    return struct.unpack(">IH", data[3:9])


def read_request(data):
    """A request: 27 + key + body bytes."""
    _check_length(data)
    r = Reader(data)
    r.u8(), r.u16()
    f = {"kind": "request", "sequence": r.u32(), "sub": r.u16(), "uin": r.u64(),
         "room_id": r.u32(), "context": r.u32()}
    f["key"] = r.take(r.u8())
    f["body"], end = r.rest_but_end()
    if end != END:
        raise FrameError("end byte 0x%02x" % end)
    return f


def read_stream(data):
    """A stream frame or a push reply: 30 + data bytes."""
    _check_length(data)
    r = Reader(data)
    r.u8(), r.u16()
    f = {"kind": "stream", "sequence": r.u32(), "sub": r.u16(), "uin": r.u64(),
         "room_id": r.u32(), "context": r.u32(), "tick": r.u32()}
    f["body"], end = r.rest_but_end()
    if end != END:
        raise FrameError("end byte 0x%02x" % end)
    return f


def read_udt(data, version):
    _check_length(data)
    r = Reader(data)
    r.u8(), r.u16()
    f = {"kind": "udt%d" % version, "sequence": r.u32(), "sub": r.u16()}
    if version == 1:
        f["sequence_again"] = r.u32()
        f.update(uin=r.u32(), room_id=r.u32(), context=r.u32(), short_tick=r.u16(),
                 tick=r.u32(), sub_type=0, counter=0, extension=b"")
    else:
        f.update(uin=r.u64(), room_id=r.u32(), context=r.u32(), short_tick=r.u16(),
                 tick=r.u64(), sub_type=r.u8(), counter=r.u32())
        f["extension"] = r.take(r.u16())
    f["body"], end = r.rest_but_end()
    if end != END:
        raise FrameError("end byte 0x%02x" % end)
    return f


def read_pb(data):
    """(head bytes, body bytes) of a PB frame whose lengths add up."""
    if len(data) < 10 or data[0] != PB_START:
        raise FrameError("not a PB frame")
    h, b = struct.unpack(">II", data[1:9])
    if 10 + h + b != len(data):
        raise FrameError("PB lengths %d + %d, frame %d bytes" % (h, b, len(data)))
    if data[-1] != PB_END:
        raise FrameError("PB end byte 0x%02x" % data[-1])
    return data[9:9 + h], data[9 + h:9 + h + b]


def _wrap(fields, payload):
    """A 0x02 frame: start, length over everything, the packed fields, payload, end."""
    length = 1 + 2 + len(fields) + len(payload) + 1
    if length > 0xFFFF:
        raise FrameError("frame of %d bytes" % length)
    return bytes([START]) + struct.pack(">H", length) + fields + payload + bytes([END])


def reply(sequence, sub, uin, ret_code, text, body):
    """A reply: RetCode (signed) and RetMsg text before the body."""
    fields = struct.pack(">IHQiH", sequence, sub, uin, ret_code, len(text)) + text
    return _wrap(fields, body)


def push(sequence, sub, uin, room_id, body):
    return _wrap(struct.pack(">IHQI", sequence, sub, uin, room_id), body)


def stream(sequence, sub, uin, room_id, context, tick, data):
    return _wrap(struct.pack(">IHQIII", sequence, sub, uin, room_id, context, tick), data)


def udt_v1(sequence, sub, uin, room_id, context, tick, body):
    fields = struct.pack(">IHIIIIHI", sequence, sub, sequence, uin & 0xFFFFFFFF, room_id,
                         context, tick & 0xFFFF, tick & 0xFFFFFFFF)
    return _wrap(fields, body)


def udt_v2(sequence, sub, uin, room_id, context, tick, sub_type, counter, extension, body):
    fields = struct.pack(">IHQIIHQBIH", sequence, sub, uin, room_id, context, tick & 0xFFFF,
                         tick, sub_type, counter, len(extension)) + extension
    return _wrap(fields, body)


def pb(head, body):
    return (bytes([PB_START]) + struct.pack(">II", len(head), len(body)) + head + body +
            bytes([PB_END]))
