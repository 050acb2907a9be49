"""SMBus: the interface of code written for the kernel's SMBus and I2C ioctls
(the smbus2 package's SMBus and i2c_msg), on a channel of the library.

Every method is one call of the library: its SMBus services (I2C_SMBusTransfer)
for the SMBus protocols, I2C_Transfer for i2c_rdwr. Failures raise
tavrel.Error, an OSError whose errno is the Linux kernel's number for the
same failure (ENXIO for an address not acknowledged, EIO for a byte written,
EBADMSG for a wrong PEC, EPROTO for a bad block count).
"""

from __future__ import annotations

import ctypes
import enum
import threading
from types import TracebackType
from typing import Optional, Type, Union

from . import _buses, _daemon, _library
from ._checks import BytesLike, byte, data_bytes, flag, integer, optional_flag
from .channel import MAX_RATE, MIN_RATE, Channel
from ._i2c_msg import I2C_M_RD, i2c_msg


class I2cFunc(enum.IntFlag):
    """The kernel's adapter functionality bits (<linux/i2c.h>, I2C_FUNC_...)."""

    I2C = 0x00000001
    ADDR_10BIT = 0x00000002
    PROTOCOL_MANGLING = 0x00000004
    SMBUS_PEC = 0x00000008
    NOSTART = 0x00000010
    SLAVE = 0x00000020
    SMBUS_BLOCK_PROC_CALL = 0x00008000
    SMBUS_QUICK = 0x00010000
    SMBUS_READ_BYTE = 0x00020000
    SMBUS_WRITE_BYTE = 0x00040000
    SMBUS_READ_BYTE_DATA = 0x00080000
    SMBUS_WRITE_BYTE_DATA = 0x00100000
    SMBUS_READ_WORD_DATA = 0x00200000
    SMBUS_WRITE_WORD_DATA = 0x00400000
    SMBUS_PROC_CALL = 0x00800000
    SMBUS_READ_BLOCK_DATA = 0x01000000
    SMBUS_WRITE_BLOCK_DATA = 0x02000000
    SMBUS_READ_I2C_BLOCK = 0x04000000
    SMBUS_WRITE_I2C_BLOCK = 0x08000000
    SMBUS_HOST_NOTIFY = 0x10000000
    SMBUS_BYTE = SMBUS_READ_BYTE | SMBUS_WRITE_BYTE
    SMBUS_BYTE_DATA = SMBUS_READ_BYTE_DATA | SMBUS_WRITE_BYTE_DATA
    SMBUS_WORD_DATA = SMBUS_READ_WORD_DATA | SMBUS_WRITE_WORD_DATA
    SMBUS_BLOCK_DATA = SMBUS_READ_BLOCK_DATA | SMBUS_WRITE_BLOCK_DATA
    SMBUS_I2C_BLOCK = SMBUS_READ_I2C_BLOCK | SMBUS_WRITE_I2C_BLOCK
    SMBUS_EMUL = (
        SMBUS_QUICK
        | SMBUS_BYTE
        | SMBUS_BYTE_DATA
        | SMBUS_WORD_DATA
        | SMBUS_PROC_CALL
        | SMBUS_WRITE_BLOCK_DATA
        | SMBUS_I2C_BLOCK
        | SMBUS_PEC
    )


# What a channel carries out: plain I2C and every SMBus protocol with PEC; not
# ten-bit addresses, messages without a start, or a device role.
CHANNEL_FUNCS = (
    I2cFunc.I2C
    | I2cFunc.SMBUS_EMUL
    | I2cFunc.SMBUS_READ_BLOCK_DATA
    | I2cFunc.SMBUS_BLOCK_PROC_CALL
)

BLOCK_MAX = _library.I2C_SMBUS_BLOCK_MAX

BusArgument = Union[int, str]


