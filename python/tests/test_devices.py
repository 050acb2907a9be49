"""Devices as they are: clock stretching, a stuck bus freed, an unplugged chip."""

from __future__ import annotations

import errno
from typing import Any, Callable

import pytest
from conftest import Adapter, channel, register

import tavrel
from tavrel import SMBus, i2c_msg


@pytest.mark.parametrize(
    "wiring", [{"type": 8}, {"type": 6, "scl_diode": True}, {"type": 7, "scl_diode": True}]
)
def test_clock_stretching_waits_for_a_device_that_holds_scl(
    adapter: Adapter, wiring: dict[str, Any]
) -> None:
    adapter.load([channel(register(0x50, "12 34", stretch_us=300), scl_on_pin7=True, **wiring)])
    with SMBus(adapter.bus(), clock_stretching=True) as bus:
        assert adapter.state()["engine"]["adaptive"]
        bus.write_i2c_block_data(0x50, 0x01, [0x55, 0x66])
        assert bus.read_i2c_block_data(0x50, 0x00, 3) == [0x12, 0x55, 0x66]
    assert bytes.fromhex(adapter.bus_device(0)["memory"])[:3] == b"\x12\x55\x66"
    assert adapter.bus_is_free()


def test_clock_stretching_without_the_pin_7_wire_is_refused_and_closed(adapter: Adapter) -> None:
    adapter.load([channel(register(0x50))])
    with pytest.raises(tavrel.Error) as raised:
        tavrel.Channel(clock_stretching=True)
    error = raised.value
    assert (error.status, error.name, error.errno) == (
        0x104,
        "I2C_STATUS_NO_CLOCK_RETURN",
        errno.EOPNOTSUPP,
    )
    assert "pin 7" in str(error)
    assert not adapter.state()["open"]


@pytest.mark.parametrize("bits_left", [1, 5, 9])
def test_recover_frees_a_device_left_in_the_middle_of_a_byte(
    adapter: Adapter, bits_left: int
) -> None:
    adapter.load([channel(register(0x50, "12"), {"kind": "interrupted", "bits_left": bits_left})])
    # The initialisation sets the idle lines high while the device holds SDA low.
    adapter.expected_warnings = [
        "warning contention on SDA: the chip drives it high while a device pulls it low"
    ]
    with SMBus(adapter.bus()) as bus:
        before = bus.channel.recoveries
        assert not adapter.state()["bus"]["sda"]
        bus.recover()
        assert adapter.bus_is_free()
        assert bus.channel.recoveries == before + 1
        assert bus.read_byte_data(0x50, 0x00) == 0x12


@pytest.mark.parametrize(
    "stuck, status", [("stuck_scl", "I2C_STATUS_SCL_STUCK"), ("stuck_sda", "I2C_STATUS_SDA_STUCK")]
)
def test_a_bus_that_cannot_be_freed_raises_ebusy(
    adapter: Adapter, stuck: str, status: str
) -> None:
    adapter.load([channel({"kind": stuck})])
    # Pulses against a held line are contention, as on a real bus.
    adapter.expected_warnings = [
        f"warning contention on {stuck[-3:].upper()}: the chip drives it high while a device "
        "pulls it low"
    ]
    with tavrel.Channel() as held:
        with pytest.raises(tavrel.Error) as raised:
            held.recover()
    assert (raised.value.name, raised.value.errno) == (status, errno.EBUSY)


UNPLUGGED_AT: list[Callable[[SMBus], object]] = [
    lambda bus: bus.read_byte_data(0x50, 0x00),
    lambda bus: bus.write_block_data(0x50, 0x00, [1, 2]),
    lambda bus: bus.i2c_rdwr(i2c_msg.write(0x50, [0]), i2c_msg.read(0x50, 2)),
    lambda bus: bus.channel.scan(),
]


@pytest.mark.parametrize("first", UNPLUGGED_AT)
def test_an_unplugged_chip_is_named_every_call_fails_at_once_and_it_opens_again(
    adapter: Adapter, first: Callable[[SMBus], object]
) -> None:
    devices = [channel(register(0x50, "12 34"), serial="VA000042", description="bench rig")]
    adapter.load(devices)
    with SMBus(adapter.bus()):
        writes = len(adapter.calls("FT_Write"))
    # The chip goes as the first write after the initialisation starts.
    adapter.load(devices, faults=[{"call": "FT_Write", "nth": writes + 1, "unplug": True}])
    bus = SMBus(adapter.bus())
    with pytest.raises(tavrel.UnpluggedError) as raised:
        first(bus)
    error = raised.value
    assert isinstance(error, OSError) and error.errno == errno.ENODEV
    assert (error.status, error.serial, error.index) == (0x108, "VA000042", 0)
    assert "VA000042" in str(error) and "bench rig" in str(error) and "unplugged" in str(error)
    calls = len(adapter.calls("FT_Write")) + len(adapter.calls("FT_Read"))
    later_calls: list[Callable[[SMBus], object]] = [
        *UNPLUGGED_AT,
        lambda bus: bus.recover(),
        lambda bus: bus.channel.read_pins(),
    ]
    for later in later_calls:
        with pytest.raises(tavrel.UnpluggedError):
            later(bus)
    assert len(adapter.calls("FT_Write")) + len(adapter.calls("FT_Read")) == calls
    bus.close()
    assert not adapter.state()["open"]
    assert adapter._dll.vd2xx_replug(0) == 0
    with SMBus("VA000042") as again:
        assert again.read_i2c_block_data(0x50, 0x00, 2) == [0x12, 0x34]
