// One way for the fronts to reach a bus: a channel, chosen by bus number or
// name and set up with the front's settings, that carries the library's bus
// services. Two implementations: the library in this process (the front holds
// the chip), or the daemon tavrel-i2cd (which holds it for many processes and
// carries each request whole). Each call has the arguments, the statuses and
// the outcome of the library function of the same name on both paths, so a
// front written against the library changes only the call's receiver:
//
//   library.Transfer(handle, messages, count, &completed)
//   bus->transfer(messages, count, &completed)
//
// and takes names, texts and error numbers of statuses from the library
// (I2C_StatusName, I2C_StatusText, I2C_StatusErrno) as before. Where the
// daemon has more to say than a status (a settings conflict, a chip
// unplugged, the daemon gone), message() gives it for the last call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channel_setup.h"
#include "library_api.h"
#include "settings.h"
#include "tavrel_i2c.h"

namespace bus_access {

class Bus {
  public:
    virtual ~Bus() = default;

    virtual const ChannelDetails& details() const = 0;
    virtual bool through_daemon() const = 0;
    // What the last failed call (or open) said beyond its status; "" when nothing.
    virtual const std::string& message() const = 0;

    virtual FT_STATUS transfer(I2C_Message* messages, uint32_t count, uint32_t* completed) = 0;
    virtual FT_STATUS batch(I2C_Transaction* transactions, uint32_t count) = 0;
    virtual FT_STATUS smbus(uint32_t address, uint32_t flags, uint8_t readWrite, uint8_t command,
                            uint32_t protocol, I2C_SMBusData* data) = 0;
    virtual FT_STATUS smbus_batch(I2C_SMBusRequest* requests, uint32_t count) = 0;
    virtual FT_STATUS probe(uint32_t address, uint32_t mode) = 0;
    virtual FT_STATUS scan(uint32_t first, uint32_t last, uint32_t mode, uint8_t* present) = 0;
    // I2C_RecoverBus; `recoveries` (may be null) gets I2C_RecoveryCount after it.
    // FT_NOT_SUPPORTED where the library has no bus recovery.
    virtual FT_STATUS recover(uint32_t* recoveries) = 0;
    // I2C_RecoveryCount alone: how often the bus was recovered since the channel
    // was set up. FT_INVALID_PARAMETER for a null `recoveries`; FT_NOT_SUPPORTED
    // where the library has no bus recovery.
    virtual FT_STATUS recovery_count(uint32_t* recoveries) = 0;
    // The upper pins (FT_WriteGPIO, FT_ReadGPIO: a sensor's power, say). A
    // null value is FT_INVALID_PARAMETER, with nothing printed, on both paths.
    virtual FT_STATUS write_gpio(uint8_t direction, uint8_t value) = 0;
    virtual FT_STATUS read_gpio(uint8_t* value) = 0;
    // I2C_InitChannel again with the channel's settings: an engine that a
    // write cut short (FT_IO_ERROR) no longer waits for the rest of a
    // command. Through the daemon, under the channel's lock, for every client.
    virtual FT_STATUS set_up_again() = 0;
};

// Which implementation open_bus takes.
enum class Route {
    Auto,  // the daemon when its socket exists (one that does not answer is an
           // error, FT_DEVICE_NOT_OPENED: never a silent open of the chip here), else this process
    InProcess,  // never the daemon (tavrel-i2c --no-daemon)
    Daemon,     // only the daemon: fails when it does not answer
};

// Which step of reaching a channel failed.
enum class OpenStep {
    None,
    Resolve,  // no channel has the bus number or name
    Open,     // I2C_OpenChannel (in this process or in the daemon)
    SetUp,    // I2C_InitChannel or the stretch limit (in this process)
    Daemon,   // the daemon did not answer, broke the connection or refused the open
};

struct Opened {
    std::unique_ptr<Bus> bus;  // null on failure
    FT_STATUS status = FT_OK;
    std::string message;  // why it failed, for the front's report
    OpenStep step = OpenStep::None;
};

// The socket a client takes: TAVREL_I2CD_SOCKET when it is set (also when
// no socket is there: that is how a user turns the daemon off), else the
// user's $XDG_RUNTIME_DIR/tavrel/i2cd.sock when it is a socket, else the
// system's /run/tavrel/i2cd.sock.
std::string daemon_socket_path();

// Whether a socket is at `path` (not following a symbolic link at its end).
// Always false where the daemon cannot be reached (Windows).
bool socket_exists(const std::string& path);

// What a front says when the daemon's socket is there but does not answer.
std::string daemon_not_answering(const std::string& socket, int error);

// Reaches the channel `choice` names. `socket` overrides daemon_socket_path()
// when not empty. The library table serves the in-process path; the daemon
// path needs none of its functions.
Opened open_bus(const LibraryApi& library, const BusChoice& choice, const Settings& settings,
                Route route, const std::string& socket = "");

// The two implementations, for programs that choose for themselves.
Opened open_in_process(const LibraryApi& library, const BusChoice& choice,
                       const Settings& settings);
Opened open_through_daemon(const std::string& socket, const BusChoice& choice,
                           const Settings& settings);

}  // namespace bus_access
