/*
 * vd2xx_control.h - the control interface that only the virtual adapter
 * exports (not part of the driver's API). In-process tests reach it with
 * dlsym/GetProcAddress on the adapter module that the library loaded, or
 * through tests/support/adapter_control.h, which does that for them.
 *
 * Every text returned stays valid until the next call of a vd2xx_ function.
 *
 * Scenario JSON (VD2XX_SCENARIO, or vd2xx_load_scenario):
 *
 * {
 *   "devices": [                      the driver's device list, in order
 *     {
 *       "type": 8,                    driver type code (4, 5, 6, 7, 8)
 *       "locid": 17,                  low four bits: channel (1 = first)
 *       "flags": 2,                   bit 1 high speed; bit 0 is set by the adapter while open
 *       "id": 264,               vendor id << 16 | product id
 *       "serial": "VA000001",         up to 16 characters
 *       "description": "...",         up to 64 characters
 *       "echo": true,                 false: the engine never answers bad opcodes
 *       "bus": [                      devices on this channel's I2C bus
 *         {"kind": "sensor", "address": 40, "power_pin": 0, "window_ms": 10,
 *          "misbehaviour": "none" | "stale" | "refuse" | "short_window" | "absent"},
 *         {"kind": "register", "address": 80, "size": 256, "nack_byte": 2},
 *                                     nack_byte: refuses the 2nd byte of every write (the
 *                                     pointer byte is the 1st) and those after it
 *         {"kind": "eeprom", "address": 80, "size": 256, "page": 8, "address_bytes": 1,
 *          "write_cycle_ms": 5},      a serial EEPROM (0x50 to 0x57); busy after a write
 *         {"kind": "smbus", "address": 64, "pec": true, "words": "10", "send_byte": "20",
 *          "blocks": {"30": "01 02"}, "process_call": "add"}
 *                                     an SMBus device with PEC (README.md, "The SMBus device")
 *         {"kind": "stuck_sda"}       holds SDA low for good
 *         {"kind": "stuck_scl"}       holds SCL low for good
 *       ]
 *     }
 *   ],
 *   "faults": [                       injected failures, counted per entry point
 *     {"call": "FT_Write", "nth": 3, "status": 4},     3rd FT_Write fails with status 4
 *     {"call": "FT_Write", "nth": 5, "take": 11},      5th takes only 11 bytes, status 0
 *     {"call": "FT_Read", "every": true, "deliver": 0} every read delivers no byte, status 0
 *     {"call": "FT_Write", "nth": 4, "unplug": true}  the chip is unplugged at the 4th FT_Write
 *   ],
 *   "inject": [                       bytes appended to a channel's receive queue
 *     {"before": "FT_GetQueueStatus", "nth": 2, "device": 0, "data": "FA AB"}
 *   ],
 *   "check_timing": true              warn of the bus's timing minimums (default false)
 * }
 *
 * "nth" counts calls of that entry point from 1, from the moment the scenario
 * was loaded. Without "devices" the built-in default applies: one type 8
 * device with the sensor at 0x28 powered from upper pin 0.
 *
 * Additions (README.md has the details): a fault or inject rule may carry
 * "count": N (FT_Write, FT_Read only): it then counts and matches only the
 * calls that move N bytes, e.g. {"call": "FT_Write", "count": 230, "nth": 1,
 * "status": 4}. "status" together with "take"/"deliver" moves the bytes and
 * returns the status. Every key is checked (an unknown key is an error);
 * "comment" is allowed anywhere. Register devices may carry "data" (initial
 * memory, hex). Device "flags" bit 0 means "open in another process": its
 * record then holds only Flags 1, and FT_Open fails with status 3. A device
 * open in this process comes back with LocId 0.
 *
 * Call log (VD2XX_LOG, vd2xx_call_log): JSON Lines, one object per entry-point
 * call: "seq", "call", the arguments by name, "status"; handles as numbers;
 * byte buffers as "data", lower-case hex with no separators. Argument names:
 *   FT_CreateDeviceInfoList: count      FT_GetDeviceInfoList: count
 *   FT_Open: index, handle              FT_Close, FT_ResetDevice: handle
 *   FT_Purge: handle, mask              FT_SetUSBParameters: handle, in, out
 *   FT_SetChars: handle, event, event_enable, error, error_enable
 *   FT_SetTimeouts: handle, read, write FT_SetLatencyTimer: handle, ms
 *   FT_SetBitMode: handle, mask, mode   FT_GetQueueStatus: handle, waiting
 *   FT_Read: handle, wanted, got, data  FT_Write: handle, count, sent, data
 *   FT_GetDeviceInfo: handle, type, id, serial, description
 *   FT_GetLibraryVersion: version
 * Also: "time_us", the modeled time at the end of the call, after "status";
 * FT_GetDeviceInfoList also logs "room", the count passed in. An output that
 * the call did not write (a failed call) is left out.
 *
 * Bus transcript (VD2XX_TRANSCRIPT, vd2xx_transcript): one event per line,
 * "<modeled time in microseconds> <event>", events:
 *   start | restart | stop
 *   addr 0x28 W ACK | addr 0x28 R NACK        address byte and who answered
 *   write 0xA0 ACK | write 0xA0 NACK          byte from the master, device's answer
 *   read 0x81 ACK | read 0x81 NACK            byte from a device, master's answer
 *   upper0 high | upper0 low                  an upper pin's level changed
 *   warning <text>                            protocol violation or contention
 *   note <text>                               device events (power, command mode)
 * Byte values are "0x" and two upper-case hex digits. On device n > 0 the
 * time reads "<time>@<n>" (e.g. "1234@1 start"); the event text is the same.
 */
