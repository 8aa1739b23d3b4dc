#!/usr/bin/env python3
"""Writes one calibration-record file per record class and stored version, packed with struct from
the device's published layouts, every value distinct, the CRC from crcmod's "crc-32-mpeg" stored
least significant byte first; next to each, the listing a reader must give for it (the formatted
lines, then the hexadecimal dump), dates in the local time of this process.

usage: make_record_fixtures.py <output folder>
"""

import os
import struct
import sys
import time

import crcmod.predefined

CRC32_MPEG = crcmod.predefined.mkCrcFun("crc-32-mpeg")

# (class, family, version, size, fields); a field is (name, kind, offset, held, stored) where held
# and stored are (outer, inner) for two-dimensional blocks, (n,) for one-dimensional ones and ()
# for a single element; kind "pair" (two float32), "float" (float32) or "word" (uint16).
PAIR_NEUTRAL = (1.0, 0.0)

RECORDS = [
    ("OrbenVovLV", "orben", 1, 117, [
        ("AnalogIn", "pair", 9, (11,), (11,)),
        ("ExcUniGain", "float", 97, (), ()),
        ("ExcUniOffset", "float", 101, (), ()),
        ("ExcBiGain", "float", 105, (), ()),
        ("ExcBiOffset", "float", 109, (), ()),
    ]),
    ("OrbenVovHV", "orben", 1, 69, [("AnalogIn", "pair", 9, (7,), (7,))]),
    ("OrbenVovHV", "orben", 2, 45, [("AnalogIn", "pair", 9, (7,), (4,))]),
    ("OrbenVovDCCT", "orben", 1, 53, [("AnalogIn", "pair", 9, (5,), (5,))]),
    ("OrbenVovDCCT", "orben", 2, 45, [("AnalogIn", "pair", 9, (5,), (4,))]),
    ("OrbenVovACC", "orben", 1, 61, [("AnalogIn", "pair", 9, (6,), (6,))]),
    ("OrbenVovUNI", "orben", 1, 429, [
        ("AnalogIn_SlowSRFilterOff", "pair", 9, (11,), (11,)),
        ("AnalogIn_SlowSRFilterOn", "pair", 97, (11,), (11,)),
        ("AnalogIn_HighSRFilterOff", "pair", 185, (11,), (11,)),
        ("AnalogIn_HighSRFilterOn", "pair", 273, (11,), (11,)),
        ("ExcitationVoltageUnipolar", "pair", 361, (), ()),
        ("ExcitationVoltageBipolar", "pair", 369, (), ()),
        ("ExcitationCurrent", "pair", 377, (3,), (3,)),
        ("ExcitationIEPE", "pair", 401, (), ()),
        ("VoltageSense", "pair", 409, (), ()),
        ("CurrentSense", "pair", 417, (), ()),
    ]),
    ("OrbenVovCHG", "orben", 1, 341, [
        ("AnalogIn10MHzFilterOn", "pair", 9, (5,), (5,)),
        ("AnalogIn10MHzFilterOff", "pair", 49, (5,), (5,)),
        ("AnalogIn15MHzFilterOn", "pair", 89, (5,), (5,)),
        ("AnalogIn15MHzFilterOff", "pair", 129, (5,), (5,)),
        ("Charge10MHzFilterOn", "pair", 169, (5,), (5,)),
        ("Charge10MHzFilterOff", "pair", 209, (5,), (5,)),
        ("Charge15MHzFilterOn", "pair", 249, (5,), (5,)),
        ("Charge15MHzFilterOff", "pair", 289, (5,), (5,)),
        ("ExcitationIEPE", "pair", 329, (), ()),
    ]),
    ("PelmirXLV16", "x", 1, 272, [("AnalogIn", "pair", 12, (16, 2), (16, 2))]),
    ("PelmirXACC8", "x", 1, 304, [
        ("AnalogIn", "pair", 12, (8, 4), (8, 4)),
        ("AnalogInFastSRCorr", "float", 268, (8,), (8,)),
    ]),
    ("TavrenXACC6", "x", 1, 232, [
        ("AnalogIn", "pair", 12, (6, 4), (6, 4)),
        ("AnalogInFastSRCorr", "float", 204, (6,), (6,)),
    ]),
    ("PelmirXLVE8", "x", 1, 368, [
        ("AnalogIn", "pair", 12, (8, 2), (8, 2)),
        ("ExcVoltage", "pair", 140, (8,), (8,)),
        ("CurrentSense", "pair", 204, (8,), (8,)),
        ("VoltageSense", "pair", 268, (8,), (8,)),
        ("AnalogInFastSRCorr", "float", 332, (8,), (8,)),
    ]),
    ("PelmirXSTGS8", "x", 1, 336, [
        ("AnalogIn", "pair", 12, (8, 3), (8, 3)),
        ("ExcVoltage", "pair", 204, (8,), (8,)),
        ("CurrentSense", "pair", 268, (8,), (8,)),
    ]),
    ("PelmirXUNI8", "x", 2, 960, [
        ("AnalogIn", "pair", 12, (8, 5), (8, 5)),
        ("CMR", "word", 332, (8,), (8,)),
        ("ExcitationVoltageUnipolar", "pair", 348, (8,), (8,)),
        ("ExcitationVoltageBipolar", "pair", 412, (8,), (8,)),
        ("ExcitationCurrent", "pair", 476, (8, 3), (8, 3)),
        ("CurrentModeIntShunt", "pair", 668, (8, 2), (8, 2)),
        ("CurrentSense", "pair", 796, (8,), (8,)),
        ("VoltageSense", "pair", 860, (8,), (8,)),
        ("AnalogInFastSRCorr", "float", 924, (8,), (8,)),
    ]),
    ("PelmirXUNI8", "x", 1, 896, [
        ("AnalogIn", "pair", 12, (8, 5), (8, 4)),
        ("CMR", "word", 268, (8,), (8,)),
        ("ExcitationVoltageUnipolar", "pair", 284, (8,), (8,)),
        ("ExcitationVoltageBipolar", "pair", 348, (8,), (8,)),
        ("ExcitationCurrent", "pair", 412, (8, 3), (8, 3)),
        ("CurrentModeIntShunt", "pair", 604, (8, 2), (8, 2)),
        ("CurrentSense", "pair", 732, (8,), (8,)),
        ("VoltageSense", "pair", 796, (8,), (8,)),
        ("AnalogInFastSRCorr", "float", 860, (8,), (8,)),
    ]),
    ("PelmirXUNI4", "x", 1, 456, [
        ("AnalogIn", "pair", 12, (4, 4), (4, 4)),
        ("CMR", "word", 140, (4,), (4,)),
        ("ExcitationVoltageUnipolar", "pair", 148, (4,), (4,)),
        ("ExcitationVoltageBipolar", "pair", 180, (4,), (4,)),
        ("ExcitationCurrent", "pair", 212, (4, 3), (4, 3)),
        ("CurrentModeIntShunt", "pair", 308, (4, 2), (4, 2)),
        ("CurrentSense", "pair", 372, (4,), (4,)),
        ("VoltageSense", "pair", 404, (4,), (4,)),
        ("AnalogInFastSRCorr", "float", 436, (4,), (4,)),
    ]),
    ("PelmirXCANFD4", "x", 1, 16, []),
]


