// Checked transactions (I2C_Transfer): data through the bus on every chip
// and option, every acknowledge looked at, the bus free after each call, and
// one USB write and one USB read for a transaction that fits them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"
#include "infra.h"

namespace i2c_test {
namespace {

constexpr uint8_t FIRST_REGISTER = 0x10;

// Since 37 is odd, the 256 values of a lap are all different: with seed 11 they run 11, 48, 85 and
// so on, and index 7 wraps from 270 to 14. A byte that is lost, doubled or swapped with a
// neighbour therefore shows up in a comparison.
adapter::Bytes pattern(uint32_t length, uint8_t seed = 11) {
    adapter::Bytes out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>((i % 256) * 37 + seed);
    return out;
}

// The message only points at the caller's buffer, so the buffer must outlive the transfer and must
// not be resized before it. An empty buffer becomes length 0 with a null pointer, which sends the
// address alone.
I2C_Message writeOf(uint32_t address, adapter::Bytes& data) {
    return {address, 0, static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data()};
}

// The transfer stores the received bytes straight into this buffer, whose size is the number of
// bytes asked for.
I2C_Message readOf(uint32_t address, adapter::Bytes& data) {
    return {address, I2C_MSG_READ, static_cast<uint32_t>(data.size()), data.data()};
}

// The register number and the bytes to store from there.
adapter::Bytes registerWrite(uint8_t reg, const adapter::Bytes& data) {
    // Filling with the register number puts it in front; the copy then overwrites everything after
    // it. Empty data leaves just the number, a plain pointer write.
    adapter::Bytes out(data.size() + 1, reg);
    std::copy(data.begin(), data.end(), out.begin() + 1);
    return out;
}

// The bus events of one transaction, as the transcript writes them.
struct Events {
    // Each call appends to this list and returns the object, so a transaction is written as one
    // chain in bus order.
    std::vector<std::string> list{"start"};
    Events& address(uint32_t address, bool read, bool ack = true) {
        // Only the start is in the list before the first address, so every later address is
        // preceded by a repeated start.
        if (list.size() > 1) list.push_back("restart");
        list.push_back("addr " + eventByte(static_cast<uint8_t>(address)) + (read ? " R " : " W ") +
                       (ack ? "ACK" : "NACK"));
        return *this;
    }
    // The flag applies to all the bytes of the call, so a write refused partway needs one call for
    // the accepted bytes and another for the refused one.
    Events& written(const adapter::Bytes& bytes, bool ack = true) {
        for (uint8_t b : bytes)
            list.push_back("write " + eventByte(b) + (ack ? " ACK" : " NACK"));
        return *this;
    }
    Events& read(const adapter::Bytes& bytes) {
        // The controller acknowledges every byte but the last; refusing that one makes the device
        // let go of SDA so that a stop or restart can follow.
        for (size_t i = 0; i < bytes.size(); ++i)
            list.push_back("read " + eventByte(bytes[i]) +
                           (i + 1 < bytes.size() ? " ACK" : " NACK"));
        return *this;
    }
    // Ends the chain and returns a copy, which stays valid after the temporary object that built
    // it is gone.
    std::vector<std::string> stop() {
        list.push_back("stop");
        return list;
    }
};

// The channel of most tests: type 8 at 400 kHz with three-phase clocking,
// the bus timing checked.
constexpr Chip TIMED = {8, 0, 400000, true};

// Tests open a channel here, run transactions through transfer, and then check the traffic. The
// counting helpers look at the logs since they were last cleared, so a test that checks two
// transactions clears them in between.
class Transfers : public ChannelTest {
  protected:
    void open(const std::string& busJson, const std::vector<Fault>& faults = {},
              const std::vector<Injection>& injections = {}) {
        openChannelOn(TIMED, busJson, faults, injections);
    }

    // The list is taken by value, so a braced list can be passed, but the data pointers in it are
    // copied as they are and reads still land in the caller's buffers. Without a second argument
    // the library gets a null count, which it accepts.
    FT_STATUS transfer(std::vector<I2C_Message> messages, uint32_t* completed = nullptr) {
        return I2C_Transfer(handle, messages.data(), static_cast<uint32_t>(messages.size()),
                            completed);
    }

