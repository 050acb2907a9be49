"""A client of the daemon tavrel-i2cd: its protocol (doc/i2cd-protocol.md) over
a Unix-domain socket, in the standard library alone.

One Link is one connection with one channel open on it. Each call is one
request and its reply, and returns the library's status as the daemon's
process got it, the daemon's text (empty on success) and the reply's fields.
A connection that breaks fails the call in hand with FT_IO_ERROR (the daemon
may or may not have carried it: the text says so, and the call is never
repeated); the next call connects and opens the channel again, so that a
restarted daemon serves again.
"""

from __future__ import annotations

import os
import socket
import stat
import struct
from dataclasses import dataclass
from typing import Callable, Optional, TypeVar

from .errors import Error

VERSION = 1
MAX_FRAME = 1 << 20  # bytes after a frame's length field

KIND_OPEN = 1
KIND_TRANSFER = 3
KIND_SMBUS = 5
KIND_PROBE = 7
KIND_SCAN = 8
KIND_RECOVER = 9
KIND_WRITE_PINS = 10
KIND_READ_PINS = 11
KIND_RECOVERY_COUNT = 12
REPLY_BIT = 0x80
REFUSED = 0xFF

SELECT_FIRST = 0
SELECT_BUS = 1
SELECT_NAME = 2

# Which settings a client insists on: all of them, as every front does.
GIVEN_ALL = 0xF
DEFAULT_STRETCH_LIMIT_US = 25000

FT_OK = 0
FT_DEVICE_NOT_OPENED = 3
FT_IO_ERROR = 4

SYSTEM_SOCKET = "/run/tavrel/i2cd.sock"

T = TypeVar("T")


def available() -> bool:
    """Whether this Python has Unix-domain sockets (not on Windows)."""
    return hasattr(socket, "AF_UNIX")


def socket_exists(path: str) -> bool:
    """Whether a socket is at `path` (a symbolic link at its end not followed)."""
    try:
        return bool(path) and stat.S_ISSOCK(os.lstat(path).st_mode)
    except OSError:
        return False


def socket_path() -> str:
    """The daemon's socket: TAVREL_I2CD_SOCKET when it is set (also when no socket
    is there: that turns the daemon off), else the user's
    $XDG_RUNTIME_DIR/tavrel/i2cd.sock when it is a socket, else the system's."""
    named = os.environ.get("TAVREL_I2CD_SOCKET")
    if named is not None:
        return named
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        user = os.path.join(runtime, "tavrel", "i2cd.sock")
        if socket_exists(user):
            return user
    return SYSTEM_SOCKET


def route(daemon: Optional[bool]) -> Optional[str]:
    """The socket to reach the bus through, or None for this process: `daemon`
    False never takes it, True always (a socket that is not there then fails
    the open), None when its socket exists."""
    if daemon is False:
        return None
    if not available():
        if daemon:
            raise Error(
                "the daemon tavrel-i2cd is reached over a Unix-domain socket, "
                "which this platform's Python lacks"
            )
        return None
    path = socket_path()
    return path if daemon or socket_exists(path) else None


@dataclass(frozen=True)
class Settings:
    """A channel's settings as the protocol carries them."""

    rate: int
    latency_ms: int
    options: int
    stretch_limit_us: int
    given: int = GIVEN_ALL

    def encode(self) -> bytes:
        return struct.pack(
            "<IIBII", self.given, self.rate, self.latency_ms, self.options, self.stretch_limit_us
        )


@dataclass(frozen=True)
class Details:
    """What the daemon tells of the channel it opened."""

    bus: int
    type: int
    id: int
    location: int
    serial: str
    description: str
    settings: Settings


class Malformed(Exception):
    """A reply that does not have the shape of its request's."""


class Reader:
    """Reads the fields of a frame in order; Malformed when it runs out."""

    def __init__(self, data: bytes, at: int = 0):
        self._data = data
        self._at = at

    def take(self, count: int) -> bytes:
        end = self._at + count
        if end > len(self._data):
            raise Malformed
        piece = self._data[self._at : end]
        self._at = end
        return piece

    def u8(self) -> int:
        return self.take(1)[0]

    def u32(self) -> int:
        value: int = struct.unpack("<I", self.take(4))[0]
        return value

    def text(self) -> str:
        length: int = struct.unpack("<H", self.take(2))[0]
        return self.take(length).decode("utf-8", "replace")

    def short_text(self) -> str:
        return self.take(self.u8()).decode("utf-8", "replace")

    def settings(self) -> Settings:
        given, rate, latency, options, limit = struct.unpack("<IIBII", self.take(17))
        return Settings(rate, latency, options, limit, given)

    def end(self) -> None:
        if self._at != len(self._data):
            raise Malformed


def short_text(text: str) -> bytes:
    encoded = text.encode("utf-8")
    return bytes([len(encoded)]) + encoded


