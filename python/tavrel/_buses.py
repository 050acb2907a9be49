"""Bus numbers: the library's one numbering of the channels, shared with tavrel-i2c.

The channels are numbered in list order from one above the highest N of the
system's own /dev/i2c-N (from 0 when there is none, and on Windows), or from
TAVREL_I2C_FIRST_BUS; a number that is a kernel adapter's is never a
channel's. The library owns the numbering (I2C_GetFirstBus, I2C_BusChannel,
I2C_FindBus): this module only turns what a caller gives into its questions.
"""

from __future__ import annotations

import ctypes
import re
from typing import Union

from . import _library
from ._checks import integer
from ._library import Library
from .errors import Error

_DEVICE_PATH = re.compile(r"/dev/i2c-([0-9]+)")


def _error(library: Library, status: int, message: str) -> Error:
    name = library.status_name(status)
    return Error(
        f"{message} ({name}: {library.status_text(status)})",
        status,
        name,
        library.status_errno(status),
    )


def bus_choice(bus: object) -> Union[int, str]:
    """`bus` checked without the library: a bus number (also from a path
    /dev/i2c-N), or a name (a serial number or description) to look up."""
    if isinstance(bus, str):
        path = _DEVICE_PATH.fullmatch(bus)
        if path is None:
            return bus
        return integer(int(path.group(1)), "bus number", 0, 0xFFFFFFFF)
    if isinstance(bus, bool) or not isinstance(bus, int):
        raise TypeError(
            "a bus is a bus number, a path /dev/i2c-N or a serial number, "
            f"not {type(bus).__name__}"
        )
    return integer(bus, "bus number", 0, 0xFFFFFFFF)


def bus_number(library: Library, bus: object) -> int:
    """The bus number that `bus` names: a number, a path /dev/i2c-N, or a serial
    number or description of a channel (I2C_FindBus)."""
    choice = bus_choice(bus)
    if isinstance(choice, int):
        return choice
    number = ctypes.c_uint32(0)
    status = library.I2C_FindBus(choice.encode("utf-8"), ctypes.byref(number))
    if status == _library.FT_DEVICE_NOT_FOUND:
        raise _error(
            library, status, f"no channel has the serial number or description {choice!r}"
        )
    if status == _library.FT_INVALID_ARGS:
        raise _error(
            library,
            status,
            f"more than one channel has the serial number or description {choice!r}: "
            "choose one by its bus number or serial number",
        )
    if status != _library.FT_OK:
        raise _error(library, status, f"I2C_FindBus of {choice!r} failed with status {status}")
    return number.value


def channel_of(library: Library, bus: object) -> int:
    """The channel index of the bus that `bus` names; Error when it is a kernel
    adapter's or no channel's."""
    number = bus_number(library, bus)
    index = ctypes.c_uint32(0)
    status = library.I2C_BusChannel(number, ctypes.byref(index))
    if status == _library.FT_OK:
        return index.value
    if status == _library.I2C_STATUS_KERNEL_BUS:
        raise _error(
            library,
            status,
            f"bus {number} is the kernel's own adapter /dev/i2c-{number}, not a channel: "
            f"reach it through the kernel's i2c-dev interface (/dev/i2c-{number})",
        )
    if status == _library.FT_DEVICE_NOT_FOUND:
        raise _error(library, status, f"there is no bus {number}{_channel_buses(library)}")
    raise _error(library, status, f"I2C_BusChannel of bus {number} failed with status {status}")


def _channel_buses(library: Library) -> str:
    """Where the channels' numbers start, to follow the refusal of another."""
    first, count = ctypes.c_uint32(0), ctypes.c_uint32(0)
    if library.I2C_GetFirstBus(ctypes.byref(first)) != _library.FT_OK:
        return ""
    if library.I2C_GetNumChannels(ctypes.byref(count)) != _library.FT_OK or count.value == 0:
        return ": no channel is attached"
    return (
        f": the {count.value} channel{'s' if count.value > 1 else ''} attached "
        f"{'are' if count.value > 1 else 'is'} numbered from {first.value} "
        "(tavrel-i2c detect -l lists the buses)"
    )
