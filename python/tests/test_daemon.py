"""Channel and SMBus through the daemon tavrel-i2cd: the same results, errors
and bytes on the bus as in process, its settings, and a daemon that goes away."""

from __future__ import annotations

import errno
import socket
import struct
import threading
from pathlib import Path
from typing import Any, Callable

import pytest
from conftest import Adapter, StartDaemon, channel, register
from sensor_driver import ClimateSensor
from test_smbus import DEVICE as SMBUS_DEVICE
from test_smbus import METHODS, sensor_bus

import tavrel
from tavrel import Read, SMBus, Write

FT_DEVICE_NOT_OPENED = 3
FT_IO_ERROR = 4


def outcome(call: Callable[[], Any]) -> Any:
    """What a call gave: its result, or its exception with every field and its text."""
    try:
        return ("returned", call())
    except Exception as error:  # every kind is compared, whatever it is
        fields = {
            name: getattr(error, name)
            for name in ("status", "name", "errno", "completed", "address", "serial")
            if hasattr(error, name)
        }
        return (type(error).__name__, str(error), fields)


def drive(bus: SMBus) -> list[Any]:
    """The sensor driver's calls, each one's outcome."""
    sensor = ClimateSensor(bus)
    steps: list[Callable[[], Any]] = [
        lambda: (sensor.present(), ClimateSensor(bus, 0x49).present()),
        sensor.start,
        lambda: sensor.configure(one_shot=False, alarm=True),
        sensor.temperature,
        lambda: sensor.set_limit(-10.5),
        sensor.name,
        sensor.serial_number,
        lambda: sensor.fifo(4),
        ClimateSensor(bus, 0x49).start,
        ClimateSensor(bus, 0x4A).start,
        ClimateSensor(bus, 0x4B).start,
        lambda: ClimateSensor(bus, 0x4B).fifo(2),
    ]
    return [outcome(step) for step in steps]


def test_the_sensor_driver_runs_unchanged_through_the_daemon_with_the_same_bytes_on_the_bus(
    adapter: Adapter, start_daemon: StartDaemon
) -> None:
    devices = [channel(*sensor_bus())]
    adapter.load(devices)
    with SMBus(adapter.bus(), daemon=False) as bus:
        assert not bus.channel.through_daemon
        here = drive(bus)
    daemon = start_daemon(devices)
    with SMBus(adapter.bus()) as bus:
        assert bus.channel.through_daemon
        there = drive(bus)
    assert here[3] == ("returned", -6.125) and here[10][2]["errno"] == errno.EIO
    assert there == here
    assert daemon.terminate() == 0
    assert daemon.events() == adapter.events()


def after(first: Callable[[], None], then: Callable[[], Any]) -> Any:
    first()
    return then()


STRETCHING = {"kind": "register", "address": 0x60, "stretch_us": 3000}
DEVICES = [
    channel(register(0x50, "00 01 02 03"), register(0x51, nack_byte=2), serial="VA000001"),
    channel(register(0x50), type=7, serial="VA000002"),
    channel(STRETCHING, serial="VA000003", scl_on_pin7=True),
    channel(SMBUS_DEVICE, serial="VA000004"),
]

STRETCH_2MS = {"clock_stretching": True, "stretch_limit_us": 2000}
CHANNEL_CALLS: list[tuple[int, dict[str, Any], Callable[[tavrel.Channel], Any]]] = [
    (0, {}, lambda c: c.transfer(Write(0x50, b"\x00"), Read(0x50, 4))),
    (0, {}, lambda c: c.write_register(0x50, 0x02, b"\xaa\xbb")),
    (0, {}, lambda c: c.read_register(0x50, 0x01, 3)),
    (0, {}, lambda c: c.transfer(Write(0x50, b"\x00"), Read(0x52, 1))),  # NackError, completed 1
    (0, {}, lambda c: c.write_register(0x51, 0x00, b"\x01\x02")),  # a byte not acknowledged
    (0, {}, lambda c: c.transfer(Read(0x248, 1, ten_bit=True))),  # refused by the library
    (0, {}, lambda c: (c.probe(0x50), c.probe(0x52))),
    (0, {}, lambda c: (c.scan(), c.scan(0x51, 0x60), c.scan(0x40, 0x20))),
    (0, {}, lambda c: after(c.recover, lambda: c.recoveries)),
    (0, {}, lambda c: after(lambda: c.write_pins(0x03, 0x01), c.read_pins)),
    (0, {}, lambda c: (c.info.index, c.info.serial, c.info.type, c.info.high_speed, c.rate)),
    (1, {}, lambda c: c.read_pins()),  # a type 7 chip has no upper pins
    (1, {}, lambda c: c.write_pins(0x01, 0x01)),
    # The stretch limit reaches the channel: 3 ms of stretching are beyond 2 ms.
    (2, STRETCH_2MS, lambda c: c.read_register(0x60, 0, 1)),
]


