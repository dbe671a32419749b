"""Checks a ZIP archive written by the library against Python's zipfile and zlib.

    zip_check.py ARCHIVE [--zlib-ratio R] NAME=SOURCE ...

The archive must list exactly the named entries, in that order, each with the bytes of its
source file; every local header must carry the final CRC-32 and sizes with flag bit 3 clear;
and, with --zlib-ratio, no deflated entry may be more than R times the size that zlib's raw
deflate at level 8 gives for the same bytes. Prints one line per entry; exits 0 when all holds.
"""
import struct
import sys
import zipfile
import zlib


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def main(argv):
    archive = argv[1]
    ratio = None
    expected = []
    args = argv[2:]
    while args:
        arg = args.pop(0)
        if arg == "--zlib-ratio":
            ratio = float(args.pop(0))
        else:
            name, _, source = arg.partition("=")
            expected.append((name, source))

    with open(archive, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            fail("bad entry %s" % bad)
        infos = z.infolist()
        if [i.filename for i in infos] != [name for name, _ in expected]:
            fail("entries %s, expected %s" % ([i.filename for i in infos],
                                               [name for name, _ in expected]))
        for info, (name, source) in zip(infos, expected):
            with open(source, "rb") as f:
                data = f.read()
            if z.read(info) != data:
                fail("%s: content differs from %s" % (name, source))
            sig, _, flags, method, _, _, crc, csize, usize, nlen, xlen = struct.unpack(
                "<IHHHHHIIIHH", raw[info.header_offset:info.header_offset + 30])
            if sig != 0x04034B50:
                fail("%s: no local header at %d" % (name, info.header_offset))
            if flags & 8:
                fail("%s: flag bit 3 is set" % name)
            if (crc, csize, usize) != (info.CRC, info.compress_size, info.file_size):
                fail("%s: local header %s, central %s" % (
                    name, (crc, csize, usize), (info.CRC, info.compress_size, info.file_size)))
            line = "%s method=%d size=%d packed=%d" % (name, method, usize, csize)
            if method == 8:
                c = zlib.compressobj(8, zlib.DEFLATED, -15)
                reference = len(c.compress(data) + c.flush())
                line += " zlib=%d ratio=%.4f" % (reference, csize / reference)
                if ratio is not None and csize > reference * ratio:
                    fail(line)
            print(line)
    print("OK")


if __name__ == "__main__":
    main(sys.argv)