    // Reads `length` bytes from register `reg` in one transaction: the
    // register number, a repeated start and the read.
    adapter::Bytes readRegisters(uint8_t reg, uint32_t length) {
        // Needs a name of its own because the message keeps a pointer to it until the transfer has
        // ended.
        adapter::Bytes pointer{reg};
        adapter::Bytes data(length, 0x5A);
        uint32_t completed = UNTOUCHED;
        // Not a fatal check, since GoogleTest's fatal assertions can't be used in a function that
        // returns a value. After a failure the buffer is still returned, and the 0x5A fill shows
        // which bytes never arrived.
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, pointer), readOf(REGISTER_ADDRESS, data)},
                           &completed),
                  FT_OK);
        EXPECT_EQ(completed, 2u);
        return data;
    }

    // One USB write, one USB read, nothing purged, since the logs were cleared.
    void expectOneRoundTrip() {
        // Holds for writes too: their acknowledges come back in a USB read, so even a transaction
        // that only sends data reads once.
        EXPECT_EQ(writes().size(), 1u);
        EXPECT_EQ(readSizes().size(), 1u);
        EXPECT_EQ(purges(), 0u);
    }

    // The bus was left free and nothing on it went wrong.
    void expectCleanBus() {
        const auto events = adapter::busEvents();
        // Guards back(), which must not be called on an empty list. It ends only this helper, and
        // the calling test carries on.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "stop");
        // No warning at all is tolerated, including contention on SDA.
        EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    }
};

// ---- Round trips on every chip type and option ----

struct ChipCase {
    Chip chip;
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
};

