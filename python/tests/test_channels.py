"""Listing, opening (by index and by serial number), initialising and closing channels."""

from __future__ import annotations

import errno
import gc
import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Any

import pytest
from conftest import Adapter, channel, register

import tavrel

TWO_CHANNELS = [
    channel(register(0x50, "aa"), serial="VA000001", description="first", locid=0x21),
    channel(register(0x50, "bb"), type=6, serial="VB000002", description="second", locid=0x12),
]


def test_channels_lists_every_record(adapter: Adapter) -> None:
    adapter.load(TWO_CHANNELS)
    listed = tavrel.channels()
    assert [(c.index, c.type, c.serial, c.description, c.location) for c in listed] == [
        (0, 8, "VA000001", "first", 0x21),
        (1, 6, "VB000002", "second", 0x12),
    ]
    assert all(c.high_speed and not c.is_open for c in listed)
    with tavrel.Channel(1):
        assert tavrel.channel_info(1).is_open


@pytest.mark.parametrize(
    "how, expected", [({"serial": "VB000002"}, b"\xbb"), ({"index": 1}, b"\xbb"), ({}, b"\xaa")]
)
def test_a_channel_opens_by_serial_number_or_index(
    adapter: Adapter, how: dict[str, Any], expected: bytes
) -> None:
    adapter.load(TWO_CHANNELS)
    with tavrel.Channel(**how) as bus:
        assert bus.read_register(0x50, 0x00, 1) == expected
    position = 1 if expected == b"\xbb" else 0
    assert "addr 0x50 R ACK" in adapter.events(position)
    assert adapter.events(1 - position) == []


def test_two_channels_open_at_once_keep_their_buses_apart(adapter: Adapter) -> None:
    adapter.load(TWO_CHANNELS)
    with tavrel.Channel(0) as first, tavrel.Channel(serial="VB000002") as second:
        second.write_register(0x50, 0x01, b"\x22")
        first.write_register(0x50, 0x01, b"\x11")
        assert second.read_register(0x50, 0x00, 2) == b"\xbb\x22"
        assert first.read_register(0x50, 0x00, 2) == b"\xaa\x11"
    assert adapter.bus_is_free(0) and adapter.bus_is_free(1)


@pytest.mark.parametrize(
    "how, status",
    [
        # The second device is open in another process: the driver tells
        # nothing about it, so it is not a channel here, by index or serial.
        ({"index": 1}, 1),  # FT_INVALID_HANDLE: no such channel
        ({"serial": "VB000002"}, None),
        ({"serial": "VC000003"}, None),
        ({"serial": ""}, None),
    ],
)
def test_a_channel_that_is_not_there_raises_error(
    adapter: Adapter, how: dict[str, Any], status: object
) -> None:
    adapter.load([TWO_CHANNELS[0], {**TWO_CHANNELS[1], "flags": 3}])
    with pytest.raises(tavrel.Error) as raised:
        tavrel.Channel(**how)
    assert raised.value.status == status
    if status is not None:
        assert raised.value.name and raised.value.name in str(raised.value)


def test_the_channel_is_closed_when_the_block_ends_also_by_an_exception(adapter: Adapter) -> None:
    adapter.load(TWO_CHANNELS)
    with pytest.raises(tavrel.NackError):
        with tavrel.Channel() as bus:
            assert adapter.state()["open"]
            bus.read_register(0x51, 0x00, 1)
    assert not adapter.state()["open"]
    assert bus.closed
    bus.close()  # a second close does nothing
    with pytest.raises(ValueError):
        bus.read_register(0x50, 0x00, 1)
    # The channel opens again.
    with tavrel.Channel() as again:
        assert again.read_register(0x50, 0x00, 1) == b"\xaa"


def test_a_channel_that_fails_to_initialise_is_closed_again(adapter: Adapter) -> None:
    # The driver refuses the latency timer that the initialisation sets.
    adapter.load(
        [channel(register(0x50), type=4)],
        faults=[{"call": "FT_SetLatencyTimer", "nth": 1, "status": 6}],
    )
    with pytest.raises(tavrel.Error) as raised:
        tavrel.Channel()
    assert (raised.value.status, raised.value.errno) == (6, errno.EINVAL)
    assert "I2C_InitChannel" in str(raised.value)
    assert not adapter.state()["open"] and len(adapter.calls("FT_Close")) == 1


@pytest.mark.parametrize("opener", ["Channel", "SMBus"])
@pytest.mark.parametrize(
    "chip, options, lacking",
    [
        (6, {"drive_only_zero": True}, "drive_only_zero"),
        (7, {"drive_only_zero": True}, "drive_only_zero"),
        (4, {"drive_only_zero": True}, "drive_only_zero"),
        (4, {"clock_stretching": True}, "clock_stretching"),
    ],
)
def test_an_option_the_chip_lacks_is_refused_before_the_channel_opens(
    adapter: Adapter, opener: str, chip: int, options: dict[str, Any], lacking: str
) -> None:
    adapter.load([channel(register(0x50), type=chip)])
    with pytest.raises(tavrel.Error) as raised:
        if opener == "SMBus":
            tavrel.SMBus(adapter.bus(), **options)
        else:
            tavrel.Channel(**options)
    error = raised.value
    assert (error.status, error.name, error.errno) == (17, "FT_NOT_SUPPORTED", errno.EOPNOTSUPP)
    assert lacking in str(error) and f"type {chip}" in str(error)
    assert adapter.calls("FT_Open") == []


