"""A serial EEPROM: busy after a write (no acknowledge at all), polled until it answers."""

from __future__ import annotations

import pytest
from conftest import Adapter, channel

import tavrel


@pytest.mark.parametrize("size, address_bytes", [(256, 1), (4096, 2)])
def test_an_eeprom_write_is_polled_for_and_read_back(
    adapter: Adapter, size: int, address_bytes: int
) -> None:
    eeprom = {"kind": "eeprom", "address": 0x50, "size": size, "page": 16, "write_cycle_ms": 5}
    adapter.load([channel(eeprom)])
    where = (0x0123 % size).to_bytes(address_bytes, "big")
    data = bytes(range(0xA0, 0xAA))
    with tavrel.Channel(rate=400_000) as bus:
        bus.transfer(tavrel.Write(0x50, where + data))
        # Busy for its write cycle: not even its address is acknowledged.
        with pytest.raises(tavrel.NackError) as raised:
            bus.transfer(tavrel.Write(0x50, where), tavrel.Read(0x50, len(data)))
        assert (raised.value.status, raised.value.completed, raised.value.address) == (2, 0, 0x50)
        polls = 1
        while not bus.probe(0x50):
            polls += 1
            assert polls < 1000, "the EEPROM never became ready"
        assert polls > 1
        assert bus.transfer(tavrel.Write(0x50, where), tavrel.Read(0x50, len(data))) == [data]
        if address_bytes == 1:
            assert bus.read_register(0x50, where[0] + 2, 3) == data[2:5]
    assert adapter.bus_is_free()
