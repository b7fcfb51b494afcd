#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Raw images (no file system: 512-byte units) whose bytes repeat a start in
# every unit, the shapes that once made the full scan cost the square of
# the volume. Used by bench/crafted-scan.sh and for the fuzz seeds of the
# scan targets.
#
#   crafted_scan_images.py SHAPE KIB OUT
#   crafted_scan_images.py --list        the shapes' names
#
#   mpeg-packs  a padding packet, then units of nothing but pack headers
#               (MPEG-2 and MPEG-1)
#   jpeg-sos    every unit FF D8 FF DA 00 08 and junk
#   cfb-fat     every unit a compound-document header claiming a FAT half
#               the image long, and no directory
#   cfb-directory  the same every other unit, each followed by a directory
#               sector naming a Word document
#   zip-descriptor  every unit a ZIP local header whose entry ends at a
#               data descriptor that is nowhere
#   zip-chain   every unit one stored ZIP entry, chained to the end of the
#               image without a central directory
#   jpeg-continuation  half the image JPEG headers, then one stretch of
#               entropy data that decodes without end
#   jpeg-segment-chain  the same, each header but the last a start whose
#               application segment leads on to the next unit's segments
#   rar-chain   every unit a RAR 4 start whose file block's data leads to
#               the next unit's file block; the last unit's block is broken
#   rar5-chain  the same with RAR 5 headers, each behind its CRC-32
import random
import zlib
import struct
import sys

UNIT = 512


def mpeg_packs(units, rnd):
    padding = b"\x00\x00\x01\xbe" + struct.pack(">H", UNIT - 6) + b"\xff" * (UNIT - 6)
    mpeg2 = b"\x00\x00\x01\xba" + bytes([0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8])  # 14 bytes
    mpeg1 = b"\x00\x00\x01\xba" + bytes([0x21, 0, 1, 0, 1, 0x80, 0, 1])  # 12 bytes
    packs = mpeg2 * 34 + mpeg1 * 3  # 512 bytes
    return [padding] + [packs] * (units - 1)


def jpeg_sos(units, rnd):
    return [b"\xff\xd8\xff\xda\x00\x08" + rnd.randbytes(UNIT - 6) for _ in range(units)]