void PrintTo(const ChipCase& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrips : public Transfers, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(RoundTrips, RegistersComeBackAsWrittenWithNoWarning) {
    // Opens with the chip from the table rather than through open(), which would always use TIMED.
    openChannelOn(GetParam().chip, registerDevice());
    const adapter::Bytes data = pattern(32);

    // The register number and 32 data bytes, 33 in all, which fill registers 0x10 to 0x2F.
    adapter::Bytes message = registerWrite(FIRST_REGISTER, data);
    uint32_t completed = UNTOUCHED;
    ASSERT_EQ(transfer({writeOf(REGISTER_ADDRESS, message)}, &completed), FT_OK);
    EXPECT_EQ(completed, 1u);
    expectOneRoundTrip();
    EXPECT_EQ(adapter::busEvents(),
              Events().address(REGISTER_ADDRESS, false).written(message).stop());
    expectCleanBus();

    // Restarts the counts for the read. Only the logs go; the device keeps its memory, which the
    // next line depends on.
    adapter::clearLogs();
    EXPECT_EQ(adapter::hex(readRegisters(FIRST_REGISTER, 32)), adapter::hex(data));
    expectOneRoundTrip();
    // The pointer write has no stop of its own: a repeated start leads into the read, and the
    // whole exchange is one transaction.
    EXPECT_EQ(adapter::busEvents(), Events()
                                        .address(REGISTER_ADDRESS, false)
                                        .written({FIRST_REGISTER})
                                        .address(REGISTER_ADDRESS, true)
                                        .read(data)
                                        .stop());
    expectCleanBus();
}

// Each chip is given as type, options, rate and timing check. Types 6, 7 and 8 run with and
// without three-phase clocking, type 4 with its default options only, and driving only zeros is
// tried on type 8 in both clocking modes.
const ChipCase CHIP_CASES[] = {
    {{8, 0, 400000, true}, "Type8ThreePhase400kHz"},
    {{8, 0, 1000000, true}, "Type8ThreePhase1MHz"},
    {{8, 0, 10000, true}, "Type8ThreePhase10kHz"},
    {{8, CONF_NO_3PHASE, 100000, true}, "Type8NoThreePhase100kHz"},
    {{8, CONF_DRIVE_ONLY_ZERO, 400000, true}, "Type8DriveOnlyZero400kHz"},
    {{8, CONF_DRIVE_ONLY_ZERO | CONF_NO_3PHASE, 100000, true}, "Type8DriveOnlyZeroNoThreePhase"},
    {{6, 0, 400000, true}, "Type6ThreePhase400kHz"},
    {{6, CONF_NO_3PHASE, 1000000, true}, "Type6NoThreePhase1MHz"},
    {{7, 0, 1000000, true}, "Type7ThreePhase1MHz"},
    {{7, CONF_NO_3PHASE, 100000, true}, "Type7NoThreePhase100kHz"},
    {{4, 0, 100000, true}, "Type4At100kHz"},
    {{4, 0, 1000000, true}, "Type4At1MHz"},
};

INSTANTIATE_TEST_SUITE_P(Chips, RoundTrips, ::testing::ValuesIn(CHIP_CASES),
                         [](const testing::TestParamInfo<ChipCase>& p) { return p.param.name; });

// ---- Acknowledges ----

TEST_F(Transfers, AMissingAcknowledgeCountsTheMessagesBeforeItAndFreesTheBus) {
    constexpr uint32_t REFUSING_ADDRESS = 0x51;  // refuses the third byte of each write
    struct Case {
        const char* name;
        bool secondIsRead;
        uint32_t secondAddress;
        uint32_t secondLength;
        FT_STATUS status;
        uint32_t completed;
    };
    const Case cases[] = {
        {"write to an absent device", false, ABSENT_ADDRESS, 2, FT_DEVICE_NOT_FOUND, 1},
        {"quick write to an absent device", false, ABSENT_ADDRESS, 0, FT_DEVICE_NOT_FOUND, 1},
        {"read from an absent device", true, ABSENT_ADDRESS, 3, FT_DEVICE_NOT_FOUND, 1},
        {"write refused at its third byte", false, REFUSING_ADDRESS, 4, FT_FAILED_TO_WRITE_DEVICE,
         1},
        {"quick write to a present device", false, REGISTER_ADDRESS, 0, FT_OK, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"kind": "register", "address": 80},
                 {"kind": "register", "address": 81, "nack_byte": 3}])");
        adapter::Bytes first = registerWrite(FIRST_REGISTER, {0xC3});
        adapter::Bytes second(c.secondLength, 0x77);
        adapter::Bytes third(1, 0x66);
        uint32_t completed = UNTOUCHED;
        const I2C_Message secondMessage =
            c.secondIsRead ? readOf(c.secondAddress, second) : writeOf(c.secondAddress, second);
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, first), secondMessage,
                            readOf(REGISTER_ADDRESS, third)},
                           &completed),
                  c.status);
        EXPECT_EQ(completed, c.completed);
        // The buffers of the failed message and of those after it stay as they were.
        if (c.status != FT_OK) {
            EXPECT_EQ(adapter::hex(second), adapter::hex(adapter::Bytes(c.secondLength, 0x77)));
            EXPECT_EQ(third[0], 0x66);
        }
        expectCleanBus();
        // Every answer was accounted for: nothing is left to purge.
        EXPECT_EQ(purges(), 0u);
        // The next transaction works.
        EXPECT_EQ(readRegisters(FIRST_REGISTER, 1), adapter::Bytes{0xC3});
    }
}

// A serial EEPROM acknowledges nothing during its write cycle: a
// transaction that reaches it then stops there, and acknowledge polling (the
// address alone until it answers) finds the end of the cycle.
TEST_F(Transfers, AnEepromIsBusyAfterAWriteAndAnswersAgainWhenItsCycleEnds) {
    constexpr uint32_t EEPROM_ADDRESS = 0x51;
    open(R"([{"kind": "register", "address": 80},
             {"kind": "eeprom", "address": 81, "size": 256, "page": 8, "write_cycle_ms": 5}])");
    // Ten bytes from memory address 6 wrap within the 8-byte page 0 to 7.
    adapter::Bytes write = {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The stop of this transaction starts the 5 ms write cycle, so the calls that follow find the
    // device busy.
    ASSERT_EQ(transfer({writeOf(EEPROM_ADDRESS, write)}), FT_OK);

    // Put in front of the busy device to show that a message completed before the failure takes
    // effect: the count is 1 and register 0 reads back 0xAB at the end.
    adapter::Bytes registerByte = registerWrite(0, {0xAB});
    adapter::Bytes none;
    uint32_t completed = UNTOUCHED;
    EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, registerByte), writeOf(EEPROM_ADDRESS, none)},
                       &completed),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(completed, 1u);

    int polls = 0;
    FT_STATUS status = FT_DEVICE_NOT_FOUND;
    // The empty message sends the address alone. Failed tries are counted, and the loop ends at
    // the first FT_OK or after 100 failures, in which case status still holds the last failure and
    // the check below reports it.
    while (polls < 100 && (status = transfer({writeOf(EEPROM_ADDRESS, none)})) != FT_OK)
        ++polls;
    EXPECT_EQ(status, FT_OK);
    // At least two polls must fail; otherwise the cycle would have ended before polling could show
    // anything.
    EXPECT_GT(polls, 1) << "the cycle lasts several round trips";

    adapter::Bytes memoryAddress{0x00};
    // Bytes 1 and 2 go to addresses 6 and 7, then 3 to 8 go to 0 to 5, and 9 and 10 overwrite the
    // first two at 6 and 7. Read from address 0, the page is therefore 03 to 0a.
    adapter::Bytes page(8);
    ASSERT_EQ(transfer({writeOf(EEPROM_ADDRESS, memoryAddress), readOf(EEPROM_ADDRESS, page)}),
              FT_OK);
    EXPECT_EQ(adapter::hex(page), "030405060708090a");
    EXPECT_EQ(readRegisters(0, 1), adapter::Bytes{0xAB});
    expectCleanBus();
}

