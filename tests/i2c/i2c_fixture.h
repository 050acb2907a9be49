// Shared set-up of the I2C layer's tests: a channel (type 8 unless a test
// asks for another) on the adapter,
// opened and initialised through the library, with driver faults counted
// from the first call after the initialisation, and the streams that the
// layer must send written out as hex (the call log's form).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace i2c_test {

// Streams as lower-case hex.
std::string repeatHex(const std::string& hex, int times);
std::string byteHex(uint8_t value);
extern const std::string START;        // the 93-byte start condition
extern const std::string STOP;         // the 93-byte stop condition
std::string writeByte(uint8_t value);  // 12 bytes: one byte out, acknowledge in
// 12 bytes: one byte in, acknowledge out; the acknowledge bit changes on the
// rising edge (0x12) with three-phase clocking, on the falling edge (0x13)
// without it.
std::string readByte(bool ack, bool threePhase = true);

// A byte as the bus transcript writes it: "0xA0".
std::string eventByte(uint8_t value);

// Bus devices (JSON for the scenario).
constexpr uint32_t REGISTER_ADDRESS = 0x50;
constexpr uint32_t ABSENT_ADDRESS = 0x33;
// A register device; `memoryHex` is what its memory holds from register 0 on.
std::string registerDevice(uint32_t address = REGISTER_ADDRESS, const std::string& memoryHex = "");

// Value that an out-parameter holds before a call that must not touch it.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

// Driver statuses that the injected faults return: distinct from every
// status the library makes itself.
constexpr FT_STATUS WRITE_FAILURE = FT_DEVICE_NOT_OPENED;  // 3
constexpr FT_STATUS READ_FAILURE = FT_INVALID_ARGS;        // 16

// One injected fault: the `nth` call of `call` ("FT_Write" or "FT_Read"),
// counted from the first call after the channel was initialised, fails with
// `status`, or (status 0) takes or delivers only `count` bytes.
struct Fault {
    std::string call;
    unsigned nth;
    FT_STATUS status;
    unsigned count = 0;
};

Fault writeFails(unsigned nth);
Fault readFails(unsigned nth);
Fault writeTakes(unsigned nth, unsigned count);
Fault readDelivers(unsigned nth, unsigned count);

// Bytes put in front of the engine's answers, just before the `nth` channel
// write after the initialisation.
struct Injection {
    unsigned beforeWrite;
    std::string hex;
};

// The chip of a test's channel and the settings it is initialised with
// (latency 2 ms), and whether the adapter checks the bus timing.
struct Chip {
    uint32_t type = 8;
    uint32_t options = 0;
    uint32_t rate = 100000;
    bool checkTiming = false;
    // A checked transaction has run after the initialisation (see openAndInit).
    bool settled = true;
};

class ChannelTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Loads a scenario with one type 8 channel carrying `busJson`, opens and
    // initialises the channel and clears the logs.
    void openChannel(const std::string& busJson, const std::vector<Fault>& faults = {},
                     const std::vector<Injection>& injections = {});
    // The same on a channel of `chip`.
    void openChannelOn(const Chip& chip, const std::string& busJson,
                       const std::vector<Fault>& faults = {},
                       const std::vector<Injection>& injections = {});

    // What the channel saw since openChannel.
    std::vector<std::string> writes() const;  // each FT_Write's bytes as hex
    std::vector<unsigned> readSizes() const;  // the bytes each FT_Read asked for
    unsigned purges() const;                  // FT_Purge calls
    bool stopSent() const;                    // some write was the stop condition
    // The bus after the calls: the last event a stop, both lines high.
    void expectBusFree() const;

    // The hook since openChannel: FT_OK means it saw nothing, any other
    // status that it saw this one last.
    void expectHookSaw(FT_STATUS expected) const;

    FT_HANDLE handle = nullptr;

  private:
    Chip chip_;
    unsigned hookBase_ = 0;
};

}  // namespace i2c_test
