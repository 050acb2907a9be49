"""A program that opens its bus and then forks (argv: bus, rounds): the child
and the parent both go on with the same open file, each on a register of its
own of the device at 0x50, with a block write and a write-and-read in one
i2c_rdwr per round. Prints the child's line, then the parent's: "right", or
the first wrong value, or the error's name."""
import errno
import os
import sys

from smbus2 import SMBus, i2c_msg


def rounds(bus, register, count):
    try:
        for n in range(count):
            values = [(register + n + k) & 0xFF for k in range(3)]
            bus.write_i2c_block_data(0x50, register, values)
            write = i2c_msg.write(0x50, [register])
            read = i2c_msg.read(0x50, 3)
            bus.i2c_rdwr(write, read)
            if list(read) != values:
                return "round %d read %s wrote %s" % (n, list(read), values)
        return "right"
    except OSError as error:
        return errno.errorcode[error.errno]


bus_number, count = int(sys.argv[1]), int(sys.argv[2])
with SMBus(bus_number) as bus:
    print("before fork", hex(bus.read_byte_data(0x50, 0x01)))
    sys.stdout.flush()
    child = os.fork()
    if child == 0:
        print("child", rounds(bus, 0x80, count))
        sys.stdout.flush()
        os._exit(0)
    mine = rounds(bus, 0xC0, count)
    os.waitpid(child, 0)
    print("parent", mine)
