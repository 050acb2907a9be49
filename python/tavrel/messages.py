"""The messages of a transfer: a write or a read, each to one device address."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Union

# The longest message the library carries out.
MAX_LENGTH = 65535


def _check_address(address: int, ten_bit: bool) -> None:
    highest = 0x3FF if ten_bit else 0x7F
    if not 0 <= address <= highest:
        raise ValueError(f"address {address:#x} is outside 0x00 to {highest:#x}")


@dataclass(frozen=True)
class Write:
    """Writes `data` to the device at `address`; no data is a quick write (the address alone)."""

    address: int
    data: bytes = b""
    ten_bit: bool = False

    def __post_init__(self) -> None:
        _check_address(self.address, self.ten_bit)
        object.__setattr__(self, "data", bytes(self.data))
        if len(self.data) > MAX_LENGTH:
            raise ValueError(f"a write of {len(self.data)} bytes is longer than {MAX_LENGTH}")


@dataclass(frozen=True)
class Read:
    """Reads `length` bytes (1 to 65535) from the device at `address`."""

    address: int
    length: int
    ten_bit: bool = False

    def __post_init__(self) -> None:
        _check_address(self.address, self.ten_bit)
        if not 1 <= self.length <= MAX_LENGTH:
            raise ValueError(f"a read of {self.length} bytes is outside 1 to {MAX_LENGTH}")


Message = Union[Write, Read]
