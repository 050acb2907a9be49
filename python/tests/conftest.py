"""Runs the package against the virtual adapter, in process.

The adapter stands in for the D2XX driver: put its folder (and the
library's, unless --library names the file) into LD_LIBRARY_PATH. The tests
reach its control interface through the module the library itself loaded,
load a scenario per test and check the bus transcript: any warning there
fails the test unless the test expects it.
"""

from __future__ import annotations

import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Any, Callable, Iterator, Optional

import pytest

import tavrel


@pytest.fixture(scope="session", autouse=True)
def no_daemon(tmp_path_factory: pytest.TempPathFactory) -> Iterator[None]:
    """The in-process path for every test: a daemon socket path where no socket
    is, so that a daemon running on the machine is not picked up. The daemon's
    tests set their own."""
    saved = os.environ.get("TAVREL_I2CD_SOCKET")
    os.environ["TAVREL_I2CD_SOCKET"] = str(tmp_path_factory.mktemp("no-daemon") / "i2cd.sock")
    yield
    if saved is None:
        del os.environ["TAVREL_I2CD_SOCKET"]
    else:
        os.environ["TAVREL_I2CD_SOCKET"] = saved


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--library", help="the tavrel_i2c library file (default: found by its name)")
    parser.addoption(
        "--daemon",
        help="the tavrel-i2cd program (default: in a folder of LD_LIBRARY_PATH, then on PATH)",
    )
    parser.addoption(
        "--driver-without-entry-point",
        help="a folder with a libftd2xx.so that lacks an entry point (the adapter's variants)",
    )


@pytest.fixture(scope="session")
def library_path(request: pytest.FixtureRequest) -> Optional[str]:
    path: Optional[str] = request.config.getoption("--library")
    return os.path.abspath(path) if path else None


class Adapter:
    """The adapter's control interface: scenarios, transcript, state."""

    def __init__(self) -> None:
        # The same module the library loaded (the loader gives one module per file).
        self._dll = ctypes.CDLL(tavrel.DRIVER_FILE)
        self._dll.vd2xx_load_scenario.argtypes = [ctypes.c_char_p]
        self._dll.vd2xx_load_scenario.restype = ctypes.c_int
        for name in ("vd2xx_last_error", "vd2xx_transcript", "vd2xx_state", "vd2xx_call_log"):
            getattr(self._dll, name).restype = ctypes.c_char_p
        self.expected_warnings: list[str] = []

    def load(self, devices: list[dict[str, Any]], **keys: Any) -> None:
        """Installs a scenario of these devices, with the timing check and any
        other top-level keys (faults, say)."""
        scenario = json.dumps({"check_timing": True, "devices": devices, **keys}).encode()
        if self._dll.vd2xx_load_scenario(scenario) != 0:
            raise AssertionError(self._dll.vd2xx_last_error().decode())

    def events(self, device: int = 0) -> list[str]:
        """The bus events on one device of the list: no times, notes or warnings."""
        found = []
        for line in self._dll.vd2xx_transcript().decode().splitlines():
            stamp, event = line.split(" ", 1)
            position = int(stamp.split("@")[1]) if "@" in stamp else 0
            if position == device and not event.startswith(("note ", "warning ")):
                found.append(event)
        return found

    def calls(self, name: str) -> list[dict[str, Any]]:
        """The driver calls of that entry point since the scenario was loaded."""
        entries = [json.loads(line) for line in self._dll.vd2xx_call_log().decode().splitlines()]
        return [entry for entry in entries if entry["call"] == name]

    def clear_logs(self) -> None:
        """Empties the call log and the transcript kept in memory."""
        self._dll.vd2xx_clear_logs()

    def warnings(self) -> list[str]:
        return [
            line.split(" ", 1)[1]
            for line in self._dll.vd2xx_transcript().decode().splitlines()
            if line.split(" ", 1)[1].startswith("warning ")
        ]

    def state(self, device: int = 0) -> dict[str, Any]:
        devices: list[dict[str, Any]] = json.loads(self._dll.vd2xx_state())["devices"]
        return devices[device]

    def bus_device(self, position: int, device: int = 0) -> dict[str, Any]:
        found: dict[str, Any] = self.state(device)["bus"]["devices"][position]
        return found

    def bus(self, device: int = 0) -> int:
        """The bus number of a device of the list, in the library's numbering."""
        first = ctypes.c_uint32(0)
        assert tavrel._library.load().I2C_GetFirstBus(ctypes.byref(first)) == 0
        return first.value + device

    def bus_is_free(self, device: int = 0) -> bool:
        bus = self.state(device)["bus"]
        return bool(bus["scl"] and bus["sda"])


@pytest.fixture
def adapter(library_path: Optional[str]) -> Iterator[Adapter]:
    tavrel.load(library_path)
    control = Adapter()
    yield control
    unexpected = [w for w in control.warnings() if w not in control.expected_warnings]
    assert unexpected == [], "the adapter warned"


