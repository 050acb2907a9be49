"""A channel: one MPSSE engine of the USB bridge chip, as an I2C master."""

from __future__ import annotations

import ctypes
import struct
import threading
import weakref
from dataclasses import dataclass
from types import TracebackType
from typing import Callable, Optional, Type, Union

from . import _buses, _daemon, _library
from ._checks import BytesLike, byte, data_bytes, flag, integer, optional_flag
from ._library import Handle, Library
from .errors import Error, NackError, TransferError, UnpluggedError
from .messages import Message, Read, Write

# The bus clock rates a channel takes, in Hz, as the tool tavrel-i2c takes them:
# up to fast mode plus, the fastest of the bus standard's ordinary modes.
MIN_RATE = 1000
MAX_RATE = 1_000_000

# The chip types that have what an option needs (PLATFORM: the chip profile):
# drive-only-zero on type 8 only, adaptive clocking (clock stretching) on all but type 4.
_DRIVE_ONLY_ZERO_TYPES = (8,)
_CLOCK_STRETCHING_TYPES = (6, 7, 8)


@dataclass(frozen=True)
class ChannelInfo:
    """The driver's record of a channel, as I2C_GetChannelInfo gives it."""

    index: int
    flags: int
    type: int
    id: int
    location: int
    serial: str
    description: str

    @property
    def is_open(self) -> bool:
        """Open in this process (the driver tells nothing about a device open in
        another process, so such a device is not listed as a channel)."""
        return bool(self.flags & 0x1)

    @property
    def high_speed(self) -> bool:
        return bool(self.flags & 0x2)


def _failure(library: Library, status: int, what: str, said: str = "") -> str:
    """The message for a failed call: what failed, its status and the library's
    sentence, and what the daemon said beyond the status."""
    name = library.status_name(status)
    text = f"{what} failed with status {status} ({name}): {library.status_text(status)}"
    return f"{text}; the daemon says: {said}" if said else text


def _status_error(library: Library, status: int, what: str, said: str = "") -> Error:
    return Error(
        _failure(library, status, what, said),
        status,
        library.status_name(status),
        library.status_errno(status),
    )


def _check_status(library: Library, status: int, what: str) -> None:
    if status != _library.FT_OK:
        raise _status_error(library, status, what)


def channel_count() -> int:
    """The number of MPSSE-capable channels the driver lists."""
    library = _library.load()
    count = ctypes.c_uint32(0)
    _check_status(library, library.I2C_GetNumChannels(ctypes.byref(count)), "I2C_GetNumChannels")
    return count.value


def channel_info(index: int) -> ChannelInfo:
    """The record of channel `index` (from 0)."""
    index = integer(index, "channel index", 0, 0xFFFFFFFF)
    library = _library.load()
    record = _library.ChannelInfoRecord()
    _check_status(
        library, library.I2C_GetChannelInfo(index, ctypes.byref(record)), "I2C_GetChannelInfo"
    )
    return ChannelInfo(
        index=index,
        flags=record.Flags,
        type=record.Type,
        id=record.ID,
        location=record.LocId,
        serial=record.SerialNumber.decode("ascii", "replace"),
        description=record.Description.decode("ascii", "replace"),
    )


def channels() -> list[ChannelInfo]:
    """The records of every MPSSE-capable channel."""
    return [channel_info(index) for index in range(channel_count())]


def _high_speed_flags(chip_type: int) -> int:
    """The driver's high-speed flag of a chip type (6, 7 and 8 are high-speed USB)."""
    return 0x2 if chip_type in (6, 7, 8) else 0


def _first_bus(library: Library) -> int:
    first = ctypes.c_uint32(0)
    if library.I2C_GetFirstBus(ctypes.byref(first)) != _library.FT_OK:
        return 0
    return first.value


def _nothing(reader: _daemon.Reader) -> None:
    """A reply with no fields after its status and text."""


def _close_dropped(close: Callable[[Handle], int], handle: Handle) -> None:
    """Closes the handle of a Channel that was dropped while open (its finaliser).

    Runs when the channel is garbage-collected, or at interpreter exit; a
    status it returns has nobody left to be told to.
    """
    close(handle)


