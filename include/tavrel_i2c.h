/*
 * tavrel_i2c.h - public interface of the tavrel I2C-master library.
 *
 * The library drives an I2C bus through the MPSSE engine of a USB bridge chip,
 * reached through the D2XX driver, which it loads at run time. Every function
 * that works on a channel returns a status in the driver's numbering
 * (FT_OK on success) and hands results back through out-parameters. The
 * caller owns every buffer it passes; no function keeps a pointer after it
 * returns. Several threads may share a handle: every function that carries
 * bytes on a channel (I2C_InitChannel, I2C_CloseChannel, I2C_Transfer,
 * I2C_DeviceRead, I2C_DeviceWrite, I2C_RecoverBus, FT_WriteGPIO, FT_ReadGPIO) holds the
 * handle's lock for the whole of its exchange (its writes, the reads of their
 * answers, any purge after a failure), so each call is atomic on the bus and
 * each thread gets the answers of its own call. A sequence of calls (a write,
 * then a read) is not: a thread that needs one keeps the other threads off the
 * handle itself, or uses one I2C_Transfer. A handle that the library did not
 * open is given its lock at its first use; should the heap have no room for
 * it, I2C_InitChannel fails (see there) and the other functions run without
 * the lock. A call that waits for a handle while another thread closes it
 * then fails, as a call on a closed handle does. Different channels may be
 * opened, initialised, used and closed by different threads at the same time.
 * Init_libMPSSE and Cleanup_libMPSSE are not called while other threads use
 * the library.
 *
 * Usable from C and C++.
 *
 * Together with the driver's own header (ftd2xx.h), for programs that also
 * call the driver directly: include the driver's header first, and this
 * header takes the driver's FT_STATUS, FT_HANDLE, status names and device
 * record (ChannelInfo is then FT_DEVICE_LIST_INFO_NODE, of the same layout).
 * Or define TAVREL_INCLUDE_DRIVER_HEADER before including this header: it
 * then includes <ftd2xx.h> itself (on Windows after <windows.h>), and the
 * order of the two includes no longer matters. Without that definition,
 * this header first and the driver's second is not supported: the two
 * declare the same names differently.
 */
#ifndef TAVREL_I2C_H
#define TAVREL_I2C_H

/* ---- Version ------------------------------------------------------------ */

/* The library's version, the one place it is set: the build reads these lines
 * for the shared library's name, the packages and the CMake and pkg-config
 * files. The major number changes with the binary interface. */
#define TAVREL_VERSION_MAJOR 0
#define TAVREL_VERSION_MINOR 1
#define TAVREL_VERSION_PATCH 0
/* "MAJOR.MINOR.PATCH", made from the three numbers above. */
#define TAVREL_I2C_STRINGIFY_(n) #n
#define TAVREL_I2C_STRINGIFY(n) TAVREL_I2C_STRINGIFY_(n)
#define TAVREL_VERSION_STRING                  \
    TAVREL_I2C_STRINGIFY(TAVREL_VERSION_MAJOR) \
    "." TAVREL_I2C_STRINGIFY(TAVREL_VERSION_MINOR) "." TAVREL_I2C_STRINGIFY(TAVREL_VERSION_PATCH)

#include <stdint.h>

#if defined(TAVREL_INCLUDE_DRIVER_HEADER) && !defined(FTD2XX_H)
#if defined(_WIN32)
#include <windows.h>
#endif
#include <ftd2xx.h>
#endif

#if defined(_WIN32)
#if defined(TAVREL_BUILDING_LIBRARY)
#define TAVREL_API __declspec(dllexport)
#elif defined(TAVREL_USE_DLL)
#define TAVREL_API __declspec(dllimport)
#else
#define TAVREL_API
#endif
#else
#define TAVREL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status values (the D2XX driver's numbering) ---------------------- */

#if !defined(FTD2XX_H)
typedef uint32_t FT_STATUS;

#define FT_OK 0u
#define FT_INVALID_HANDLE 1u   /* also: channel index out of range */
#define FT_DEVICE_NOT_FOUND 2u /* also: address byte not acknowledged */
#define FT_DEVICE_NOT_OPENED 3u
#define FT_IO_ERROR 4u               /* short transfer */
#define FT_INSUFFICIENT_RESOURCES 5u /* no memory, receive queue overflow */
#define FT_INVALID_PARAMETER 6u      /* null argument or value out of range */
#define FT_INVALID_BAUD_RATE 7u
#define FT_DEVICE_NOT_OPENED_FOR_ERASE 8u
#define FT_DEVICE_NOT_OPENED_FOR_WRITE 9u
#define FT_FAILED_TO_WRITE_DEVICE 10u /* data byte not acknowledged, break on NACK */
#define FT_EEPROM_READ_FAILED 11u
#define FT_EEPROM_WRITE_FAILED 12u
#define FT_EEPROM_ERASE_FAILED 13u
#define FT_EEPROM_NOT_PRESENT 14u
#define FT_EEPROM_NOT_PROGRAMMED 15u
#define FT_INVALID_ARGS 16u
#define FT_NOT_SUPPORTED 17u /* ten-bit addressing; upper pins of a type 7 chip */
#define FT_OTHER_ERROR 18u   /* the engine did not echo a bad opcode */
#define FT_DEVICE_LIST_NOT_READY 19u
#endif /* the driver's header declares FT_STATUS and the status names itself */

/* ---- The library's own statuses ------------------------------------------ */

/* Failures that the driver's numbering has no value for, in one block above
 * it. I2C_StatusName names each, I2C_StatusText explains it and
 * I2C_StatusErrno gives its error number. */
