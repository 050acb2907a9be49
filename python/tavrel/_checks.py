"""Checks of the arguments the package takes, made before anything is sent.

A value of the wrong type raises TypeError and one outside its range
ValueError, so that no argument reaches the library half-checked (ctypes
would truncate a large int, and bytes(n) of an int n makes n zero bytes).
"""

from __future__ import annotations

import operator
from collections.abc import Mapping, Set
from typing import Iterable, Optional, SupportsIndex, Union, cast

# What the package takes where it writes bytes: a bytes-like object, or an
# iterable of ints from 0 to 255.
BytesLike = Union[bytes, bytearray, memoryview, Iterable[int]]


def integer(value: object, what: str, low: int, high: int) -> int:
    """`value` as an int from `low` to `high`; a bool, a float or a str is refused."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not a bool")
    try:
        number = operator.index(cast(SupportsIndex, value))
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(value).__name__}") from None
    if not low <= number <= high:
        # Bytes and addresses in hex, counts and rates in decimal.
        form = "#x" if high <= 0x3FF else "d"
        raise ValueError(f"{what} {number:{form}} is outside {low:{form}} to {high:{form}}")
    return number


def byte(value: object, what: str) -> int:
    return integer(value, what, 0, 0xFF)


def flag(value: object, what: str) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{what} must be a bool, not {type(value).__name__}")
    return value


def optional_flag(value: object, what: str) -> Optional[bool]:
    return None if value is None else flag(value, what)


def data_bytes(value: object, what: str = "data") -> bytes:
    """`value` as bytes: a bytes-like object or an iterable of ints from 0 to 255.

    An int is refused (bytes(5) would be five zero bytes), and so is a str
    (its encoding is not this package's to choose), and a set or a mapping,
    whose order is not the caller's.
    """
    if isinstance(value, (int, str, Set, Mapping)) or value is None:
        raise TypeError(
            f"{what} must be bytes-like or an iterable of ints, not {type(value).__name__}"
        )
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    try:
        return bytes(cast(Iterable[int], value))
    except TypeError:
        raise TypeError(
            f"{what} must be bytes-like or an iterable of ints from 0 to 255"
        ) from None
    except ValueError:
        raise ValueError(f"{what} holds a value outside 0 to 255") from None
