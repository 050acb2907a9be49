#!/usr/bin/env python3
"""The CPU of SMBus.read_byte_data through the daemon tavrel-i2cd against the
same call in process, both on the instant driver.

    LD_LIBRARY_PATH=<build>:<build>/bench/instant-driver \\
        PYTHONPATH=python python3 bench/python_daemon.py <build>/tavrel-i2cd [--calls N]

Starts the daemon on a socket of its own against the instant driver (the same
LD_LIBRARY_PATH) and ends it by its process id. Per call: the client thread's
CPU time, the daemon's CPU (user and system time from /proc/<pid>/stat, in
clock ticks, hence many calls) and the wall time; each the median of R runs
after a warm-up. Prints one table row per path.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional

from tavrel import SMBus, _library

ADDRESS = 0x50  # the instant driver acknowledges every address
COMMAND = 0x42
TICK = os.sysconf("SC_CLK_TCK")


def daemon_cpu_ns(pid: Optional[int]) -> float:
    """The daemon's user and system time so far, in nanoseconds (0 without a daemon)."""
    if pid is None:
        return 0.0
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1e9 / TICK


def per_call(
    call: Callable[[], object], calls: int, repetitions: int, pid: Optional[int]
) -> tuple[float, float, float]:
    """The median client CPU, daemon CPU and wall time per call, in nanoseconds."""
    for _ in range(calls // 10):
        call()
    cpu, daemon, wall = [], [], []
    for _ in range(repetitions):
        served = daemon_cpu_ns(pid)
        cpu_start, wall_start = time.thread_time_ns(), time.perf_counter_ns()
        for _ in range(calls):
            call()
        cpu.append((time.thread_time_ns() - cpu_start) / calls)
        wall.append((time.perf_counter_ns() - wall_start) / calls)
        daemon.append((daemon_cpu_ns(pid) - served) / calls)
    return statistics.median(cpu), statistics.median(daemon), statistics.median(wall)


def shown(nanoseconds: float) -> str:
    return f"{nanoseconds / 1000:.2f} us" if nanoseconds >= 1000 else f"{nanoseconds:.0f} ns"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("daemon", help="the tavrel-i2cd program")
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--repetitions", type=int, default=5)
    options = parser.parse_args()
    library = _library.load()
    folder = tempfile.mkdtemp(prefix="i2cd-bench-")
    socket_path = os.path.join(folder, "i2cd.sock")
    log_path = os.path.join(folder, "daemon.log")
    with open(log_path, "wb") as log:
        daemon = subprocess.Popen(
            [options.daemon, "--socket", socket_path], stdout=subprocess.DEVNULL, stderr=log
        )
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(socket_path):
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"python_daemon.py: the daemon did not start: {log_path}")
            time.sleep(0.001)
        os.environ["TAVREL_I2CD_SOCKET"] = socket_path
        first = ctypes.c_uint32(0)
        if library.I2C_GetFirstBus(ctypes.byref(first)) != 0:
            raise SystemExit("python_daemon.py: I2C_GetFirstBus failed")
        print("| Path | Client CPU per call | Daemon CPU per call | Wall per call |")
        print("|---|---|---|---|")
        paths = (("in process", False, None), ("through the daemon", True, daemon.pid))
        for name, through, pid in paths:
            # As library_bench sets up its channel: 400 kHz, 2 ms, three-phase clocking.
            with SMBus(first.value, rate=400_000, daemon=through) as bus:
                if bus.channel.through_daemon != through:
                    raise SystemExit("python_daemon.py: the bus took the wrong path")
                if bus.channel.info.description != "Instant driver":
                    raise SystemExit("python_daemon.py: run it against the instant driver")
                if bus.read_byte_data(ADDRESS, COMMAND) != 32:  # the instant driver's data byte
                    raise SystemExit("python_daemon.py: read_byte_data read wrong")
                cpu, served, wall = per_call(
                    lambda: bus.read_byte_data(ADDRESS, COMMAND),
                    options.calls,
                    options.repetitions,
                    pid,
                )
            print(f"| {name} | {shown(cpu)} | {shown(served) if pid else '-'} | {shown(wall)} |")
    finally:
        daemon.terminate()  # SIGTERM to its process id
        code = daemon.wait(timeout=30)
        for leftover in (log_path, socket_path):
            if os.path.exists(leftover):
                os.unlink(leftover)
        os.rmdir(folder)
    if code != 0:
        print(f"python_daemon.py: the daemon exited with {code}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
