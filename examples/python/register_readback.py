#!/usr/bin/env python3
"""Writes two bytes to a register of an I2C device and reads them back through
the installed tavrel_i2c shared library, with ctypes (standard library only).

    python3 register_readback.py [--library PATH]

Opens channel 0, initialises it, writes the register, reads it back and closes
the channel; every status is checked. Exits with 0 when the bytes read back
equal the bytes written, 1 otherwise. The library is found by the loader as
libtavrel_i2c.so.0 (tavrel_i2c.dll on Windows), or given with --library.
"""

import argparse
import ctypes
import sys

FT_OK = 0
XFER_START_BIT = 0x01
XFER_STOP_BIT = 0x02
XFER_NACK_LAST_BYTE = 0x08

DEVICE = 0x50
REGISTER = 0x10
DATA = bytes([0xCA, 0xFE])

# Status names of the driver's numbering, for the messages.
STATUS_NAMES = {
    1: "FT_INVALID_HANDLE", 2: "FT_DEVICE_NOT_FOUND", 3: "FT_DEVICE_NOT_OPENED",
    4: "FT_IO_ERROR", 5: "FT_INSUFFICIENT_RESOURCES", 6: "FT_INVALID_PARAMETER",
    10: "FT_FAILED_TO_WRITE_DEVICE", 17: "FT_NOT_SUPPORTED", 18: "FT_OTHER_ERROR",
}


class ChannelConf(ctypes.Structure):
    """The library's ChannelConf record."""
    _fields_ = [("clockRate", ctypes.c_uint32),
                ("latencyTimer", ctypes.c_uint8),
                ("options", ctypes.c_uint32)]


class I2cError(Exception):
    pass


def load(path):
    """Loads the library and declares the functions used here."""
    lib = ctypes.CDLL(path)
    u32, handle = ctypes.c_uint32, ctypes.c_void_p
    buffer = ctypes.POINTER(ctypes.c_uint8)
    signatures = {
        "I2C_GetNumChannels": [ctypes.POINTER(u32)],
        "I2C_OpenChannel": [u32, ctypes.POINTER(handle)],
        "I2C_InitChannel": [handle, ctypes.POINTER(ChannelConf)],
        "I2C_CloseChannel": [handle],
        "I2C_DeviceWrite": [handle, u32, u32, buffer, ctypes.POINTER(u32), u32],
        "I2C_DeviceRead": [handle, u32, u32, buffer, ctypes.POINTER(u32), u32],
    }
    for name, arguments in signatures.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = u32
    return lib


def check(call, status):
    if status != FT_OK:
        raise I2cError(f"{call} failed with status {status} ({STATUS_NAMES.get(status, 'unknown')})")


def write(lib, handle, data, options):
    block = (ctypes.c_uint8 * len(data))(*data)
    moved = ctypes.c_uint32(0)
    check("I2C_DeviceWrite",
          lib.I2C_DeviceWrite(handle, DEVICE, len(data), block, ctypes.byref(moved), options))


def read(lib, handle, length, options):
    block = (ctypes.c_uint8 * length)()
    moved = ctypes.c_uint32(0)
    check("I2C_DeviceRead",
          lib.I2C_DeviceRead(handle, DEVICE, length, block, ctypes.byref(moved), options))
    return bytes(block)


def readback(lib):
    channels = ctypes.c_uint32(0)
    check("I2C_GetNumChannels", lib.I2C_GetNumChannels(ctypes.byref(channels)))
    if channels.value == 0:
        raise I2cError("no MPSSE-capable channel")
    handle = ctypes.c_void_p()
    check("I2C_OpenChannel", lib.I2C_OpenChannel(0, ctypes.byref(handle)))
    try:
        conf = ChannelConf(100000, 2, 0)  # 100 kHz, 2 ms latency, three-phase clocking
        check("I2C_InitChannel", lib.I2C_InitChannel(handle, ctypes.byref(conf)))
        # The register pointer, then the data from it on, in one transaction.
        write(lib, handle, bytes([REGISTER]) + DATA, XFER_START_BIT | XFER_STOP_BIT)
        # The pointer without a stop, then a read after a repeated start.
        write(lib, handle, bytes([REGISTER]), XFER_START_BIT)
        got = read(lib, handle, len(DATA), XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE)
    finally:
        closed = lib.I2C_CloseChannel(handle)
    check("I2C_CloseChannel", closed)
    print(f"wrote {DATA.hex(' ')} to register 0x{REGISTER:02x} of device 0x{DEVICE:02x}")
    print(f"read back {got.hex(' ')}")
    if got != DATA:
        raise I2cError("the bytes read back differ")


def main():
    parser = argparse.ArgumentParser(description="Writes a register and reads it back.")
    default = "tavrel_i2c.dll" if sys.platform == "win32" else "libtavrel_i2c.so.0"
    parser.add_argument("--library", default=default, help=f"the shared library (default {default})")
    arguments = parser.parse_args()
    try:
        readback(load(arguments.library))
    except (OSError, I2cError) as error:
        print(f"register_readback: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
