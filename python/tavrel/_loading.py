"""Finds the tavrel_i2c shared library and loads it.

The library binds the D2XX driver itself, quietly: a driver it cannot load,
or one that lacks an entry point, leaves every call answering
I2C_STATUS_NO_DRIVER, and I2C_DriverError says why (the Library raises
LoadError with that sentence). Nothing here looks for the driver.

Linux and macOS: the library (libtavrel_i2c.so.0, libtavrel_i2c.0.dylib) is
found by the loader's search (LD_LIBRARY_PATH, the loader's cache and its
default folders), as for a C program linked against it; it finds the driver
(libftd2xx.so, libftd2xx.dylib) the same way.

Windows: tavrel_i2c.dll is taken from the path given, else from the first
folder on PATH that holds it (as a C program would find it), else from the
loader's default folders; its folder is added with os.add_dll_directory so
that its own dependencies resolve. The library loads ftd2xx.dll only from
the program's folder (here the folder of python.exe) and the system folder.
"""

from __future__ import annotations

import ctypes
import os
import sys
from typing import Optional, Union

from .errors import LoadError

# The library's file name, and the driver's, which the library looks for.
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


def load_library(path: Optional[PathArgument] = None) -> tuple[ctypes.CDLL, str]:
    """Loads the library: from `path`, or found by its file name.

    Returns the library and the name or path it was loaded from.
    """
    target = os.fspath(path) if path is not None else None
    try:
        return _load_library(target)
    except OSError as error:
        raise LoadError(
            f"the tavrel_i2c library {target or LIBRARY_FILE} cannot be loaded ({error})"
        ) from error


if sys.platform == "win32":
    # The folders added for the library, kept for the life of the process.
    _dll_folders: list[object] = []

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

    def _load_library(path: Optional[str]) -> tuple[ctypes.CDLL, str]:
        name = path if path is not None else LIBRARY_FILE
        return ctypes.CDLL(name), name