#define I2C_STATUS_PEC_ERROR 0x100u         /* the packet error code (PEC) was wrong */
#define I2C_STATUS_BLOCK_COUNT_ERROR 0x101u /* a block count outside 1 to 32 */
#define I2C_STATUS_NO_DRIVER 0x102u         /* the D2XX driver is not bound: I2C_DriverError */
#define I2C_STATUS_NOT_RUN 0x103u           /* a transaction the batch did not reach */
#define I2C_STATUS_NO_CLOCK_RETURN 0x104u   /* clock stretching: low pin 7 does not follow SCL */
#define I2C_STATUS_STRETCH_TIMEOUT 0x105u   /* a device held SCL low beyond the stretch limit */
#define I2C_STATUS_SCL_STUCK 0x106u         /* SCL stays low: the bus cannot be freed */
#define I2C_STATUS_SDA_STUCK 0x107u         /* SDA stays low after nine clock pulses and a stop */
#define I2C_STATUS_UNPLUGGED 0x108u         /* the chip was unplugged: close the channel */
#define I2C_STATUS_KERNEL_BUS 0x109u        /* the bus number is a kernel adapter's /dev/i2c-N */

/* I2C_STATUS_UNPLUGGED: the chip of the channel was unplugged. The library
 * finds out when a driver call of I2C_Transfer or I2C_TransferBatch (and so of
 * the SMBus functions, probes and scans) fails: it then has the driver list the
 * devices afresh, and a channel that this process has open is listed with its
 * handle unless its chip is gone. From then on every call on the channel
 * returns I2C_STATUS_UNPLUGGED at once, with no driver call and no recovery
 * of the bus: transfers, GPIO, I2C_DeviceRead, I2C_DeviceWrite and
 * I2C_InitChannel alike; I2C_CloseChannel still releases the handle (FT_OK).
 * Before the library knows, I2C_DeviceRead, I2C_DeviceWrite, FT_WriteGPIO,
 * FT_ReadGPIO and I2C_InitChannel return the driver's failing status, as for
 * any failure of the driver (none of them looks at the device list). A chip
 * plugged in again is a new device: open and initialise it anew. */

/* ---- Driver handle and device-list record ------------------------------ */

#if defined(FTD2XX_H)
typedef FT_DEVICE_LIST_INFO_NODE ChannelInfo;
#else
/* Opaque handle of an open device, as the driver returns it. */
typedef void* FT_HANDLE;

/* The driver's device-list record: 100 bytes where a pointer has 4 bytes. */
typedef struct {
    uint32_t Flags;        /* bit 0: open; bit 1: high-speed USB */
    uint32_t Type;         /* device type code */
    uint32_t ID;           /* vendor id (high 16 bits), product id (low 16) */
    uint32_t LocId;        /* low four bits: channel of a multi-channel chip */
    char SerialNumber[16]; /* NUL-terminated unless the text fills the field */
    char Description[64];  /* NUL-terminated unless the text fills the field */
    FT_HANDLE ftHandle;    /* the handle while this process has it open */
} ChannelInfo;
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(ChannelInfo) == 100, "the driver's record is 100 bytes on 32-bit builds");
#else
_Static_assert(sizeof(ChannelInfo) == 100, "the driver's record is 100 bytes on 32-bit builds");
#endif
#endif

/* ---- Channel settings --------------------------------------------------- */

/* Protocol selector passed down to the channel layer. */
#define PROTOCOL_I2C 1u

/* ChannelConf.options */
#define CONF_NO_3PHASE 0x1u        /* keep three-phase data clocking off */
#define CONF_DRIVE_ONLY_ZERO 0x2u  /* type 8 only: I2C pins drive low and float high */
#define CONF_CLOCK_STRETCHING 0x4u /* types 6, 7, 8: wait for devices that hold SCL low */

/* Clock stretching (CONF_CLOCK_STRETCHING) needs low pin 7 wired to SCL, and
 * on types 6 and 7 a Schottky diode in series with low pin 0, cathode at the
 * pin (doc/hardware.md). The initialisation then turns adaptive clocking on,
 * keeps pin 7 an input and, on type 8, makes SCL drive only low (also without
 * CONF_DRIVE_ONLY_ZERO), and checks the wire: see I2C_InitChannel. The
 * checked transactions (I2C_Transfer, batches, SMBus, probes and scans) then
 * wait for a device that holds SCL low at any bit, and before each stop and
 * repeated start; see "Clock stretching and a stuck bus" below. A type 4 chip
 * has no adaptive clocking: the option is refused there. */

/* Three-phase data clocking (the default) holds each bit over both clock
 * edges and costs 1.5 clock periods per bit, so the engine runs 1.5 times
 * faster than the bus. I2C_InitChannel then writes that engine rate back into
 * clockRate: a record used for a second initialisation asks for 1.5 times
 * the rate again. A type 4 chip has no three-phase clocking: there the bus
 * runs at the rate asked all the same (clockRate still shows the scaled
 * value), and rates above 6 MHz are refused (FT_INVALID_PARAMETER). Without
 * three-phase clocking (CONF_NO_3PHASE, or a type 4 chip) the master's
 * acknowledge bit is clocked out with its data changing on the falling edge,
 * so that the device samples it where it is stable. */
typedef struct {
    uint32_t clockRate;   /* Hz; with three-phase clocking asked for, replaced by the engine rate */
    uint8_t latencyTimer; /* ms */
    uint32_t options;     /* CONF_ bits */
} ChannelConf;

/* ---- Transfer options (transferOptions of I2C_DeviceWrite/Read) ---------- */

/* A fast read (XFER_FAST_BYTES) acknowledges every byte but the last, which
 * it answers with NACK, so that the device lets go of the bus for the stop or
 * a repeated start. A fast write never looks at the device's acknowledges. */
#define XFER_START_BIT 0x01u      /* start condition before the address byte */
#define XFER_STOP_BIT 0x02u       /* stop condition after the last byte */
#define XFER_BREAK_ON_NACK 0x04u  /* byte-by-byte write: stop at a data byte not acknowledged */
#define XFER_NACK_LAST_BYTE 0x08u /* byte-by-byte read: answer the last byte with NACK */
#define XFER_FAST_BYTES 0x10u     /* fast path: one USB write, acknowledge handling per byte */
#define XFER_FAST_BITS 0x20u      /* fast path: length counts bits */
#define XFER_NO_ADDRESS 0x40u     /* fast path: no address byte */

