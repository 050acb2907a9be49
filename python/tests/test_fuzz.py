"""Random sequences of the package's calls, with random arguments, against a model.

Each example loads two channels (a type 8 one with a register device and an
EEPROM, a type 7 one with a register device) and runs a list of calls on up
to two Channel objects. The oracle: a call either does what the model of the
devices predicts (every byte read, the devices' memory and pointers after it,
the records listed, the pins, which channels are open) or raises the
exception its arguments or the bus call for, with the right status and
progress; the bus is free after every call, the adapter warns of nothing the
call did not ask for, and nothing is left open at the end.

TAVREL_FUZZ_PROFILE=campaign runs a long campaign (python/README.md).
"""

from __future__ import annotations

import copy
import errno
import gc
import math
import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Optional

import pytest
from bus_model import Bus, Eeprom, Register
from conftest import Adapter, channel, register
from hypothesis import HealthCheck, event, example, given, settings
from hypothesis.configuration import set_hypothesis_home_dir
from hypothesis import strategies as st
from hypothesis.database import DirectoryBasedExampleDatabase

import tavrel

# Hypothesis's own files (a character table) go to the build folder, not the sources.
set_hypothesis_home_dir(  # type: ignore[no-untyped-call]
    str(Path(__file__).resolve().parents[2] / "build" / "hypothesis")
)
_CHECKS = [HealthCheck.function_scoped_fixture, HealthCheck.too_slow, HealthCheck.data_too_large]
settings.register_profile(
    "regular",
    max_examples=int(os.environ.get("TAVREL_FUZZ_EXAMPLES", "25")),
    derandomize=True,
    database=None,
    deadline=None,
    suppress_health_check=_CHECKS,
)
settings.register_profile(
    "campaign",
    max_examples=int(os.environ.get("TAVREL_FUZZ_EXAMPLES", "20000")),
    database=DirectoryBasedExampleDatabase(
        os.environ.get("TAVREL_FUZZ_DATABASE", "../build/python-fuzz/database")
    ),
    deadline=None,
    print_blob=True,
    suppress_health_check=_CHECKS,
)
PROFILE = settings.get_profile(os.environ.get("TAVREL_FUZZ_PROFILE", "regular"))

SERIALS = ("VA000001", "VB000002")
REGISTER_0, REGISTER_1, EEPROM = 0x20, 0x21, 0x50
# What the scenario's EEPROM can be: (size, page, address bytes).
EEPROMS = ((256, 16, 1), (4096, 32, 2))

# ---- arguments ------------------------------------------------------------------------------

WRONG = st.sampled_from([None, 1.0, 0.0, math.nan, "1", b"\x01", True, False, [1], (), {1}])
ANY_INT = st.one_of(
    st.integers(-3, 300),
    st.sampled_from([0x7F, 0x80, 0xFF, 0x100, 0x3FF, 0x400, 65534, 65535, 65536, 2**32 - 1, 2**32]),
    st.integers(),
)


def mostly(right: st.SearchStrategy[Any], odd: st.SearchStrategy[Any]) -> st.SearchStrategy[Any]:
    """`right` about seven times in eight. (A choice of one_of's branches, like any
    bounded integer, is drawn at its ends more often: the odd one is kept off them.)"""
    return st.integers(0, 99).flatmap(lambda k: odd if 44 <= k < 56 else right)


def mostly_right(right: st.SearchStrategy[Any]) -> st.SearchStrategy[Any]:
    return mostly(right, st.one_of(ANY_INT, WRONG))


ADDRESS = mostly_right(st.sampled_from([REGISTER_0, REGISTER_0, EEPROM, EEPROM, REGISTER_1, 0x51]))
BYTE = mostly_right(st.integers(0, 255))
BYTE_VALUES = st.lists(st.integers(0, 255), max_size=16)
DATA = mostly(
    st.one_of(
        st.binary(max_size=40),
        st.binary(max_size=40),
        st.binary(min_size=200, max_size=700),
        BYTE_VALUES.map(bytearray),
        BYTE_VALUES.map(lambda values: memoryview(bytes(values))),
        BYTE_VALUES,
        BYTE_VALUES.map(lambda values: tuple(values)),
    ),
    st.one_of(
        st.lists(st.one_of(st.integers(-2, 258), WRONG), min_size=1, max_size=4),
        st.integers(-1, 300),
        st.text(max_size=3),
        WRONG,
    ),
)
LENGTH = mostly_right(st.one_of(st.integers(1, 40), st.integers(1, 40), st.integers(1, 700)))
TEN_BIT = mostly(st.just(False), st.one_of(st.just(True), WRONG))

