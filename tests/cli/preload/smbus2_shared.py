"""One of two programs on one bus at once (argv: bus, register, this program's
marker, the other's marker, rounds). It opens the bus, says so with its marker
file and waits for the other's, so that both hold the bus open together; then
it writes its own register of the device at 0x50 and reads it back, each time
with a write of the register address and a read in one i2c_rdwr, which the
other program's transactions must not split. Prints what it did, or the first
wrong value and ends with 1."""
import os
import sys
import time

from smbus2 import SMBus, i2c_msg

bus_number, register = int(sys.argv[1]), int(sys.argv[2], 0)
mine, other, rounds = sys.argv[3], sys.argv[4], int(sys.argv[5])
with SMBus(bus_number) as bus:
    open(mine, "w").close()
    deadline = time.monotonic() + 20
    while not os.path.exists(other):
        if time.monotonic() > deadline:
            print("the other program never opened the bus")
            sys.exit(2)
        time.sleep(0.001)
    for n in range(rounds):
        values = [(register + n + k) & 0xFF for k in range(3)]
        bus.write_i2c_block_data(0x50, register, values)
        write = i2c_msg.write(0x50, [register])
        read = i2c_msg.read(0x50, 3)
        bus.i2c_rdwr(write, read)
        if list(read) != values:
            print("round", n, "read", list(read), "wrote", values)
            sys.exit(1)
print("rounds", rounds, "right")
