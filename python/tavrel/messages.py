"""The messages of a transfer: a write or a read, each to one device address."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Union

from ._checks import data_bytes, flag, integer

# The longest message the library carries out.
MAX_LENGTH = 65535


def _checked_address(address: object, ten_bit: object) -> int:
    highest = 0x3FF if flag(ten_bit, "ten_bit") else 0x7F
    return integer(address, "address", 0, highest)


@dataclass(frozen=True)
class Write:
    """Writes `data` (bytes-like, or an iterable of ints from 0 to 255) to the device at
    `address`; no data is a quick write (the address alone)."""

    address: int
    data: bytes = b""
    ten_bit: bool = False

    def __post_init__(self) -> None:
        object.__setattr__(self, "address", _checked_address(self.address, self.ten_bit))
        object.__setattr__(self, "data", data_bytes(self.data))
        if len(self.data) > MAX_LENGTH:
            raise ValueError(f"a write of {len(self.data)} bytes is longer than {MAX_LENGTH}")


@dataclass(frozen=True)
class Read:
    """Reads `length` bytes (1 to 65535) from the device at `address`."""

    address: int
    length: int
    ten_bit: bool = False

    def __post_init__(self) -> None:
        object.__setattr__(self, "address", _checked_address(self.address, self.ten_bit))
        object.__setattr__(self, "length", integer(self.length, "read length", 1, MAX_LENGTH))


Message = Union[Write, Read]
