#!/usr/bin/env python3
"""A slave-information (SII) EEPROM image as an ESI-to-SII tool builds it from a slave description.

Usage: make_sii_image.py OUTPUT

Laid out after the public EtherCAT slave-information format: words 0-7 the configuration area with
its CRC-8 (polynomial 0x07, start 0xFF) in the low byte of word 7; vendor id, product code,
revision and serial number from word 8; the mailbox words; the EEPROM size and version in words
0x3E and 0x3F; then the categories strings (10), general (30), FMMU (40) and sync managers (41),
each a type word, a length word in words and the data, ending with the end category 0xFFFF.
"""
import struct
import sys

import crcmod

VENDOR, PRODUCT, REVISION = 0x00000B95, 0x00010064, 0x00020000
STRINGS = [b"Analog input module", b"DAQ Modules", b"AI8", b"8-channel analog input"]

config = struct.pack("<HHHHHHH", 0x0C80, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000)
crc = crcmod.mkCrcFun(0x107, initCrc=0xFF, rev=False, xorOut=0)(config)
words = bytearray(config + struct.pack("<H", crc))
words += struct.pack("<IIII", VENDOR, PRODUCT, REVISION, 0)
words += bytes(8)  # bootstrap mailbox
words += struct.pack("<HHHHH", 0x1000, 0x0080, 0x1080, 0x0080, 0x0004)  # standard mailbox, protocol CoE
words += bytes(0x7C - len(words))
words += struct.pack("<HH", 0x0007, 0x0001)  # the size and version words
assert len(words) == 0x80


def category(kind, data):
    if len(data) % 2:
        data += b"\0"
    return struct.pack("<HH", kind, len(data) // 2) + data


strings = bytes([len(STRINGS)]) + b"".join(bytes([len(s)]) + s for s in STRINGS)
general = bytes([2, 1, 3, 4]) + bytes([0x01, 0, 0, 0]) + bytes(4) + struct.pack("<H", 0) + bytes(18)
fmmu = bytes([1, 2, 3, 0xFF])
syncm = b"".join(struct.pack("<HHBBBB", start, length, control, 0, 1, kind)
                 for start, length, control, kind in ((0x1000, 128, 0x26, 1), (0x1080, 128, 0x22, 2),
                                                      (0x1100, 0, 0x64, 3), (0x1180, 32, 0x20, 4)))
image = bytes(words) + category(10, strings) + category(30, general) + category(40, fmmu) + category(41, syncm)
image += struct.pack("<H", 0xFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(image)
print(len(image))