@dataclass
class Result:
    """A call's outcome: the status, what the daemon said beyond it, and the
    reply's fields (None when the daemon did not answer the request)."""

    status: int
    message: str
    value: Optional[object] = None


class Link:
    """One connection to the daemon with one channel opened on it."""

    def __init__(self, path: str, selector: int, bus: int, name: str, settings: Settings):
        self.path = path
        self._open_body = (
            bytes([selector]) + struct.pack("<I", bus) + short_text(name) + settings.encode()
        )
        self._socket: Optional[socket.socket] = None
        self._tag = 0
        self._channel = 0
        self.details: Optional[Details] = None

    def close(self) -> None:
        """Ends the connection; the daemon keeps the channel set up for others."""
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def open(self) -> Result:
        """Connects and opens the channel; on failure nothing stays connected."""
        self.close()
        try:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        except OSError as error:
            return Result(FT_DEVICE_NOT_OPENED, f"no socket for the daemon: {error.strerror}")
        try:
            connection.connect(self.path)
        except OSError as error:
            connection.close()
            return Result(
                FT_DEVICE_NOT_OPENED,
                f"the daemon's socket {self.path} does not answer ({error.strerror}); without "
                "the daemon: daemon=False, or TAVREL_I2CD_SOCKET set to a path with no socket",
            )
        self._socket = connection
        status, message, reader = self._exchange(KIND_OPEN, self._open_body)
        if reader is None:
            return Result(status, message)
        if status != FT_OK:
            self.close()
            return Result(status, message)
        try:
            channel = reader.u32()
            details = Details(
                reader.u32(),
                reader.u32(),
                reader.u32(),
                reader.u32(),
                reader.short_text(),
                reader.short_text(),
                reader.settings(),
            )
            reader.end()
        except Malformed:
            return self._broken("an open reply that does not match its request")
        self._channel, self.details = channel, details
        return Result(FT_OK, "")

    def call(self, kind: int, body: bytes, parse: Callable[[Reader], T]) -> Result:
        """One request on the channel (`body` after the channel id) and its reply,
        whose fields `parse` reads (also after a failure: a reply has its full
        shape whatever its status). Reconnects first after a broken connection."""
        if self._socket is None:
            opened = self.open()
            if opened.status != FT_OK:
                return opened
        status, message, reader = self._exchange(kind, struct.pack("<I", self._channel) + body)
        if reader is None:
            return Result(status, message)
        try:
            value = parse(reader)
            reader.end()
        except Malformed:
            return self._broken("a reply that does not match its request")
        return Result(status, message if status != FT_OK else "", value)

    # ---- frames -----------------------------------------------------------------------

    def _broken(self, why: str) -> Result:
        self.close()
        return Result(FT_IO_ERROR, f"the daemon's answer is not understood: {why}")

    def _lost(self, why: str) -> tuple[int, str, Optional[Reader]]:
        self.close()
        return FT_IO_ERROR, why, None

    def _exchange(self, kind: int, body: bytes) -> tuple[int, str, Optional[Reader]]:
        """Sends a request and reads its reply's head: the status, the text and a
        reader at the reply's own fields; no reader when there is no reply to read."""
        assert self._socket is not None
        self._tag = (self._tag + 1) & 0xFFFFFFFF
        frame = struct.pack("<IBBHI", 8 + len(body), VERSION, kind, 0, self._tag) + body
        try:
            try:
                self._socket.sendall(frame)
            except OSError:
                return self._lost("the daemon closed the connection before it took the request")
            reply = self._read_frame()
        except BaseException:
            # An interruption leaves the stream in the middle of a frame.
            self.close()
            raise
        if reply is None:
            return self._lost(
                "the daemon closed the connection before it answered: the request may or "
                "may not have been carried"
            )
        reader = Reader(reply)
        try:
            version, answered, _, tag = struct.unpack("<BBHI", reader.take(8))
            if version != VERSION:
                raise Malformed
            status = reader.u32()
            text = reader.text()
        except Malformed:
            broken = self._broken("a reply of another protocol version")
            return broken.status, broken.message, None
        if answered == REFUSED:
            self.close()
            return status, f"the daemon refused the request: {text}", None
        if answered != kind | REPLY_BIT or tag != self._tag:
            broken = self._broken("a reply to another request")
            return broken.status, broken.message, None
        return status, text, reader

    def _read_frame(self) -> Optional[bytes]:
        """One frame's bytes after its length; None when the connection ends first."""
        prefix = self._receive(4)
        if prefix is None:
            return None
        length: int = struct.unpack("<I", prefix)[0]
        if length > MAX_FRAME or length < 8:
            return None
        return self._receive(length)

    def _receive(self, count: int) -> Optional[bytes]:
        assert self._socket is not None
        parts = bytearray()
        while len(parts) < count:
            try:
                piece = self._socket.recv(count - len(parts))
            except OSError:
                return None
            if not piece:
                return None
            parts += piece
        return bytes(parts)
