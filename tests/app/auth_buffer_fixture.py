"""The authentication buffer, read from its description alone and written without the
library's code: it builds the known-answer fixture that the C++ tests compare with, and reads
a buffer back the way the gateway does (decipher, then parse the record).

  python3 auth_buffer_fixture.py write   regenerates auth_buffer_fixture.h
  python3 auth_buffer_fixture.py check   fails unless the checked-in fixture is what the
                                         description gives and every case reads back
"""
import os
import struct
import sys

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "auth_buffer_fixture.h")
# The C++ test draws this constant for every fill byte.
FILL_DRAW = 0x1A5

CASES = [
    ("short_ids", 1400000001, "room-42", "10001", "0123456789abcdef"),
    ("cut_ids", 7, "r" * 200, "o" * 200, "KEY-KEY-KEY-KEY!"),
    ("empty_room", 0xFFFFFFFF, "", "u", "\x01\x02\x03\x04\x05\x06\x07\x08abcdefgh"),
]


def encipher_block(block, key):
    y, z = struct.unpack(">2I", block)
    k = struct.unpack(">4I", key)
    s = 0
    for _ in range(16):
        s = (s + DELTA) & MASK
        y = (y + ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        z = (z + ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
    return struct.pack(">2I", y, z)


def decipher_block(block, key):
    y, z = struct.unpack(">2I", block)
    k = struct.unpack(">4I", key)
    s = (DELTA * 16) & MASK
    for _ in range(16):
        z = (z - ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
        y = (y - ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        s = (s - DELTA) & MASK
    return struct.pack(">2I", y, z)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def record(app_id, room_id, open_id):
    o = open_id.encode("latin-1")[:127]
    r = room_id.encode("latin-1")[:127]
    return (struct.pack(">BH", 1, len(o)) + o +
            struct.pack(">IIIII", app_id, 0, 2100000000, 0xFFFFFFFF, 0) +
            struct.pack(">H", len(r)) + r)


def encipher(data, key, fill):
    pad = (8 - (len(data) + 10) % 8) % 8
    byte = fill & 0xFF  # each fill byte is the low 8 bits of one draw
    plain = bytes([(byte & 0xF8) | pad]) + bytes([byte]) * (pad + 2) + data + bytes(7)
    out, prev = b"", bytes(8)
    for i in range(0, len(plain), 8):
        prev = encipher_block(xor(plain[i:i + 8], prev), key)
        out += prev
    return out


def decipher(cipher, key):
    """The plain record, or None when the padding does not check out."""
    if len(cipher) < 16 or len(cipher) % 8:
        return None
    plain, prev = b"", bytes(8)
    for i in range(0, len(cipher), 8):
        block = cipher[i:i + 8]
        plain += xor(decipher_block(block, key), prev)
        prev = block
    start = 1 + (plain[0] & 7) + 2
    if plain[-7:] != bytes(7) or start > len(plain) - 7:
        return None
    return plain[start:-7]


def parse(plain):
    version, olen = struct.unpack_from(">BH", plain, 0)
    open_id = plain[3:3 + olen]
    app_id, zero1, valid, privileges, zero2 = struct.unpack_from(">IIIII", plain, 3 + olen)
    (rlen,) = struct.unpack_from(">H", plain, 23 + olen)
    room_id = plain[25 + olen:25 + olen + rlen]
    if 25 + olen + rlen != len(plain):
        raise ValueError("record length mismatch")
    return dict(version=version, open_id=open_id.decode("latin-1"), app_id=app_id,
                zero1=zero1, valid=valid, privileges=privileges, zero2=zero2,
                room_id=room_id.decode("latin-1"))


def c_text(text, indent="     "):
    """A C string literal, split into pieces that keep lines short."""
    escaped = ["\\x%02x\"\"" % ord(c) if not (c.isalnum() or c in "-!_") else c for c in text]
    pieces = ["".join(escaped[i:i + 60]) for i in range(0, len(escaped), 60)] or [""]
    return ("\n" + indent).join('"%s"' % piece for piece in pieces)


def render():
    lines = ["// Known answers for the authentication buffer, made by auth_buffer_fixture.py from the",
             "// record's description alone. Regenerate with: python3 auth_buffer_fixture.py write",
             "#pragma once", "", "#include <cstdint>", "", "// clang-format off",
             "namespace auth_fixture {", "",
             "inline constexpr int kFillDraw = 0x%X;" % FILL_DRAW, "",
             "struct Case {", "  const char* name;", "  uint32_t app_id;",
             "  const char* room_id;", "  const char* open_id;", "  const char* key;",
             "  const char* hex;", "};", "", "inline constexpr Case kCases[] = {"]
    for name, app_id, room_id, open_id, key in CASES:
        cipher = encipher(record(app_id, room_id, open_id), key.encode("latin-1"), FILL_DRAW)
        lines.append("    {%s, %uu," % (c_text(name), app_id))
        lines.append("     %s," % c_text(room_id))
        lines.append("     %s," % c_text(open_id))
        lines.append("     %s," % c_text(key))
        lines.append("     %s}," % c_text(cipher.hex().upper()))
    lines += ["};", "", "}  // namespace auth_fixture", "// clang-format on", ""]
    return "\n".join(lines)


def check():
    with open(FIXTURE) as f:
        if f.read() != render():
            sys.exit("auth_buffer_fixture.h is not what the description gives")
    for name, app_id, room_id, open_id, key in CASES:
        cipher = encipher(record(app_id, room_id, open_id), key.encode("latin-1"), FILL_DRAW)
        fields = parse(decipher(cipher, key.encode("latin-1")))
        want = dict(version=1, open_id=open_id[:127], app_id=app_id, zero1=0,
                    valid=2100000000, privileges=0xFFFFFFFF, zero2=0, room_id=room_id[:127])
        if fields != want:
            sys.exit("%s reads back as %r" % (name, fields))
    print("auth buffer fixture: %d cases read back" % len(CASES))


if __name__ == "__main__":
    if sys.argv[1:] == ["write"]:
        with open(FIXTURE, "w") as f:
            f.write(render())
    elif sys.argv[1:] == ["check"]:
        check()
    else:
        sys.exit(__doc__)