// A failure found in the first of several round trips ends the transaction
// there: the rest is not sent, only a stop.
TEST_F(Transfers, AFailureEndsALongTransactionAfterTheRoundTripThatShowsIt) {
    openChannelOn({8, 0, 400000, true}, registerDevice());
    // Too long for one round trip, so there is a remainder that must not be sent once the missing
    // acknowledge is known.
    adapter::Bytes data = pattern(20000);
    uint32_t completed = UNTOUCHED;
    EXPECT_EQ(transfer({writeOf(ABSENT_ADDRESS, data)}, &completed), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(completed, 0u);
    // One read for the first round trip and one for the stop that follows it.
    EXPECT_EQ(readSizes().size(), 2u);
    EXPECT_EQ(writes().size(), 2u) << "the first round trip and the stop";
    const auto events = adapter::busEvents();
    // Acknowledges are looked at only after a round trip, so data bytes queued behind the refused
    // address may still reach the bus. Staying under 10000 events shows that the rest of the 20000
    // bytes did not.
    EXPECT_LT(events.size(), data.size() / 2);
    EXPECT_EQ(events.at(1), "addr 0x33 W NACK");
    expectCleanBus();
    EXPECT_EQ(readRegisters(0, 1).size(), 1u);
}

// A heap without room for a round's buffers: the first round sends nothing;
// a later one leaves the bus free.
TEST_F(Transfers, NoRoomOnTheHeapIsReportedAndTheBusLeftFree) {
    // With 1 the first round has no buffers and nothing is sent. With 2 the transaction is already
    // under way when memory runs out, so it has to be closed with a stop.
    for (unsigned failing : {1u, 2u}) {
        SCOPED_TRACE(failing);
        open(registerDevice());
        adapter::Bytes data = pattern(20000);
        uint32_t completed = UNTOUCHED;
        // Armed after the channel is open, so that it hits the transfer and not the set-up.
        Infra_FailNthAllocation(failing);
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, data)}, &completed),
                  FT_INSUFFICIENT_RESOURCES);
        // Turns the injected failure off again before the closing read needs memory of its own.
        Infra_FailNthAllocation(0);
        EXPECT_EQ(completed, 0u);
        // The failed transfer must have released whatever it had allocated before running out.
        EXPECT_EQ(Infra_BlocksInUse(), 0u);
        if (failing == 1) {
            EXPECT_TRUE(writes().empty());
        } else {
            expectCleanBus();
        }
        EXPECT_EQ(readRegisters(0, 1).size(), 1u);
    }
}

// ---- Lengths and sizes ----