# A message spec: ("W", address, data, ten_bit), ("R", address, length, ten_bit), or
# ("X", value): something that is not a message.
MESSAGE = mostly(
    st.one_of(
        st.tuples(st.just("W"), ADDRESS, DATA, TEN_BIT),
        st.tuples(st.just("R"), ADDRESS, LENGTH, TEN_BIT),
    ),
    st.one_of(
        st.tuples(st.sampled_from(["W", "R"]), st.integers(0, 0x3FF), st.just(1), st.just(True)),
        st.tuples(st.just("X"), st.sampled_from([None, b"\x50", 0x50, "W"])),
    ),
)
RATE = mostly(
    st.one_of(st.integers(92, 1_000_000), st.sampled_from([1000, 100_000, 400_000, 1_000_000])),
    st.one_of(
        st.sampled_from(
            [0, 1, 61, 62, 91, 999, 1_000_001, 20_000_000, 30_000_000, 2**32 - 1, 2**32]
        ),
        WRONG,
    ),
)
# The adapter takes its latency timer's time in real time (a poll a millisecond), so
# long ones are drawn seldom: 255 ms makes an open take 2.5 s.
LATENCY = mostly(st.integers(2, 16), st.integers(0, 256))


def keywords(optional: dict[str, st.SearchStrategy[Any]]) -> st.SearchStrategy[dict[str, Any]]:
    """Dictionaries with any of the keys given."""
    none: dict[str, st.SearchStrategy[Any]] = {}
    return st.fixed_dictionaries(none, optional=optional)


def aimed(keys: dict[str, Any]) -> st.SearchStrategy[dict[str, Any]]:
    """The keys with a channel named by index or serial number, or by neither."""
    targets: list[dict[str, Any]] = [{}, {"index": 0}, {"index": 1}, {"serial": "VB000002"}]
    return st.sampled_from(targets).map(lambda target: {**keys, **target})


VALID_OPEN = keywords(
    {
        "rate": st.one_of(st.integers(1000, 1_000_000), st.sampled_from([100_000, 400_000])),
        "latency_ms": mostly(st.integers(2, 16), st.integers(2, 255)),
        "drive_only_zero": st.booleans(),
    }
).flatmap(aimed)
ODD_OPEN = keywords(
    {
        "index": st.one_of(st.sampled_from([0, 1, 2, -1, 2**32, None]), WRONG),
        "serial": st.one_of(st.sampled_from([*SERIALS, "", "VC000003", None]), WRONG),
        "rate": RATE,
        "latency_ms": mostly_right(LATENCY),
        "three_phase": st.one_of(st.none(), st.booleans(), WRONG),
        "drive_only_zero": mostly(st.booleans(), WRONG),
    },
)
OPEN = st.one_of(VALID_OPEN, ODD_OPEN)
SLOT = mostly(st.just(0), st.just(1))
ON_CHANNEL = st.one_of(
    st.tuples(st.just("transfer"), SLOT, st.lists(MESSAGE, min_size=1, max_size=5)),
    st.tuples(st.just("transfer"), SLOT, st.lists(MESSAGE, min_size=1, max_size=5)),
    st.tuples(st.just("transfer"), SLOT, st.lists(MESSAGE, max_size=5)),
    st.tuples(st.just("read_register"), SLOT, ADDRESS, BYTE, LENGTH),
    st.tuples(st.just("read_register"), SLOT, ADDRESS, BYTE, LENGTH),
    st.tuples(st.just("write_register"), SLOT, ADDRESS, BYTE, DATA),
    st.tuples(st.just("write_register"), SLOT, ADDRESS, BYTE, DATA),
    st.tuples(st.just("probe"), SLOT, ADDRESS),
    st.tuples(st.just("scan"), SLOT, mostly_right(st.integers(0, 0x7F)), mostly_right(st.integers(0, 0x7F))),
    st.tuples(st.just("scan"), SLOT),
    st.tuples(st.just("read_pins"), SLOT),
    st.tuples(st.just("write_pins"), SLOT, BYTE, BYTE),
)
CALL = mostly(
    ON_CHANNEL,
    st.one_of(
        st.tuples(st.just("open"), SLOT, OPEN),
        st.tuples(st.just("close"), SLOT),
        st.tuples(st.just("drop"), SLOT),
        st.tuples(st.just("channels")),
        st.tuples(st.just("channel_info"), mostly_right(st.integers(0, 3))),
    ),
)
SCENARIO = st.fixed_dictionaries(
    {
        "eeprom": st.sampled_from(EEPROMS),
        "register_size": st.sampled_from([256, 37]),
        "register_data": st.binary(max_size=8),
        "eeprom_data": st.binary(max_size=8),
    }
)