class SMBus:
    """A bus of the library's numbering, opened as an SMBus; a context manager.

    `bus` is a bus number (the channels are numbered from one above the
    highest /dev/i2c-N of the system's own adapters, as tavrel-i2c numbers
    them), a path "/dev/i2c-N" of such a number, or a channel's serial number
    or description; None leaves it to open(). A kernel adapter's number or
    path is refused (Error, I2C_STATUS_KERNEL_BUS): the kernel's own i2c-dev
    interface reaches it. `force` is taken as the kernel's I2C_SLAVE_FORCE
    is: no kernel driver binds a device on a channel's bus, so a forced call
    is the same as any other.

    The keyword arguments set up the channel as tavrel.Channel does: `rate`
    (1000 to 1000000 Hz), `latency_ms`, `three_phase`, `drive_only_zero`
    (type 8 only), `clock_stretching` (types 6, 7 and 8) and
    `stretch_limit_us`. `daemon`: None reaches the bus through the daemon
    tavrel-i2cd when its socket exists, False never, True only through it.

    Calls of several threads are taken one at a time; an SMBus dropped while
    open closes its channel when it is garbage-collected.
    """

    def __init__(
        self,
        bus: Optional[BusArgument] = None,
        force: bool = False,
        *,
        rate: int = 100_000,
        latency_ms: int = 2,
        three_phase: Optional[bool] = None,
        drive_only_zero: bool = False,
        clock_stretching: bool = False,
        stretch_limit_us: int = _library.DEFAULT_STRETCH_LIMIT_US,
        daemon: Optional[bool] = None,
    ):
        self._channel: Optional[Channel] = None
        self._lock = threading.Lock()
        self.force = flag(force, "force")
        self.address: Optional[int] = None
        self.funcs = I2cFunc(0)
        self._pec = 0
        # Checked now, used by every open().
        self._settings = dict(
            rate=integer(rate, "rate", MIN_RATE, MAX_RATE),
            latency_ms=byte(latency_ms, "latency"),
            three_phase=optional_flag(three_phase, "three_phase"),
            drive_only_zero=flag(drive_only_zero, "drive_only_zero"),
            clock_stretching=flag(clock_stretching, "clock_stretching"),
            stretch_limit_us=integer(
                stretch_limit_us,
                "stretch limit",
                _library.MIN_STRETCH_LIMIT_US,
                _library.MAX_STRETCH_LIMIT_US,
            ),
        )
        self._daemon = optional_flag(daemon, "daemon")
        if bus is not None:
            self.open(bus)

    # ---- lifetime -------------------------------------------------------------------------

    def open(self, bus: BusArgument) -> None:
        """Opens the bus `bus` (a number, "/dev/i2c-N", or a serial number or
        description), closing the one open before."""
        library = _library.load()
        settings = self._settings
        # Resolved before the bus open until now is closed: a bus that is not
        # there leaves it open.
        if _daemon.route(self._daemon) is None:
            index = _buses.channel_of(library, bus)
            self.close()
            channel = Channel(index, daemon=False, **settings)  # type: ignore[arg-type]
        else:
            choice = _buses.bus_choice(bus)
            self.close()
            channel = Channel(daemon=True, _bus=choice, **settings)  # type: ignore[arg-type]
        with self._lock:
            self._channel = channel
            self.funcs = CHANNEL_FUNCS

    def close(self) -> None:
        """Closes the bus; closing a closed bus does nothing."""
        with self._lock:
            channel, self._channel = self._channel, None
            self.funcs = I2cFunc(0)
            self.address = None
            self._pec = 0
        if channel is not None:
            channel.close()

    @property
    def closed(self) -> bool:
        return self._channel is None

    @property
    def channel(self) -> Channel:
        """The open channel (for tavrel.Channel's own calls: scan, transfer, pins)."""
        channel = self._channel
        if channel is None:
            raise ValueError("the bus is not open")
        return channel

    def __enter__(self) -> SMBus:
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        channel = self._channel
        return "<tavrel.SMBus, closed>" if channel is None else f"<tavrel.SMBus on {channel!r}>"

    # ---- PEC ------------------------------------------------------------------------------

    @property
    def pec(self) -> int:
        """1 when SMBus calls send and check the packet error code, else 0."""
        return self._pec

    @pec.setter
    def pec(self, enable: object) -> None:
        self.enable_pec(enable)

    def enable_pec(self, enable: object = True) -> None:
        """Turns PEC on (True or 1) or off (False or 0) for the SMBus protocols that
        have one (all but the quick command and the I2C block transfers)."""
        if isinstance(enable, bool):
            value = int(enable)
        else:
            value = integer(enable, "pec", 0, 1)
        if self._channel is None:  # the setting belongs to the open bus
            raise ValueError("the bus is not open")
        self._pec = value

    # ---- SMBus protocols ------------------------------------------------------------------

    def _call(
        self,
        address: object,
        force: object,
        read: bool,
        command: int,
        protocol: int,
        data: Optional[_library.SMBusData],
        what: str,
    ) -> None:
        address = integer(address, "address", 0, 0x7F)
        optional_flag(force, "force")
        channel = self.channel
        self.address = address
        pec = bool(self._pec) and protocol not in (
            _library.I2C_SMBUS_QUICK,
            _library.I2C_SMBUS_I2C_BLOCK_DATA,
        )
        channel._smbus(address, pec, read, command, protocol, data, f"{what} of {address:#04x}")

    def write_quick(self, i2c_addr: int, force: Optional[bool] = None) -> None:
        """The quick command: the address with the write bit, nothing else."""
        self._call(i2c_addr, force, False, 0, _library.I2C_SMBUS_QUICK, None, "write_quick")

    def read_byte(self, i2c_addr: int, force: Optional[bool] = None) -> int:
        """Receive byte: one byte read without a command."""
        data = _library.SMBusData()
        self._call(i2c_addr, force, True, 0, _library.I2C_SMBUS_BYTE, data, "read_byte")
        return int(data.byte)

    def write_byte(self, i2c_addr: int, value: int, force: Optional[bool] = None) -> None:
        """Send byte: `value` alone."""
        value = byte(value, "value")
        self._call(i2c_addr, force, False, value, _library.I2C_SMBUS_BYTE, None, "write_byte")

    def read_byte_data(self, i2c_addr: int, register: int, force: Optional[bool] = None) -> int:
        """The byte of `register`."""
        register = byte(register, "register")
        data = _library.SMBusData()
        self._call(
            i2c_addr, force, True, register, _library.I2C_SMBUS_BYTE_DATA, data, "read_byte_data"
        )
        return int(data.byte)

    def write_byte_data(
        self, i2c_addr: int, register: int, value: int, force: Optional[bool] = None
    ) -> None:
        """Writes the byte `value` to `register`."""
        register = byte(register, "register")
        data = _library.SMBusData()
        data.byte = byte(value, "value")
        self._call(
            i2c_addr, force, False, register, _library.I2C_SMBUS_BYTE_DATA, data, "write_byte_data"
        )

    def read_word_data(self, i2c_addr: int, register: int, force: Optional[bool] = None) -> int:
        """The word of `register` (low byte first on the bus)."""
        register = byte(register, "register")
        data = _library.SMBusData()
        self._call(
            i2c_addr, force, True, register, _library.I2C_SMBUS_WORD_DATA, data, "read_word_data"
        )
        return int(data.word)

    def write_word_data(
        self, i2c_addr: int, register: int, value: int, force: Optional[bool] = None
    ) -> None:
        """Writes the word `value` (0 to 0xFFFF) to `register`, low byte first."""
        register = byte(register, "register")
        data = _library.SMBusData()
        data.word = integer(value, "value", 0, 0xFFFF)
        self._call(
            i2c_addr, force, False, register, _library.I2C_SMBUS_WORD_DATA, data, "write_word_data"
        )

    def process_call(
        self, i2c_addr: int, register: int, value: int, force: Optional[bool] = None
    ) -> int:
        """Process call: the word `value` to `register`, and the word the device answers."""
        register = byte(register, "register")
        data = _library.SMBusData()
        data.word = integer(value, "value", 0, 0xFFFF)
        self._call(
            i2c_addr, force, False, register, _library.I2C_SMBUS_PROC_CALL, data, "process_call"
        )
        return int(data.word)

    def read_block_data(
        self, i2c_addr: int, register: int, force: Optional[bool] = None
    ) -> list[int]:
        """Block read: the count (1 to 32) that the device sends, then that many bytes."""
        register = byte(register, "register")
        data = _library.SMBusData()
        self._call(
            i2c_addr, force, True, register, _library.I2C_SMBUS_BLOCK_DATA, data, "read_block_data"
        )
        return list(data.block[1 : 1 + data.block[0]])

    def write_block_data(
        self, i2c_addr: int, register: int, data: BytesLike, force: Optional[bool] = None
    ) -> None:
        """Block write: the count, then `data` (1 to 32 bytes)."""
        register = byte(register, "register")
        block = _block(data)
        self._call(
            i2c_addr,
            force,
            False,
            register,
            _library.I2C_SMBUS_BLOCK_DATA,
            block,
            "write_block_data",
        )

    def block_process_call(
        self, i2c_addr: int, register: int, data: BytesLike, force: Optional[bool] = None
    ) -> list[int]:
        """Block process call: a block out, the device's block back."""
        register = byte(register, "register")
        block = _block(data)
        self._call(
            i2c_addr,
            force,
            False,
            register,
            _library.I2C_SMBUS_BLOCK_PROC_CALL,
            block,
            "block_process_call",
        )
        return list(block.block[1 : 1 + block.block[0]])

    def read_i2c_block_data(
        self, i2c_addr: int, register: int, length: int, force: Optional[bool] = None
    ) -> list[int]:
        """I2C block read: `register`, then `length` bytes (1 to 32) read after a
        repeated start, no count on the bus."""
        register = byte(register, "register")
        data = _library.SMBusData()
        data.block[0] = integer(length, "length", 0, BLOCK_MAX)
        self._call(
            i2c_addr,
            force,
            True,
            register,
            _library.I2C_SMBUS_I2C_BLOCK_DATA,
            data,
            "read_i2c_block_data",
        )
        return list(data.block[1 : 1 + data.block[0]])

    def write_i2c_block_data(
        self, i2c_addr: int, register: int, data: BytesLike, force: Optional[bool] = None
    ) -> None:
        """I2C block write: `register`, then `data` (up to 32 bytes), no count."""
        register = byte(register, "register")
        block = _block(data)
        self._call(
            i2c_addr,
            force,
            False,
            register,
            _library.I2C_SMBUS_I2C_BLOCK_DATA,
            block,
            "write_i2c_block_data",
        )

    def recover(self) -> None:
        """Frees a stuck bus: clock pulses with SDA released and a stop
        (Channel.recover, I2C_RecoverBus)."""
        self.channel.recover()

    # ---- I2C ------------------------------------------------------------------------------

    def i2c_rdwr(self, *i2c_msgs: i2c_msg) -> None:
        """Carries out the messages as one transaction (I2C_Transfer): a start, a
        repeated start before each further message, one stop after the last.

        A read's bytes land in its message. A failure raises NackError or
        TransferError as Channel.transfer does."""
        records = (_library.I2CMessage * len(i2c_msgs))()
        for record, message in zip(records, i2c_msgs):
            if not isinstance(message, i2c_msg):
                raise TypeError(f"i2c_rdwr takes i2c_msg messages, not {type(message).__name__}")
            storage = getattr(message, "_storage", None)
            if (
                storage is None
                or ctypes.cast(message.buf, ctypes.c_void_p).value != ctypes.addressof(storage)
                or message.len > len(storage)
            ):
                raise ValueError(
                    "a message's buffer is not the one i2c_msg.read or i2c_msg.write made for it"
                    " with room for its length"
                )
            record.address = message.addr
            record.flags = message.flags
            record.length = message.len
            record.data = ctypes.cast(storage, ctypes.POINTER(ctypes.c_uint8))
        channel = self.channel
        status, completed, said = channel._run_transfer(records)
        if status != _library.FT_OK:
            raise channel._transfer_error(
                status, [(bool(m.flags & I2C_M_RD), m.addr) for m in i2c_msgs], completed, said
            )


def _block(data: BytesLike) -> _library.SMBusData:
    """`data` as the count and bytes of a block (at most 32; the library refuses none)."""
    values = data_bytes(data)
    if len(values) > BLOCK_MAX:
        raise ValueError(f"a block of {len(values)} bytes is longer than {BLOCK_MAX}")
    block = _library.SMBusData()
    block.block[0] = len(values)
    block.block[1 : 1 + len(values)] = list(values)
    return block