/* ---- Library lifetime ----------------------------------------------------- */

/* The shared library (and the Windows DLL) binds the D2XX driver by itself
 * and quietly: the shared library as it is loaded, the DLL on the first call
 * that needs the driver (never from DllMain). A driver that is missing or
 * lacks one of its entry points does not end the host and prints nothing:
 * every function that needs the driver then returns I2C_STATUS_NO_DRIVER,
 * before it looks at its arguments and with nothing sent (FT_ReadGPIO's
 * value and every out-parameter untouched), and I2C_DriverError says why.
 * The binding is tried once per process and takes one reference on the
 * driver, which the library gives back when it is unloaded. A program that
 * links the static library (the tool tavrel) binds the driver through
 * Init_libMPSSE before main instead. */

/* Loads the D2XX driver and resolves its entry points; ends the process with
 * exit code 1 and the line "../../Infra/src/ftdi_infra:<line>:Init_libMPSSE():
 * NULL expression encountered" on standard output when the driver or an entry
 * point is missing, in every build: a host that must keep running asks
 * I2C_DriverError instead of calling it. Each call takes one reference on
 * the driver. */
TAVREL_API void Init_libMPSSE(void);

/* Gives back one reference taken by Init_libMPSSE. */
TAVREL_API void Cleanup_libMPSSE(void);

/* Null when the driver is bound; otherwise a sentence that says why it is
 * not, naming the file looked for ("the D2XX driver libftd2xx.so cannot be
 * loaded from the loader's search path: <the loader's reason>") or the entry
 * point it lacks ("the D2XX driver libftd2xx.so lacks the entry point
 * FT_SetChars"). Prints nothing; the text lasts as long as the library. */
TAVREL_API const char* I2C_DriverError(void);

/* Stores value + 100 through result and returns FT_OK. A null result prints
 * "../../Infra/src/ftdi_infra:66:Infra_TestFunction(): NULL expression
 * encountered" and returns FT_INVALID_PARAMETER. */
TAVREL_API FT_STATUS Infra_TestFunction(int32_t value, int32_t* result);

/* ---- Channels ------------------------------------------------------------------ */

/* Channel indices count the MPSSE-capable channels in the driver's device
 * list, in list order, as it stands at each call. A channel that this process
 * opened with I2C_OpenChannel keeps its place while it is open: the driver
 * returns no location (LocId) for an open device, and the library uses the
 * location the channel had when it opened it. A device that another process
 * has open comes back from the driver with every field empty: it is not
 * counted, and the indices of the channels after it shift down by one for as
 * long as it stays open. Selecting a channel by its serial number (the
 * SerialNumber of I2C_GetChannelInfo's record, just before I2C_OpenChannel)
 * is the robust way when other programs use the same chips. */

/* Number of MPSSE-capable channels among the attached devices. */
TAVREL_API FT_STATUS I2C_GetNumChannels(uint32_t* numChannels);

/* Copies the driver's record of channel `index` (from 0), as the driver
 * delivered it: for a channel open in this process with the open flag, its
 * handle and LocId 0. FT_INVALID_HANDLE when there is no such channel. */
TAVREL_API FT_STATUS I2C_GetChannelInfo(uint32_t index, ChannelInfo* chanInfo);

/* Opens channel `index` (from 0). FT_INVALID_HANDLE when there is no such
 * channel; FT_INSUFFICIENT_RESOURCES, with the channel closed again and the
 * handle untouched, when the heap has no room to record it. */
TAVREL_API FT_STATUS I2C_OpenChannel(uint32_t index, FT_HANDLE* handle);

/* Brings an open channel into MPSSE mode as an I2C master at config->clockRate
 * (see ChannelConf for three-phase clocking and type 4 chips).
 *
 * With CONF_CLOCK_STRETCHING: FT_NOT_SUPPORTED on a type 4 chip, with nothing
 * sent. Elsewhere, after the usual set-up, adaptive clocking goes on (0x96)
 * and the wiring is checked: SCL is driven low and then released with
 * pin-state commands, each level held for about 10 us, and pin 7 read at the
 * end of each. Pin 7 high while SCL is driven low (nothing joins it to SCL)
 * gives I2C_STATUS_NO_CLOCK_RETURN; pin 7 low at both (SCL held low by a
 * device or a short) gives I2C_STATUS_SCL_STUCK; the channel then counts as
 * not initialised. After that the lines are read free, and a bus held by a
 * device (SDA low with SCL high) is recovered as I2C_RecoverBus does (it
 * counts in I2C_RecoveryCount); when it cannot be freed the call returns
 * I2C_STATUS_SDA_STUCK or I2C_STATUS_SCL_STUCK, with the channel set up all
 * the same, so that I2C_RecoverBus can be tried again. Each initialisation
 * sets the stretch limit back to 25 ms.
 *
 * The library
 * remembers, per handle, the chip type and whether three-phase clocking is in
 * effect, until the handle is closed with I2C_CloseChannel; that record has no
 * fixed limit and is safe for any number of threads.
 * FT_INSUFFICIENT_RESOURCES, with nothing sent, when the heap has no room to
 * record a handle the library did not open. A handle it has not initialised
 * is treated as clocking in three phases: its acknowledge bits change on the
 * rising edge. */
TAVREL_API FT_STATUS I2C_InitChannel(FT_HANDLE handle, ChannelConf* config);

/* Closes the channel and forgets the library's record of the handle; also a
 * channel whose chip was unplugged, whose handle the driver then still takes
 * back. */
TAVREL_API FT_STATUS I2C_CloseChannel(FT_HANDLE handle);

/* ---- Bus numbers ------------------------------------------------------------- */