class Channel:
    """An open, initialised channel; a context manager that closes it.

    Opens channel `index` (from 0, the default), or the channel whose serial
    number is `serial`, and initialises it as an I2C master at `rate` Hz
    (1000 to 1000000, as tavrel-i2c takes it) with the latency timer at
    `latency_ms` (2 to 255 on real chips) and the options of I2C_InitChannel:
    `three_phase` data clocking, `drive_only_zero` (type 8 only) and
    `clock_stretching` (types 6, 7 and 8: the engine waits for a device that
    holds SCL low; low pin 7 wired to SCL). Every argument is checked before
    the channel is opened: a wrong type raises TypeError, a value outside its
    range ValueError, and an option that the chip lacks raises Error with
    status 17 (FT_NOT_SUPPORTED), the channel left unopened. A
    channel that is dropped while open is closed when it is garbage-collected
    (or at interpreter exit); close it, or use it as a context manager, to
    free it at a known point.

    Three-phase clocking keeps SCL high for a third of each bit only: at
    100 kHz that is 3.3 us, below standard mode's 4.0 us, while without it
    SCL is low for half a bit, 1.25 us at 400 kHz, below fast mode's 1.3 us.
    So by default (`three_phase=None`) it is off up to 100 kHz and on above,
    which meets the bus timing minimums at every rate up to 1 MHz.
    """

    def __init__(
        self,
        index: Optional[int] = None,
        *,
        serial: Optional[str] = None,
        rate: int = 100_000,
        latency_ms: int = 2,
        three_phase: Optional[bool] = None,
        drive_only_zero: bool = False,
        clock_stretching: bool = False,
        stretch_limit_us: int = _library.DEFAULT_STRETCH_LIMIT_US,
        daemon: Optional[bool] = None,
        _bus: Union[int, str, None] = None,
    ):
        # Set first, so that close() and repr work on a channel whose
        # construction failed part way.
        self._handle: Optional[Handle] = None
        self._link: Optional[_daemon.Link] = None
        self._finalizer: Optional[weakref.finalize] = None
        self._lock = threading.Lock()
        self.rate = rate
        if index is not None:
            index = integer(index, "channel index", 0, 0xFFFFFFFF)
        if serial is not None and not isinstance(serial, str):
            raise TypeError(f"serial must be a str, not {type(serial).__name__}")
        if index is not None and serial is not None:
            raise ValueError("give a channel index or a serial number, not both")
        bus = None if _bus is None else _buses.bus_choice(_bus)
        self.rate = rate = integer(rate, "rate", MIN_RATE, MAX_RATE)
        latency_ms = byte(latency_ms, "latency")
        three_phase = optional_flag(three_phase, "three_phase")
        drive_only_zero = flag(drive_only_zero, "drive_only_zero")
        clock_stretching = flag(clock_stretching, "clock_stretching")
        stretch_limit_us = integer(
            stretch_limit_us,
            "stretch limit",
            _library.MIN_STRETCH_LIMIT_US,
            _library.MAX_STRETCH_LIMIT_US,
        )
        daemon = optional_flag(daemon, "daemon")
        # By default the set-up's three-phase clocking: the library's checked
        # transactions meet the bus mode's timing at every rate themselves.
        options = (
            (0 if three_phase is None or three_phase else _library.CONF_NO_3PHASE)
            | (_library.CONF_DRIVE_ONLY_ZERO if drive_only_zero else 0)
            | (_library.CONF_CLOCK_STRETCHING if clock_stretching else 0)
        )
        self._library = _library.load()
        socket = _daemon.route(daemon)
        if socket is not None:
            settings = _daemon.Settings(rate, latency_ms, options, stretch_limit_us)
            self._open_through(socket, index, serial, bus, settings)
        else:
            if bus is not None:
                index = _buses.channel_of(self._library, bus)
            self.info = self._find(serial) if serial is not None else channel_info(index or 0)
            self._check_options(drive_only_zero, clock_stretching)
            conf = _library.ChannelConf(rate, latency_ms, options)
            self._open_here(conf, stretch_limit_us)

    def _check_options(self, drive_only_zero: bool, clock_stretching: bool) -> None:
        """Refuses an option that the channel's chip lacks (self.info)."""
        if drive_only_zero and self.info.type not in _DRIVE_ONLY_ZERO_TYPES:
            raise self._lacking("drive_only_zero", "drive-only-zero pins, which only type 8 has")
        if clock_stretching and self.info.type not in _CLOCK_STRETCHING_TYPES:
            raise self._lacking("clock_stretching", "adaptive clocking, which type 4 lacks")

    def _open_here(self, conf: _library.ChannelConf, stretch_limit_us: int) -> None:
        """Opens and initialises the channel of self.info in this process."""
        handle = Handle()
        self._check(
            self._library.I2C_OpenChannel(self.info.index, ctypes.byref(handle)),
            f"I2C_OpenChannel of channel {self.info.index}",
        )
        self._handle = handle
        self._finalizer = weakref.finalize(
            self, _close_dropped, self._library.I2C_CloseChannel, handle
        )
        try:
            self._check(
                self._library.I2C_InitChannel(handle, ctypes.byref(conf)),
                f"I2C_InitChannel of channel {self.info.index}",
            )
            if stretch_limit_us != _library.DEFAULT_STRETCH_LIMIT_US:
                self._check(
                    self._library.I2C_SetStretchLimit(handle, stretch_limit_us),
                    f"I2C_SetStretchLimit of channel {self.info.index}",
                )
        except BaseException:
            self.close()
            raise

    def _open_through(
        self,
        socket: str,
        index: Optional[int],
        serial: Optional[str],
        bus: Union[int, str, None],
        settings: _daemon.Settings,
    ) -> None:
        """Opens the channel through the daemon at `socket`: by serial number, by
        bus number or name, or a channel index as a bus number of the library's
        numbering; the daemon refuses settings that differ from a channel's own."""
        first = _first_bus(self._library)
        if serial is not None:
            selector, number, name = _daemon.SELECT_NAME, 0, serial
            what = f"serial number {serial!r}"
        elif isinstance(bus, str):
            selector, number, name, what = _daemon.SELECT_NAME, 0, bus, f"bus {bus!r}"
        elif bus is not None:
            selector, number, name, what = _daemon.SELECT_BUS, bus, "", f"bus {bus}"
        elif index:
            number = first + index
            selector, name, what = _daemon.SELECT_BUS, "", f"channel {index} (bus {number})"
        else:
            selector, number, name, what = _daemon.SELECT_FIRST, 0, "", "channel 0"
        link = _daemon.Link(socket, selector, number, name, settings)
        opened = link.open()
        if opened.status != _library.FT_OK or link.details is None:
            raise _status_error(
                self._library,
                opened.status,
                f"the open of {what} through the daemon at {socket}",
                opened.message,
            )
        details = link.details
        self.info = ChannelInfo(
            index=details.bus - first if details.bus >= first else details.bus,
            flags=_high_speed_flags(details.type),
            type=details.type,
            id=details.id,
            location=details.location,
            serial=details.serial,
            description=details.description,
        )
        self.rate = details.settings.rate
        self._link = link
        self._finalizer = weakref.finalize(self, link.close)
        try:
            self._check_options(
                bool(settings.options & _library.CONF_DRIVE_ONLY_ZERO),
                bool(settings.options & _library.CONF_CLOCK_STRETCHING),
            )
        except BaseException:
            self.close()
            raise

    def _lacking(self, option: str, needs: str) -> Error:
        """The error for an option that the channel's chip cannot carry out."""
        status = _library.FT_NOT_SUPPORTED
        return Error(
            f"{option} on channel {self.info.index} ({self.info.serial}), a type "
            f"{self.info.type} chip: it needs {needs}; "
            f"{self._library.status_name(status)}: {self._library.status_text(status)}",
            status,
            self._library.status_name(status),
            self._library.status_errno(status),
        )

    def _error(self, status: int, what: str, said: str = "") -> Error:
        """The error for a failed call on this channel: UnpluggedError, naming the
        chip, when it was unplugged. `said`: what the daemon said beyond the status."""
        if status != _library.I2C_STATUS_UNPLUGGED:
            return _status_error(self._library, status, what, said)
        info = self.info
        return UnpluggedError(
            f"the chip of channel {info.index} (serial number {info.serial}, "
            f"{info.description}) was unplugged: {_failure(self._library, status, what, said)}",
            status,
            self._library.status_name(status),
            self._library.status_errno(status),
            info.index,
            info.serial,
            info.description,
        )

    def _check(self, status: int, what: str, said: str = "") -> None:
        if status != _library.FT_OK:
            raise self._error(status, what, said)

    @staticmethod
    def _find(serial: str) -> ChannelInfo:
        for info in channels():
            if info.serial == serial:
                return info
        raise Error(f"no channel has the serial number {serial!r}")

    # ---- lifetime -------------------------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._handle is None and self._link is None

    @property
    def through_daemon(self) -> bool:
        """Whether the daemon tavrel-i2cd carries this channel's calls."""
        return self._link is not None

    def close(self) -> None:
        """Closes the channel (I2C_CloseChannel; through the daemon, the connection,
        while the daemon keeps the channel for its other clients); closing a closed
        channel does nothing.

        Waits for a call of another thread on the channel to end first."""
        with self._lock:
            handle, self._handle = self._handle, None
            link, self._link = self._link, None
            if self._finalizer is not None:
                self._finalizer.detach()
        if link is not None:
            link.close()
        if handle is not None:
            self._check(
                self._library.I2C_CloseChannel(handle),
                f"I2C_CloseChannel of channel {self.info.index}",
            )

    def __enter__(self) -> Channel:
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        if not hasattr(self, "info"):
            return "<tavrel.Channel, not opened>"
        state = "closed" if self.closed else f"{self.rate} Hz"
        return f"<tavrel.Channel {self.info.index} ({self.info.serial}), {state}>"

    def _open_handle(self) -> Handle:
        """The handle; the caller holds the lock, so that no close comes between."""
        if self._handle is None:
            raise ValueError("the channel is closed")
        return self._handle

    def _open_link(self) -> Optional[_daemon.Link]:
        """The daemon's connection, or None in process; the caller holds the lock.
        ValueError when the channel is closed."""
        if self._link is None and self._handle is None:
            raise ValueError("the channel is closed")
        return self._link

    # ---- transfers ------------------------------------------------------------------------

    def transfer(self, *messages: Message) -> list[bytes]:
        """Carries out the messages as one transaction (I2C_Transfer): a start, a
        repeated start before each further message, a stop after the last.

        Returns the bytes of each Read, in order. Raises NackError when a device
        does not acknowledge and TransferError on any other failure; either
        tells how many messages were `completed` before it. The chip cannot stop
        a stream it has been given: the messages after a missing acknowledge
        are clocked out all the same (send one message per call where that
        matters). Anything but a Write or a Read raises TypeError.
        """
        if not messages:
            raise ValueError("a transfer needs at least one message")
        for message in messages:
            if not isinstance(message, (Write, Read)):
                raise TypeError(
                    f"a transfer takes Write and Read messages, not {type(message).__name__}"
                )
        records = (_library.I2CMessage * len(messages))()
        buffers = []
        for record, message in zip(records, messages):
            record.address = message.address
            if isinstance(message, Read):
                record.flags = _library.I2C_MSG_READ
                record.length = message.length
                buffer = (ctypes.c_uint8 * message.length)()
            else:
                record.length = len(message.data)
                buffer = (ctypes.c_uint8 * max(1, len(message.data))).from_buffer_copy(
                    message.data or b"\0"
                )
            if message.ten_bit:
                record.flags |= _library.I2C_MSG_TEN
            record.data = ctypes.cast(buffer, ctypes.POINTER(ctypes.c_uint8))
            buffers.append(buffer)
        status, completed, said = self._run_transfer(records)
        if status != _library.FT_OK:
            raise self._transfer_error(
                status, [(isinstance(m, Read), m.address) for m in messages], completed, said
            )
        return [
            bytes(buffer)
            for buffer, message in zip(buffers, messages)
            if isinstance(message, Read)
        ]

    def _run_transfer(
        self, records: ctypes.Array[_library.I2CMessage]
    ) -> tuple[int, Optional[int], str]:
        """One I2C_Transfer of the message records: its status, the messages
        completed (None when the daemon did not answer) and what the daemon said."""
        completed = ctypes.c_uint32(0)
        with self._lock:
            link = self._open_link()
            if link is not None:
                return _daemon_transfer(link, records)
            status = self._library.I2C_Transfer(
                self._open_handle(), records, len(records), ctypes.byref(completed)
            )
        return status, completed.value, ""

    def _transfer_error(
        self,
        status: int,
        messages: list[tuple[bool, int]],
        completed: Optional[int],
        said: str = "",
    ) -> Error:
        """The error for a failed transfer of `messages` (each: whether it reads, its
        address), of which `completed` were carried out (None: not known)."""
        where = ""
        failed = None
        if completed is not None and completed < len(messages):
            failed = messages[completed]
            kind = "read from" if failed[0] else "write to"
            where = f" (message {completed + 1} of {len(messages)}, a {kind} {failed[1]:#04x})"
        what = f"I2C_Transfer{where}"
        if status == _library.I2C_STATUS_UNPLUGGED:
            return self._error(status, what, said)
        completed = completed or 0
        name = self._library.status_name(status)
        text = _failure(self._library, status, what, said)
        errno = self._library.status_errno(status)
        if failed is not None and status in (
            _library.FT_DEVICE_NOT_FOUND,
            _library.FT_FAILED_TO_WRITE_DEVICE,
        ):
            return NackError(text, status, name, completed, failed[1], errno)
        return TransferError(text, status, name, completed, errno)

    def _smbus(
        self,
        address: int,
        pec: bool,
        read: bool,
        command: int,
        protocol: int,
        data: Optional[_library.SMBusData],
        what: str,
    ) -> None:
        """One I2C_SMBusTransfer (the checks of address and command are the caller's);
        `data` is filled in for reads. Raises Error when it fails."""
        flags = _library.I2C_SMBUS_PEC if pec else 0
        direction = _library.I2C_SMBUS_READ if read else _library.I2C_SMBUS_WRITE
        with self._lock:
            link = self._open_link()
            if link is not None:
                body = bytes([data is not None]) + struct.pack(
                    "<IIBBI", address, flags, direction, command, protocol
                )
                body += bytes(data) if data is not None else bytes(_SMBUS_DATA_BYTES)
                result = link.call(
                    _daemon.KIND_SMBUS, body, lambda reader: reader.take(_SMBUS_DATA_BYTES)
                )
                # The data as the library left it, also after a failure (a block's count).
                if isinstance(result.value, bytes) and data is not None:
                    ctypes.memmove(ctypes.addressof(data), result.value, _SMBUS_DATA_BYTES)
                status, said = result.status, result.message
            else:
                pointer = ctypes.byref(data) if data is not None else None
                status = self._library.I2C_SMBusTransfer(
                    self._open_handle(), address, flags, direction, command, protocol, pointer
                )
                said = ""
        self._check(status, what, said)

    def read_register(self, address: int, register: int, n: int) -> bytes:
        """Writes the register number, then reads `n` bytes after a repeated start."""
        number = byte(register, "register")
        return self.transfer(Write(address, bytes([number])), Read(address, n))[0]

    def write_register(self, address: int, register: int, data: BytesLike) -> None:
        """Writes the register number and `data` (bytes-like, or an iterable of
        ints from 0 to 255) in one message."""
        number = byte(register, "register")
        self.transfer(Write(address, bytes([number]) + data_bytes(data)))

    def probe(self, address: int) -> bool:
        """Whether a device acknowledges `address`: a one-byte read at 0x30 to 0x37
        and 0x50 to 0x5F, a quick write elsewhere, as i2cdetect probes (the
        library's I2C_Probe)."""
        address = integer(address, "address", 0, 0x7F)
        mode = _library.I2C_PROBE_AUTO
        with self._lock:
            link = self._open_link()
            if link is not None:
                result = link.call(_daemon.KIND_PROBE, struct.pack("<II", address, mode), _nothing)
                status, said = result.status, result.message
            else:
                status, said = self._library.I2C_Probe(self._open_handle(), address, mode), ""
        if status == _library.FT_DEVICE_NOT_FOUND:
            return False
        if status != _library.FT_OK:
            raise self._probe_error(status, f"I2C_Probe of {address:#04x}", said)
        return True

    def scan(self, first: int = 0x08, last: int = 0x77) -> list[int]:
        """The addresses from `first` to `last` that a device acknowledges.

        A bus that is not idle (a stuck line) raises TransferError instead of
        listing every address.
        """
        first = integer(first, "first address", 0, 0x7F)
        last = integer(last, "last address", 0, 0x7F)
        if self.closed:  # also when the range is empty: no list from a closed channel
            raise ValueError("the channel is closed")
        if first > last:
            return []
        present: Union[bytes, ctypes.Array[ctypes.c_uint8]] = (ctypes.c_uint8 * 128)()
        mode = _library.I2C_PROBE_AUTO
        with self._lock:
            link = self._open_link()
            if link is not None:
                result = link.call(
                    _daemon.KIND_SCAN,
                    struct.pack("<III", first, last, mode),
                    lambda reader: reader.take(128),
                )
                status, said = result.status, result.message
                if isinstance(result.value, bytes):
                    present = result.value
            else:
                status = self._library.I2C_Scan(self._open_handle(), first, last, mode, present)
                said = ""
        if status != _library.FT_OK:
            raise self._probe_error(status, f"I2C_Scan of {first:#04x} to {last:#04x}", said)
        return [address for address in range(first, last + 1) if present[address]]

    def _probe_error(self, status: int, what: str, said: str = "") -> Error:
        if status == _library.I2C_STATUS_UNPLUGGED:
            return self._error(status, what, said)
        return TransferError(
            _failure(self._library, status, what, said),
            status,
            self._library.status_name(status),
            0,
            self._library.status_errno(status),
        )

    # ---- a stuck bus ------------------------------------------------------------------------

    def recover(self) -> None:
        """Frees a stuck bus (I2C_RecoverBus): with SDA released, clock pulses and a
        stop, up to nine pulses, until SDA reads high. A device left in the middle of
        a byte it sends lets go. Raises Error with I2C_STATUS_SCL_STUCK when SCL stays
        low, I2C_STATUS_SDA_STUCK when SDA does (errno EBUSY for both)."""
        with self._lock:
            link = self._open_link()
            if link is not None:
                result = link.call(_daemon.KIND_RECOVER, b"", lambda reader: reader.u32())
                status, said = result.status, result.message
            else:
                status, said = self._library.I2C_RecoverBus(self._open_handle()), ""
        self._check(status, "I2C_RecoverBus", said)

    @property
    def recoveries(self) -> int:
        """How often the bus was recovered since the channel was opened: by
        recover(), by transfers that found it held or failed, and while the channel
        was initialised (I2C_RecoveryCount)."""
        with self._lock:
            link = self._open_link()
            if link is None:
                return int(self._library.I2C_RecoveryCount(self._open_handle()))
            result = link.call(_daemon.KIND_RECOVERY_COUNT, b"", lambda reader: reader.u32())
        self._check(result.status, "I2C_RecoveryCount", result.message)
        assert isinstance(result.value, int)
        return result.value

    # ---- upper pins -------------------------------------------------------------------------

    def read_pins(self) -> int:
        """The levels of the eight upper pins (bit n: pin n)."""
        value = ctypes.c_uint8(0)
        with self._lock:
            link = self._open_link()
            if link is not None:
                result = link.call(_daemon.KIND_READ_PINS, b"", lambda reader: reader.u8())
                status, said = result.status, result.message
                if isinstance(result.value, int):
                    value.value = result.value
            else:
                status = self._library.FT_ReadGPIO(self._open_handle(), ctypes.byref(value))
                said = ""
        self._check(status, "FT_ReadGPIO", said)
        return value.value

    def write_pins(self, direction: int, value: int) -> None:
        """Makes upper pin n an output where bit n of `direction` is 1, driving bit n of `value`."""
        direction = byte(direction, "direction")
        value = byte(value, "value")
        with self._lock:
            link = self._open_link()
            if link is not None:
                result = link.call(
                    _daemon.KIND_WRITE_PINS, bytes([direction, value]), _nothing
                )
                status, said = result.status, result.message
            else:
                status = self._library.FT_WriteGPIO(self._open_handle(), direction, value)
                said = ""
        self._check(status, "FT_WriteGPIO", said)


