"""Transfers, register reads and writes, and what a missing acknowledge raises."""

from __future__ import annotations

import errno
import itertools
import threading

import pytest
from conftest import Adapter, channel, register

import tavrel


def test_registers_round_trip_on_the_bus(adapter: Adapter) -> None:
    adapter.load([channel(register(0x50, "12 34 56"))])
    with tavrel.Channel() as bus:
        assert bus.read_register(0x50, 0x00, 3) == b"\x12\x34\x56"
        bus.write_register(0x50, 0x10, b"\xca\xfe")
        assert bus.read_register(0x50, 0x10, 2) == b"\xca\xfe"
    memory = bytes.fromhex(adapter.bus_device(0)["memory"])
    assert memory[0x10:0x12] == b"\xca\xfe"
    # The last two transactions, as the bus carried them.
    assert adapter.events()[-14:] == [
        "start", "addr 0x50 W ACK", "write 0x10 ACK", "write 0xCA ACK", "write 0xFE ACK", "stop",
        "start", "addr 0x50 W ACK", "write 0x10 ACK", "restart", "addr 0x50 R ACK",
        "read 0xCA ACK", "read 0xFE NACK", "stop",
    ]
    assert adapter.bus_is_free()


def test_transfer_returns_the_bytes_of_each_read_in_order(adapter: Adapter) -> None:
    adapter.load([channel(register(0x20, "a0 a1 a2 a3"), register(0x21, "b0 b1"))])
    with tavrel.Channel() as bus:
        got = bus.transfer(
            tavrel.Write(0x20, b"\x01"),
            tavrel.Read(0x20, 2),
            tavrel.Write(0x21, b"\x00"),
            tavrel.Read(0x21, 1),
            tavrel.Read(0x20, 1),
        )
    assert got == [b"\xa1\xa2", b"\xb0", b"\xa3"]
    assert adapter.events().count("restart") == 4
    assert adapter.bus_is_free()


@pytest.mark.parametrize(
    "messages, status, completed, address, memory",
    [
        # no device at 0x51: the first message's address is not acknowledged
        ((tavrel.Write(0x51, b"\x00"), tavrel.Read(0x51, 1)), 2, 0, 0x51, b"\x12\x34"),
        # the device is there, the one beside it is not
        ((tavrel.Write(0x50, b"\x00"), tavrel.Read(0x52, 2)), 2, 1, 0x52, b"\x12\x34"),
        # the device refuses the third byte of a write (the register number counts)
        # and keeps the one before it
        ((tavrel.Read(0x50, 1), tavrel.Write(0x50, b"\x00\x01\x02\x03")), 10, 1, 0x50, b"\x01\x34"),
    ],
)
def test_a_missing_acknowledge_raises_nack_error(
    adapter: Adapter,
    messages: tuple[tavrel.Message, ...],
    status: int,
    completed: int,
    address: int,
    memory: bytes,
) -> None:
    adapter.load([channel(register(0x50, "12 34", nack_byte=3))])
    with tavrel.Channel() as bus:
        with pytest.raises(tavrel.NackError) as raised:
            bus.transfer(*messages)
        error = raised.value
        assert (error.status, error.completed, error.address) == (status, completed, address)
        assert error.name and error.name in str(error) and error.name != "unknown status"
        assert isinstance(error, tavrel.Error)
        # The library's error number and sentence for the status: ENXIO for an
        # address not acknowledged, EIO for a byte written.
        assert error.errno == (errno.ENXIO if status == 2 else errno.EIO)
        assert "acknowledge" in str(error)
        # The bus is free again: the next transaction works.
        assert adapter.bus_is_free()
        assert bus.read_register(0x50, 0x00, 2) == memory
    assert bytes.fromhex(adapter.bus_device(0)["memory"])[:4] == memory + b"\x00\x00"


def test_ten_bit_addresses_are_refused_without_touching_the_bus(adapter: Adapter) -> None:
    adapter.load([channel(register(0x50))])
    with tavrel.Channel() as bus:
        before = adapter.events()
        with pytest.raises(tavrel.TransferError) as raised:
            bus.transfer(tavrel.Read(0x250, 1, ten_bit=True))
    assert not isinstance(raised.value, tavrel.NackError)
    assert (raised.value.status, raised.value.completed) == (17, 0)
    assert adapter.events() == before


@pytest.mark.parametrize(
    "call",
    [
        lambda bus: bus.transfer(),
        lambda bus: bus.transfer(tavrel.Read(0x80, 1)),
        lambda bus: bus.transfer(tavrel.Write(-1)),
        lambda bus: bus.transfer(tavrel.Read(0x50, 0)),
        lambda bus: bus.transfer(tavrel.Read(0x50, 65536)),
        lambda bus: bus.transfer(tavrel.Write(0x50, bytes(65536))),
        lambda bus: bus.read_register(0x50, 0x100, 1),
        lambda bus: bus.write_register(0x50, -1, b""),
        lambda bus: bus.write_pins(0x100, 0),
        lambda bus: bus.write_pins(0, -1),
        lambda bus: bus.write_register(0x50, 0, [0x100]),
        lambda bus: bus.write_register(0x50, 0, bytes(65535)),
        lambda bus: bus.scan(0x00, 0x80),
        lambda bus: bus.probe(0x80),
    ],
)
def test_arguments_outside_their_range_raise_value_error_and_send_nothing(
    adapter: Adapter, call: object
) -> None:
    adapter.load([channel(register(0x50))])
    with tavrel.Channel() as bus:
        before = adapter.events()
        with pytest.raises(ValueError):
            call(bus)  # type: ignore[operator]
        assert adapter.events() == before


