"""TEA with 16 rounds and the double-chained padded message form, from its description."""
import os
import struct

DELTA = 0x9E3779B9
ROUNDS = 16
MASK = 0xFFFFFFFF


def _key_words(key):
    return struct.unpack(">4I", key)


def encrypt_block(block, key):
    y, z = struct.unpack(">2I", block)
    a, b, c, d = _key_words(key)
    total = 0
    for _ in range(ROUNDS):
        total = (total + DELTA) & MASK
        y = (y + ((((z << 4) & MASK) + a) ^ (z + total) ^ ((z >> 5) + b))) & MASK
        z = (z + ((((y << 4) & MASK) + c) ^ (y + total) ^ ((y >> 5) + d))) & MASK
    return struct.pack(">2I", y, z)


def decrypt_block(block, key):
    y, z = struct.unpack(">2I", block)
    a, b, c, d = _key_words(key)
    total = (DELTA * ROUNDS) & MASK
    for _ in range(ROUNDS):
        z = (z - ((((y << 4) & MASK) + c) ^ (y + total) ^ ((y >> 5) + d))) & MASK
        y = (y - ((((z << 4) & MASK) + a) ^ (z + total) ^ ((z >> 5) + b))) & MASK
        total = (total - DELTA) & MASK
    return struct.pack(">2I", y, z)


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encrypt_padded2(data, key):
    """(random & 0xF8) | pad, pad random bytes, 2 random bytes, the data, 7 zero bytes; each
    block XORed with the previous cipher block, enciphered, then XORed with the previous
    block's enciphered input."""
    pad = (8 - (len(data) + 10) % 8) % 8
    first = (os.urandom(1)[0] & 0xF8) | pad
    plain = bytes([first]) + os.urandom(pad) + os.urandom(2) + data + bytes(7)
    out = b""
    prev_cipher = bytes(8)
    prev_input = bytes(8)
    for i in range(0, len(plain), 8):
        block_input = _xor(plain[i:i + 8], prev_cipher)
        cipher = _xor(encrypt_block(block_input, key), prev_input)
        out += cipher
        prev_cipher, prev_input = cipher, block_input
    return out


def decrypt_padded2(cipher, key):
    """The data, or None for a cipher text that is short, misaligned or badly padded."""
    if len(cipher) < 16 or len(cipher) % 8:
        return None
    plain = b""
    prev_cipher = bytes(8)
    prev_input = bytes(8)
    for i in range(0, len(cipher), 8):
        block = cipher[i:i + 8]
        block_input = decrypt_block(_xor(block, prev_input), key)
        plain += _xor(block_input, prev_cipher)
        prev_cipher, prev_input = block, block_input
    pad = plain[0] & 7
    start = 1 + pad + 2
    if start + 7 > len(plain) or plain[-7:] != bytes(7):
        return None
    return plain[start:-7]
