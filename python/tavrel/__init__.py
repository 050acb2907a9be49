"""I2C through the MPSSE engine of a USB bridge chip, over the tavrel_i2c library.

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
from .channel import Channel, ChannelInfo, channel_count, channel_info, channels
from .errors import Error, LoadError, NackError, TransferError
from .messages import Message, Read, Write

__all__ = [
    "Channel",
    "ChannelInfo",
    "DRIVER_FILE",
    "Error",
    "LIBRARY_FILE",
    "LoadError",
    "Message",
    "NackError",
    "Read",
    "TransferError",
    "Write",
    "channel_count",
    "channel_info",
    "channels",
    "load",
]

__version__ = "0.1.0"


def load(library: Optional[PathArgument] = None) -> None:
    """Checks that the D2XX driver can be loaded, then loads the tavrel_i2c library
    (from `library`, or found by its file name). Raises LoadError when either
    cannot be loaded; the first use of a channel calls it without a path."""
    _library.load(library)
