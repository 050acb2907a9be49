"""The library's C declarations, for ctypes, and the loaded library."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Optional

from ._loading import PathArgument, load_library

FT_OK = 0
FT_INVALID_HANDLE = 1
FT_DEVICE_NOT_FOUND = 2
FT_DEVICE_NOT_OPENED = 3
FT_IO_ERROR = 4
FT_FAILED_TO_WRITE_DEVICE = 10
FT_INVALID_ARGS = 16
FT_NOT_SUPPORTED = 17

CONF_NO_3PHASE = 0x1
CONF_DRIVE_ONLY_ZERO = 0x2
CONF_CLOCK_STRETCHING = 0x4

I2C_STATUS_NO_DRIVER = 0x102
I2C_STATUS_UNPLUGGED = 0x108
I2C_STATUS_KERNEL_BUS = 0x109

I2C_PROBE_AUTO = 0

# The stretch limit after I2C_InitChannel, and the range I2C_SetStretchLimit takes (us).
DEFAULT_STRETCH_LIMIT_US = 25000
MIN_STRETCH_LIMIT_US = 1000
MAX_STRETCH_LIMIT_US = 10_000_000

I2C_MSG_READ = 0x1
I2C_MSG_TEN = 0x10
I2C_MSG_RECV_LEN = 0x400

I2C_SMBUS_WRITE = 0
I2C_SMBUS_READ = 1
I2C_SMBUS_QUICK = 0
I2C_SMBUS_BYTE = 1
I2C_SMBUS_BYTE_DATA = 2
I2C_SMBUS_WORD_DATA = 3
I2C_SMBUS_PROC_CALL = 4
I2C_SMBUS_BLOCK_DATA = 5
I2C_SMBUS_BLOCK_PROC_CALL = 7
I2C_SMBUS_I2C_BLOCK_DATA = 8
I2C_SMBUS_PEC = 0x04
I2C_SMBUS_BLOCK_MAX = 32

Handle = ctypes.c_void_p


class ChannelInfoRecord(ctypes.Structure):
    """The driver's device-list record (ChannelInfo)."""

    _fields_ = [
        ("Flags", ctypes.c_uint32),
        ("Type", ctypes.c_uint32),
        ("ID", ctypes.c_uint32),
        ("LocId", ctypes.c_uint32),
        ("SerialNumber", ctypes.c_char * 16),
        ("Description", ctypes.c_char * 64),
        ("ftHandle", ctypes.c_void_p),
    ]


class ChannelConf(ctypes.Structure):
    _fields_ = [
        ("clockRate", ctypes.c_uint32),
        ("latencyTimer", ctypes.c_uint8),
        ("options", ctypes.c_uint32),
    ]


class I2CMessage(ctypes.Structure):
    _fields_ = [
        ("address", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("length", ctypes.c_uint32),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
    ]


class SMBusData(ctypes.Union):
    """The data of an SMBus transaction (I2C_SMBusData): block[0] is a block's count."""

    _fields_ = [
        ("byte", ctypes.c_uint8),
        ("word", ctypes.c_uint16),
        ("block", ctypes.c_uint8 * (I2C_SMBUS_BLOCK_MAX + 2)),
    ]


_u32 = ctypes.c_uint32
_SIGNATURES: dict[str, tuple[Any, list[Any]]] = {
    "I2C_GetNumChannels": (_u32, [ctypes.POINTER(_u32)]),
    "I2C_GetChannelInfo": (_u32, [_u32, ctypes.POINTER(ChannelInfoRecord)]),
    "I2C_OpenChannel": (_u32, [_u32, ctypes.POINTER(Handle)]),
    "I2C_InitChannel": (_u32, [Handle, ctypes.POINTER(ChannelConf)]),
    "I2C_CloseChannel": (_u32, [Handle]),
    "I2C_Transfer": (_u32, [Handle, ctypes.POINTER(I2CMessage), _u32, ctypes.POINTER(_u32)]),
    "I2C_SMBusTransfer": (
        _u32,
        [Handle, _u32, _u32, ctypes.c_uint8, ctypes.c_uint8, _u32, ctypes.POINTER(SMBusData)],
    ),
    "I2C_SetStretchLimit": (_u32, [Handle, _u32]),
    "I2C_RecoverBus": (_u32, [Handle]),
    "I2C_RecoveryCount": (_u32, [Handle]),
    "I2C_GetFirstBus": (_u32, [ctypes.POINTER(_u32)]),
    "I2C_BusChannel": (_u32, [_u32, ctypes.POINTER(_u32)]),
    "I2C_FindBus": (_u32, [ctypes.c_char_p, ctypes.POINTER(_u32)]),
    "I2C_StatusName": (ctypes.c_char_p, [_u32]),
    "I2C_StatusText": (ctypes.c_char_p, [_u32]),
    "I2C_StatusErrno": (ctypes.c_int, [_u32]),
    "I2C_DriverError": (ctypes.c_char_p, []),
    "I2C_Probe": (_u32, [Handle, _u32, _u32]),
    "I2C_Scan": (_u32, [Handle, _u32, _u32, _u32, ctypes.POINTER(ctypes.c_uint8)]),
    "FT_WriteGPIO": (_u32, [Handle, ctypes.c_uint8, ctypes.c_uint8]),
    "FT_ReadGPIO": (_u32, [Handle, ctypes.POINTER(ctypes.c_uint8)]),
}


class Library:
    """The loaded tavrel_i2c library with its functions declared."""

    def __init__(self, dll: ctypes.CDLL, source: str):
        from .errors import LoadError

        self.source = source
        for name, (result, arguments) in _SIGNATURES.items():
            try:
                function = getattr(dll, name)
            except AttributeError:
                raise LoadError(
                    f"the tavrel_i2c library {source} lacks {name}; it is older than this package"
                ) from None
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def status_name(self, status: int) -> str:
        name: bytes = self.I2C_StatusName(status)
        return name.decode("ascii", "replace")

    def status_text(self, status: int) -> str:
        """The library's sentence for a status: the likely cause and what to do."""
        text: bytes = self.I2C_StatusText(status)
        return text.decode("utf-8", "replace")

    def status_errno(self, status: int) -> int:
        """The kernel's error number for a status (0 for FT_OK)."""
        return int(self.I2C_StatusErrno(status))

    def driver_error(self) -> Optional[str]:
        """Why the D2XX driver is not bound, or None when it is."""
        error: Optional[bytes] = self.I2C_DriverError()
        return None if error is None else error.decode("utf-8", "replace")

    def __getattr__(self, name: str) -> Any:
        # Declared above; this only tells the type checker that they exist.
        raise AttributeError(name)


_lock = threading.Lock()
_loaded: Optional[Library] = None


def load(path: Optional[PathArgument] = None) -> Library:
    """Loads the library once per process and returns it; LoadError when it, or
    the D2XX driver that it binds, cannot be loaded.

    `path` chooses the library file on the first call; later calls return the
    library already loaded, and refuse another path (a process keeps one).
    """
    global _loaded
    with _lock:
        if _loaded is None:
            from .errors import LoadError

            dll, source = load_library(path)
            library = Library(dll, source)
            problem = library.driver_error()
            if problem is not None:
                raise LoadError(problem)
            _loaded = library
        elif path is not None and os.fspath(path) != _loaded.source:
            raise ValueError(f"the tavrel_i2c library is already loaded from {_loaded.source}")
        return _loaded