/* One numbering of buses for every front (tavrel-i2c's I2CBUS, the Python
 * package, the daemon and the /dev/i2c-N layer): channel k, in the order of
 * the channel indices above, is bus first + k. The first bus is one above the
 * highest N of the system's own /dev/i2c-N, 0 when there is none and on
 * Windows; the environment variable TAVREL_I2C_FIRST_BUS (a decimal number up
 * to 1048575) sets it instead. A number that is a kernel adapter's
 * /dev/i2c-N is never a channel's: when TAVREL_I2C_FIRST_BUS moves channels
 * onto such numbers, those channels are found by name only (and I2C_FindBus
 * refuses them). The numbers are read afresh at each call, as the channel
 * indices are. Test hook: TAVREL_I2C_DEV_DIR names the directory looked in
 * for i2c-N instead of /dev (not on Windows). */

/* The bus number of channel 0. FT_INVALID_PARAMETER for a null argument, a
 * TAVREL_I2C_FIRST_BUS that is not a decimal number up to 1048575, or a
 * kernel adapter numbered 1048575. Needs no driver. */
TAVREL_API FT_STATUS I2C_GetFirstBus(uint32_t* firstBus);

/* The channel index of bus number `bus`: FT_OK with *index set;
 * I2C_STATUS_KERNEL_BUS when the number is a kernel adapter's /dev/i2c-N;
 * FT_DEVICE_NOT_FOUND when no channel has it; FT_INVALID_PARAMETER for a null
 * index or a bad TAVREL_I2C_FIRST_BUS; I2C_STATUS_NO_DRIVER without the
 * driver; else the status of counting the channels (FT_IO_ERROR for a driver's
 * FT_DEVICE_NOT_FOUND, FT_INVALID_PARAMETER or FT_INVALID_ARGS, which would
 * read as an answer). *index is untouched unless FT_OK. */
TAVREL_API FT_STATUS I2C_BusChannel(uint32_t bus, uint32_t* index);

/* The bus number of the one channel whose serial number or description is
 * `name` (the whole text of the record's field, as I2C_GetChannelInfo gives
 * it; a 16-character serial number too): FT_OK with *bus set;
 * FT_DEVICE_NOT_FOUND when no channel has that name; FT_INVALID_ARGS when
 * more than one has; I2C_STATUS_KERNEL_BUS when the channel's number is a
 * kernel adapter's; FT_INVALID_PARAMETER for a null or empty name, a null
 * bus or a bad TAVREL_I2C_FIRST_BUS; I2C_STATUS_NO_DRIVER without the
 * driver; else the status of reading the channels' records (remapped as for
 * I2C_BusChannel). *bus is untouched unless FT_OK. */
TAVREL_API FT_STATUS I2C_FindBus(const char* name, uint32_t* bus);

/* ---- Transfers ------------------------------------------------------------------- */

/* The fast path (XFER_FAST_BYTES or XFER_FAST_BITS) sends the whole transaction
 * in one USB write and reads the engine's answers afterwards. It returns
 * FT_IO_ERROR when the driver took only part of that write (its write timeout
 * passed) or when the answers (address acknowledge, data acknowledges, read
 * data) came short. On the fast path `transferred` is not a count of bytes
 * delivered: a write stores `length`, a read the number of bits (8 x length in
 * bytes mode), as soon as the write is issued, also when the call then fails.
 * After FT_IO_ERROR from the fast path the engine may be waiting for the rest
 * of a command and the bus may lack its stop condition: initialise the channel
 * again (I2C_InitChannel) before the next transfer, or go on with I2C_Transfer,
 * which frees the bus first. */

/* One I2C read transaction of `length` bytes from the 7-bit `address`. Byte by
 * byte, the last byte is acknowledged unless XFER_NACK_LAST_BYTE is set (set it
 * when a stop or another transaction follows); on the fast path
 * (XFER_FAST_BYTES) the last byte is always answered with NACK. */
TAVREL_API FT_STATUS I2C_DeviceRead(FT_HANDLE handle, uint32_t address, uint32_t length,
                                    uint8_t* data, uint32_t* transferred, uint32_t transferOptions);

/* One I2C write transaction of `length` bytes to the 7-bit `address`. */
TAVREL_API FT_STATUS I2C_DeviceWrite(FT_HANDLE handle, uint32_t address, uint32_t length,
                                     const uint8_t* data, uint32_t* transferred,
                                     uint32_t transferOptions);

/* ---- Checked transactions -------------------------------------------------- */

/* One message of a transaction, as the Linux kernel's struct i2c_msg. */
/* clang-format off */
typedef struct {
    uint32_t address; /* 7-bit device address */
    uint32_t flags;   /* I2C_MSG_READ for a read, 0 for a write */
    uint32_t length;  /* bytes: 1 to 65535 for a read, 0 to 65535 for a write */
    uint8_t* data;    /* the bytes to write, or room for the bytes read; may be null when length is 0 */
} I2C_Message;
#define I2C_MSG_READ 0x1u
#define I2C_MSG_TEN 0x10u /* ten-bit address: answered with FT_NOT_SUPPORTED, nothing sent */
#define I2C_MSG_RECV_LEN 0x400u /* block read: the first byte read is the count of those after it */
/* clang-format on */

/* A block read (I2C_MSG_RECV_LEN, with I2C_MSG_READ), in the kernel's
 * convention: before the call data[0] holds the number of bytes the read
 * takes beside the block's own (1 for the count byte, 2 when a PEC byte
 * follows the block), and `length` is at least data[0] + 32. The read takes
 * the count byte, then that many bytes (and the PEC byte), the last answered
 * with NACK. On return data[0] is the count, the block follows it, and
 * `length` is the number of bytes read. A count of 0 or above 32 ends the
 * read (the count byte answered with NACK and the bus freed) and fails with
 * I2C_STATUS_BLOCK_COUNT_ERROR, `length` 1. The count must reach the host
 * before the rest is clocked: a transaction with a block read takes one more
 * round trip for each, with SCL held low in between (for far less than the
 * 25 ms after which an SMBus device gives up). */