@pytest.mark.parametrize(
    "data",
    [
        b"\xab\xcd",
        bytearray(b"\xab\xcd"),
        memoryview(b"\x00\xab\xcd")[1:],
        [0xAB, 0xCD],
        (0xAB, 0xCD),
        range(0xAB, 0xCF, 0x22),
    ],
)
def test_data_of_every_bytes_like_kind_writes_those_bytes(adapter: Adapter, data: object) -> None:
    adapter.load([channel(register(0x50))])
    with tavrel.Channel() as bus:
        bus.write_register(0x50, 0x10, data)  # type: ignore[arg-type]
        # The first byte is the register number: 0xcd goes to register 0xab.
        bus.transfer(tavrel.Write(0x50, data))  # type: ignore[arg-type]
    memory = bytes.fromhex(adapter.bus_device(0)["memory"])
    assert memory[0x10:0x13] == b"\xab\xcd\x00" and memory[0xAB:0xAD] == b"\xcd\x00"


@pytest.mark.parametrize("data", [0xAB, 0, True, "ab", None, 1.5, {0xAB}, [0xAB, 1.0], [0xAB, "c"]])
@pytest.mark.parametrize(
    "call",
    [
        lambda bus, data: bus.write_register(0x50, 0x00, data),
        lambda bus, data: bus.transfer(tavrel.Write(0x50, data)),
    ],
)
def test_data_that_is_not_bytes_raises_type_error_and_sends_nothing(
    adapter: Adapter, call: object, data: object
) -> None:
    adapter.load([channel(register(0x50))])
    with tavrel.Channel() as bus:
        before = adapter.events()
        with pytest.raises(TypeError):
            call(bus, data)  # type: ignore[operator]
        assert adapter.events() == before


@pytest.mark.parametrize(
    "call",
    [
        lambda bus: bus.transfer(b"\x50"),
        lambda bus: bus.transfer(tavrel.Write(0x50), None),
        lambda bus: bus.transfer(tavrel.Read(0x50, 1.0)),  # type: ignore[arg-type]
        lambda bus: bus.transfer(tavrel.Read("0x50", 1)),  # type: ignore[arg-type]
        lambda bus: bus.transfer(tavrel.Write(0x50, ten_bit=0)),  # type: ignore[arg-type]
        lambda bus: bus.read_register(0x50, 0.0, 1),
        lambda bus: bus.read_register(0x50, 0, None),
        lambda bus: bus.write_register(80.0, 0, b""),
        lambda bus: bus.probe(None),
        lambda bus: bus.scan(0x08, 119.0),
        lambda bus: bus.write_pins(True, 0),
        lambda bus: bus.write_pins(0, "1"),
        lambda bus: tavrel.channel_info(0.0),  # type: ignore[arg-type]
    ],
)
def test_arguments_of_the_wrong_type_raise_type_error_and_send_nothing(
    adapter: Adapter, call: object
) -> None:
    adapter.load([channel(register(0x50))])
    with tavrel.Channel() as bus:
        before = adapter.events()
        with pytest.raises(TypeError):
            call(bus)  # type: ignore[operator]
        assert adapter.events() == before


def test_threads_on_one_channel_get_their_own_bytes_and_close_waits_for_them(
    adapter: Adapter,
) -> None:
    adapter.load([channel(register(0x20, "a0 a1 a2 a3"), register(0x21, "b0 b1 b2 b3"))])
    bus = tavrel.Channel()
    wrong: list[object] = []
    started = [threading.Event(), threading.Event()]

    def reader(address: int, expected: bytes) -> None:
        for count in itertools.count():
            if count == 20:
                started[address & 1].set()
            try:
                got = bus.read_register(address, 0x00, 4)
            except ValueError:  # closed: the only failure allowed
                return
            except Exception as error:  # noqa: BLE001 - any other is wrong
                wrong.append(error)
                return
            if got != expected:
                wrong.append(got)

    threads = [
        threading.Thread(target=reader, args=(0x20, b"\xa0\xa1\xa2\xa3")),
        threading.Thread(target=reader, args=(0x21, b"\xb0\xb1\xb2\xb3")),
    ]
    for thread in threads:
        thread.start()
    assert all(event.wait(timeout=60) for event in started)
    bus.close()
    for thread in threads:
        thread.join(timeout=60)
    assert wrong == [] and not any(thread.is_alive() for thread in threads)
    assert adapter.bus_is_free() and not adapter.state()["open"]