@pytest.mark.parametrize(
    "options, engine",
    [
        # Three-phase clocking by default, at every rate: the library's
        # transactions meet the bus mode's timing themselves.
        ({}, {"three_phase": True, "clock_hz": 150_000}),
        ({"rate": 400_000}, {"three_phase": True, "clock_hz": 600_000}),
        ({"rate": 1_000_000}, {"three_phase": True, "clock_hz": 1_500_000}),
        ({"rate": 1000}, {"three_phase": True, "clock_hz": 1500}),
        ({"rate": 50_000, "three_phase": True}, {"three_phase": True, "clock_hz": 75_000}),
        ({"rate": 200_000, "three_phase": False}, {"three_phase": False, "clock_hz": 200_000}),
        ({"drive_only_zero": True}, {"drive_zero": {"low": 0x07, "high": 0}}),
    ],
)
def test_rate_and_options_reach_the_engine(
    adapter: Adapter, options: dict[str, Any], engine: dict[str, Any]
) -> None:
    adapter.load([channel(register(0x50, "5a"))])
    with tavrel.Channel(latency_ms=5, **options) as bus:
        state = adapter.state()
        assert {key: state["engine"][key] for key in engine} == engine
        assert state["settings"]["latency_ms"] == 5
        assert bus.read_register(0x50, 0x00, 1) == b"\x5a"


@pytest.mark.parametrize(
    "arguments",
    [
        {"rate": 0},
        # the rates tavrel-i2c takes: 1 kHz to fast mode plus
        {"rate": 999},
        {"rate": 1_000_001},
        {"rate": 2**32},
        {"latency_ms": 256},
        {"index": 0, "serial": "VA000001"},
    ],
)
def test_settings_outside_their_range_raise_value_error(
    adapter: Adapter, arguments: dict[str, Any]
) -> None:
    adapter.load(TWO_CHANNELS)
    with pytest.raises(ValueError):
        tavrel.Channel(**arguments)
    assert not adapter.state()["open"]


@pytest.mark.parametrize(
    "arguments",
    [
        {"rate": 100000.0},
        {"rate": "100000"},
        {"rate": True},
        {"latency_ms": 2.0},
        {"latency_ms": None},
        {"index": "0"},
        {"index": 0.0},
        {"index": 0, "serial": 1},
        {"serial": b"VA000001"},
        {"three_phase": 1},
        {"three_phase": "no"},
        {"drive_only_zero": None},
    ],
)
def test_settings_of_the_wrong_type_raise_type_error_before_anything_is_opened(
    adapter: Adapter, arguments: dict[str, Any]
) -> None:
    adapter.load(TWO_CHANNELS)
    with pytest.raises(TypeError):
        tavrel.Channel(**arguments)
    assert adapter.calls("FT_Open") == []
    with tavrel.Channel() as bus:  # nothing was left open
        assert bus.read_register(0x50, 0x00, 1) == b"\xaa"


def test_a_dropped_channel_is_closed_and_a_closed_one_is_not_closed_twice(
    adapter: Adapter,
) -> None:
    adapter.load(TWO_CHANNELS)
    tavrel.Channel(0)  # dropped at once
    gc.collect()
    assert not adapter.state(0)["open"] and len(adapter.calls("FT_Close")) == 1
    bus = tavrel.Channel(0)
    handle = bus._handle
    assert handle is not None
    assert adapter.state(0)["open"]
    del bus
    gc.collect()
    assert not adapter.state(0)["open"]
    assert [call["handle"] for call in adapter.calls("FT_Close")][-1] == handle.value
    with tavrel.Channel(0) as bus:
        bus.close()
    del bus
    gc.collect()
    assert len(adapter.calls("FT_Close")) == 3


def test_a_channel_left_open_is_closed_at_interpreter_exit(tmp_path: Path) -> None:
    log = tmp_path / "calls.jsonl"
    program = "import tavrel\nkept = tavrel.Channel(0)\nprint(kept.read_register(0x50, 0, 1).hex())"
    result = subprocess.run(
        [sys.executable, "-c", program],
        env=dict(
            os.environ,
            PYTHONPATH=str(Path(tavrel.__file__).parent.parent),
            VD2XX_SCENARIO=str(write_scenario(tmp_path)),
            VD2XX_LOG=str(log),
        ),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, "aa\n", "")
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    assert [call["status"] for call in calls if call["call"] == "FT_Close"] == [0]


def write_scenario(folder: Path) -> Path:
    path = folder / "scenario.json"
    path.write_text(json.dumps({"devices": TWO_CHANNELS[:1]}))
    return path