/* Carries `count` messages as one I2C transaction on an initialised channel:
 * a start before the first message, a repeated start before each further one,
 * and one stop after the last, also after a failure, so that the bus is free
 * when the call returns. A write of length 0 is the address alone (a quick
 * write, as bus scans use). Every address byte and every byte written has its
 * acknowledge checked; a read acknowledges each byte but the last of its
 * message, which it answers with NACK.
 *
 * The bus is free before anything of the transaction goes out. When the
 * channel does not know it to be free (the first checked transaction after
 * I2C_InitChannel, or after other functions wrote to the channel), the lines
 * are first released and read in a round trip of their own; SDA or SCL low
 * there (a device left inside its transaction, a stuck device, a short) is
 * recovered as after a failure (below), and a bus that stays held gives
 * FT_OTHER_ERROR with nothing of the transaction sent and no message
 * completed. The lines are also read again just before the start.
 *
 * Answers waiting in the receive queue before the transaction are dropped
 * unread, and every round trip frames its answers with markers that change
 * from one round trip to the next: answers of another call are never taken
 * for this one's.
 *
 * Statuses: FT_OK; FT_DEVICE_NOT_FOUND when an address byte is not
 * acknowledged; FT_FAILED_TO_WRITE_DEVICE when a byte written is not;
 * FT_IO_ERROR when the driver took fewer bytes than written or delivered fewer
 * than asked, or the chip's answers do not line up with the transaction;
 * FT_OTHER_ERROR for a bus that is not idle; FT_NOT_SUPPORTED for I2C_MSG_TEN;
 * FT_INVALID_PARAMETER, with nothing sent and nothing printed, for a null or
 * not initialised handle, null messages, null data with a nonzero length,
 * count 0, a read of length 0, a length above 65535, an address above 127 or
 * an unknown flag bit; I2C_STATUS_NO_DRIVER without the driver; a status of
 * the driver as it came, but FT_IO_ERROR for a driver's FT_DEVICE_NOT_FOUND,
 * FT_FAILED_TO_WRITE_DEVICE or FT_OTHER_ERROR, which would otherwise read as
 * an outcome on the bus.
 *
 * After a failure the call brings the channel back to a known state before
 * it returns, and before anything else is sent: a write that the driver cut
 * inside an MPSSE command is completed with the rest of that command (its own
 * bytes, at their own place), or, when the driver failed the write, the
 * engine is restarted (MPSSE mode off and on, the clock, clocking, options
 * and the upper pins as last written set up again); the receive queue is
 * emptied; then the bus is freed: with SDA released, a clock pulse, a start
 * and a stop, read back in a round trip of their own and repeated (up to
 * nine pulses) until the lines read free. A device left inside a write ends
 * it without taking another byte, and one left sending bits lets go. A
 * failure whose answers all came back and that already ended with the stop
 * (a missing acknowledge in the last round trip) needs none of this: nothing
 * is purged then. The next transaction works without a new initialisation.
 *
 * `completed` (may be null) receives the number of messages before the first
 * failure, each carried out with every acknowledge right. The read buffers of
 * later messages are left untouched (a read so long that it takes several USB
 * round trips may have part of its own buffer written when it fails).
 *
 * The chip cannot stop a command stream it has been given: the messages after
 * a missing acknowledge in the same USB write are clocked out all the same
 * (unlike the kernel's i2c_transfer), their bytes are simply not counted.
 * Where that matters (e.g. a write that must not reach a device that refused
 * an earlier byte) send one message per call. A transaction goes to the chip
 * in one USB write and comes back in one USB read; one whose bus time comes
 * near the driver's read timeout, or whose command stream passes 64 KiB, is
 * carried in several such round trips (a 4096-byte message at 100 kHz and above
 * is one), each checked before the next is sent, so that a failure ends the
 * transaction there.
 *
 * Timing: every minimum of the bus mode of the channel's bit rate is met
 * (standard mode up to 100 kHz, fast mode up to 400 kHz, fast mode plus up to
 * 1 MHz; above 1 MHz no mode applies and the chip's clock is used as it is):
 * starts, stops, the bus free time, and SCL's high and low times. Where the
 * channel's clock would hold SCL high or low too briefly (with three-phase
 * clocking SCL is high for a third of a bit: 3.3 us at 100 kHz, under
 * standard mode's 4.0 us; without it low for half a bit: 1.25 us at 400 kHz,
 * under fast mode's 1.3 us), the transaction's own stream sets the fastest
 * clock that meets them and is not faster than the channel's bit rate (three-
 * phase clocking off, or on where CONF_NO_3PHASE does not forbid it, and the
 * divisor), and puts the channel's clock back at its end: 100 kHz with
 * three-phase clocking runs at 100 kHz without it, 400 kHz without it at
 * 400 kHz with it (375 kHz on type 4). I2C_DeviceRead and I2C_DeviceWrite
 * keep the channel's clock. A device that holds SCL low (clock stretching) is
 * waited for only on a channel initialised with CONF_CLOCK_STRETCHING (see
 * "Clock stretching and a stuck bus"); elsewhere the engine does not wait for
 * SCL, and the device misses the bits clocked while it holds it.
 *
 * On a stretching channel, a device that holds SCL low for longer than the
 * channel's stretch limit (I2C_SetStretchLimit) fails the transaction with
 * I2C_STATUS_STRETCH_TIMEOUT (a batch stops there, as for a driver failure);
 * the bus is then freed as after any failure, and the next transaction
 * works.
 *
 * Several threads may share a handle: each call is atomic on the bus. Its
 * round trips, and the purge after a failure, run under the handle's lock, so
 * no other call's bytes come between them and each thread reads the answers
 * of its own messages.
 *
 * After a driver call of the transaction fails, the library looks for the
 * chip in a fresh device list (FT_CreateDeviceInfoList and
 * FT_GetDeviceInfoList): I2C_STATUS_UNPLUGGED, with no recovery of the bus,
 * when it is gone (see I2C_STATUS_UNPLUGGED), else the driver's failure as
 * above. On a channel whose chip is known to be unplugged it returns
 * I2C_STATUS_UNPLUGGED at once, before any other check. */