TEST_F(Transfers, UpTo4096BytesTakeOneRoundTripAndLongerOnesKeepEveryByte) {
    for (uint32_t rate : {100000u, 400000u}) {
        SCOPED_TRACE(rate);
        openChannelOn({8, 0, rate, false}, registerDevice());
        // The register number and 4095 data bytes make exactly 4096. They cover the 256 registers
        // in 15 full laps and 255 bytes more; as the pattern repeats every 256 bytes, each lap
        // writes the same values and the read of 4096 bytes returns the pattern from its start.
        adapter::Bytes message = registerWrite(0, pattern(4095));
        ASSERT_EQ(transfer({writeOf(REGISTER_ADDRESS, message)}), FT_OK);
        expectOneRoundTrip();
        // Without this the write's traffic would be counted with the read's and break the check
        // for one round trip.
        adapter::clearLogs();
        EXPECT_EQ(adapter::hex(readRegisters(0, 4096)), adapter::hex(pattern(4096)));
        expectOneRoundTrip();
    }

    // Longer: several round trips, one transaction on the bus. (The
    // adapter's in-memory transcript holds the whole of the shorter one.)
    for (uint32_t length : {20000u, 65535u}) {
        SCOPED_TRACE(length);
        openChannelOn({8, 0, 1000000, true}, registerDevice());
        adapter::Bytes message = pattern(length);
        // Replaces the pattern's first value, 11, so that the data starts at register 0 with
        // message byte 1.
        message[0] = 0;  // the register number
        ASSERT_EQ(transfer({writeOf(REGISTER_ADDRESS, message)}), FT_OK);
        // The message is split into several USB writes, yet the bus must still show one start, one
        // address and one stop.
        EXPECT_GT(writes().size(), 1u);
        auto events = adapter::busEvents();
        if (length == 20000) {
            EXPECT_EQ(events, Events().address(REGISTER_ADDRESS, false).written(message).stop());
        }
        expectCleanBus();

        // The device's 256 registers keep the last lap of bytes written.
        adapter::clearLogs();
        adapter::Bytes memory(256);
        // Message byte i lands in register (i - 1) % 256 and later laps overwrite earlier ones:
        // bytes 1 and 257 both go to register 0. The last of 20000 bytes, index 19999, ends up in
        // register 30.
        for (uint32_t i = 1; i < length; ++i)
            memory[(i - 1) % 256] = message[i];
        adapter::Bytes expected(length);
        // The read wraps through the same 256 registers, so byte 256 of the result is register 0
        // again.
        for (uint32_t i = 0; i < length; ++i)
            expected[i] = memory[i % 256];
        EXPECT_EQ(adapter::hex(readRegisters(0, length)), adapter::hex(expected));
        EXPECT_GT(readSizes().size(), 1u);
        if (length == 20000) {
            events = adapter::busEvents();
            EXPECT_EQ(events, Events()
                                  .address(REGISTER_ADDRESS, false)
                                  .written({0})
                                  .address(REGISTER_ADDRESS, true)
                                  .read(expected)
                                  .stop());
        }
        expectCleanBus();
    }
}

TEST_F(Transfers, ManyMessagesInOneTransaction) {
    const adapter::Bytes memory = pattern(256);
    openChannelOn({8, 0, 1000000, true}, registerDevice(REGISTER_ADDRESS, adapter::hex(memory)));
    // A pointer write and a one-byte read for each of 200 registers.
    std::vector<adapter::Bytes> buffers;
    // The messages hold pointers into these buffers. With room for all 400 reserved, adding more
    // never relocates the ones already in use.
    buffers.reserve(400);
    std::vector<I2C_Message> messages;
    for (uint32_t i = 0; i < 200; ++i) {
        buffers.push_back({static_cast<uint8_t>(i)});
        messages.push_back(writeOf(REGISTER_ADDRESS, buffers.back()));
        buffers.push_back({0});
        messages.push_back(readOf(REGISTER_ADDRESS, buffers.back()));
    }
    uint32_t completed = UNTOUCHED;
    ASSERT_EQ(transfer(messages, &completed), FT_OK);
    EXPECT_EQ(completed, 400u);
    // Buffers alternate between pointer and data, so the byte read for register i is in buffer 2 *
    // i + 1.
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(buffers[2 * i + 1][0], memory[i]) << i;
    // All 400 messages, with their repeated starts, travel in a single USB write and a single USB
    // read.
    expectOneRoundTrip();
    expectCleanBus();
}

// ---- Arguments and statuses ----

