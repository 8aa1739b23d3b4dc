#!/usr/bin/env python3
"""Reads the bridge values of a TEDS image of the standard bridge-sensor template (33).

An independent reader for the tests: it knows only the public bit layout of the basic TEDS and of
the template, not the program's record codings. The image is given as hex bytes; bits are taken
least significant bit of the first byte first.

Printed, one "name=value" a line: the template ID, the bridge type code, the bridge element
impedance (18 bits from 1 ohm in 0.1 ohm steps) and the three excitation levels (9 bits each from
0.1 V in 0.1 V steps).
"""

import sys


def main():
    data = bytes.fromhex(sys.argv[1])
    bits = [(byte >> i) & 1 for byte in data for i in range(8)]
    pos = 0

    def take(width):
        nonlocal pos
        value = sum(bits[pos + i] << i for i in range(width))
        pos += width
        return value

    take(14 + 15 + 5 + 6 + 24)  # manufacturer, model, version letter and number, serial number
    take(2)  # selector: a standard template follows
    print(f"template={take(8)}")
    if take(6) < 46:  # physical measurand; 0 to 45 carry the physical range as two singles
        take(64)
    precision = take(2)  # full-scale electrical value precision
    take(2 * {0: 11, 1: 19, 2: 32}[precision])
    print(f"BridgeType={take(2)}")
    print(f"SensorImped={(10 + take(18)) / 10}")
    take(6)  # response time
    for name in ("ExciteAmplNom", "ExciteAmplMin", "ExciteAmplMax"):
        print(f"{name}={(1 + take(9)) / 10}")


if __name__ == "__main__":
    main()