TAVREL_API FT_STATUS I2C_Transfer(FT_HANDLE handle, I2C_Message* messages, uint32_t count,
                                  uint32_t* completed);

/* One transaction of a batch: its messages, and what the batch call fills
 * in, its status and the number of its messages carried out. */
typedef struct {
    I2C_Message* messages;
    uint32_t count;
    FT_STATUS status;   /* filled in */
    uint32_t completed; /* filled in */
} I2C_Transaction;

/* Carries `count` independent transactions, each with its own start and stop
 * and its own outcome, in as few USB round trips as the driver's transfer
 * size and timeouts allow: the transactions go to the chip together, one
 * after another on the bus, and their answers come back together. A
 * transaction's status and `completed` are those that I2C_Transfer would
 * give for it; a missing acknowledge in one does not end the batch, and
 * needs no purge. A transaction whose messages fail I2C_Transfer's checks
 * gets that status and is not sent; the others are.
 *
 * The call's own status is for what stopped the batch as a whole: FT_OK when
 * every transaction ran (whatever each one's outcome), else a failure of the
 * driver, FT_INSUFFICIENT_RESOURCES, or FT_OTHER_ERROR for a bus that could
 * not be freed; the transactions that it did not reach get
 * I2C_STATUS_NOT_RUN and `completed` 0. FT_INVALID_PARAMETER, with nothing
 * sent, for a null or not initialised handle, null transactions or count 0.
 * After any failure the bus is freed as after I2C_Transfer's. A chip that is
 * gone gives I2C_STATUS_UNPLUGGED as in I2C_Transfer; on a channel whose chip
 * is known to be unplugged every transaction gets I2C_STATUS_NOT_RUN.
 *
 * A scan of 112 addresses is one round trip at 400 kHz and above. */
TAVREL_API FT_STATUS I2C_TransferBatch(FT_HANDLE handle, I2C_Transaction* transactions,
                                       uint32_t count);

/* ---- SMBus -------------------------------------------------------------------- */

/* The kernel's numbers (<linux/i2c.h>): the direction, the protocols and the
 * PEC flag (the kernel's I2C_CLIENT_PEC). The names that the kernel's header
 * also defines are spelt as it spells them, so that a program may include
 * both headers. */
#define I2C_SMBUS_WRITE 0
#define I2C_SMBUS_READ 1
#define I2C_SMBUS_QUICK 0           /* the address and the direction bit alone */
#define I2C_SMBUS_BYTE 1            /* send byte (command), receive byte (data.byte) */
#define I2C_SMBUS_BYTE_DATA 2       /* command, then data.byte */
#define I2C_SMBUS_WORD_DATA 3       /* command, then data.word, low byte first */
#define I2C_SMBUS_PROC_CALL 4       /* command and data.word out, data.word back */
#define I2C_SMBUS_BLOCK_DATA 5      /* command, count (block[0], 1 to 32), block[1..] */
#define I2C_SMBUS_BLOCK_PROC_CALL 7 /* a block out, a block back */
#define I2C_SMBUS_I2C_BLOCK_DATA 8  /* command, then block[0] bytes, no count on the bus */
#define I2C_SMBUS_PEC 0x04u         /* flags: send and check the packet error code */
#define I2C_SMBUS_BLOCK_MAX 32

/* The data of an SMBus transaction, as the kernel's union i2c_smbus_data. */
typedef union {
    uint8_t byte;
    uint16_t word;
    uint8_t block[I2C_SMBUS_BLOCK_MAX + 2]; /* block[0]: the count */
} I2C_SMBusData;

/* One SMBus transaction, in the shape of the kernel's i2c_smbus_xfer: the
 * 7-bit `address`, `flags` (I2C_SMBUS_PEC), `readWrite` (I2C_SMBUS_READ or
 * I2C_SMBUS_WRITE), the command (register) byte, the protocol and its data
 * (in for a write, out for a read; both for the process calls). Each protocol
 * is one I2C_Transfer of one or two messages: one round trip, two for a block
 * read, whose count the device sends (1 to 32).
 *
 * With I2C_SMBUS_PEC, on every protocol but the quick command and the I2C
 * block transfers (the kernel adds none there either), the packet error code
 * (CRC-8, x^8 + x^2 + x + 1, over every byte of the transaction, each address
 * byte with its direction bit) follows the last byte written, or is read
 * after the last byte read and checked: a wrong one gives
 * I2C_STATUS_PEC_ERROR, with `data` untouched.
 *
 * Statuses: those of I2C_Transfer (FT_DEVICE_NOT_FOUND for an address not
 * acknowledged, FT_FAILED_TO_WRITE_DEVICE for a byte written that was not,
 * I2C_STATUS_BLOCK_COUNT_ERROR for a block count outside 1 to 32, ...);
 * FT_INVALID_PARAMETER, with nothing sent, for a null handle, null data where
 * the protocol has some, an address above 127, an unknown flag or direction,
 * or a block count outside 1 to 32 in a write or an I2C block read;
 * FT_NOT_SUPPORTED for an unknown protocol and for the quick command as a read
 * (a read of no bytes would leave the device driving SDA where the stop must
 * go). Prints nothing. */
TAVREL_API FT_STATUS I2C_SMBusTransfer(FT_HANDLE handle, uint32_t address, uint32_t flags,
                                       uint8_t readWrite, uint8_t command, uint32_t protocol,
                                       I2C_SMBusData* data);