def test_every_channel_call_has_the_same_outcome_and_bytes_through_the_daemon(
    adapter: Adapter, start_daemon: StartDaemon
) -> None:
    def run(daemon: bool) -> list[Any]:
        outcomes = []
        opened: dict[int, tavrel.Channel] = {}
        try:
            for index, settings, call in CHANNEL_CALLS:
                if index not in opened:
                    opened[index] = tavrel.Channel(index, daemon=daemon, **settings)
                assert opened[index].through_daemon == daemon
                outcomes.append(outcome(lambda: call(opened[index])))
            with SMBus(adapter.bus(3), daemon=daemon) as bus:
                outcomes += [outcome(lambda: method(bus)) for method, _, _, _ in METHODS]
        finally:
            for each in opened.values():
                each.close()
        return outcomes

    # The recovery after the stretch timeout sends its start inside the device's byte.
    recovery = "warning start condition inside a byte (after 2 bits)"
    adapter.load(DEVICES)
    adapter.expected_warnings.append(recovery)
    here = run(False)
    daemon = start_daemon(DEVICES)
    daemon.expected_warnings.append(recovery)
    there = run(True)
    assert here[3][0] == "NackError" and here[3][2]["completed"] == 1
    assert here[13][2]["name"] == "I2C_STATUS_STRETCH_TIMEOUT"
    assert there == here
    assert daemon.terminate() == 0
    for device in range(len(DEVICES)):
        assert daemon.events(device) == adapter.events(device), f"device {device}"


@pytest.mark.parametrize(
    "first, second, named",
    [
        ({"rate": 400_000}, {}, "the channel runs at 400000 Hz, this client asks for 100000 Hz"),
        ({}, {"clock_stretching": True}, "clock stretching (CONF_CLOCK_STRETCHING) off"),
        (
            {"clock_stretching": True, "stretch_limit_us": 5000},
            {"clock_stretching": True},
            "a stretch limit of 5000 us, this client asks for 25000 us",
        ),
    ],
)
def test_a_settings_conflict_raises_an_error_that_names_the_setting(
    adapter: Adapter,
    start_daemon: StartDaemon,
    first: dict[str, Any],
    second: dict[str, Any],
    named: str,
) -> None:
    devices = [channel(register(0x50, "5a"), scl_on_pin7=True)]
    adapter.load(devices)  # and nothing left of the last test in process
    start_daemon(devices)
    with tavrel.Channel(**first) as holder:
        with pytest.raises(tavrel.Error) as refused:
            SMBus(adapter.bus(), **second)
        error = refused.value
        assert error.status == FT_DEVICE_NOT_OPENED and named in str(error)
        assert error.errno is not None and str(error).startswith(f"[Errno {error.errno}] ")
        # Nothing changed under the client that holds it.
        assert holder.read_register(0x50, 0x00, 1) == b"\x5a"


