#!/usr/bin/env python3
"""The Python front's own CPU per call: SMBus.read_byte_data against the same
I2C_SMBusTransfer called through ctypes alone, both on the instant driver,
and a ctypes call that does next to nothing (the crossing's own cost).

    LD_LIBRARY_PATH=<build>:<build>/bench/instant-driver \\
        PYTHONPATH=python python3 bench/python_smbus.py [--calls N] [--repetitions R]

The library's own cost of the call is library_bench's SMBus/ByteData
(bench/run.sh); this adds what the package and ctypes spend around it. Each
figure is the thread's CPU time over N calls, divided by N, the median of R
runs after a warm-up run. Prints one table row per way of calling.
"""

from __future__ import annotations

import argparse
import ctypes
import statistics
import time
from typing import Callable

import tavrel
from tavrel import _library

ADDRESS = 0x50  # the instant driver acknowledges every address
COMMAND = 0x42


def per_call(call: Callable[[], object], calls: int, repetitions: int) -> tuple[float, float]:
    """The median CPU and wall time per call, in nanoseconds."""
    for _ in range(calls // 10):
        call()
    cpu, wall = [], []
    for _ in range(repetitions):
        cpu_start, wall_start = time.thread_time_ns(), time.perf_counter_ns()
        for _ in range(calls):
            call()
        cpu.append((time.thread_time_ns() - cpu_start) / calls)
        wall.append((time.perf_counter_ns() - wall_start) / calls)
    return statistics.median(cpu), statistics.median(wall)


def shown(nanoseconds: float) -> str:
    return f"{nanoseconds / 1000:.2f} us" if nanoseconds >= 1000 else f"{nanoseconds:.0f} ns"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--repetitions", type=int, default=5)
    options = parser.parse_args()
    library = _library.load()
    if tavrel.channel_info(0).description != "Instant driver":
        raise SystemExit("python_smbus.py: run it against the instant driver (LD_LIBRARY_PATH)")
    first = ctypes.c_uint32(0)
    if library.I2C_GetFirstBus(ctypes.byref(first)) != 0:
        raise SystemExit("python_smbus.py: I2C_GetFirstBus failed")
    # The channel set up as library_bench sets up its own: 400 kHz, 2 ms, three-phase clocking.
    with tavrel.SMBus(first.value, rate=400_000) as bus:
        if bus.read_byte_data(ADDRESS, COMMAND) != 32:  # the instant driver's data byte
            raise SystemExit("python_smbus.py: read_byte_data read wrong")
        handle = bus.channel._handle
        data = _library.SMBusData()
        reference = ctypes.byref(data)
        transfer = library.I2C_SMBusTransfer

        def bare() -> int:
            status: int = transfer(
                handle, ADDRESS, 0, _library.I2C_SMBUS_READ, COMMAND,
                _library.I2C_SMBUS_BYTE_DATA, reference,
            )
            return status

        if bare() != 0 or data.byte != 32:
            raise SystemExit("python_smbus.py: I2C_SMBusTransfer through ctypes failed")
        errno_of = library.I2C_StatusErrno
        rows = [
            ("SMBus.read_byte_data", lambda: bus.read_byte_data(ADDRESS, COMMAND)),
            ("I2C_SMBusTransfer through ctypes", bare),
            # The crossing alone: a call that does next to nothing in the library.
            ("I2C_StatusErrno through ctypes", lambda: errno_of(2)),
        ]
        print("| Call | CPU per call | Wall per call |")
        print("|---|---|---|")
        for name, call in rows:
            cpu, wall = per_call(call, options.calls, options.repetitions)
            print(f"| {name} | {shown(cpu)} | {shown(wall)} |")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
