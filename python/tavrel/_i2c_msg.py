"""i2c_msg: one message of SMBus.i2c_rdwr, in the shape of the kernel's struct i2c_msg."""

from __future__ import annotations

import ctypes
from typing import Iterator, Union

from ._checks import BytesLike, data_bytes, integer

# The kernel's message flags (<linux/i2c.h>), the same numbers as the library's I2C_MSG_.
I2C_M_RD = 0x0001
I2C_M_TEN = 0x0010
I2C_M_RECV_LEN = 0x0400


class i2c_msg(ctypes.Structure):  # noqa: N801 - the name code written for the kernel uses
    """A read or a write of one device address, made by i2c_msg.read or i2c_msg.write.

    `addr`, `flags` (I2C_M_RD for a read), `len` and `buf` (a ctypes pointer to
    the bytes) as in the kernel's struct; iterating gives the bytes as ints and
    bytes() gives them as bytes: for a read, what SMBus.i2c_rdwr read into it.
    The flags go to the library as they are: I2C_M_TEN is refused there
    (EOPNOTSUPP) and I2C_M_RECV_LEN makes a block read in the kernel's
    convention (buf[0] set to 1, or 2 with a PEC byte; `len` at least
    buf[0] + 32; afterwards buf[0] is the count and the block follows it,
    while `len` stays as it was, as with the kernel's I2C_RDWR).
    """

    _fields_ = [
        ("addr", ctypes.c_uint16),
        ("flags", ctypes.c_uint16),
        ("len", ctypes.c_uint16),
        ("buf", ctypes.POINTER(ctypes.c_char)),
    ]

    # Set by read() and write(): the buffer that `buf` points into, kept alive with the message.
    _storage: ctypes.Array[ctypes.c_char]

    @staticmethod
    def read(address: int, length: int) -> i2c_msg:
        """A read of `length` bytes (0 to 65535; the library takes 1 and more) from `address`."""
        address = integer(address, "address", 0, 0x3FF)
        length = integer(length, "read length", 0, 0xFFFF)
        return i2c_msg._made(address, I2C_M_RD, ctypes.create_string_buffer(max(1, length)), length)

    @staticmethod
    def write(address: int, buf: Union[BytesLike, str]) -> i2c_msg:
        """A write of `buf` to `address`: bytes-like, an iterable of ints from 0 to 255,
        or a str whose characters are each one byte (code points 0 to 255). An int,
        None, a set or a mapping raises TypeError (bytes(5) would be five zero bytes)."""
        address = integer(address, "address", 0, 0x3FF)
        if isinstance(buf, str):
            try:
                data = buf.encode("latin-1")
            except UnicodeEncodeError:
                raise ValueError("a str written holds a character above U+00FF") from None
        else:
            data = data_bytes(buf, "buf")
        if len(data) > 0xFFFF:
            raise ValueError(f"a write of {len(data)} bytes is longer than 65535")
        storage = ctypes.create_string_buffer(data, max(1, len(data)))
        return i2c_msg._made(address, 0, storage, len(data))

    @staticmethod
    def _made(
        address: int, flags: int, storage: ctypes.Array[ctypes.c_char], length: int
    ) -> i2c_msg:
        pointer = ctypes.cast(storage, ctypes.POINTER(ctypes.c_char))
        message = i2c_msg(address, flags, length, pointer)
        message._storage = storage
        return message

    def __iter__(self) -> Iterator[int]:
        return iter(bytes(self))

    def __len__(self) -> int:
        return int(self.len)

    def __bytes__(self) -> bytes:
        if not self.len:
            return b""
        data: bytes = ctypes.string_at(self.buf, self.len)
        return data

    def __repr__(self) -> str:
        return f"i2c_msg({self.addr},{self.flags},{bytes(self)!r})"

    def __str__(self) -> str:
        return bytes(self).decode("latin-1")