TEST_F(Transfers, ArgumentsThatCannotBeCarriedOutSendNothing) {
    open(registerDevice());
    uint8_t byte = 0;
    struct Case {
        const char* name;
        I2C_Message message;
        FT_STATUS status;
    };
    const Case cases[] = {
        {"ten-bit address", {0x150, I2C_MSG_TEN, 1, &byte}, FT_NOT_SUPPORTED},
        {"ten-bit read", {0x50, I2C_MSG_TEN | I2C_MSG_READ, 1, &byte}, FT_NOT_SUPPORTED},
        {"unknown flag", {0x50, 0x2, 1, &byte}, FT_INVALID_PARAMETER},
        {"address 128", {128, 0, 1, &byte}, FT_INVALID_PARAMETER},
        {"read of 0 bytes", {0x50, I2C_MSG_READ, 0, &byte}, FT_INVALID_PARAMETER},
        {"65536 bytes", {0x50, 0, 65536, &byte}, FT_INVALID_PARAMETER},
        {"null data", {0x50, 0, 1, nullptr}, FT_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid message first: the whole transaction is refused.
        adapter::Bytes valid{0};
        std::vector<I2C_Message> messages = {writeOf(REGISTER_ADDRESS, valid), c.message};
        uint32_t completed = UNTOUCHED;
        testing::internal::CaptureStdout();
        EXPECT_EQ(transfer(messages, &completed), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is printed";
        EXPECT_EQ(completed, 0u);
    }

    I2C_Message message = {REGISTER_ADDRESS, 0, 0, nullptr};
    uint32_t completed = UNTOUCHED;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(I2C_Transfer(nullptr, &message, 1, &completed), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_Transfer(handle, nullptr, 1, &completed), FT_INVALID_PARAMETER);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a null argument prints nothing";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a null argument prints nothing";
    EXPECT_EQ(I2C_Transfer(handle, &message, 0, &completed), FT_INVALID_PARAMETER);
    EXPECT_EQ(completed, 0u);
    EXPECT_TRUE(adapter::calls().empty()) << "nothing reaches the driver";

    // A handle that is open but not initialised, and one after its close.
    FT_HANDLE second = nullptr;
    adapter::load(adapter::oneDevice(6, "[]"));
    handle = nullptr;
    ASSERT_EQ(I2C_OpenChannel(0, &second), FT_OK);
    adapter::clearLogs();
    EXPECT_EQ(I2C_Transfer(second, &message, 1, nullptr), FT_INVALID_PARAMETER);
    ChannelConf conf{100000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(second, &conf), FT_OK);
    EXPECT_EQ(I2C_Transfer(second, &message, 1, nullptr), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(I2C_CloseChannel(second), FT_OK);
    adapter::clearLogs();
    EXPECT_EQ(I2C_Transfer(second, &message, 1, nullptr), FT_INVALID_PARAMETER);
    EXPECT_TRUE(adapter::calls().empty());
}

// A bus held by a stuck line is found in a round trip of its own, before
// anything of the transaction is sent.
TEST_F(Transfers, AStuckLineIsNotAnIdleBus) {
    for (const char* stuck : {"stuck_sda", "stuck_scl"}) {
        SCOPED_TRACE(stuck);
        open(std::string(R"([{"kind": ")") + stuck + R"("}, {"kind": "register", "address": 80}])");
        adapter::Bytes pointer{0};
        adapter::Bytes data(4, 0x5A);
        uint32_t completed = UNTOUCHED;
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, pointer), readOf(REGISTER_ADDRESS, data)},
                           &completed),
                  FT_OTHER_ERROR);
        EXPECT_EQ(completed, 0u);
        EXPECT_EQ(adapter::hex(data), "5a5a5a5a") << "a read on a dead bus hands back nothing";
        // Nothing of the transaction went out: its address byte never did.
        for (const std::string& written : writes())
            EXPECT_EQ(written.find("1307a0"), std::string::npos) << written;
    }
}

