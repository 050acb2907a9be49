"""A driver for a climate sensor, written as drivers for the kernel's SMBus
interface are: it takes an open SMBus, reads registers, words and blocks,
and tells a missing sensor from a failing one by the OSError's errno.

Only its import line names the package: with "from smbus2 import SMBus,
i2c_msg" the rest is the same.

The sensor: an 8-bit id at 0x0F, a configuration byte at 0x01, the
temperature at 0x02 as a signed word in 1/256 degree Celsius, an alarm
limit word at 0x04, a block command 0x20 with its name, a 6-byte serial
number from register 0x30, and a measurement FIFO read as one combined
write and read.
"""

from __future__ import annotations

import errno
from typing import Optional

from tavrel import SMBus, i2c_msg

ADDRESS = 0x48
EXPECTED_ID = 0xA5

REG_CONFIG = 0x01
REG_TEMPERATURE = 0x02
REG_LIMIT = 0x04
REG_ID = 0x0F
CMD_NAME = 0x20
REG_SERIAL = 0x30
REG_FIFO = 0x40

CONFIG_ONE_SHOT = 0x80
CONFIG_ALARM = 0x04


class SensorMissing(Exception):
    pass


class ClimateSensor:
    def __init__(self, bus: SMBus, address: int = ADDRESS) -> None:
        self.bus = bus
        self.address = address

    def present(self) -> bool:
        """Whether the sensor answers its address (a quick write)."""
        try:
            self.bus.write_quick(self.address)
        except OSError as error:
            if error.errno == errno.ENXIO:
                return False
            raise
        return True

    def start(self) -> None:
        try:
            found = self.bus.read_byte_data(self.address, REG_ID)
        except OSError as error:
            if error.errno in (errno.ENXIO, errno.EREMOTEIO):
                raise SensorMissing(f"no sensor at {self.address:#04x}") from error
            raise
        if found != EXPECTED_ID:
            raise SensorMissing(f"unexpected id {found:#04x} at {self.address:#04x}")

    def configure(self, one_shot: bool, alarm: bool) -> None:
        config = self.bus.read_byte_data(self.address, REG_CONFIG)
        config &= ~(CONFIG_ONE_SHOT | CONFIG_ALARM)
        if one_shot:
            config |= CONFIG_ONE_SHOT
        if alarm:
            config |= CONFIG_ALARM
        self.bus.write_byte_data(self.address, REG_CONFIG, config)

    def temperature(self) -> float:
        raw = self.bus.read_word_data(self.address, REG_TEMPERATURE)
        if raw & 0x8000:
            raw -= 0x10000
        return raw / 256.0

    def set_limit(self, celsius: float) -> None:
        raw = int(round(celsius * 256)) & 0xFFFF
        self.bus.write_word_data(self.address, REG_LIMIT, raw)

    def name(self) -> str:
        return bytes(self.bus.read_block_data(self.address, CMD_NAME)).decode("ascii")

    def serial_number(self) -> str:
        serial = self.bus.read_i2c_block_data(self.address, REG_SERIAL, 6)
        return "".join(f"{b:02x}" for b in serial)

    def fifo(self, count: int) -> Optional[list[int]]:
        """`count` FIFO bytes, or None when the sensor refuses the read."""
        select = i2c_msg.write(self.address, [REG_FIFO])
        read = i2c_msg.read(self.address, count)
        try:
            self.bus.i2c_rdwr(select, read)
        except OSError as error:
            if error.errno == errno.EIO:
                return None
            raise
        return list(read)