# ---- the model ----------------------------------------------------------------------------


def is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


class Refused(Exception):
    """The exceptions the model expects of a call's arguments (any of them)."""

    def __init__(self, *kinds: type[BaseException]):
        super().__init__(kinds)
        self.kinds = kinds


def expect_int(value: object, low: int, high: int, faults: set[type[BaseException]]) -> int:
    if not is_int(value):
        faults.add(TypeError)
        return low
    assert isinstance(value, int)
    if not low <= value <= high:
        faults.add(ValueError)
    return value


def expect_data(value: object, faults: set[type[BaseException]]) -> bytes:
    """The bytes the package must make of `value`, or the fault it must raise."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    if isinstance(value, (list, tuple)):
        # Either fault may be found first.
        if not all(isinstance(item, int) for item in value):
            faults.add(TypeError)
        if not all(0 <= item <= 255 for item in value if isinstance(item, int)):
            faults.add(ValueError)
        return b"" if faults else bytes(value)
    faults.add(TypeError)
    return b""


def expect_message(spec: tuple[Any, ...], faults: set[type[BaseException]]) -> tavrel.Message:
    """The message a spec makes, as the model sees it; what it must raise goes to `faults`."""
    if spec[0] == "X":
        faults.add(TypeError)
        return tavrel.Write(0)
    kind, address, payload, ten_bit = spec
    if not isinstance(ten_bit, bool):
        faults.add(TypeError)
        ten_bit = False
    address = expect_int(address, 0, 0x3FF if ten_bit else 0x7F, faults)
    if kind == "W":
        data = expect_data(payload, faults)
        if len(data) > 65535:
            faults.add(ValueError)
        return tavrel.Write(0, data[:65535], ten_bit) if faults else tavrel.Write(address, data, ten_bit)
    length = expect_int(payload, 1, 65535, faults)
    return tavrel.Read(0, 1) if faults else tavrel.Read(address, length, ten_bit)


def make_message(spec: tuple[Any, ...]) -> Any:
    if spec[0] == "X":
        return spec[1]
    kind, address, payload, ten_bit = spec
    if kind == "W":
        return tavrel.Write(address, payload, ten_bit)
    return tavrel.Read(address, payload, ten_bit)


def init_succeeds(rate: int, three_phase: bool) -> bool:
    """Whether the library can clock the engine for `rate` (a 6 or 30 MHz base,
    a 16-bit divisor; three-phase clocking runs it 1.5 times as fast)."""
    engine = rate * 3 // 2 if three_phase else rate
    if engine == 0 or engine > 30_000_000:
        return False
    base = 6_000_000 if engine <= 6_000_000 else 30_000_000
    return base // engine <= 65536


@dataclass
class Slot:
    channel: Any  # the tavrel.Channel under test
    index: int
    may_warn: bool
    rate: int


@dataclass
class World:
    """The model: the buses, the pins, the slots' channels and what each call left."""

    adapter: Adapter
    buses: list[Bus]
    slots: dict[int, Slot] = field(default_factory=dict)
    pins: int = 0xFF
    warned_lines: int = 0

    def open_indexes(self) -> set[int]:
        return {slot.index for slot in self.slots.values() if not slot.channel.closed}


