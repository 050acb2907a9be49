"""Scanning the bus, the upper pins, and a bus that is not idle."""

from __future__ import annotations

from typing import Callable

import pytest
from conftest import Adapter, channel, register

import tavrel

SENSOR = {"kind": "sensor", "address": 0x28, "power_pin": 0}


def test_scan_lists_the_devices_that_answer_probing_as_i2cdetect_does(adapter: Adapter) -> None:
    adapter.load([channel(register(0x08), register(0x33), register(0x50), register(0x77), SENSOR)])
    with tavrel.Channel() as bus:
        assert bus.scan() == [0x08, 0x33, 0x50, 0x77]  # the sensor is unpowered
        events = adapter.events()
        # A one-byte read at 0x30-0x37 and 0x50-0x5F, a quick write elsewhere.
        assert "addr 0x33 R ACK" in events and "addr 0x50 R ACK" in events
        assert "addr 0x08 W ACK" in events and "addr 0x28 W NACK" in events
        assert "addr 0x3F W NACK" in events and "addr 0x5F R NACK" in events
        assert bus.scan(0x30, 0x3F) == [0x33]
    assert adapter.bus_is_free()


def test_upper_pins_power_the_sensor_and_read_back(adapter: Adapter) -> None:
    adapter.load([channel(SENSOR)])
    with tavrel.Channel() as bus:
        bus.write_pins(0x01, 0x01)
        assert adapter.bus_device(0)["powered"]
        assert bus.read_pins() & 0x01
        assert bus.scan() == [0x28]
        bus.write_pins(0x01, 0x00)
        assert not adapter.bus_device(0)["powered"]
        assert bus.read_pins() & 0x01 == 0
        assert bus.scan() == []


def test_upper_pins_of_a_type_7_chip_raise_error(adapter: Adapter) -> None:
    adapter.load([channel(register(0x50), type=7)])
    with tavrel.Channel() as bus:
        calls: tuple[Callable[[], object], ...] = (bus.read_pins, lambda: bus.write_pins(1, 1))
        for call in calls:
            with pytest.raises(tavrel.Error) as raised:
                call()
            assert raised.value.status == 17  # FT_NOT_SUPPORTED
        assert bus.scan() == [0x50]


@pytest.mark.parametrize("line", ["sda", "scl"])
def test_a_stuck_line_raises_instead_of_every_address_answering(
    adapter: Adapter, line: str
) -> None:
    adapter.load([channel(register(0x50), {"kind": f"stuck_{line}"})])
    # The chip's idle level fights the stuck line: the fault the test is about.
    adapter.expected_warnings.append(
        f"warning contention on {line.upper()}: the chip drives it high while a device pulls it low"
    )
    with tavrel.Channel() as bus:
        calls: tuple[Callable[[], object], ...] = (bus.scan, lambda: bus.read_register(0x50, 0, 1))
        for call in calls:
            with pytest.raises(tavrel.TransferError) as raised:
                call()
            error = raised.value
            assert not isinstance(error, tavrel.NackError)
            assert (error.status, error.completed) == (18, 0)  # FT_OTHER_ERROR: bus not idle
            assert error.name and error.name in str(error)
