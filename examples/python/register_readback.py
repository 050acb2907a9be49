#!/usr/bin/env python3
"""Writes two bytes to a register of an I2C device and reads them back, with
the tavrel Python package (python/ in the source tree).

    python3 register_readback.py [--library PATH]

Opens channel 0, writes the register, reads it back and closes the channel;
every failure raises tavrel.Error. Exits with 0 when the bytes read back equal
the bytes written, 1 otherwise. The package finds the library by its file
name (libtavrel_i2c.so.0, tavrel_i2c.dll on Windows), or takes it from
--library; it checks first that the D2XX driver can be loaded.
"""

from __future__ import annotations

import argparse
import sys
from typing import Optional

import tavrel

DEVICE = 0x50
REGISTER = 0x10
DATA = bytes([0xCA, 0xFE])


def readback() -> None:
    # 100 kHz, 2 ms latency, three-phase clocking: the package's defaults.
    with tavrel.Channel(0) as channel:
        channel.write_register(DEVICE, REGISTER, DATA)
        got = channel.read_register(DEVICE, REGISTER, len(DATA))
    print(f"wrote {DATA.hex(' ')} to register 0x{REGISTER:02x} of device 0x{DEVICE:02x}")
    print(f"read back {got.hex(' ')}")
    if got != DATA:
        raise tavrel.Error("the bytes read back differ")


def main(arguments: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Writes a register and reads it back.")
    parser.add_argument(
        "--library", help=f"the shared library (default: {tavrel.LIBRARY_FILE}, found by the loader)"
    )
    options = parser.parse_args(arguments)
    try:
        tavrel.load(options.library)
        readback()
    except tavrel.Error as error:
        print(f"register_readback: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