def scenario(draw: dict[str, Any]) -> tuple[list[dict[str, Any]], list[Bus]]:
    size, page, address_bytes = draw["eeprom"]
    eeprom = {
        "kind": "eeprom",
        "address": EEPROM,
        "size": size,
        "page": page,
        "address_bytes": address_bytes,
        "write_cycle_ms": 5,
        "data": draw["eeprom_data"].hex(),
    }
    first = register(REGISTER_0, draw["register_data"].hex(), size=draw["register_size"])
    devices = [
        channel(first, eeprom, serial=SERIALS[0]),
        channel(register(REGISTER_1, "5a"), type=7, serial=SERIALS[1]),
    ]
    memory = bytearray(draw["register_size"])
    memory[: len(draw["register_data"])] = draw["register_data"]
    rom = bytearray(b"\xff" * size)
    rom[: len(draw["eeprom_data"])] = draw["eeprom_data"]
    memory_1 = bytearray(256)
    memory_1[0] = 0x5A
    buses = [
        Bus({REGISTER_0: Register(memory), EEPROM: Eeprom(rom, page, address_bytes)}),
        Bus({REGISTER_1: Register(memory_1)}),
    ]
    return devices, buses


# ---- the checks ---------------------------------------------------------------------------


def bus_state(adapter: Adapter, index: int) -> dict[int, dict[str, Any]]:
    found = {}
    for device in adapter.state(index)["bus"]["devices"]:
        state: dict[str, Any] = {
            "memory": bytes.fromhex(device["memory"]),
            "pointer": device["pointer"],
        }
        if device["kind"] == "eeprom":
            state["busy"] = device["busy"]
        found[device["address"]] = state
    return found


def check_after(world: World, may_warn: bool, what: str) -> None:
    """The bus free, the devices as the model has them, no warning not asked for."""
    adapter = world.adapter
    for index, bus in enumerate(world.buses):
        assert adapter.bus_is_free(index), f"{what}: the bus of channel {index} is not free"
        assert bus_state(adapter, index) == bus.state(), f"{what}: channel {index}'s devices"
        state = adapter.state(index)
        assert state["open"] == (index in world.open_indexes()), what
        # Nothing left queued to be taken for the answers of the next call.
        assert (state["rx_queue"], state["chip_buffer"]) == ("", ""), f"{what}: bytes left over"
    lines = adapter.warnings()
    new, world.warned_lines = lines[world.warned_lines :], len(lines)
    if may_warn:
        new = [line for line in new if not line.startswith("warning timing: ")]
    assert new == [], f"{what}: the adapter warned"


def poll_ready(world: World, slot: Slot) -> None:
    """Acknowledge polling, as a user does after an EEPROM write: quick writes (which
    change nothing in it) until it answers."""
    eeprom = world.buses[0].devices[EEPROM]
    assert isinstance(eeprom, Eeprom)
    if not eeprom.busy:
        return
    assert bus_state(world.adapter, 0)[EEPROM]["busy"], "the EEPROM did not start a write cycle"
    for _ in range(100_000):
        try:
            slot.channel.transfer(tavrel.Write(EEPROM))
            break
        except tavrel.NackError as error:
            assert (error.status, error.completed, error.address) == (2, 0, EEPROM)
    else:
        raise AssertionError("the EEPROM never became ready")
    eeprom.busy = False


