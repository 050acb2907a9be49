"""Every method of smbus2's SMBus, and i2c_rdwr, on the first channel's bus
(argv[1]): each result on a line of its own, as a sensor driver would use it."""
import errno
import sys

from smbus2 import SMBus, i2c_msg

bus_number = int(sys.argv[1])
with SMBus(bus_number) as bus:
    print("read_byte_data", hex(bus.read_byte_data(0x50, 0x01)))
    bus.write_byte_data(0x50, 0x40, 0x5A)
    print("read_byte after write", hex(bus.read_byte_data(0x50, 0x40)))
    bus.write_byte(0x50, 0x02)
    print("read_byte", hex(bus.read_byte(0x50)))
    print("read_word_data", hex(bus.read_word_data(0x11, 0x02)))
    bus.write_word_data(0x11, 0x04, 0xBEEF)
    print("word after write", hex(bus.read_word_data(0x11, 0x04)))
    print("process_call", hex(bus.process_call(0x11, 0x06, 0x1234)))
    print("read_block_data", bus.read_block_data(0x11, 0x20))
    bus.write_block_data(0x11, 0x21, [9, 8, 7])
    print("block after write", bus.read_block_data(0x11, 0x21))
    print("block_process_call", bus.block_process_call(0x11, 0x22, [1, 2]))
    bus.write_i2c_block_data(0x50, 0x60, [1, 2, 3, 4])
    print("read_i2c_block_data", bus.read_i2c_block_data(0x50, 0x60, 4))
    bus.write_quick(0x50)
    print("write_quick done")
    write = i2c_msg.write(0x50, [0x00])
    read = i2c_msg.read(0x50, 4)
    bus.i2c_rdwr(write, read)
    print("i2c_rdwr", list(read))
    bus.pec = 1
    print("read_byte_data with pec", hex(bus.read_byte_data(0x10, 0x01)))
    bus.pec = 0
    try:
        bus.read_byte_data(0x33, 0x00)
    except OSError as error:
        print("absent device", errno.errorcode[error.errno])
