#!/usr/bin/env python3
"""Intel-HEX files in the layouts that real tools write, made by srec_cat and python3-intelhex.

Usage: make_hex_layouts.py FOLDER BASE SIZE

For every layout writes FOLDER/NAME.hex and either FOLDER/NAME.bin, the image that the tool itself
builds from the file for the range BASE to BASE+SIZE (gaps zero), or FOLDER/NAME.refuse when the
file cannot be flashed as an image of that range. Prints the layout names, one a line.
"""
import os
import random
import subprocess
import sys

from intelhex import IntelHex

folder, base, size = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
rng = random.Random(1122)
payload = bytes(rng.randrange(256) for _ in range(size))
names = []


def path(name, ext):
    return os.path.join(folder, name + ext)


def srec_hex(name, binary, offset, line_length=None, extra=()):
    """The binary at offset, written by srec_cat with data records of line_length bytes."""
    with open(path(name, ".in"), "wb") as f:
        f.write(binary)
    args = ["srec_cat", path(name, ".in"), "-binary", "-offset", hex(offset), *extra,
            "-o", path(name, ".hex"), "-intel"]
    if line_length:
        args.append("-obs=%d" % line_length)
    subprocess.run(args, check=True)
    os.remove(path(name, ".in"))
    return path(name, ".hex")


def srec_image(name, hexfile):
    """srec_cat's own image of the range from a HEX file, gaps zero."""
    subprocess.run(["srec_cat", hexfile, "-intel", "-crop", hex(base), hex(base + size), "-offset", hex(-base),
                    "-fill", "0x00", "0", hex(size), "-o", path(name, ".bin"), "-binary"], check=True)


def ih_image(name, ih):
    ih.padding = 0
    with open(path(name, ".bin"), "wb") as f:
        f.write(ih.tobinstr(start=base, size=size))


def ih_write(name, ih, byte_count=16):
    with open(path(name, ".hex"), "w") as f:
        ih.write_hex_file(f, byte_count=byte_count)


def text(name):
    with open(path(name, ".hex"), "rb") as f:
        return f.read()


def rewrite(name, data):
    with open(path(name, ".hex"), "wb") as f:
        f.write(data)


def refuse(name):
    open(path(name, ".refuse"), "w").close()


def layout(name):
    names.append(name)
    return name


# srec_cat: the application at the image's base, data records of 8 to 255 bytes.
for length in (8, 16, 32, 255):
    n = layout("srec_cat_%d_bytes" % length)
    srec_image(n, srec_hex(n, payload, base, length))

# srec_cat: the file starts at 0 with the bootloader's area (which the module keeps).
n = layout("srec_cat_with_bootloader_area")
srec_image(n, srec_hex(n, bytes(range(256)) * (base // 256) + payload, 0))

# intelhex: the start record (type 3) comes first, then the data.
n = layout("intelhex_start_record_first")
ih = IntelHex()
ih.puts(base, payload)
ih.start_addr = {"CS": 0, "IP": base}
ih_write(n, ih, 32)
ih_image(n, ih)

# An extended segment address record (type 2) at the top: segment base // 16, offsets from 0.
n = layout("segment_address_record_at_top")
ih = IntelHex()
ih.puts(0, payload)
ih_write(n, ih)
segment = base // 16
record = bytes([2, 0, 0, 2, segment >> 8, segment & 0xFF])
record += bytes([(-sum(record)) & 0xFF])
rewrite(n, b":" + record.hex().upper().encode() + b"\n" + text(n))
expected = IntelHex()
expected.puts(base, payload)
ih_image(n, expected)

# intelhex: gaps between pieces of the application, and records out of address order.
n = layout("intelhex_gaps")
ih = IntelHex()
for start, length in ((0, 1000), (1500, 20), (4096, 3000), (size - 64, 64)):
    ih.puts(base + start, payload[start:start + length])
ih_write(n, ih)
ih_image(n, ih)

n = layout("records_out_of_order")
ih = IntelHex()
ih.puts(base, payload)
ih_write(n, ih)
ih_image(n, ih)
lines = text(n).splitlines(keepends=True)
data = [line for line in lines if line[7:9] == b"00"]
rng.shuffle(data)
rewrite(n, b"".join([line for line in lines if line[7:9] == b"04"] + data + [lines[-1]]))

# Text forms: a UTF-8 byte order mark, CR LF line ends.
n = layout("byte_order_mark")
srec_image(n, srec_hex(n, payload, base))
rewrite(n, b"\xEF\xBB\xBF" + text(n))
# srec_cat's image is made before the mark is added; the mark must not change it.
n = layout("crlf_line_ends")
srec_image(n, srec_hex(n, payload, base))
rewrite(n, text(n).replace(b"\n", b"\r\n"))

# Refused: data above 64 K behind a type-4 record, data past the image, a file cut short, a huge
# address, a bad checksum, text that is no HEX, a file without data for the image.
n = layout("data_above_64k")
ih = IntelHex()
ih.puts(base, payload[:4096])
ih.puts(0x10000, payload[:64])
ih_write(n, ih)
refuse(n)

n = layout("longer_than_the_image")
srec_hex(n, payload + b"\x01", base)
refuse(n)

n = layout("cut_short")
srec_hex(n, payload, base, 16)
lines = text(n).splitlines(keepends=True)
rewrite(n, b"".join(lines[:300]))
refuse(n)

n = layout("huge_address")
ih = IntelHex()
ih.puts(base, payload[:256])
ih.puts(0xFFFFFF00, payload[:256])
ih_write(n, ih)
refuse(n)

n = layout("bad_checksum")
srec_hex(n, payload, base)
lines = text(n).splitlines(keepends=True)
line = lines[5].rstrip(b"\r\n")
lines[5] = line[:-2] + b"%02X" % ((int(line[-2:], 16) + 1) & 0xFF) + b"\n"
rewrite(n, b"".join(lines))
refuse(n)

n = layout("not_hex_text")
rewrite(n, b"This is not a firmware file.\n")
refuse(n)

n = layout("only_the_bootloader_area")
srec_hex(n, payload[:base], 0)
refuse(n)

print("\n".join(names))