def run_transfer(
    world: World, slot: Slot, messages: list[tavrel.Message], call: Callable[[], Any]
) -> Optional[tuple[Any, list[bytes]]]:
    """Runs a transfer of valid messages on an open channel and checks it against the
    model: its result or its NackError, the devices after it, and the bus events (all
    of them, or up to the missing acknowledge)."""
    bus = world.buses[slot.index]
    # The adapter keeps the latest 1 MiB of its transcript: it is emptied first, and
    # the events of a longer transfer are not compared.
    world.adapter.clear_logs()
    world.warned_lines = 0
    before = 0
    items = sum(1 + (m.length if isinstance(m, tavrel.Read) else len(m.data)) for m in messages)
    compare = items < 20_000
    if any(message.ten_bit for message in messages):
        with pytest.raises(tavrel.TransferError) as refused:
            call()
        assert not isinstance(refused.value, tavrel.NackError)
        assert (refused.value.status, refused.value.completed) == (17, 0)
        assert len(world.adapter.events(slot.index)) == before, "a ten-bit transfer was sent"
        return None
    predicted = copy.deepcopy(bus)
    outcome = predicted.transact(messages)
    if outcome.nacked is None:
        result = call()
        event(f"transfer of {len(messages)}: done")
        if compare:
            assert world.adapter.events(slot.index) == outcome.events, "the bus events"
        world.buses[slot.index] = predicted
        return result, outcome.reads
    with pytest.raises(tavrel.NackError) as raised:
        call()
    error = raised.value
    failed = messages[outcome.nacked]
    assert (error.status, error.completed, error.address) == (2, outcome.nacked, failed.address)
    assert error.name == "FT_DEVICE_NOT_FOUND" and error.name in str(error)
    shown = world.adapter.events(slot.index)
    kind = "R" if isinstance(failed, tavrel.Read) else "W"
    upto = outcome.events.index(f"addr 0x{failed.address:02X} {kind} NACK")
    if compare:
        assert shown[: upto + 1] == outcome.events[: upto + 1], "the bus events up to the NACK"
        assert shown[-1] == "stop", "the bus events end with a stop"
    actual = bus_state(world.adapter, slot.index)
    for cut in bus.cuts(messages, outcome.nacked):
        if cut.state() == actual:
            event(f"transfer of {len(messages)}: NACK at {outcome.nacked}")
            world.buses[slot.index] = cut
            return None
    raise AssertionError("after a missing acknowledge the devices hold what no stream left")


def call_channel(world: World, call: tuple[Any, ...]) -> None:
    """A call on a slot's channel: the arguments checked first, then the closed channel,
    then the bus."""
    name, number, *arguments = call
    slot = world.slots.get(number)
    if slot is None:
        return
    bus_channel = slot.channel
    faults: set[type[BaseException]] = set()
    messages: list[tavrel.Message] = []
    run: Callable[[], Any]
    if name == "transfer":
        (specs,) = arguments
        messages = [expect_message(spec, faults) for spec in specs]
        if not specs:
            faults.add(ValueError)
        run = lambda: bus_channel.transfer(*[make_message(spec) for spec in specs])  # noqa: E731
    elif name == "read_register":
        address, register_number, length = arguments
        number_ = expect_int(register_number, 0, 255, faults)
        messages = [
            expect_message(("W", address, bytes([number_ & 0xFF]), False), faults),
            expect_message(("R", address, length, False), faults),
        ]
        run = lambda: bus_channel.read_register(address, register_number, length)  # noqa: E731
    elif name == "write_register":
        address, register_number, data = arguments
        number_ = expect_int(register_number, 0, 255, faults)
        payload = bytes([number_ & 0xFF]) + expect_data(data, faults)
        messages = [expect_message(("W", address, payload, False), faults)]
        run = lambda: bus_channel.write_register(address, register_number, data)  # noqa: E731
    elif name == "probe":
        (address,) = arguments
        probed = expect_int(address, 0, 0x7F, faults)
        run = lambda: bus_channel.probe(address)  # noqa: E731
    elif name == "scan":
        first, last = arguments if arguments else (0x08, 0x77)
        low = expect_int(first, 0, 0x7F, faults)
        high = expect_int(last, 0, 0x7F, faults)
        run = (lambda: bus_channel.scan(first, last)) if arguments else bus_channel.scan
    elif name == "read_pins":
        run = bus_channel.read_pins
    elif name == "write_pins":
        direction, value = arguments
        expect_int(direction, 0, 255, faults)
        expect_int(value, 0, 255, faults)
        run = lambda: bus_channel.write_pins(direction, value)  # noqa: E731
    else:
        raise AssertionError(name)

    what = f"{name}{tuple(arguments)!r}"[:300]
    if faults:
        before = world.adapter.events(slot.index)
        with pytest.raises(tuple(faults)) as refused:
            run()
        event(f"{name}: {type(refused.value).__name__}")
        assert world.adapter.events(slot.index) == before, f"{what} sent something"
        return
    if bus_channel.closed:
        before = world.adapter.events(slot.index)
        with pytest.raises(ValueError):
            run()
        event(f"{name}: closed")
        assert world.adapter.events(slot.index) == before, f"{what} sent something"
        return
    if name in ("transfer", "read_register", "write_register"):
        done = run_transfer(world, slot, messages, run)
        if done is not None:
            result, reads = done
            if name == "transfer":
                assert result == reads and all(type(got) is bytes for got in result), what
            elif name == "read_register":
                assert result == reads[0] and type(result) is bytes, what
            else:
                assert result is None
    elif name in ("probe", "scan"):
        addresses = [probed] if name == "probe" else list(range(low, high + 1))
        expected = []
        for address in addresses:
            reads = 0x30 <= address <= 0x37 or 0x50 <= address <= 0x5F
            message: tavrel.Message = tavrel.Read(address, 1) if reads else tavrel.Write(address)
            if world.buses[slot.index].transact([message]).nacked is None:
                expected.append(address)
        result = run()
        if name == "probe":
            assert result is bool(expected), what
        else:
            assert result == expected and all(type(found) is int for found in result), what
    elif slot.index == 1:  # type 7: no upper pins
        with pytest.raises(tavrel.Error) as refused:
            run()
        assert refused.value.status == 17
    elif name == "read_pins":
        assert run() == world.pins, what
    else:
        run()
        direction, value = (int(argument) for argument in arguments)
        world.pins = (value & direction | ~direction) & 0xFF
        upper = world.adapter.state(0)["engine"]["high"]
        assert (upper["direction"], upper["value"] & direction) == (direction, value & direction)
    poll_ready(world, slot)
    check_after(world, slot.may_warn, what)