def indices(dims):
    if len(dims) == 2:
        return [(o, i) for o in range(dims[0]) for i in range(dims[1])]
    if len(dims) == 1:
        return [(0, i) for i in range(dims[0])]
    return [(0, 0)]


def element_name(name, dims, outer, inner):
    if len(dims) == 2:
        return "%s[%d][%d]" % (name, outer, inner)
    if len(dims) == 1:
        return "%s[%d]" % (name, inner)
    return name


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def build(family, version, size, fields, seed):
    data = bytearray(size)
    date = 1700000000 + seed * 86400 + 3723
    if family == "orben":
        struct.pack_into("<Bq", data, 0, version, date)
    else:
        struct.pack_into("<HHQ", data, 0, version, 0x8000, date)
    counter = [seed * 1000]

    def next_value():
        counter[0] += 1
        return float32(counter[0] * 0.015625 - 3.0 + 1.0 / 3.0)

    held_values = {}
    for name, kind, offset, held, stored in fields:
        width = {"pair": 8, "float": 4, "word": 2}[kind]
        position = offset
        stored_inner = stored[-1] if stored else 1
        for outer, inner in indices(stored):
            if kind == "pair":
                gain, off = next_value(), next_value()
                struct.pack_into("<ff", data, position, gain, off)
                held_values[(name, outer, inner)] = (gain, off)
            elif kind == "float":
                value = next_value()
                struct.pack_into("<f", data, position, value)
                held_values[(name, outer, inner)] = value
            else:
                counter[0] += 1
                value = 100 + counter[0] % 900
                struct.pack_into("<H", data, position, value)
                held_values[(name, outer, inner)] = value
            position += width
        assert stored_inner >= 0
    crc = CRC32_MPEG(bytes(data[:size - 4]))
    struct.pack_into("<I", data, size - 4, crc)
    return bytes(data), date, crc, held_values


def listing(family, version, fields, date, crc, held_values, data):
    lines = ["RecordVersion := %d;" % version]
    if family == "x":
        lines.append("Reserved1 := $%4X;" % 0x8000)
    lines.append("AdjustmentDate := %s;" % time.strftime("%d.%m.%Y %H:%M:%S", time.localtime(date)))
    lines.append("CRC := $%8X;" % crc)
    for name, kind, offset, held, stored in fields:
        for outer, inner in indices(held):
            element = element_name(name, held, outer, inner)
            value = held_values.get((name, outer, inner))
            if kind == "pair":
                gain, off = value if value is not None else PAIR_NEUTRAL
                lines.append("%s.Gain := %.7f;" % (element, gain))
                lines.append("%s.Offset := %.7f;" % (element, off))
            elif kind == "float":
                lines.append("%s := %.7f;" % (element, value if value is not None else 1.0))
            else:
                lines.append("%s := %d;" % (element, value if value is not None else 128))
    for start in range(0, len(data), 16):
        lines.append("".join("%02X " % byte for byte in data[start:start + 16]))
    return lines


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for seed, (name, family, version, size, fields) in enumerate(RECORDS):
        data, date, crc, held_values = build(family, version, size, fields, seed)
        base = os.path.join(folder, "%s_v%d" % (name, version))
        with open(base + ".bin", "wb") as stream:
            stream.write(data)
        with open(base + ".txt", "w", encoding="ascii", newline="\n") as stream:
            stream.write("\n".join(listing(family, version, fields, date, crc, held_values, data)) + "\n")


if __name__ == "__main__":
    main()