// Failures of the driver and answers that do not belong to the transaction:
// each is reported, the queues are purged, and the next transaction works
// (after a new initialisation where the chip may have been left inside a
// command).
TEST_F(Transfers, DriverFailuresAndStaleAnswersAreReportedAndPurged) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        std::vector<Injection> injections;
        FT_STATUS status;
        // Set where the chip took only part of the stream. It may still be waiting for the rest of
        // a command and would swallow the start of the next transaction as its operands.
        bool initialiseAgain;
    };
    // The transaction fits one USB write and one USB read, so every fault is set on call 1 and
    // every injection comes before write 1. Stale bytes make no driver call fail; the library has
    // to notice by itself that the answers are not its own.
    const Case cases[] = {
        {"write fails", {writeFails(1)}, {}, WRITE_FAILURE, false},
        {"write cut short", {writeTakes(1, 40)}, {}, FT_IO_ERROR, true},
        {"read fails", {readFails(1)}, {}, READ_FAILURE, false},
        {"read cut short", {readDelivers(1, 5)}, {}, FT_IO_ERROR, false},
        {"stale bytes waiting", {}, {{1, "fa"}}, FT_IO_ERROR, false},
        {"stale echo waiting", {}, {{1, "faaa"}}, FT_IO_ERROR, false},
        {"stale answers of a whole round", {}, {{1, "faaa0000faab"}}, FT_IO_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(registerDevice(), c.faults, c.injections);
        adapter::Bytes pointer{0};
        adapter::Bytes data(2, 0x5A);
        uint32_t completed = UNTOUCHED;
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, pointer), readOf(REGISTER_ADDRESS, data)},
                           &completed),
                  c.status);
        // Even the pointer write is not counted, because answers that can't be relied on prove no
        // message complete.
        EXPECT_EQ(completed, 0u);
        EXPECT_EQ(adapter::hex(data), "5a5a");
        EXPECT_EQ(purges(), 1u);
        // The hook hears of statuses that the driver returned. FT_IO_ERROR is the library's own
        // finding here and does not pass through it.
        expectHookSaw(c.status == FT_IO_ERROR ? FT_OK : c.status);

        if (c.initialiseAgain) {
            // The rate, the 2 ms latency and the options that the channel was first opened with.
            ChannelConf conf{TIMED.rate, 2, TIMED.options};
            ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        }
        // Writing a value and reading it back shows that both directions work again and that no
        // old answer is left in the queue.
        adapter::Bytes write = registerWrite(0, {0x42});
        EXPECT_EQ(transfer({writeOf(REGISTER_ADDRESS, write)}), FT_OK);
        EXPECT_EQ(readRegisters(0, 1), adapter::Bytes{0x42});
    }
}

TEST(StatusNames, EveryStatusHasItsNameAndOthersNone) {
    // The position in the list is the status value, so the order matters: FT_DEVICE_NOT_OPENED
    // stands at 3 and FT_INVALID_ARGS at 16.
    const char* const names[] = {"FT_OK",
                                 "FT_INVALID_HANDLE",
                                 "FT_DEVICE_NOT_FOUND",
                                 "FT_DEVICE_NOT_OPENED",
                                 "FT_IO_ERROR",
                                 "FT_INSUFFICIENT_RESOURCES",
                                 "FT_INVALID_PARAMETER",
                                 "FT_INVALID_BAUD_RATE",
                                 "FT_DEVICE_NOT_OPENED_FOR_ERASE",
                                 "FT_DEVICE_NOT_OPENED_FOR_WRITE",
                                 "FT_FAILED_TO_WRITE_DEVICE",
                                 "FT_EEPROM_READ_FAILED",
                                 "FT_EEPROM_WRITE_FAILED",
                                 "FT_EEPROM_ERASE_FAILED",
                                 "FT_EEPROM_NOT_PRESENT",
                                 "FT_EEPROM_NOT_PROGRAMMED",
                                 "FT_INVALID_ARGS",
                                 "FT_NOT_SUPPORTED",
                                 "FT_OTHER_ERROR",
                                 "FT_DEVICE_LIST_NOT_READY"};
    for (FT_STATUS status = 0; status < std::size(names); ++status)
        EXPECT_STREQ(I2C_StatusName(status), names[status]);
    // Ties the last constant to the last name, which the loop, working with plain numbers, doesn't
    // do.
    EXPECT_STREQ(I2C_StatusName(FT_DEVICE_LIST_NOT_READY), "FT_DEVICE_LIST_NOT_READY");
    // The first value after the table's 0 to 19, then the largest 32-bit one: both must give the
    // fallback text and not read past the names.
    EXPECT_STREQ(I2C_StatusName(20), "unknown status");
    EXPECT_STREQ(I2C_StatusName(0xFFFFFFFF), "unknown status");
}

}  // namespace
}  // namespace i2c_test