#ifndef VD2XX_CONTROL_H
#define VD2XX_CONTROL_H

#if defined(_WIN32)
#define VD2XX_CONTROL_API __declspec(dllexport)
#else
#define VD2XX_CONTROL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the scenario (closing every handle, emptying the logs and fault
 * counters). Returns 0, or -1 with an error message in vd2xx_last_error(). */
VD2XX_CONTROL_API int vd2xx_load_scenario(const char* json_text);

/* Back to the scenario of VD2XX_SCENARIO or the built-in default. */
VD2XX_CONTROL_API void vd2xx_reset(void);

VD2XX_CONTROL_API const char* vd2xx_last_error(void);

/* The call log and the bus transcript since the scenario was loaded or the
 * logs were last cleared: their latest whole lines, at most
 * VD2XX_MEMORY_WINDOW_BYTES of each, so that memory stays bounded however
 * long a process runs. They are kept in memory from the process's first call
 * of a vd2xx_ function on (a process that never calls one keeps nothing);
 * the files (VD2XX_LOG, VD2XX_TRANSCRIPT) keep every line. */
#define VD2XX_MEMORY_WINDOW_BYTES (1024u * 1024u)
VD2XX_CONTROL_API const char* vd2xx_call_log(void);
VD2XX_CONTROL_API const char* vd2xx_transcript(void);
VD2XX_CONTROL_API void vd2xx_clear_logs(void);

/* JSON snapshot of every device: its engine (mode, loopback, clock, pins,
 * queue) and the devices on its bus (addresses, stored state, memory).
 * Layout in README.md. */
VD2XX_CONTROL_API const char* vd2xx_state(void);

/* Appends bytes to the receive queue of device `device` (list position). */
VD2XX_CONTROL_API int vd2xx_inject_rx(unsigned device, const unsigned char* bytes, unsigned count);

/* The modeled clock in nanoseconds (rounded down) since the scenario was
 * installed: what the calls so far would have taken on the chip and the bus.
 * Cheap enough to read around every call (vd2xx_state() has it in whole
 * microseconds). */
VD2XX_CONTROL_API unsigned long long vd2xx_modeled_time_ns(void);

/* Plugs the chip of device `position` (its place in the scenario's list)
 * back in after an "unplug" fault rule took it: every channel of that chip
 * comes back as a new device at power-up, with a handle of its own, listed
 * from the next FT_CreateDeviceInfoList on; the old handles stay dead until
 * FT_Close gives them back. Returns 0, or -1 with a message in
 * vd2xx_last_error() (no such device, or it is plugged in). */
VD2XX_CONTROL_API int vd2xx_replug(unsigned position);

#ifdef __cplusplus
}
#endif

#endif /* VD2XX_CONTROL_H */