/* One request of an SMBus batch: the arguments of I2C_SMBusTransfer, and its
 * status, which the batch fills in (and, for reads, its data). */
typedef struct {
    uint32_t address;
    uint32_t flags;
    uint8_t readWrite;
    uint8_t command;
    uint32_t protocol;
    I2C_SMBusData data;
    FT_STATUS status; /* filled in */
} I2C_SMBusRequest;

/* Carries `count` SMBus requests as one I2C_TransferBatch: a dump of every
 * register, with PEC, is one batch. Each request's status is what
 * I2C_SMBusTransfer would give it (I2C_STATUS_NOT_RUN for those that a
 * stopped batch did not reach); the call's own status is the batch's.
 * FT_INSUFFICIENT_RESOURCES, with nothing sent, when the heap has no room for
 * the messages; FT_INVALID_PARAMETER for a null handle or requests, or count 0. */
TAVREL_API FT_STATUS I2C_SMBusBatch(FT_HANDLE handle, I2C_SMBusRequest* requests, uint32_t count);

/* ---- Probing ------------------------------------------------------------------ */

/* How a probe asks: I2C_PROBE_AUTO follows i2c-tools' rule, a one-byte read
 * at 0x30 to 0x37 and 0x50 to 0x5F (EEPROMs, and devices that a quick write
 * could upset), a quick write elsewhere. */
#define I2C_PROBE_AUTO 0u
#define I2C_PROBE_QUICK 1u /* a quick write (the address alone) */
#define I2C_PROBE_READ 2u  /* a one-byte read */

/* Whether anything answers `address` (0 to 127): FT_OK when it is
 * acknowledged, FT_DEVICE_NOT_FOUND when not, another status when the bus or
 * the driver failed; FT_INVALID_PARAMETER for an address above 127 or an
 * unknown mode. */
TAVREL_API FT_STATUS I2C_Probe(FT_HANDLE handle, uint32_t address, uint32_t mode);

/* Probes `first` to `last` (at most 127) as one batch; `present` (128 bytes,
 * indexed by address) gets 1 where something answered and 0 elsewhere, within
 * the range only. FT_OK when every address was probed and either answered or
 * was not acknowledged; else the batch's status, or the first probe's that
 * failed otherwise (a bus not idle, FT_OTHER_ERROR, say): then `present` does
 * not tell which addresses are taken. */
TAVREL_API FT_STATUS I2C_Scan(FT_HANDLE handle, uint32_t first, uint32_t last, uint32_t mode,
                              uint8_t* present);

/* ---- Clock stretching and a stuck bus ------------------------------------- */

/* On a channel initialised with CONF_CLOCK_STRETCHING, the checked
 * transactions wait for a device that holds SCL low:
 *
 * - At every bit: adaptive clocking makes the engine wait, at each clock edge
 *   of a shift, until pin 7 has followed it. When the engine samples a bit
 *   at an edge whose wait a device stretched (before or after the wait) is
 *   not documented, so every bit the device sends (data and acknowledge) is
 *   sampled on the falling edge instead: half a period after the wait for
 *   the rising edge ended, while the device holds SDA steady, and a whole bit
 *   after the edge that let it change SDA (longer than the data valid time
 *   of every bus mode).
 * - Before each stop and repeated start: these are made of pin-state
 *   commands, which do not wait. The round trip's stream therefore ends just
 *   after SCL was released, with a read of the pins; the host looks at pin 7
 *   and, while it reads low, reads the pins again (in round trips of their
 *   own) until it reads high or the stretch limit has passed, and only then
 *   sends the rest, SDA's edge first, with the condition's set-up time held
 *   again. That is one more round trip for each stop and repeated start; no
 *   extra clock pulse ever reaches a device.
 *
 * The stretch limit is measured on the driver: answers are read with a read
 * timeout of a tenth of the limit (whole milliseconds, at least 1 ms), and a
 * read that brings nothing, or a wait between two pin reads, counts that
 * long. A transaction fails with I2C_STATUS_STRETCH_TIMEOUT when no answer
 * has come for the limit plus the time answers take anyway (the latency
 * timer, 2 ms of USB and ten bits), or when SCL is still low at a stop or a
 * repeated start after the limit: found within the limit and about one round
 * trip, never after the driver's 5 s read timeout. The library then sets the
 * engine going again (a purge, adaptive clocking off, the engine restarted
 * with adaptive clocking on), waits up to twice the limit more for the device
 * to let SCL go (it may stretch for three limits in all), and frees the bus
 * as after any failure; the transaction's bytes are never sent again.
 *
 * The functions that the prescribed tool uses (I2C_DeviceRead,
 * I2C_DeviceWrite, the fast transfers, FT_WriteGPIO, FT_ReadGPIO) run on such
 * a channel with adaptive clocking too, their streams unchanged: their shifts
 * wait for a stretching device, but their bits are sampled on the rising edge
 * and their stops and starts do not wait, and a device stretching longer than
 * the driver's 5 s read timeout makes them fail with FT_IO_ERROR. */

/* Sets the stretch limit of an initialised channel: the longest a device may
 * hold SCL low at one place, from 1000 us (1 ms) to 10000000 us (10 s); 25 ms
 * (the SMBus figure) after I2C_InitChannel. It matters on a channel with
 * CONF_CLOCK_STRETCHING only. FT_INVALID_PARAMETER, with nothing changed, for
 * a null or not initialised handle or a limit outside the range. Sends
 * nothing. */
TAVREL_API FT_STATUS I2C_SetStretchLimit(FT_HANDLE handle, uint32_t microseconds);