def call_open(world: World, number: int, keys: dict[str, Any]) -> None:
    old = world.slots.pop(number, None)
    if old is not None:
        # Dropped: its finaliser closes it when it is collected (at once, unless a
        # traceback the test keeps still refers to it).
        del old
        gc.collect()
    check_after(world, False, "a dropped channel")
    faults: set[type[BaseException]] = set()
    index, serial = keys.get("index"), keys.get("serial")
    if index is not None:
        expect_int(index, 0, 2**32 - 1, faults)
    if serial is not None and not isinstance(serial, str):
        faults.add(TypeError)
    if index is not None and serial is not None:
        faults.add(ValueError)
    # The rates tavrel-i2c takes: 1 kHz to fast mode plus.
    rate = expect_int(keys.get("rate", 100_000), 1000, 1_000_000, faults)
    latency = expect_int(keys.get("latency_ms", 2), 0, 255, faults)
    three_phase = keys.get("three_phase")
    if three_phase is not None and not isinstance(three_phase, bool):
        faults.add(TypeError)
    if not isinstance(keys.get("drive_only_zero", False), bool):
        faults.add(TypeError)
    opens = len(world.adapter.calls("FT_Open"))
    if faults:
        with pytest.raises(tuple(faults)):
            tavrel.Channel(**keys)
        assert len(world.adapter.calls("FT_Open")) == opens, "opened before its arguments"
        event("open: refused")
        return
    forced = three_phase is not None
    three_phase = three_phase if forced else True
    target = SERIALS.index(serial) if serial in SERIALS else None if serial is not None else index or 0
    if target is None or target > 1:
        with pytest.raises(tavrel.Error) as missing:
            tavrel.Channel(**keys)
        assert missing.value.status == (1 if target is not None else None)
        return
    if keys.get("drive_only_zero") and target == 1:
        # The second channel is type 7, which has no drive-only-zero: refused unopened.
        with pytest.raises(tavrel.Error) as lacking:
            tavrel.Channel(**keys)
        assert (lacking.value.status, lacking.value.errno) == (17, errno.EOPNOTSUPP)
        assert len(world.adapter.calls("FT_Open")) == opens, "opened a chip that lacks the option"
        event("open: option refused")
        return
    if target in world.open_indexes():
        with pytest.raises(tavrel.Error) as busy:
            tavrel.Channel(**keys)
        assert busy.value.status == 3
        return
    # The driver's latency timer takes 2 to 255 ms, as real chips do.
    if not init_succeeds(rate, three_phase) or latency < 2:
        with pytest.raises(tavrel.Error) as refused:
            tavrel.Channel(**keys)
        assert refused.value.status == 6
        check_after(world, True, f"open{keys!r}")
        return
    opened = tavrel.Channel(**keys)
    event("open: done")
    assert (opened.info.index, opened.info.serial, opened.rate) == (target, SERIALS[target], rate)
    # The library meets the bus mode's timing up to 1 MHz, whatever the clocking.
    world.slots[number] = Slot(opened, target, rate > 1_000_000, rate)
    state = world.adapter.state(target)
    assert state["settings"]["latency_ms"] == latency
    assert state["engine"]["three_phase"] == three_phase
    if target == 0:
        world.pins = 0xFF  # the upper pins are inputs again
    check_after(world, True, f"open{keys!r}")


