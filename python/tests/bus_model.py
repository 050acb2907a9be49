"""A model of the fuzz test's bus devices: what each transaction leaves in them.

Devices are keyed by bus address. A register device: the first byte of a
write sets its pointer, further bytes are stored from it on, reads return
bytes from it on; the pointer wraps at the end of the memory. An EEPROM: a
write is the memory address (one or two bytes, high first) and data that is
written at the stop into the address's page, wrapping at the page's end; a
write ended by a repeated start writes nothing. After a write cycle it is
busy (the test polls it ready before the next call).
"""

from __future__ import annotations

import copy
from dataclasses import dataclass, field
from typing import Any, Iterator, Optional, Union

import tavrel


@dataclass
class Register:
    memory: bytearray
    pointer: int = 0
    # Within a write: whether the next byte is the pointer.
    expect_pointer: bool = False

    def start(self, read: bool) -> None:
        self.expect_pointer = not read

    def write(self, value: int) -> None:
        if self.expect_pointer:
            self.pointer = value % len(self.memory)
            self.expect_pointer = False
        else:
            self.memory[self.pointer] = value
            self.pointer = (self.pointer + 1) % len(self.memory)

    def read(self) -> int:
        value = self.memory[self.pointer]
        self.pointer = (self.pointer + 1) % len(self.memory)
        return value

    def end(self, stop: bool) -> None:
        pass

    def state(self) -> dict[str, Any]:
        return {"memory": bytes(self.memory), "pointer": self.pointer}


@dataclass
class Eeprom:
    memory: bytearray
    page: int
    address_bytes: int
    pointer: int = 0
    busy: bool = False
    writing: bool = False
    address_seen: int = 0
    new_pointer: int = 0
    pending: bytearray = field(default_factory=bytearray)

    def start(self, read: bool) -> None:
        self.writing = not read
        if not read:
            self.address_seen, self.new_pointer = 0, 0
            self.pending = bytearray()

    def write(self, value: int) -> None:
        if self.address_seen < self.address_bytes:
            self.new_pointer = self.new_pointer << 8 | value
            self.address_seen += 1
            if self.address_seen == self.address_bytes:
                self.pointer = self.new_pointer % len(self.memory)
        else:
            self.pending.append(value)

    def read(self) -> int:
        value = self.memory[self.pointer]
        self.pointer = (self.pointer + 1) % len(self.memory)
        return value

    def end(self, stop: bool) -> None:
        if self.writing and self.pending and stop:
            base, offset = self.pointer - self.pointer % self.page, self.pointer % self.page
            for value in self.pending:
                self.memory[base + offset] = value
                offset = (offset + 1) % self.page
            self.pointer = base + offset
            self.busy = True
        self.pending = bytearray()
        self.writing = False

    def state(self) -> dict[str, Any]:
        return {"memory": bytes(self.memory), "pointer": self.pointer, "busy": self.busy}


Device = Union[Register, Eeprom]


@dataclass
class Outcome:
    """What a transaction did: the reads' bytes, the first message not acknowledged,
    and the bus events it shows (as the adapter's transcript names them)."""

    reads: list[bytes]
    nacked: Optional[int]
    events: list[str] = field(default_factory=list)


class Bus:
    """The devices of one channel's bus."""

    def __init__(self, devices: dict[int, Device]):
        self.devices = devices

    def transact(self, messages: list[tavrel.Message]) -> Outcome:
        """Carries out the messages with a stop after the last, as a whole transfer does."""
        outcome = Outcome([], None)
        for _ in self._steps(messages, outcome):
            pass
        return outcome

    def cuts(self, messages: list[tavrel.Message], first: int) -> Iterator[Bus]:
        """The bus as it is left when the stream stops after each byte (address bytes
        included) from message `first` on: a transfer that failed there clocks out
        the rest of its round before its stop, and the model cannot tell where the
        round ends."""
        working = copy.deepcopy(self)
        for position in working._steps(messages, Outcome([], None)):
            if position >= first:
                cut = copy.deepcopy(working)
                cut._stop()
                yield cut

    def _steps(self, messages: list[tavrel.Message], outcome: Outcome) -> Iterator[int]:
        """Carries the messages out byte by byte, yielding the message's index after each
        byte; ends with the stop after the last message."""
        active: Optional[Device] = None
        for index, message in enumerate(messages):
            if active is not None:
                active.end(stop=False)  # a repeated start
            device = self.devices.get(message.address)
            read = isinstance(message, tavrel.Read)
            outcome.events.append("restart" if index else "start")
            if device is None or (isinstance(device, Eeprom) and device.busy):
                if outcome.nacked is None:
                    outcome.nacked = index
                active = None
            else:
                active = device
                device.start(read)
            answer = "ACK" if active is not None else "NACK"
            outcome.events.append(f"addr 0x{message.address:02X} {'R' if read else 'W'} {answer}")
            yield index
            if isinstance(message, tavrel.Read):
                got = bytearray()
                for left in range(message.length - 1, -1, -1):
                    got.append(active.read() if active is not None else 0xFF)
                    outcome.events.append(f"read 0x{got[-1]:02X} {'ACK' if left else 'NACK'}")
                    yield index
                outcome.reads.append(bytes(got))
            else:
                for value in message.data:
                    if active is not None:
                        active.write(value)
                    outcome.events.append(f"write 0x{value:02X} {answer}")
                    yield index
        outcome.events.append("stop")
        self._stop(active)

    def _stop(self, active: Optional[Device] = None) -> None:
        for device in self.devices.values():
            if device is active or getattr(device, "writing", False):
                device.end(stop=True)

    def state(self) -> dict[int, dict[str, Any]]:
        return {address: device.state() for address, device in self.devices.items()}