/* Frees a stuck bus: a device interrupted in the middle of a byte that it
 * sends holds SDA low, waiting for clock pulses. With SDA released, SCL is
 * pulsed once and the lines read, a start and a stop follow, and this is
 * repeated (up to ten pulses: nine take a device through the rest of a byte
 * and its acknowledge) until SDA reads high with SCL high after the stop;
 * every pulse finds SDA released, so a device that receives takes 1s and
 * never a 0. The engine is restarted first when a failed write may have left
 * it inside a command. FT_OK when the bus is idle afterwards;
 * I2C_STATUS_SCL_STUCK when SCL stays low (the master cannot free it; on a
 * stretching channel SCL is read on pin 7); I2C_STATUS_SDA_STUCK when SDA
 * never lets go; a failing status of the driver (FT_IO_ERROR for one that
 * would read as a bus outcome); I2C_STATUS_UNPLUGGED, at once, for a chip
 * known to be gone, and when a failing driver call shows that it is (as for
 * I2C_Transfer); FT_INVALID_PARAMETER, with nothing sent, for a null or not
 * initialised handle. The checked transactions take the same
 * step themselves, once, when the lines read held before a transaction (and
 * then read them again), and after a failure; each counts in
 * I2C_RecoveryCount. Holds the handle's lock for its whole exchange. */
TAVREL_API FT_STATUS I2C_RecoverBus(FT_HANDLE handle);

/* How often the bus of `handle` was recovered since I2C_OpenChannel opened
 * it: by I2C_RecoverBus, by the checked transactions (a bus found held, a
 * failure) and during I2C_InitChannel. 0 for a null handle or one the
 * library does not know. Sends nothing. */
TAVREL_API uint32_t I2C_RecoveryCount(FT_HANDLE handle);

/* ---- Statuses as text and as error numbers --------------------------------- */

/* The name of a status: "FT_OK", "FT_DEVICE_NOT_FOUND", ...,
 * "I2C_STATUS_PEC_ERROR", ...; "unknown status" for a value that has none.
 * Never null. */
TAVREL_API const char* I2C_StatusName(FT_STATUS status);

/* What a status most likely means and what to do about it, as one sentence
 * in lower case without a final full stop, to follow the name in a message:
 * "FT_DEVICE_NOT_FOUND: no device acknowledged its address: ...". Every
 * status of the driver (0 to 19) and of the library's own block has its
 * own; any other value gets a sentence saying the status is unknown. Never
 * null. */
TAVREL_API const char* I2C_StatusText(FT_STATUS status);

/* The Linux kernel's error number for a status, positive, 0 for FT_OK, as the
 * kernel's I2C and SMBus interfaces report the same failure. The numbers are
 * Linux's on every platform, also on Windows (whose C runtime's <errno.h>
 * numbers some of them differently and lacks others):
 *
 *   status                          error number
 *   FT_OK                           0
 *   FT_INVALID_HANDLE               ENODEV      19  no such channel
 *   FT_DEVICE_NOT_FOUND             ENXIO        6  address not acknowledged
 *   FT_DEVICE_NOT_OPENED            EBUSY       16  the channel is in use
 *   FT_IO_ERROR                     EIO          5
 *   FT_INSUFFICIENT_RESOURCES       ENOMEM      12
 *   FT_INVALID_PARAMETER            EINVAL      22
 *   FT_INVALID_BAUD_RATE            EINVAL      22
 *   FT_DEVICE_NOT_OPENED_FOR_ERASE  EACCES      13
 *   FT_DEVICE_NOT_OPENED_FOR_WRITE  EACCES      13
 *   FT_FAILED_TO_WRITE_DEVICE       EIO          5  data byte not acknowledged
 *   FT_EEPROM_READ_FAILED           EIO          5
 *   FT_EEPROM_WRITE_FAILED          EIO          5
 *   FT_EEPROM_ERASE_FAILED          EIO          5
 *   FT_EEPROM_NOT_PRESENT           ENODEV      19
 *   FT_EEPROM_NOT_PROGRAMMED        ENODATA     61
 *   FT_INVALID_ARGS                 EINVAL      22
 *   FT_NOT_SUPPORTED                EOPNOTSUPP  95
 *   FT_OTHER_ERROR                  EBUSY       16  bus not idle, engine silent
 *   FT_DEVICE_LIST_NOT_READY        EAGAIN      11
 *   I2C_STATUS_PEC_ERROR            EBADMSG     74
 *   I2C_STATUS_BLOCK_COUNT_ERROR    EPROTO      71
 *   I2C_STATUS_NO_DRIVER            ENOENT       2
 *   I2C_STATUS_NOT_RUN              ECANCELED  125
 *   I2C_STATUS_NO_CLOCK_RETURN      EOPNOTSUPP  95
 *   I2C_STATUS_STRETCH_TIMEOUT      ETIMEDOUT  110
 *   I2C_STATUS_SCL_STUCK            EBUSY       16
 *   I2C_STATUS_SDA_STUCK            EBUSY       16
 *   I2C_STATUS_UNPLUGGED            ENODEV      19
 *   I2C_STATUS_KERNEL_BUS           ENODEV      19
 *   any other value                 EIO          5
 */
TAVREL_API int I2C_StatusErrno(FT_STATUS status);

/* ---- Upper GPIO pins ----------------------------------------------------------- */

/* The eight upper pins of an MPSSE channel. A type 7 chip has none: on a
 * channel that I2C_InitChannel found to be type 7, both functions return
 * FT_NOT_SUPPORTED and send nothing (the value byte is left untouched). */

/* Bit n of dir makes upper pin n an output; bit n of value is its level.
 * Sends one 3-byte command and returns the driver's status when its write
 * fails, FT_IO_ERROR when the driver took fewer than the 3 bytes (its write
 * timeout passed: the pins may not have changed), FT_OK otherwise. */
TAVREL_API FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint8_t dir, uint8_t value);

/* Samples the levels of the eight upper pins. A null value sends nothing,
 * prints "../../Mid/src/ftdi_mid:96:FT_ReadGPIO(): NULL expression
 * encountered" and returns FT_INVALID_PARAMETER. */
TAVREL_API FT_STATUS FT_ReadGPIO(FT_HANDLE handle, uint8_t* value);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_I2C_H */
