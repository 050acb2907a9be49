"""The exceptions of the package."""

from __future__ import annotations

from typing import Optional


class Error(OSError):
    """A failure of the library, the driver or the bus.

    An OSError, so that code written for the kernel's I2C interface catches
    it with `except OSError` and checks `errno` as it does there. `status` is
    the library's status (the D2XX driver's numbering, or the library's own
    block from 0x100), `name` its name as the library gives it
    (I2C_StatusName) and `errno` the Linux kernel's error number for it
    (I2C_StatusErrno: `ENXIO` for an address not acknowledged, `EIO` for a
    byte written), Linux's number on every platform. All three are None only
    for a LoadError and for failures the package finds itself, before the
    library is asked.
    """

    def __init__(
        self,
        message: str,
        status: Optional[int] = None,
        name: Optional[str] = None,
        errno: Optional[int] = None,
    ):
        # OSError sets errno and strerror from two arguments, and then reads
        # "[Errno N] message"; with one argument it is the message alone.
        if errno is None:
            super().__init__(message)
        else:
            super().__init__(errno, message)
        self.status = status
        self.name = name

    def __reduce__(self) -> tuple[object, ...]:
        # OSError's own reduction would call __init__ with its (errno, message).
        return (_rebuild, (type(self), self.strerror or str(self), dict(self.__dict__), self.errno))


def _rebuild(
    kind: type[Error], message: str, attributes: dict[str, object], errno: Optional[int]
) -> Error:
    error = Error.__new__(kind)
    Error.__init__(error, message, errno=errno)
    error.__dict__.update(attributes)
    return error


class LoadError(Error):
    """The D2XX driver or the tavrel_i2c library cannot be loaded."""


class UnpluggedError(Error):
    """The chip of the channel was unplugged (I2C_STATUS_UNPLUGGED).

    Every call on the channel fails at once from then on: close it, and open
    the chip again once it is plugged back in. `serial` and `description`
    name the chip, `index` is the channel it was.
    """

    status: int
    name: str

    def __init__(
        self,
        message: str,
        status: int,
        name: str,
        errno: Optional[int],
        index: int,
        serial: str,
        description: str,
    ):
        super().__init__(message, status, name, errno)
        self.index = index
        self.serial = serial
        self.description = description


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