def call_listing(world: World, call: tuple[Any, ...]) -> None:
    def record(index: int) -> tuple[Any, ...]:
        return (index, (8, 7)[index], SERIALS[index], index in world.open_indexes())

    if call[0] == "channels":
        listed = [(c.index, c.type, c.serial, c.is_open) for c in tavrel.channels()]
        assert listed == [record(0), record(1)]
        assert tavrel.channel_count() == 2
        return
    index = call[1]
    faults: set[type[BaseException]] = set()
    expect_int(index, 0, 2**32 - 1, faults)
    if faults:
        with pytest.raises(tuple(faults)):
            tavrel.channel_info(index)
    elif index > 1:
        with pytest.raises(tavrel.Error) as missing:
            tavrel.channel_info(index)
        assert missing.value.status == 1
    else:
        info = tavrel.channel_info(index)
        assert (info.index, info.type, info.serial, info.is_open) == record(index)


def step(world: World, call: tuple[Any, ...]) -> None:
    if call[0] == "open":
        call_open(world, call[1], call[2])
    elif call[0] == "close":
        slot = world.slots.get(call[1])
        if slot is not None:
            slot.channel.close()
            assert slot.channel.closed
            check_after(world, False, "close")
    elif call[0] == "drop":
        world.slots.pop(call[1], None)
        gc.collect()
        check_after(world, False, "drop")
    elif call[0] in ("channels", "channel_info"):
        call_listing(world, call)
    else:
        call_channel(world, call)
    for kept in world.slots.values():
        repr(kept.channel)


def play(adapter: Adapter, draw: dict[str, Any], calls: list[tuple[Any, ...]]) -> None:
    devices, buses = scenario(draw)
    adapter.load(devices)
    world = World(adapter, buses)
    try:
        for call in calls:
            step(world, call)
    finally:
        world.slots.clear()
    gc.collect()
    for index in range(2):
        assert not adapter.state(index)["open"], "a channel was left open"


# ---- the test -----------------------------------------------------------------------------

REGULAR = {"eeprom": EEPROMS[0], "register_size": 256, "register_data": b"", "eeprom_data": b""}


@settings(PROFILE)
@given(
    draw=SCENARIO,
    calls=st.lists(CALL, max_size=8).flatmap(
        lambda calls: st.tuples(st.just("open"), st.just(0), VALID_OPEN).map(
            lambda first: [first, *calls]
        )
    ),
)
@example(  # an int as data wrote that many zero bytes
    draw=REGULAR, calls=[("open", 0, {}), ("write_register", 0, REGISTER_0, 0x00, 0xAB)]
)
@example(  # a float rate opened the channel, then failed and left it open
    draw=REGULAR, calls=[("open", 0, {"rate": 100000.0}), ("open", 1, {})]
)
@example(  # a failed transfer's stop after an acknowledged read byte (the library's, mended)
    draw=REGULAR, calls=[("open", 0, {"index": 1}), ("read_register", 0, REGISTER_0, 0, 5733)]
)
@example(  # the same at a slow rate, on a short read
    draw=REGULAR, calls=[("open", 0, {"index": 1, "rate": 92}), ("read_register", 0, 32, 0, 8)]
)
@example(  # the slowest rate taken, on the same short read
    draw=REGULAR, calls=[("open", 0, {"index": 1, "rate": 1000}), ("read_register", 0, 32, 0, 8)]
)
@example(  # a read longer than the adapter's transcript in memory
    draw=REGULAR, calls=[("open", 0, {}), ("transfer", 0, [("R", REGISTER_0, 65534, False)])]
)
@example(  # an empty scan of a closed channel listed nothing instead of raising
    draw=REGULAR, calls=[("open", 0, {}), ("close", 0), ("scan", 0, 1, 0)]
)
def test_random_calls_do_what_the_model_predicts(
    adapter: Adapter, draw: dict[str, Any], calls: list[tuple[Any, ...]]
) -> None:
    play(adapter, draw, calls)
