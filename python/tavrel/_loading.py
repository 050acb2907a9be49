"""Finds the D2XX driver and the tavrel_i2c shared library, and loads them.

The library binds the driver when it is loaded, and a driver it cannot load,
or one that lacks an entry point, ends the whole process. So the driver is
loaded here first, by the same file name and from the same places the
library would load it from, and every entry point the library binds is looked
up: a missing driver then raises LoadError and the interpreter goes on.

Linux and macOS: the driver (libftd2xx.so, libftd2xx.dylib) and the library
(libtavrel_i2c.so.0, libtavrel_i2c.0.dylib) are found by the loader's search
(LD_LIBRARY_PATH, the loader's cache and its default folders), as for a C
program linked against the library.

Windows: the library loads ftd2xx.dll only from the program's folder (here
the folder of python.exe) and the system folder; the driver is checked with
that same search. tavrel_i2c.dll is taken from the path given, else from the
first folder on PATH that holds it (as a C program would find it), else from
the loader's default folders; its folder is added with os.add_dll_directory
so that its own dependencies resolve.
"""

from __future__ import annotations

import ctypes
import os
import sys
from typing import Optional, Union

from .errors import LoadError

# Every entry point the library's binding resolves at load time.
DRIVER_ENTRY_POINTS = (
    "FT_GetLibraryVersion",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoList",
    "FT_Open",
    "FT_Close",
    "FT_ResetDevice",
    "FT_Purge",
    "FT_SetUSBParameters",
    "FT_SetChars",
    "FT_SetTimeouts",
    "FT_SetLatencyTimer",
    "FT_SetBitMode",
    "FT_GetQueueStatus",
    "FT_Read",
    "FT_Write",
    "FT_GetDeviceInfo",
)

if sys.platform == "win32":
    DRIVER_FILE = "ftd2xx.dll"
    LIBRARY_FILE = "tavrel_i2c.dll"
elif sys.platform == "darwin":
    DRIVER_FILE = "libftd2xx.dylib"
    LIBRARY_FILE = "libtavrel_i2c.0.dylib"
else:
    DRIVER_FILE = "libftd2xx.so"
    LIBRARY_FILE = "libtavrel_i2c.so.0"

PathArgument = Union[str, "os.PathLike[str]"]


def check_driver() -> None:
    """Loads the driver as the library would and looks up its entry points.

    Raises LoadError, naming the file, when it cannot be loaded or lacks one.
    """
    try:
        driver = _load_driver()
    except OSError as error:
        raise LoadError(
            f"the D2XX driver {DRIVER_FILE} cannot be loaded ({error}); "
            f"install it where the loader finds it"
        ) from error
    missing = [name for name in DRIVER_ENTRY_POINTS if not hasattr(driver, name)]
    if missing:
        raise LoadError(
            f"the D2XX driver {DRIVER_FILE} lacks the entry point {missing[0]}; "
            f"it is not a driver the library can use"
        )


def load_library(path: Optional[PathArgument] = None) -> tuple[ctypes.CDLL, str]:
    """Checks the driver, then loads the library: from `path`, or found by its file name.

    Returns the library and the name or path it was loaded from.
    """
    check_driver()
    target = os.fspath(path) if path is not None else None
    try:
        return _load_library(target)
    except OSError as error:
        raise LoadError(
            f"the tavrel_i2c library {target or LIBRARY_FILE} cannot be loaded ({error})"
        ) from error


if sys.platform == "win32":
    # LoadLibraryEx flags: the search the library itself uses for the driver.
    _SEARCH_APPLICATION_DIR = 0x00000200
    _SEARCH_SYSTEM32 = 0x00000800
    # The folders added for the library, kept for the life of the process.
    _dll_folders: list[object] = []

    def _load_driver() -> ctypes.CDLL:
        return ctypes.WinDLL(DRIVER_FILE, winmode=_SEARCH_APPLICATION_DIR | _SEARCH_SYSTEM32)

    def _load_library(path: Optional[str]) -> tuple[ctypes.CDLL, str]:
        if path is None:
            for folder in os.environ.get("PATH", "").split(os.pathsep):
                candidate = os.path.join(folder, LIBRARY_FILE)
                if folder and os.path.isfile(candidate):
                    path = candidate
                    break
        if path is None:
            return ctypes.CDLL(LIBRARY_FILE), LIBRARY_FILE
        path = os.path.abspath(path)
        _dll_folders.append(os.add_dll_directory(os.path.dirname(path)))
        return ctypes.CDLL(path), path

else:

    def _load_driver() -> ctypes.CDLL:
        return ctypes.CDLL(DRIVER_FILE)

    def _load_library(path: Optional[str]) -> tuple[ctypes.CDLL, str]:
        name = path if path is not None else LIBRARY_FILE
        return ctypes.CDLL(name), name
