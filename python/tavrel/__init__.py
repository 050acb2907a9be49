"""I2C through the MPSSE engine of a USB bridge chip, over the tavrel_i2c library.

    from tavrel import SMBus

    with SMBus(3) as bus:                  # a bus number, "/dev/i2c-3" or a serial number
        value = bus.read_byte_data(0x48, 0x01)

    import tavrel

    with tavrel.Channel(0, rate=400_000) as channel:
        print([hex(address) for address in channel.scan()])
        value = channel.read_register(0x50, 0x10, 2)
        channel.write_register(0x50, 0x10, b"\\xca\\xfe")

The library and the D2XX driver are loaded at the first use (or by load());
a driver that cannot be loaded raises LoadError.
"""

from __future__ import annotations

from typing import Optional

from . import _library
from ._loading import DRIVER_FILE, LIBRARY_FILE, PathArgument
from ._version import __version__
from .channel import Channel, ChannelInfo, channel_count, channel_info, channels
from .errors import Error, LoadError, NackError, TransferError, UnpluggedError
from ._i2c_msg import I2C_M_RD, I2C_M_RECV_LEN, I2C_M_TEN, i2c_msg
from .messages import Message, Read, Write
from .smbus import I2cFunc, SMBus

__all__ = [
    "Channel",
    "ChannelInfo",
    "DRIVER_FILE",
    "Error",
    "I2C_M_RD",
    "I2C_M_RECV_LEN",
    "I2C_M_TEN",
    "I2cFunc",
    "LIBRARY_FILE",
    "LoadError",
    "Message",
    "NackError",
    "Read",
    "SMBus",
    "TransferError",
    "UnpluggedError",
    "Write",
    "__version__",
    "channel_count",
    "channel_info",
    "channels",
    "i2c_msg",
    "load",
]


def load(library: Optional[PathArgument] = None) -> None:
    """Checks that the D2XX driver can be loaded, then loads the tavrel_i2c library
    (from `library`, or found by its file name). Raises LoadError when either
    cannot be loaded; the first use of a channel calls it without a path."""
    _library.load(library)
