"""The exceptions of the package."""

from __future__ import annotations

from typing import Optional


class Error(Exception):
    """A failure of the library, the driver or the bus.

    `status` is the library's status (the D2XX driver's numbering, or the
    library's own block from 0x100), `name` its name as the library gives it
    (I2C_StatusName) and `errno` the kernel's error number for it
    (I2C_StatusErrno); all are None only for a LoadError, which happens
    before the library is there to give a status.
    """

    def __init__(
        self,
        message: str,
        status: Optional[int] = None,
        name: Optional[str] = None,
        errno: Optional[int] = None,
    ):
        super().__init__(message)
        self.status = status
        self.name = name
        self.errno = errno


class LoadError(Error):
    """The D2XX driver or the tavrel_i2c library cannot be loaded."""


class TransferError(Error):
    """A transfer failed; `completed` messages were carried out before the failure."""

    status: int
    name: str

    def __init__(
        self, message: str, status: int, name: str, completed: int, errno: Optional[int] = None
    ):
        super().__init__(message, status, name, errno)
        self.completed = completed


class NackError(TransferError):
    """A device did not acknowledge: its address (FT_DEVICE_NOT_FOUND, no device
    answers there, or it is busy) or a byte written to it (FT_FAILED_TO_WRITE_DEVICE).

    `address` is the address of the message that was not acknowledged.
    """

    def __init__(
        self,
        message: str,
        status: int,
        name: str,
        completed: int,
        address: int,
        errno: Optional[int] = None,
    ):
        super().__init__(message, status, name, completed, errno)
        self.address = address
