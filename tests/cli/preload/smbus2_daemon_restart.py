"""A program that keeps its bus open while the daemon behind it goes away and
comes back (argv: bus, a marker file it makes when it has read once, a marker
it waits for before it goes on). Each read's result, or its error's name."""
import errno
import os
import sys
import time

from smbus2 import SMBus


def read(bus, what):
    try:
        print(what, hex(bus.read_byte_data(0x50, 0x01)))
    except OSError as error:
        print(what, errno.errorcode[error.errno])
    sys.stdout.flush()


bus_number, ready, go = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with SMBus(bus_number) as bus:
    read(bus, "first")
    open(ready, "w").close()
    deadline = time.monotonic() + 20
    while not os.path.exists(go):
        if time.monotonic() > deadline:
            sys.exit(2)
        time.sleep(0.001)
    read(bus, "daemon gone")
    read(bus, "next")