_SMBUS_DATA_BYTES = ctypes.sizeof(_library.SMBusData)


def _daemon_transfer(
    link: _daemon.Link, records: ctypes.Array[_library.I2CMessage]
) -> tuple[int, Optional[int], str]:
    """One transfer request of the message records through the daemon: the status,
    the messages completed (None when the daemon did not answer) and its text.

    The read data comes back into the records as the library fills them: every
    read before `completed`, and a block read at `completed` (which has its
    count even when it failed), its length set to the bytes it holds.
    """
    body = bytearray(struct.pack("<I", len(records)))
    for record in records:
        body += struct.pack("<III", record.address, record.flags, record.length)
        if record.flags & _library.I2C_MSG_READ:
            if record.flags & _library.I2C_MSG_RECV_LEN:
                body += ctypes.string_at(record.data, 1)
        elif record.length:
            body += ctypes.string_at(record.data, record.length)

    def parse(reader: _daemon.Reader) -> tuple[int, list[tuple[int, bytes]]]:
        completed = reader.u32()
        reads = []
        for position, record in enumerate(records):
            if not record.flags & _library.I2C_MSG_READ:
                continue
            data = reader.take(reader.u32())
            block = bool(record.flags & _library.I2C_MSG_RECV_LEN)
            if len(data) > max(record.length, 1) if block else len(data) != record.length:
                raise _daemon.Malformed
            if position < completed or (position == completed and block):
                reads.append((position, data))
        if completed > len(records):
            raise _daemon.Malformed
        return completed, reads

    result = link.call(_daemon.KIND_TRANSFER, bytes(body), parse)
    if not isinstance(result.value, tuple):
        return result.status, None, result.message
    completed, reads = result.value
    for position, data in reads:
        record = records[position]
        ctypes.memmove(record.data, data, len(data))
        record.length = len(data)
    return result.status, completed, result.message