def test_a_daemon_killed_mid_session_fails_the_call_and_a_restarted_one_serves_again(
    adapter: Adapter, start_daemon: StartDaemon
) -> None:
    devices = [channel(register(0x50, "01 02 03"))]
    adapter.load(devices)  # and nothing left of the last test in process
    daemon = start_daemon(devices)
    with SMBus(adapter.bus()) as bus:
        assert bus.read_byte_data(0x50, 0x01) == 0x02
        daemon.kill()
        with pytest.raises(tavrel.Error) as lost:
            bus.read_byte_data(0x50, 0x02)
        assert (lost.value.status, lost.value.errno) == (FT_IO_ERROR, errno.EIO)
        assert "the daemon closed the connection" in str(lost.value)
        # Its socket file is left behind, and nobody answers there.
        with pytest.raises(tavrel.Error) as gone:
            bus.read_byte_data(0x50, 0x02)
        assert gone.value.status == FT_DEVICE_NOT_OPENED and "does not answer" in str(gone.value)
        daemon.start()
        assert bus.read_byte_data(0x50, 0x02) == 0x03
        assert bus.channel.through_daemon


def test_daemon_false_keeps_the_bus_in_process_and_true_insists_on_the_daemon(
    adapter: Adapter, start_daemon: StartDaemon, tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    devices = [channel(register(0x50, "77"))]
    adapter.load(devices)
    daemon = start_daemon(devices)
    with SMBus(adapter.bus(), daemon=False) as bus:
        assert not bus.channel.through_daemon
        assert bus.read_byte_data(0x50, 0x00) == 0x77
    assert "read 0x77 NACK" in adapter.events()
    assert daemon.terminate() == 0
    assert "read 0x77 NACK" not in daemon.events()
    # True with no socket there: an error, never a silent open in this process.
    monkeypatch.setenv("TAVREL_I2CD_SOCKET", str(tmp_path / "none.sock"))
    makers: list[Callable[[], object]] = [
        lambda: SMBus(adapter.bus(), daemon=True),
        lambda: tavrel.Channel(daemon=True),
    ]
    for make in makers:
        with pytest.raises(tavrel.Error) as refused:
            make()
        assert refused.value.status == FT_DEVICE_NOT_OPENED
        assert "does not answer" in str(refused.value) and "daemon=False" in str(refused.value)
    with pytest.raises(TypeError):
        tavrel.Channel(daemon=1)  # type: ignore[arg-type]


def open_reply(tag: int) -> bytes:
    """A daemon's answer to an open: channel 0, a type 8 chip on bus 0."""
    body = struct.pack("<BBHIIH", 1, 0x81, 0, tag, 0, 0) + struct.pack("<IIIII", 0, 0, 8, 0, 0)
    body += b"\x08VA000001\x00" + struct.pack("<IIBII", 0xF, 100000, 2, 0, 25000)
    return struct.pack("<I", len(body)) + body


def test_a_socket_that_does_not_answer_or_breaks_off_mid_call_raises(
    adapter: Adapter, tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    adapter.load([channel(register(0x50))])
    path = str(tmp_path / "i2cd.sock")
    monkeypatch.setenv("TAVREL_I2CD_SOCKET", path)
    # A socket file that nobody listens on: the open fails, nothing opens here.
    bound = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    bound.bind(path)
    with pytest.raises(tavrel.Error) as refused:
        SMBus(adapter.bus())
    assert refused.value.status == FT_DEVICE_NOT_OPENED and path in str(refused.value)
    assert adapter.events() == [] and adapter.calls("FT_Open") == []
    # One that answers the open, takes the next request whole and closes unanswered.
    bound.listen(1)
    taken: list[bytes] = []

    def serve() -> None:
        connection, _ = bound.accept()
        with connection:
            opened = connection.recv(4096)
            connection.sendall(open_reply(struct.unpack_from("<I", opened, 8)[0]))
            taken.append(connection.recv(4096))

    server = threading.Thread(target=serve)
    server.start()
    with SMBus(adapter.bus()) as bus:
        with pytest.raises(tavrel.Error) as lost:
            bus.read_byte_data(0x50, 0x00)
    server.join()
    bound.close()
    assert (lost.value.status, lost.value.errno) == (FT_IO_ERROR, errno.EIO)
    assert "the request may or may not have been carried" in str(lost.value)
    assert taken and taken[0][5] == 5  # the SMBus request reached it
    assert adapter.events() == []
