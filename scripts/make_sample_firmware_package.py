#!/usr/bin/env python3
"""Writes the sample firmware package for the default station's devices.

Usage: make_sample_firmware_package.py OUTPUT.vzu

The package is a zip archive with the manifest "updates.xml" and, below "updates/firmwares/<type>/
<version>/", the files of three items: the USB devices' boot image and FPGA bitstream
("ORBEN-CDA" 7.3.14.200) and the Intel-HEX firmware of the IEPE and LV amplifier modules
("ORBEN-MODULE-IEPE" 2.1, "ORBEN-MODULE-LV" 2.2), each module image linked at 0x600, the start of
the application behind the modules' bootloader. Each image carries the station's version header
("VELMORA-SIM-FW-VERSION=<version>" and a NUL), by which the simulated devices report the version
they run. The content is the same on every build.
"""
import struct
import sys
import zipfile

TAG = b"VELMORA-SIM-FW-VERSION="


def image(size, seed, version=None, header_at=64):
    """size bytes of a fixed pattern with the version header at header_at."""
    state = (2463534242 + seed) & 0xFFFFFFFF
    data = bytearray(size)
    for i in range(size):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        data[i] = state & 0xFF
    if version:
        header = TAG + version.encode() + b"\0"
        data[header_at:header_at + len(header)] = header
    return bytes(data)


def intel_hex(data, address):
    """data at address as Intel-HEX records of 16 bytes below 64 K, with the end record."""
    assert address + len(data) <= 0x10000
    lines = [":020000040000FA"]
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        at = address + offset
        record = struct.pack(">BHB", len(chunk), at, 0) + chunk
        lines.append(":" + (record + bytes([(-sum(record)) & 0xFF])).hex().upper())
    lines.append(":00000001FF")
    return ("\n".join(lines) + "\n").encode()


ITEMS = [
    ("ORBEN-CDA", "USB data acquisition device", "7.3.14.200",
     [("fx2.iic", image(1024, 41)), ("fpga.bit", image(5000, 42, "7.3.14.200"))]),
    ("ORBEN-MODULE-IEPE", "IEPE module", "2.1", [("iepe.hex", intel_hex(image(16384, 43, "2.1"), 0x600))]),
    ("ORBEN-MODULE-LV", "LV module", "2.2", [("lv.hex", intel_hex(image(16384, 44, "2.2"), 0x600))]),
]

manifest = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<updates><firmwares>"]
for kind, name, version, files in ITEMS:
    manifest.append("<item id=\"%s\" name=\"%s\"><versions stage=\"release\"><v version=\"%s\"><files>"
                    % (kind, name, version))
    manifest.extend("<file ind=\"%d\">%s</file>" % (i, f) for i, (f, _) in enumerate(files))
    manifest.append("</files></v></versions></item>")
manifest.append("</firmwares></updates>")

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as package:
    def add(entry, data):
        info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        package.writestr(info, data)
    add("updates.xml", "\n".join(manifest).encode())
    for kind, _, version, files in ITEMS:
        for f, data in files:
            add("updates/firmwares/%s/%s/%s" % (kind, version, f), data)
