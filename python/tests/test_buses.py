"""SMBus(bus): a bus number of the library's numbering, a path /dev/i2c-N of it,
or a channel's serial number or description; kernel adapters refused."""

from __future__ import annotations

import errno
from pathlib import Path
from typing import Any

import pytest
from conftest import Adapter, channel, register

import tavrel
from tavrel import SMBus

CHANNELS = [
    channel(register(0x50, "aa"), serial="VA000001", description="first"),
    channel(register(0x50, "bb"), type=6, serial="VB000002", description="second"),
    channel(register(0x50, "cc"), serial="VC000003", description="second"),
]


@pytest.fixture
def kernel_buses(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    """The system's own adapters: /dev/i2c-0 and /dev/i2c-3, so the channels are 4, 5, 6."""
    for number in (0, 3):
        (tmp_path / f"i2c-{number}").touch()
    monkeypatch.setenv("TAVREL_I2C_DEV_DIR", str(tmp_path))
    monkeypatch.delenv("TAVREL_I2C_FIRST_BUS", raising=False)


@pytest.mark.parametrize(
    "bus, position",
    [(4, 0), (5, 1), (6, 2), ("/dev/i2c-5", 1), ("VC000003", 2), ("first", 0)],
)
def test_a_bus_is_chosen_by_number_path_serial_number_or_description(
    adapter: Adapter, kernel_buses: None, bus: Any, position: int
) -> None:
    adapter.load(CHANNELS)
    with SMBus(bus) as opened:
        assert opened.read_byte_data(0x50, 0x00) == (0xAA, 0xBB, 0xCC)[position]
        assert opened.channel.info.index == position
    for other in {0, 1, 2} - {position}:
        assert adapter.events(other) == []


@pytest.mark.parametrize(
    "bus, status, number, words",
    [
        (3, 0x109, errno.ENODEV, ["kernel", "/dev/i2c-3", "i2c-dev"]),
        ("/dev/i2c-0", 0x109, errno.ENODEV, ["kernel", "/dev/i2c-0", "i2c-dev"]),
        (7, 2, errno.ENXIO, ["no bus 7", "3 channels", "from 4"]),
        ("/dev/i2c-1", 2, errno.ENXIO, ["no bus 1"]),
        ("VD000004", 2, errno.ENXIO, ["'VD000004'"]),
        ("second", 16, errno.EINVAL, ["more than one", "'second'"]),
    ],
)
def test_a_kernel_adapter_or_a_bus_that_is_no_channels_is_refused_unopened(
    adapter: Adapter, kernel_buses: None, bus: Any, status: int, number: int, words: list[str]
) -> None:
    adapter.load(CHANNELS)
    with pytest.raises(OSError) as raised:
        SMBus(bus)
    error = raised.value
    assert isinstance(error, tavrel.Error)
    assert (error.status, error.errno) == (status, number)
    assert all(word in str(error) for word in words), str(error)
    assert adapter.calls("FT_Open") == []


@pytest.mark.parametrize(
    "bus, kind", [(True, TypeError), (4.0, TypeError), (b"VA000001", TypeError), (-1, ValueError)]
)
def test_a_bus_of_the_wrong_kind_is_refused(adapter: Adapter, bus: Any, kind: type) -> None:
    adapter.load(CHANNELS)
    with pytest.raises(kind):
        SMBus(bus)
    assert adapter.calls("FT_Open") == []


def test_the_first_number_moves_with_the_environment(
    adapter: Adapter, kernel_buses: None, monkeypatch: pytest.MonkeyPatch
) -> None:
    adapter.load(CHANNELS)
    monkeypatch.setenv("TAVREL_I2C_FIRST_BUS", "20")
    with SMBus(21) as opened:
        assert opened.read_byte_data(0x50, 0x00) == 0xBB
    with SMBus() as later:
        later.open("/dev/i2c-22")
        assert later.read_byte_data(0x50, 0x00) == 0xCC
        # Opening another bus closes the one open before.
        later.open(20)
        assert later.read_byte_data(0x50, 0x00) == 0xAA
        assert not adapter.state(2)["open"]
