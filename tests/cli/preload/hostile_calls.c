/* Calls on /dev/i2c-<argv[1]> that the kernel's i2c-dev refuses: bad
 * addresses, sizes and counts, pointers to nothing, unknown requests. Each
 * line: the case, the call's result and errno's name. None of them may put a
 * byte on the bus. */
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

/* Makes one faulty or borderline call after another on a single descriptor and prints a line for
   each through show, which uses name to spell the listed errno values the same on every system.
   The steps share the descriptor, the message array and the SMBus request: a step spoils a field
   and a later one repairs it, so moving a step changes what the following ones test. */
static const char* name(int error) {
    switch (error) {
        case 0:
            return "0";
        case EINVAL:
            return "EINVAL";
        case EFAULT:
            return "EFAULT";
        case ENOTTY:
            return "ENOTTY";
        case EAFNOSUPPORT:
            return "EAFNOSUPPORT";
        case ENXIO:
            return "ENXIO";
        case EBADF:
            return "EBADF";
        default:
            return strerror(error);
    }
}

/* errno means something only after a failure, so a result of 0 or more prints "0" for it. Clearing
   it afterwards keeps one case's error out of the next. */
static void show(const char* what, long result) {
    printf("%s %ld %s\n", what, result, result < 0 ? name(errno) : "0");
    errno = 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%s", argv[1]);
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        perror("open");
        return 1;
    }
    /* A page that is mapped but neither readable nor writable. */
    void* none = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    /* 0x80 is one above 0x7f, the highest 7-bit address. */
    show("slave 0x80", ioctl(fd, I2C_SLAVE, 0x80));
    show("slave_force 0x7f", ioctl(fd, I2C_SLAVE_FORCE, 0x7f));
    show("funcs to nothing", ioctl(fd, I2C_FUNCS, none));
    show("unknown request", ioctl(fd, 0x07ff, 0));

    struct i2c_msg messages[43];
    unsigned char bytes[2] = {0, 0};
    /* Each message is a proper one-byte write, so the count is the only fault: i2c-dev takes at
       most 42 messages in a call. */
    for (int i = 0; i < 43; ++i) {
        messages[i].addr = 0x50;
        messages[i].flags = 0;
        messages[i].len = 1;
        messages[i].buf = bytes;
    }
    struct i2c_rdwr_ioctl_data call = {messages, 43};
    show("rdwr 43 messages", ioctl(fd, I2C_RDWR, &call));
    call.nmsgs = 0;
    show("rdwr 0 messages", ioctl(fd, I2C_RDWR, &call));
    call.nmsgs = 1;
    /* One byte above the 8192 that i2c-dev allows for a message. */
    messages[0].len = 8193;
    show("rdwr 8193 bytes", ioctl(fd, I2C_RDWR, &call));
    messages[0].len = 1;
    messages[0].buf = none;
    show("rdwr buffer nothing", ioctl(fd, I2C_RDWR, &call));
    messages[0].buf = bytes;
    call.msgs = none;
    show("rdwr messages nothing", ioctl(fd, I2C_RDWR, &call));
    call.msgs = messages;
    show("rdwr argument nothing", ioctl(fd, I2C_RDWR, none));
    messages[0].flags = I2C_M_RD | I2C_M_RECV_LEN;
    messages[0].len = 2;
    /* With I2C_M_RECV_LEN the first buffer byte gives the extra bytes besides the block, so the
       length would have to be at least 1 + 32 = 33; it is 2. */
    bytes[0] = 1;
    show("rdwr recv_len short", ioctl(fd, I2C_RDWR, &call));
    messages[0].flags = I2C_M_TEN;
    show("rdwr ten-bit", ioctl(fd, I2C_RDWR, &call));

    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data smbus = {I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, NULL};
    show("smbus no data", ioctl(fd, I2C_SMBUS, &smbus));
    smbus.data = none;
    show("smbus data nothing", ioctl(fd, I2C_SMBUS, &smbus));
    smbus.data = &data;
    smbus.size = 99;
    show("smbus size 99", ioctl(fd, I2C_SMBUS, &smbus));
    /* The size is made valid again so that the direction, neither write (0) nor read (1), is the
       only fault. */
    smbus.size = I2C_SMBUS_BYTE_DATA;
    smbus.read_write = 2;
    show("smbus direction 2", ioctl(fd, I2C_SMBUS, &smbus));
    show("smbus argument nothing", ioctl(fd, I2C_SMBUS, none));
    show("read to nothing", read(fd, none, 1));
    show("write from nothing", write(fd, none, 1));

    /* Ten-bit mode stays on for this descriptor, so the 7-bit cases have to come before it. It
       raises the address limit to 0x3ff, which the next two calls try from both sides. */
    show("tenbit on", ioctl(fd, I2C_TENBIT, 1));
    show("slave 0x3ff", ioctl(fd, I2C_SLAVE, 0x3ff));
    show("slave 0x400", ioctl(fd, I2C_SLAVE, 0x400));
    smbus.read_write = I2C_SMBUS_READ;
    show("smbus ten-bit", ioctl(fd, I2C_SMBUS, &smbus));
    show("read ten-bit", read(fd, bytes, 1));
    /* A copy of the descriptor is not served: it fails, never passes. */
    int copy = dup(fd);
    show("read on a copy", read(copy, bytes, 1));
    show("write on a copy", write(copy, bytes, 1));
    show("ioctl on a copy", ioctl(copy, I2C_SLAVE, 0x50));
    show("close the copy", close(copy));
    show("close", close(fd));
    return 0;
}
