"""tavrel.SMBus: each method's bytes on the bus and its result, PEC, the errors
with their errno, and a driver written for the kernel's interface."""

from __future__ import annotations

import errno
import gc
import itertools
import pickle
import threading
from typing import Any, Callable

import pytest
from conftest import Adapter, channel, register, smbus
from sensor_driver import ClimateSensor, SensorMissing

import tavrel
from tavrel import SMBus, i2c_msg

ADDRESS = 0x48
# Registers 0 to 7, the word register 0x02, a block command 0x20.
DEVICE = smbus(ADDRESS, "11 22 33 44 55 66 77 88", words="02", blocks={"20": "61 62 63"})


def crc8(data: bytes) -> int:
    """The SMBus packet error code: CRC-8, x^8 + x^2 + x + 1, from 0."""
    crc = 0
    for value in data:
        crc ^= value
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def registers(adapter: Adapter) -> bytes:
    return bytes.fromhex(adapter.bus_device(0)["registers"])


W, R = "addr 0x48 W ACK", "addr 0x48 R ACK"

# (call, result, events of the transaction, registers 0 to 9 afterwards)
METHODS: list[tuple[Callable[[SMBus], Any], Any, list[str], str]] = [
    (lambda bus: bus.write_quick(ADDRESS), None, ["start", W, "stop"], ""),
    # receive byte: the current command's register (0 at first)
    (lambda bus: bus.read_byte(ADDRESS), 0x11, ["start", R, "read 0x11 NACK", "stop"], ""),
    (lambda bus: bus.write_byte(ADDRESS, 0x03), None, ["start", W, "write 0x03 ACK", "stop"], ""),
    (
        lambda bus: bus.read_byte_data(ADDRESS, 0x01),
        0x22,
        ["start", W, "write 0x01 ACK", "restart", R, "read 0x22 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.write_byte_data(ADDRESS, 0x05, 0xAB),
        None,
        ["start", W, "write 0x05 ACK", "write 0xAB ACK", "stop"],
        "11 22 33 44 55 ab 77 88",
    ),
    (
        lambda bus: bus.read_word_data(ADDRESS, 0x02),
        0x4433,
        ["start", W, "write 0x02 ACK", "restart", R, "read 0x33 ACK", "read 0x44 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.write_word_data(ADDRESS, 0x02, 0xBEEF),
        None,
        ["start", W, "write 0x02 ACK", "write 0xEF ACK", "write 0xBE ACK", "stop"],
        "11 22 ef be 55 66 77 88",
    ),
    (
        # the device answers the word + 0x1111
        lambda bus: bus.process_call(ADDRESS, 0x02, 0x1234),
        0x2345,
        ["start", W, "write 0x02 ACK", "write 0x34 ACK", "write 0x12 ACK", "restart", R,
         "read 0x45 ACK", "read 0x23 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.read_block_data(ADDRESS, 0x20),
        [0x61, 0x62, 0x63],
        ["start", W, "write 0x20 ACK", "restart", R, "read 0x03 ACK", "read 0x61 ACK",
         "read 0x62 ACK", "read 0x63 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.write_block_data(ADDRESS, 0x20, b"\x01\x02"),
        None,
        ["start", W, "write 0x20 ACK", "write 0x02 ACK", "write 0x01 ACK", "write 0x02 ACK",
         "stop"],
        "",
    ),
    (
        # the device answers the block reversed
        lambda bus: bus.block_process_call(ADDRESS, 0x20, [5, 6, 7]),
        [7, 6, 5],
        ["start", W, "write 0x20 ACK", "write 0x03 ACK", "write 0x05 ACK", "write 0x06 ACK",
         "write 0x07 ACK", "restart", R, "read 0x03 ACK", "read 0x07 ACK", "read 0x06 ACK",
         "read 0x05 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.read_i2c_block_data(ADDRESS, 0x01, 3),
        [0x22, 0x33, 0x44],
        ["start", W, "write 0x01 ACK", "restart", R, "read 0x22 ACK", "read 0x33 ACK",
         "read 0x44 NACK", "stop"],
        "",
    ),
    (
        lambda bus: bus.write_i2c_block_data(ADDRESS, 0x06, bytearray([9, 8, 7])),
        None,
        ["start", W, "write 0x06 ACK", "write 0x09 ACK", "write 0x08 ACK", "write 0x07 ACK",
         "stop"],
        "11 22 33 44 55 66 09 08 07",
    ),
]


@pytest.mark.parametrize("call, result, events, after", METHODS)
def test_each_method_carries_its_protocol_and_returns_what_the_device_sent(
    adapter: Adapter, call: Callable[[SMBus], Any], result: Any, events: list[str], after: str
) -> None:
    adapter.load([channel(DEVICE)])
    with SMBus(adapter.bus()) as bus:
        adapter.clear_logs()
        got = call(bus)
        assert (got, type(got)) == (result, type(result))
        assert bus.address == ADDRESS
    assert adapter.events() == events
    expected = bytes.fromhex(after or "11 22 33 44 55 66 77 88")
    assert registers(adapter)[: len(expected)] == expected
    assert adapter.bus_is_free()


def hex_event(kind: str, value: int, answer: str) -> str:
    return f"{kind} 0x{value:02X} {answer}"


# (call, result, the bytes the PEC covers, whether the device sends it)
PEC_CASES: list[tuple[Callable[[SMBus], Any], Any, list[int], bool]] = [
    # every byte of the transaction, each address byte with its direction bit
    (lambda bus: bus.read_byte_data(ADDRESS, 0x01), 0x22, [0x90, 0x01, 0x91, 0x22], True),
    (lambda bus: bus.read_word_data(ADDRESS, 0x02), 0x4433, [0x90, 0x02, 0x91, 0x33, 0x44], True),
    (lambda bus: bus.read_byte(ADDRESS), 0x11, [0x91, 0x11], True),
    (
        lambda bus: bus.read_block_data(ADDRESS, 0x20),
        [0x61, 0x62, 0x63],
        [0x90, 0x20, 0x91, 0x03, 0x61, 0x62, 0x63],
        True,
    ),
    (lambda bus: bus.write_byte_data(ADDRESS, 0x01, 0x5A), None, [0x90, 0x01, 0x5A], False),
    (lambda bus: bus.write_byte(ADDRESS, 0x03), None, [0x90, 0x03], False),
]


@pytest.mark.parametrize("call, result, covered, sent_by_device", PEC_CASES)
def test_with_pec_the_code_follows_the_data_and_off_again_it_does_not(
    adapter: Adapter,
    call: Callable[[SMBus], Any],
    result: Any,
    covered: list[int],
    sent_by_device: bool,
) -> None:
    adapter.load([channel({**DEVICE, "pec": True})])
    code = crc8(bytes(covered))
    if sent_by_device:
        expected = hex_event("read", code, "NACK")
    else:
        expected = hex_event("write", code, "ACK")
    with SMBus(adapter.bus()) as bus:
        bus.pec = 1
        assert bus.pec == 1
        adapter.clear_logs()
        assert call(bus) == result
        with_code = adapter.events()
        assert with_code[-2:] == [expected, "stop"]
        bus.enable_pec(False)
        assert bus.pec == 0
        adapter.clear_logs()
        call(bus)
        # One byte less, the code's; the last byte read is then the one answered with NACK.
        without = adapter.events()
        assert len(without) == len(with_code) - 1 and without[-1] == "stop"
        assert without[:-2] == with_code[: len(without) - 2] or not sent_by_device
    assert adapter.bus_is_free()


def test_pec_leaves_out_the_quick_command_and_i2c_blocks_and_a_wrong_code_is_ebadmsg(
    adapter: Adapter,
) -> None:
    adapter.load([channel(smbus(ADDRESS, "11 22 33", pec=True, wrong_pec=True))])
    with SMBus(adapter.bus()) as bus:
        bus.pec = True
        adapter.clear_logs()
        bus.write_quick(ADDRESS)
        # (The device counts one data byte for a register: a longer I2C block read
        # would take its code for data, as it would from a real one.)
        assert bus.read_i2c_block_data(ADDRESS, 0x01, 1) == [0x22]
        assert adapter.events() == [
            "start", W, "stop",
            "start", W, "write 0x01 ACK", "restart", R, "read 0x22 NACK", "stop",
        ]
        with pytest.raises(OSError) as raised:
            bus.read_byte_data(ADDRESS, 0x01)
    error = raised.value
    assert isinstance(error, tavrel.Error)
    assert (error.errno, error.status, error.name) == (errno.EBADMSG, 0x100, "I2C_STATUS_PEC_ERROR")
    assert "packet error code" in str(error)
    assert adapter.bus_is_free()


# (call, errno, status): what the kernel's interface reports for the same failure
FAILURES: list[tuple[Callable[[SMBus], Any], int, int]] = [
    (lambda bus: bus.read_byte_data(0x49, 0x00), errno.ENXIO, 2),  # nobody at 0x49
    (lambda bus: bus.write_quick(0x49), errno.ENXIO, 2),
    (lambda bus: bus.write_byte_data(0x50, 0x00, 0x01), errno.EIO, 10),  # refuses its byte
    (lambda bus: bus.read_block_data(ADDRESS, 0x05), errno.EPROTO, 0x101),  # a count of 0x66
    (lambda bus: bus.write_block_data(ADDRESS, 0x20, b""), errno.EINVAL, 6),  # a block of none
    (lambda bus: bus.read_i2c_block_data(ADDRESS, 0x00, 0), errno.EINVAL, 6),
    (lambda bus: bus.i2c_rdwr(), errno.EINVAL, 6),
]


@pytest.mark.parametrize("call, number, status", FAILURES)
def test_failures_are_os_errors_with_the_kernels_error_number(
    adapter: Adapter, call: Callable[[SMBus], Any], number: int, status: int
) -> None:
    adapter.load([channel(DEVICE, register(0x50, nack_byte=2))])
    with SMBus(adapter.bus()) as bus:
        with pytest.raises(OSError) as raised:
            call(bus)
        error = raised.value
        assert isinstance(error, tavrel.Error)
        assert (error.errno, error.status) == (number, status)
        assert str(error).startswith(f"[Errno {number}] ") and f"({error.name})" in str(error)
        # The bus is free and the next call works.
        assert bus.read_byte_data(ADDRESS, 0x01) == 0x22
    assert adapter.bus_is_free()


def test_refused_arguments_send_nothing(adapter: Adapter) -> None:
    refusals: list[tuple[Callable[[SMBus], Any], type[Exception]]] = [
        (lambda bus: bus.read_byte_data(0x80, 0), ValueError),
        (lambda bus: bus.read_byte_data(ADDRESS, 0x100), ValueError),
        (lambda bus: bus.write_byte_data(ADDRESS, 0, 0x100), ValueError),
        (lambda bus: bus.write_byte(ADDRESS, -1), ValueError),
        (lambda bus: bus.write_word_data(ADDRESS, 0, 0x10000), ValueError),
        (lambda bus: bus.process_call(ADDRESS, 0, -1), ValueError),
        (lambda bus: bus.write_block_data(ADDRESS, 0x20, bytes(33)), ValueError),
        (lambda bus: bus.block_process_call(ADDRESS, 0x20, list(range(33))), ValueError),
        (lambda bus: bus.write_i2c_block_data(ADDRESS, 0, [0x100]), ValueError),
        (lambda bus: bus.read_i2c_block_data(ADDRESS, 0, 33), ValueError),
        (lambda bus: bus.read_byte_data(ADDRESS, 0.0), TypeError),  # type: ignore[arg-type]
        (lambda bus: bus.read_byte_data("0x48", 0), TypeError),  # type: ignore[arg-type]
        (lambda bus: bus.write_byte_data(ADDRESS, 0, True), TypeError),
        (lambda bus: bus.read_byte(ADDRESS, force=1), TypeError),  # type: ignore[arg-type]
        # An int where bytes belong: bytes(3) would be three zero bytes.
        (lambda bus: bus.write_i2c_block_data(ADDRESS, 0, 3), TypeError),  # type: ignore[arg-type]
        (lambda bus: bus.write_block_data(ADDRESS, 0x20, "ab"), TypeError),  # type: ignore
        (lambda bus: bus.block_process_call(ADDRESS, 0x20, None), TypeError),  # type: ignore
        (lambda bus: bus.i2c_rdwr(tavrel.Write(ADDRESS, b"\x00")), TypeError),  # type: ignore
        (lambda bus: bus.i2c_rdwr(i2c_msg(ADDRESS, 0, 4, None)), ValueError),
        (lambda bus: setattr(bus, "pec", 2), ValueError),
        (lambda bus: setattr(bus, "pec", "on"), TypeError),
    ]
    adapter.load([channel(DEVICE)])
    with SMBus(adapter.bus()) as bus:
        before = adapter.events()
        for call, kind in refusals:
            with pytest.raises(kind):
                call(bus)
        assert adapter.events() == before
        assert bus.pec == 0


def test_i2c_rdwr_carries_messages_as_one_transaction_and_fills_the_reads(
    adapter: Adapter,
) -> None:
    adapter.load([channel(DEVICE, register(0x50, "a0 a1 a2 a3"))])
    select = i2c_msg.write(0x50, [0x01])
    first = i2c_msg.read(0x50, 2)
    other = i2c_msg.write(ADDRESS, b"\x07")
    second = i2c_msg.read(ADDRESS, 1)
    # A block read whose length the device sends: buf[0] = 1, the count byte.
    block = i2c_msg.read(ADDRESS, 1 + 32)
    block.flags |= tavrel.I2C_M_RECV_LEN
    block.buf[0] = b"\x01"
    choose = i2c_msg.write(ADDRESS, [0x20])
    with SMBus(adapter.bus()) as bus:
        adapter.clear_logs()
        bus.i2c_rdwr(select, first, other, second)
        bus.i2c_rdwr(choose, block)
    assert (list(first), bytes(second)) == ([0xA1, 0xA2], b"\x88")
    assert (first.addr, first.flags, first.len, len(first)) == (0x50, 1, 2, 2)
    assert bytes(block)[:4] == b"\x03\x61\x62\x63"
    events = adapter.events(0)
    assert events[: events.index("stop") + 1] == [
        "start", "addr 0x50 W ACK", "write 0x01 ACK",
        "restart", "addr 0x50 R ACK", "read 0xA1 ACK", "read 0xA2 NACK",
        "restart", W, "write 0x07 ACK",
        "restart", R, "read 0x88 NACK", "stop",
    ]
    assert events.count("start") == 2


def test_i2c_rdwr_failures_tell_which_message_and_address(adapter: Adapter) -> None:
    adapter.load([channel(DEVICE)])
    with SMBus(adapter.bus()) as bus:
        with pytest.raises(tavrel.NackError) as missing:
            bus.i2c_rdwr(i2c_msg.write(ADDRESS, [0]), i2c_msg.read(0x49, 1))
        ten_bit = i2c_msg.read(0x248, 1)
        ten_bit.flags |= tavrel.I2C_M_TEN
        before = adapter.events()
        with pytest.raises(tavrel.TransferError) as refused:
            bus.i2c_rdwr(ten_bit)
        assert adapter.events() == before
    error = missing.value
    assert (error.errno, error.completed, error.address) == (errno.ENXIO, 1, 0x49)
    assert "message 2 of 2, a read from 0x49" in str(error)
    assert (refused.value.errno, refused.value.status) == (errno.EOPNOTSUPP, 17)


@pytest.mark.parametrize(
    "make, fields, data",
    [
        (lambda: i2c_msg.read(0x50, 3), (0x50, 1, 3), b"\0\0\0"),
        (lambda: i2c_msg.write(0x51, [1, 2, 0xFF]), (0x51, 0, 3), b"\x01\x02\xff"),
        (lambda: i2c_msg.write(0x51, b"\xca\xfe"), (0x51, 0, 2), b"\xca\xfe"),
        (lambda: i2c_msg.write(0x51, memoryview(b"\x00\xab")[1:]), (0x51, 0, 1), b"\xab"),
        (lambda: i2c_msg.write(0x51, "a\xe9"), (0x51, 0, 2), b"a\xe9"),  # a character a byte
        (lambda: i2c_msg.write(0x51, []), (0x51, 0, 0), b""),
    ],
)
def test_an_i2c_msg_shows_its_fields_and_bytes(
    make: Callable[[], i2c_msg], fields: tuple[int, int, int], data: bytes
) -> None:
    message = make()
    assert (message.addr, message.flags, message.len) == fields
    assert (bytes(message), list(message), len(message)) == (data, list(data), len(data))
    assert message.buf[0 : len(data)] == data
    assert repr(message) == f"i2c_msg({fields[0]},{fields[1]},{data!r})"


@pytest.mark.parametrize(
    "make, kind",
    [
        # not five zero bytes
        (lambda: i2c_msg.write(0x50, 5), TypeError),  # type: ignore[arg-type]
        (lambda: i2c_msg.write(0x50, None), TypeError),  # type: ignore[arg-type]
        (lambda: i2c_msg.write(0x50, {1, 2}), TypeError),
        (lambda: i2c_msg.write(0x50, [256]), ValueError),
        (lambda: i2c_msg.write(0x50, "\u20ac"), ValueError),
        (lambda: i2c_msg.write(0x50, bytes(65536)), ValueError),
        (lambda: i2c_msg.write(0x400, b""), ValueError),
        (lambda: i2c_msg.read(0x50, 65536), ValueError),
        (lambda: i2c_msg.read(0x50, 1.0), TypeError),  # type: ignore[arg-type]
        (lambda: i2c_msg.read(-1, 1), ValueError),
    ],
)
def test_an_i2c_msg_refuses_what_it_cannot_hold(make: Callable[[], Any], kind: type) -> None:
    with pytest.raises(kind):
        make()


def sensor_bus() -> list[dict[str, Any]]:
    """The climate sensor's bus: the sensor at 0x48 and two devices that are not it."""
    name = b"climate-1".hex()
    sensor_registers = bytearray(0x50)
    sensor_registers[0x01] = 0x84  # one-shot and alarm on
    sensor_registers[0x02:0x04] = (-1568).to_bytes(2, "little", signed=True)  # -6.125 C
    sensor_registers[0x0F] = 0xA5
    sensor_registers[0x30:0x36] = bytes.fromhex("0badc0ffee01")
    sensor_registers[0x40:0x44] = b"\x10\x20\x30\x40"
    return [
        smbus(0x48, sensor_registers.hex(), words="02 04", blocks={"20": name}),
        register(0x4A, "ff" * 16),  # another device: the wrong id
        register(0x4B, nack_byte=1),  # refuses every byte written
    ]


def test_a_driver_written_for_the_kernel_interface_runs_unchanged(adapter: Adapter) -> None:
    adapter.load([channel(*sensor_bus())])
    with SMBus(adapter.bus()) as bus:
        sensor = ClimateSensor(bus)
        assert sensor.present() and not ClimateSensor(bus, 0x49).present()
        sensor.start()
        sensor.configure(one_shot=False, alarm=True)
        assert sensor.temperature() == -6.125
        sensor.set_limit(-10.5)
        assert sensor.name() == "climate-1"
        assert sensor.serial_number() == "0badc0ffee01"
        assert sensor.fifo(4) == [0x10, 0x20, 0x30, 0x40]
        with pytest.raises(SensorMissing, match="no sensor at 0x49"):
            ClimateSensor(bus, 0x49).start()
        with pytest.raises(SensorMissing, match="unexpected id 0xff"):
            ClimateSensor(bus, 0x4A).start()
        # A sensor that refuses its register number: EIO, not "missing".
        with pytest.raises(OSError) as refused:
            ClimateSensor(bus, 0x4B).start()
        assert refused.value.errno == errno.EIO and not isinstance(refused.value, SensorMissing)
        assert ClimateSensor(bus, 0x4B).fifo(2) is None
    stored = registers(adapter)
    assert stored[0x01] == 0x04  # the configuration read, changed and written back
    assert stored[0x04:0x06] == (-2688).to_bytes(2, "little", signed=True)
    assert adapter.bus_is_free()


def test_threads_on_one_bus_get_their_own_data_and_close_waits_for_them(adapter: Adapter) -> None:
    adapter.load([channel(smbus(0x20, "a0 a1 a2 a3", words="00"), register(0x21, "b0 b1 b2 b3"))])
    bus = SMBus(adapter.bus())
    wrong: list[object] = []
    started = [threading.Event(), threading.Event()]

    def reader(address: int, read: Callable[[], Any], expected: Any) -> None:
        for count in itertools.count():
            if count == 20:
                started[address & 1].set()
            try:
                got = read()
            except ValueError:  # closed: the only failure allowed
                return
            except Exception as error:  # noqa: BLE001 - any other is wrong
                wrong.append(error)
                return
            if got != expected:
                wrong.append(got)

    threads = [
        threading.Thread(
            target=reader, args=(0x20, lambda: bus.read_word_data(0x20, 0x00), 0xA1A0)
        ),
        threading.Thread(
            target=reader,
            args=(0x21, lambda: bus.read_i2c_block_data(0x21, 0x01, 3), [0xB1, 0xB2, 0xB3]),
        ),
    ]
    for thread in threads:
        thread.start()
    assert all(event.wait(timeout=60) for event in started)
    bus.close()
    for thread in threads:
        thread.join(timeout=60)
    assert wrong == [] and not any(thread.is_alive() for thread in threads)
    assert adapter.bus_is_free() and not adapter.state()["open"]


def test_a_bus_is_opened_closed_and_reopened_and_a_dropped_one_closes_its_channel(
    adapter: Adapter,
) -> None:
    adapter.load([channel({**DEVICE, "pec": True})])
    bus = SMBus()
    assert (bus.closed, bus.funcs, bus.address, bus.pec) == (True, 0, None, 0)
    unopened: list[Callable[[], object]] = [
        lambda: bus.read_byte(ADDRESS),
        lambda: bus.enable_pec(True),
    ]
    for call in unopened:
        with pytest.raises(ValueError, match="not open"):
            call()
    bus.open(adapter.bus())
    assert adapter.state()["open"]
    # Every SMBus protocol, with PEC, and plain I2C; no ten-bit addresses.
    assert bus.funcs & tavrel.I2cFunc.SMBUS_EMUL == tavrel.I2cFunc.SMBUS_EMUL
    assert bus.funcs & (tavrel.I2cFunc.I2C | tavrel.I2cFunc.SMBUS_READ_BLOCK_DATA)
    assert not bus.funcs & tavrel.I2cFunc.ADDR_10BIT
    bus.pec = True
    assert bus.read_byte_data(ADDRESS, 0x00) == 0x11
    bus.close()
    bus.close()  # a second close does nothing
    assert (bus.closed, bus.funcs, bus.address, bus.pec) == (True, 0, None, 0)
    assert not adapter.state()["open"]
    with SMBus(adapter.bus()) as again:
        assert again.read_byte_data(ADDRESS, 0x01) == 0x22
    SMBus(adapter.bus())  # dropped at once
    gc.collect()
    assert not adapter.state()["open"] and len(adapter.calls("FT_Close")) == 3


@pytest.mark.parametrize(
    "error",
    [
        tavrel.Error("m", 2, "FT_DEVICE_NOT_FOUND", errno.ENXIO),
        tavrel.LoadError("no driver"),
        tavrel.NackError("m", 10, "FT_FAILED_TO_WRITE_DEVICE", 1, 0x50, errno.EIO),
        tavrel.UnpluggedError("m", 0x108, "I2C_STATUS_UNPLUGGED", errno.ENODEV, 0, "VA1", "d"),
    ],
)
def test_errors_are_os_errors_that_survive_pickling(error: tavrel.Error) -> None:
    assert isinstance(error, OSError)
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error)
    assert (str(again), again.errno, vars(again)) == (str(error), error.errno, vars(error))