def register(address: int, data: str = "", **keys: Any) -> dict[str, Any]:
    """A register device on the bus (256 bytes, `data` its first bytes in hex)."""
    return {"kind": "register", "address": address, "data": data, **keys}


def smbus(address: int, data: str = "", **keys: Any) -> dict[str, Any]:
    """An SMBus device on the bus (256 registers, `data` the first ones in hex)."""
    return {"kind": "smbus", "address": address, "data": data, **keys}


def channel(*bus: dict[str, Any], **keys: Any) -> dict[str, Any]:
    """A device of the driver's list (type 8 unless `type` is given) with a bus."""
    return {"type": 8, **keys, "bus": list(bus)}


def transcript_events(text: str, device: int) -> list[str]:
    """The bus events of one device of the list in a transcript: no times, notes or warnings."""
    found = []
    for line in text.splitlines():
        stamp, event = line.split(" ", 1)
        position = int(stamp.split("@")[1]) if "@" in stamp else 0
        if position == device and not event.startswith(("note ", "warning ")):
            found.append(event)
    return found


class Daemon:
    """tavrel-i2cd against the adapter with a scenario of its own, in a folder of
    its own; started and ended by its process id."""

    def __init__(self, program: str, devices: list[dict[str, Any]], folder: Path) -> None:
        folder.mkdir()
        self.program = program
        self.socket = folder / "i2cd.sock"
        self.scenario = folder / "scenario.json"
        self.log = folder / "daemon.log"
        self.transcript = folder / "daemon.transcript"
        self.scenario.write_text(json.dumps({"check_timing": True, "devices": devices}))
        self.process: Optional[subprocess.Popen[bytes]] = None
        self.expected_warnings: list[str] = []

    def start(self, *args: str) -> None:
        """Starts it and waits until it says it listens."""
        environment = dict(
            os.environ, VD2XX_SCENARIO=str(self.scenario), VD2XX_TRANSCRIPT=str(self.transcript)
        )
        logged = self.log.stat().st_size if self.log.exists() else 0
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                [self.program, "--socket", str(self.socket), *args],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=log,
                env=environment,
            )
        deadline = time.monotonic() + 20
        while b"listening on" not in self.log.read_bytes()[logged:]:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.kill()
                raise AssertionError(f"tavrel-i2cd did not start: {self.log.read_text()}")
            time.sleep(0.001)

    @property
    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def terminate(self) -> int:
        """SIGTERM to its process id; its exit code."""
        assert self.process is not None
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=30)

    def kill(self) -> None:
        """SIGKILL to its process id: it dies with its socket file left behind."""
        assert self.process is not None
        self.process.kill()
        self.process.wait(timeout=30)

    def events(self, device: int = 0) -> list[str]:
        """The bus events of a device; none when no channel was ever set up."""
        if not self.transcript.exists():
            return []
        return transcript_events(self.transcript.read_text(), device)

    def warnings(self) -> list[str]:
        if not self.transcript.exists():
            return []
        return [
            line.split(" ", 1)[1]
            for line in self.transcript.read_text().splitlines()
            if line.split(" ", 1)[1].startswith("warning ")
        ]


@pytest.fixture(scope="session")
def daemon_program(request: pytest.FixtureRequest) -> str:
    given: Optional[str] = request.config.getoption("--daemon")
    if given:
        return os.path.abspath(given)
    for folder in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep):
        candidate = os.path.join(folder, "tavrel-i2cd")
        if folder and os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which("tavrel-i2cd")
    if found is None:
        pytest.fail("no tavrel-i2cd program: give --daemon PATH")
    return found


StartDaemon = Callable[..., Daemon]


@pytest.fixture
def start_daemon(
    daemon_program: str, monkeypatch: pytest.MonkeyPatch
) -> Iterator[StartDaemon]:
    """Starts a daemon with the devices given and makes its socket the clients'
    (TAVREL_I2CD_SOCKET). Each one still running at the end is terminated, and
    must exit 0; a warning in its transcript fails the test, as the adapter's do."""
    # A short folder: a socket's path has room for 107 bytes.
    folder = Path(tempfile.mkdtemp(prefix="tavrel-i2cd-"))
    started: list[Daemon] = []

    def start(devices: list[dict[str, Any]], *args: str) -> Daemon:
        daemon = Daemon(daemon_program, devices, folder / f"daemon{len(started)}")
        started.append(daemon)
        daemon.start(*args)
        monkeypatch.setenv("TAVREL_I2CD_SOCKET", str(daemon.socket))
        return daemon

    try:
        yield start
        for daemon in started:
            if daemon.running:
                assert daemon.terminate() == 0, daemon.log.read_text()
            unexpected = [w for w in daemon.warnings() if w not in daemon.expected_warnings]
            assert unexpected == [], "the daemon's adapter warned"
    finally:
        for daemon in started:
            if daemon.running:
                daemon.kill()
        shutil.rmtree(folder, ignore_errors=True)
