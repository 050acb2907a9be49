/* A program written against Debian's libi2c (i2c/smbus.h), as sensor programs
 * are: it opens /dev/i2c-<argv[1]>, sets the address and reads and writes with
 * the library's SMBus calls, printing each result. */
#include <fcntl.h>
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%s", argv[1]);
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        perror("open");
        return 1;
    }
    unsigned long functions = 0;
    if (ioctl(fd, I2C_FUNCS, &functions) < 0 || ioctl(fd, I2C_SLAVE, 0x50) < 0) {
        perror("ioctl");
        return 1;
    }
    printf("functions %#lx\n", functions);
    printf("read byte data %d\n", i2c_smbus_read_byte_data(fd, 0x02));
    printf("write byte data %d\n", i2c_smbus_write_byte_data(fd, 0x30, 0x99));
    printf("read back %d\n", i2c_smbus_read_byte_data(fd, 0x30));
    __u8 block[32];
    /* libi2c's I2C block read of 32 bytes goes as I2C_SMBUS_I2C_BLOCK_BROKEN */
    int got = i2c_smbus_read_i2c_block_data(fd, 0x00, 32, block);
    printf("i2c block read %d: %02x %02x %02x %02x\n", got, block[0], block[1], block[2], block[3]);
    if (ioctl(fd, I2C_SLAVE, 0x11) < 0) return 1;
    printf("read word data %#x\n", i2c_smbus_read_word_data(fd, 0x02));
    got = i2c_smbus_read_block_data(fd, 0x20, block);
    printf("block read %d: %d %d %d\n", got, block[0], block[1], block[2]);
    if (ioctl(fd, I2C_SLAVE, 0x33) < 0) return 1;
    printf("absent %d\n", i2c_smbus_read_byte(fd));
    close(fd);
    return 0;
}