def cfb_fat(units, rnd):
    h = bytearray(UNIT)
    h[0:8] = bytes.fromhex("d0cf11e0a1b11ae1")
    struct.pack_into("<HHHHH", h, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<I", h, 0x2C, units // 2)  # FAT sectors: half the image
    struct.pack_into("<I", h, 0x30, 0xFFFFFFFE)  # no directory
    struct.pack_into("<III", h, 0x38, 4096, 0xFFFFFFFE, 0)
    struct.pack_into("<II", h, 0x44, 0xFFFFFFFE, 0)
    struct.pack_into("<I", h, 0x4C, 0)
    for k in range(1, 109):
        struct.pack_into("<I", h, 0x4C + 4 * k, 0xFFFFFFFF)
    return [bytes(h)] * units


def cfb_directory(units, rnd):
    # Pairs of units: a header like cfb-fat's whose directory is the next
    # unit, which names a Word document; every claimed FAT is read.
    header = bytearray(cfb_fat(units, rnd)[0])
    struct.pack_into("<I", header, 0x30, 0)
    directory = "WordDocument".encode("utf-16-le").ljust(UNIT, b"\0")
    return [bytes(header), directory] * (units // 2)


def zip_descriptor(units, rnd):
    # General-purpose flag 8: the entry ends at a data descriptor, never found.
    header = b"PK\x03\x04\x14\x00\x08\x00\x08\x00" + bytes(16) + b"\x01\x00\x00\x00a"
    return [header + rnd.randbytes(UNIT - len(header)) for _ in range(units)]


def zip_chain(units, rnd):
    # One stored entry per unit, chained to the end, no central directory.
    header = b"PK\x03\x04\x14\x00" + bytes(12) + struct.pack("<IIHH", UNIT - 30, UNIT - 30, 0, 0)
    return [header + rnd.randbytes(UNIT - len(header)) for _ in range(units)]


def jpeg_continuation(units, rnd):
    # Half the image JPEG headers (65,000 x 65,000, one component, tables
    # of a few codes), the other half one long stretch of entropy data that
    # decodes without end: every header's gap join finds it as a
    # continuation and would decode it all.
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    header = (b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64)
              + segment(0xC0, b"\x08" + struct.pack(">HH", 65000, 65000) + b"\x01\x01\x11\x00")
              + segment(0xC4, b"\x00" + bytes([0, 3, 1] + [0] * 13) + bytes([0, 1, 2, 3]))
              + segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
              + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00"))
    starts = units // 2
    codes = ["00", "01", "10", "110"]  # DC categories 0-3; the AC end of block is "0"
    size = (units - starts) * UNIT
    data = bytearray()
    acc = 0
    count = 0
    while len(data) < size:
        category = rnd.randrange(4)
        for bit in codes[category] + "".join(rnd.choice("01") for _ in range(category)) + "0":
            acc = acc << 1 | (bit == "1")
            count += 1
            if count == 8:
                data.append(acc)
                if acc == 0xFF:
                    data.append(0)
                acc = count = 0
    return [header.ljust(UNIT, b"\0")] * starts + [bytes(data[:size])]


def jpeg_segment_chain(units, rnd):
    # The jpeg-continuation image with every header but the last turned into
    # a start whose application segment runs to the next unit's third byte:
    # each start's segments lead through all later headers to the last one
    # and its endless data.
    data = bytearray(b"".join(jpeg_continuation(units, rnd)))
    for u in range(units // 2 - 1):
        data[u * UNIT:u * UNIT + 6] = b"\xff\xd8\xff\xe1" + struct.pack(">H", UNIT - 2)
    return [bytes(data)]


def rar_chain(units, rnd):
    marker = b"Rar!\x1a\x07\x00"
    main = struct.pack("<HBHH", 0, 0x73, 0, 13) + bytes(6)
    start = len(marker) + len(main)
    def file_block(size):  # data up to the next unit's file block
        head = struct.pack("<HBHH", 0, 0x74, 0x8000, size) + struct.pack("<I", UNIT - size) + bytes(29)
        return head
    good = (marker + main + file_block(40)).ljust(UNIT, b"\0")
    broken = (marker + main + struct.pack("<HBHH", 0, 0x74, 0, 3)).ljust(UNIT, b"\0")
    assert start == 20
    return [good] * (units - 1) + [broken]


def rar5_chain(units, rnd):
    def vint(n):
        out = bytearray()
        while True:
            out.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
            n >>= 7
            if not n:
                return bytes(out)
    def header(body, good=True):
        sized = vint(len(body)) + body
        crc = zlib.crc32(sized) ^ (0 if good else 1)
        return struct.pack("<I", crc) + sized
    sig = b"Rar!\x1a\x07\x01\x00"
    main = header(vint(1) + vint(0) + vint(0))
    at = len(sig) + len(main)
    # A file header whose data area ends where the next unit's file header starts.
    data = UNIT - (at + 4 + 1 + 4) + at
    body = vint(2) + vint(2) + vint(data)
    assert len(body) == 4
    good = (sig + main + header(body)).ljust(UNIT, b"\0")
    broken = (sig + main + header(body, good=False)).ljust(UNIT, b"\0")
    return [good] * (units - 1) + [broken]


SHAPES = {"mpeg-packs": mpeg_packs, "jpeg-sos": jpeg_sos, "cfb-fat": cfb_fat,
          "cfb-directory": cfb_directory,
          "zip-descriptor": zip_descriptor, "zip-chain": zip_chain,
          "jpeg-continuation": jpeg_continuation, "jpeg-segment-chain": jpeg_segment_chain,
          "rar-chain": rar_chain, "rar5-chain": rar5_chain}

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(SHAPES))
        sys.exit(0)
    shape, kib, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    units = kib * 1024 // UNIT
    data = b"".join(SHAPES[shape](units, random.Random(7)))
    with open(out, "wb") as f:
        f.write(data[:units * UNIT].ljust(units * UNIT, b"\0"))
