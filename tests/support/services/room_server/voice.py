"""What the server learns of the voice it relays: per sender how many packets of each kind it
sent (0 audio, 1 command, 2 parity, 5 audio with parity appended, 13 retransmission request,
14 retransmitted packet), how many parity packets it sent, alone or appended behind audio, the
16-bit sequence numbers of its audio and each time they wrapped
past zero, and per recipient each time the server's
own 32-bit numbering of the frames it relays wrapped. Times are monotonic milliseconds, the
clock that the clients' own monotonic readings share on this machine.

The voice packet is read here from its layout, apart from the client: behind the 6-byte stream
header, byte 0 holds the kind in its high nibble (0 audio, 5 audio with a second packet
appended), byte 1 the header version, byte 2 the version-3 flags; then the extension
descriptor bytes (0x80), the frame count (0x20), the codec byte (0x10) and the big-endian
sequence (0x04), the timestamp (0x02), the sender id (0x01), the extension area and the frames,
each behind a 2-byte (0x08) or 1-byte (0x40) length, the list ended by a length 0; a packet of
kind 5 carries another packet behind that end."""
import struct
import time

STREAM_HEADER_BYTES = 6
AUDIO_KINDS = (0, 5)
FLAG_EXTENSION, FLAG_ONE_BYTE_LENGTHS, FLAG_FRAME_COUNT, FLAG_CODEC = 0x80, 0x40, 0x20, 0x10
FLAG_TWO_BYTE_LENGTHS, FLAG_SEQUENCE, FLAG_TIMESTAMP, FLAG_SENDER = 0x08, 0x04, 0x02, 0x01
KIND_PARITY, KIND_AUDIO_AND_PACKET = 2, 5
# Extension bytes announced by each bit of a descriptor byte (bit 7: another byte follows).
DESCRIPTOR_WEIGHTS = (4, 4, 2, 2, 1, 1, 1)


def now_ms():
    return int(time.monotonic() * 1000)


def appended_kind(body):
    """The kind of the packet that a version-3 packet of kind 5 carries behind its frames, else
    None."""
    packet = body[STREAM_HEADER_BYTES:]
    if len(packet) < 3 or packet[1] != 3 or packet[0] >> 4 != KIND_AUDIO_AND_PACKET:
        return None
    flags, at, extension = packet[2], 3, 0
    if flags & FLAG_EXTENSION:
        while at < len(packet):
            descriptor = packet[at]
            at += 1
            extension += sum(w for bit, w in enumerate(DESCRIPTOR_WEIGHTS) if descriptor >> bit & 1)
            if not descriptor & 0x80:
                break
    for flag, size in ((FLAG_FRAME_COUNT, 1), (FLAG_CODEC, 1), (FLAG_SEQUENCE, 2),
                       (FLAG_TIMESTAMP, 4), (FLAG_SENDER, 4)):
        at += size if flags & flag else 0
    at += extension
    size = 2 if flags & FLAG_TWO_BYTE_LENGTHS else 1 if flags & FLAG_ONE_BYTE_LENGTHS else 0
    if size == 0:
        return None
    while at + size <= len(packet):
        length = int.from_bytes(packet[at:at + size], "big")
        at += size + length
        if length == 0:
            return packet[at] >> 4 if at < len(packet) else None
    return None


def voice_sequence(body):
    """The sequence number of the version-3 audio packet in a media body, else None."""
    packet = body[STREAM_HEADER_BYTES:]
    if len(packet) < 3 or packet[1] != 3 or packet[0] >> 4 not in AUDIO_KINDS:
        return None
    flags, at = packet[2], 3
    if flags & FLAG_EXTENSION:
        while at < len(packet) and packet[at] & 0x80:
            at += 1
        at += 1
    at += (1 if flags & FLAG_FRAME_COUNT else 0) + (1 if flags & FLAG_CODEC else 0)
    if not flags & FLAG_SEQUENCE or at + 2 > len(packet):
        return None
    return struct.unpack(">H", packet[at:at + 2])[0]


class VoiceLog:
    def __init__(self):
        # uin -> {"packets" (audio), "last", "wraps": [{"ms", "from", "to"}], "kinds": {kind: n},
        #         "parity"}
        self.senders = {}
        self.relay_wraps = {}  # recipient uin -> [ms, ...]

    def sent(self, uin, body):
        s = self.senders.setdefault(uin, {"packets": 0, "last": None, "wraps": [], "kinds": {},
                                          "parity": 0})
        if len(body) > STREAM_HEADER_BYTES:
            kind = body[STREAM_HEADER_BYTES] >> 4
            s["kinds"][str(kind)] = s["kinds"].get(str(kind), 0) + 1
            if kind == KIND_PARITY or appended_kind(body) == KIND_PARITY:
                s["parity"] += 1
        sequence = voice_sequence(body)
        if sequence is None:
            return
        s["packets"] += 1
        last = s["last"]
        # A step forward (less than half the range) that lands below the last number.
        if last is not None and sequence < last and (sequence - last) & 0xFFFF < 0x8000:
            s["wraps"].append({"ms": now_ms(), "from": last, "to": sequence})
        s["last"] = sequence

    def relayed(self, recipient, frame_sequence):
        if frame_sequence == 0:
            self.relay_wraps.setdefault(recipient, []).append(now_ms())

    def describe(self):
        return {"senders": {str(u): s for u, s in self.senders.items()},
                "relay_wraps": {str(u): w for u, w in self.relay_wraps.items()}}
