// Batches of independent transactions (I2C_TransferBatch) and block reads
// whose count the device sends (I2C_MSG_RECV_LEN): each transaction's own
// outcome, the round trips they take, and the bus free after each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

// Chip type 8 with no option bits at 400000 Hz, so three-phase clocking stays in effect. The tests
// below all run on it.
constexpr Chip FAST = {8, 0, 400000, true};

// Each register holds i * 5 + 1 modulo 256. Since 5 is odd, the 256 values are all different, so a
// byte read from a wrong register shows up in a comparison. Register 0x50, for example, holds 401
// - 256 = 145.
adapter::Bytes memoryPattern() {
    adapter::Bytes memory(256);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 5 + 1);
    return memory;
}

class Batches : public ChannelTest {
  protected:
    // The counts take in everything logged since the channel was opened, so this has to come
    // before any further traffic on the handle.
    void expectOneRoundTrip() {
        EXPECT_EQ(writes().size(), 1u);
        EXPECT_EQ(readSizes().size(), 1u);
        EXPECT_EQ(purges(), 0u);
    }
    // Also requires that the adapter raised no warning during the test, which expectBusFree alone
    // is not relied on for.
    void expectFreeBus() {
        expectBusFree();
        EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    }
};

// A scan as one batch of quick writes: one round trip at 400 kHz.
TEST_F(Batches, AScanOfEveryAddressIsOneRoundTrip) {
    openChannelOn(FAST,
                  R"([{"kind": "register", "address": 16}, {"kind": "register", "address": 80},
                            {"kind": "eeprom", "address": 87}])");
    std::vector<I2C_Message> quick;
    std::vector<I2C_Transaction> scan;
    // 0x08 to 0x77 gives 112 messages of length zero: only the address goes out, and its
    // acknowledge is the whole answer.
    for (uint32_t address = 0x08; address <= 0x77; ++address)
        quick.push_back({address, 0, 0, nullptr});
    // The transactions point into quick, so they are built only once it has stopped growing; a
    // push_back after this could move the messages and leave the pointers dangling.
    for (auto& message : quick)
        scan.push_back({&message, 1, UNTOUCHED, UNTOUCHED});
    ASSERT_EQ(I2C_TransferBatch(handle, scan.data(), static_cast<uint32_t>(scan.size())), FT_OK);
    for (size_t i = 0; i < scan.size(); ++i) {
        const uint32_t address = quick[i].address;
        const bool present = address == 16 || address == 80 || address == 87;
        SCOPED_TRACE(address);
        // An absent device is an outcome of its own transaction, while the batch call still
        // returns FT_OK. A caller has to look at each status.
        EXPECT_EQ(scan[i].status, present ? FT_OK : FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(scan[i].completed, present ? 1u : 0u);
    }
    expectOneRoundTrip();
    expectFreeBus();
}

// 256 register reads in one batch: every byte right, in few round trips.
TEST_F(Batches, RegisterReadsComeBackInAFewRoundTrips) {
    openChannelOn(FAST, R"([{"kind": "register", "address": 80, "data": ")" +
                            adapter::hex(memoryPattern()) + R"("}])");
    // Both buffers get their full size here because the messages keep pointers to their elements.
    std::vector<uint8_t> pointers(256), values(256, 0);
    std::vector<I2C_Message> messages;
    for (uint32_t r = 0; r < 256; ++r) {
        pointers[r] = static_cast<uint8_t>(r);
        messages.push_back({80, 0, 1, &pointers[r]});
        messages.push_back({80, I2C_MSG_READ, 1, &values[r]});
    }
    std::vector<I2C_Transaction> dump;
    // Transaction r takes the pair at 2 * r: for r = 5, message 10 writes the register number and
    // message 11 reads the value. It is a second loop because messages must not grow any more.
    for (uint32_t r = 0; r < 256; ++r)
        dump.push_back({&messages[2 * r], 2, UNTOUCHED, 0});
    ASSERT_EQ(I2C_TransferBatch(handle, dump.data(), 256), FT_OK);
    for (const auto& transaction : dump) {
        EXPECT_EQ(transaction.status, FT_OK);
        EXPECT_EQ(transaction.completed, 2u);
    }
    EXPECT_EQ(adapter::hex(values), adapter::hex(memoryPattern()));
    EXPECT_LE(writes().size(), 4u);
    // Every write is paired with one read, so the number of writes is the number of round trips.
    EXPECT_EQ(writes().size(), readSizes().size());
    EXPECT_EQ(purges(), 0u);
    expectFreeBus();
}

// Each transaction has its own outcome; a refused byte does not end the batch.
TEST_F(Batches, AFailedTransactionLeavesTheOthersAlone) {
    openChannelOn(FAST, R"([{"kind": "register", "address": 80},
                            {"kind": "register", "address": 81, "nack_byte": 2}])");
    uint8_t good[] = {0x10, 0xA1}, refused[] = {0x10, 0xB2, 0xB3}, back = 0;
    uint8_t pointer = 0x10;
    // The third transaction carries flags that the library rejects; it stands between valid ones
    // to show that they still run.
    I2C_Message first{80, 0, 2, good}, second{81, 0, 3, refused}, bad{80, 0x8000, 0, nullptr};
    // Reads register 0x10 of device 80, which the first transaction sets to 0xA1. Getting that
    // value back shows that the write took effect and that the order of the batch was kept.
    I2C_Message readBack[] = {{80, 0, 1, &pointer}, {80, I2C_MSG_READ, 1, &back}};
    std::vector<I2C_Transaction> batch = {
        {&first, 1, 0, 0}, {&second, 1, 0, 0}, {&bad, 1, 0, 0}, {readBack, 2, 0, 0}};
    ASSERT_EQ(I2C_TransferBatch(handle, batch.data(), 4), FT_OK);
    EXPECT_EQ(batch[0].status, FT_OK);
    EXPECT_EQ(batch[1].status, FT_FAILED_TO_WRITE_DEVICE);
    // completed counts whole messages, not bytes, so a message refused partway counts as 0.
    EXPECT_EQ(batch[1].completed, 0u);
    EXPECT_EQ(batch[2].status, FT_INVALID_PARAMETER);
    EXPECT_EQ(batch[3].status, FT_OK);
    EXPECT_EQ(back, 0xA1);
    expectOneRoundTrip();
    expectFreeBus();
}

// A driver that fails ends the batch: what it did not reach is not run, and
// the bus is freed.
TEST_F(Batches, ADriverFailureStopsTheBatch) {
    std::vector<uint8_t> data(3000, 0x5A);
    std::vector<I2C_Message> writes;
    // 40 messages of 3000 bytes are 120000 bytes, enough to need several round trips, so that the
    // second read fails with work both before and after it. The messages share one data buffer, as
    // they only send from it.
    for (int i = 0; i < 40; ++i)
        writes.push_back({80, 0, static_cast<uint32_t>(data.size()), data.data()});
    std::vector<I2C_Transaction> batch;
    for (auto& message : writes)
        batch.push_back({&message, 1, 0, 0});
    openChannelOn(FAST, R"([{"kind": "register", "address": 80}])", {readFails(2)});
    // Unlike a refused byte, a driver failure is also returned by the call itself.
    EXPECT_EQ(I2C_TransferBatch(handle, batch.data(), 40), READ_FAILURE);
    size_t ran = 0, failed = 0, notRun = 0;
    for (const auto& transaction : batch) {
        if (transaction.status == FT_OK) ++ran;
        if (transaction.status == READ_FAILURE) ++failed;
        if (transaction.status == I2C_STATUS_NOT_RUN) {
            ++notRun;
            EXPECT_EQ(transaction.completed, 0u);
        }
    }
    EXPECT_GT(ran, 0u);
    EXPECT_GT(failed, 0u);
    EXPECT_GT(notRun, 0u);
    // The sum rules out a fourth status. The entries start with status 0, which is FT_OK, so one
    // that the library left unset would be counted as run; the check of the last entry guards
    // against that.
    EXPECT_EQ(ran + failed + notRun, batch.size());
    EXPECT_EQ(batch.back().status, I2C_STATUS_NOT_RUN);
    expectBusFree();
}

// Block reads: the device's first byte is the count of those after it.
TEST_F(Batches, ABlockReadTakesTheCountThatTheDeviceSends) {
    struct Case {
        uint8_t count;
        uint8_t extra;  // 2: a PEC byte after the block
        FT_STATUS status;
    };
    // 1 and 32 are the ends of the accepted range, 0 and 33 the first values outside it.
    const Case cases[] = {{1, 1, FT_OK},
                          {32, 1, FT_OK},
                          {5, 2, FT_OK},
                          {0, 1, I2C_STATUS_BLOCK_COUNT_ERROR},
                          {33, 1, I2C_STATUS_BLOCK_COUNT_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " with " + std::to_string(c.extra));
        adapter::Bytes memory = memoryPattern();
        memory[0x40] = c.count;
        openChannelOn(FAST, R"([{"kind": "register", "address": 80, "data": ")" +
                                adapter::hex(memory) + R"("}])");
        uint8_t command = 0x40;
        std::vector<uint8_t> block(40, 0xEE);
        // The first byte of the buffer is an input as well: it says how many bytes to read besides
        // the counted ones, the count byte included. The received count then overwrites it, so it
        // must be set again before each call.
        block[0] = c.extra;
        I2C_Message messages[] = {{80, 0, 1, &command},
                                  {80, I2C_MSG_READ | I2C_MSG_RECV_LEN, 40, block.data()}};
        uint32_t completed = UNTOUCHED;
        EXPECT_EQ(I2C_Transfer(handle, messages, 2, &completed), c.status);
        EXPECT_EQ(block[0], c.count);
        if (c.status == FT_OK) {
            // For count 5 and extra 2 this is 1 + 5 + 1 = 7: the count, five data bytes and one
            // more. Bytes 1 to 6 of the block then match registers 0x41 to 0x46.
            const uint32_t read = 1u + c.count + (c.extra - 1u);
            EXPECT_EQ(messages[1].length, read);
            EXPECT_EQ(completed, 2u);
            EXPECT_EQ(
                adapter::hex(adapter::Bytes(block.begin() + 1, block.begin() + read)),
                adapter::hex(adapter::Bytes(memory.begin() + 0x41, memory.begin() + 0x40 + read)));
            EXPECT_EQ(block[read], 0xEE) << "nothing beyond the block";
            EXPECT_EQ(writes().size(), 2u) << "the count, then the rest";
        } else {
            // With a bad count, only the count byte is stored and the length says so; the one
            // completed message is the register pointer write.
            EXPECT_EQ(messages[1].length, 1u);
            EXPECT_EQ(completed, 1u);
            EXPECT_EQ(block[1], 0xEE);
        }
        expectFreeBus();
        // The next transaction works.
        uint8_t value = 0;
        I2C_Message again[] = {{80, 0, 1, &command}, {80, I2C_MSG_READ, 1, &value}};
        EXPECT_EQ(I2C_Transfer(handle, again, 2, nullptr), FT_OK);
        EXPECT_EQ(value, c.count);
    }
}

// Block reads in a batch, between other transactions, and a bad block
// description refused before anything is sent.
TEST_F(Batches, BlockReadsInABatch) {
    adapter::Bytes memory = memoryPattern();
    memory[0x20] = 3;
    openChannelOn(FAST, R"([{"kind": "register", "address": 80, "data": ")" + adapter::hex(memory) +
                            R"("}])");
    uint8_t command = 0x20, pointer = 0x50, plain = 0;
    std::vector<uint8_t> block(33, 0), tooSmall(20, 1);
    // A block needs room for 32 bytes plus the extra ones. With extra 1 that is 33, so a buffer of
    // 20 is refused whatever count the device would send.
    block[0] = 1;
    I2C_Message blockRead[] = {{80, 0, 1, &command},
                               {80, I2C_MSG_READ | I2C_MSG_RECV_LEN, 33, block.data()}};
    I2C_Message plainRead[] = {{80, 0, 1, &pointer}, {80, I2C_MSG_READ, 1, &plain}};
    I2C_Message badBlock{80, I2C_MSG_READ | I2C_MSG_RECV_LEN, 20, tooSmall.data()};
    // plainRead is used twice and both runs store into the same variable, so only the two statuses
    // tell the runs apart.
    std::vector<I2C_Transaction> batch = {
        {plainRead, 2, 0, 0}, {blockRead, 2, 0, 0}, {&badBlock, 1, 0, 0}, {plainRead, 2, 0, 0}};
    ASSERT_EQ(I2C_TransferBatch(handle, batch.data(), 4), FT_OK);
    EXPECT_EQ(batch[0].status, FT_OK);
    EXPECT_EQ(batch[1].status, FT_OK);
    EXPECT_EQ(batch[1].completed, 2u);
    EXPECT_EQ(batch[2].status, FT_INVALID_PARAMETER);
    EXPECT_EQ(batch[3].status, FT_OK);
    EXPECT_EQ(plain, memory[0x50]);
    EXPECT_EQ(adapter::hex(adapter::Bytes(block.begin(), block.begin() + 4)),
              adapter::hex(adapter::Bytes(memory.begin() + 0x20, memory.begin() + 0x24)));
    // The bytes after the count can be requested only once the count is known, which splits the
    // batch once; the other transactions add no round trip.
    EXPECT_EQ(writes().size(), 2u);
    expectFreeBus();
}

// Two block reads in one transaction, joined by a repeated start: each takes
// the count that the device sends before it.
TEST_F(Batches, TwoBlockReadsInOneTransaction) {
    adapter::Bytes memory = memoryPattern();
    // A count of 3 covers registers 1 to 3, so the next byte sent is register 4. The pattern alone
    // would put 21 there, also a valid count; 31 makes the second block clearly longer.
    memory[0] = 3;
    memory[4] = 31;
    openChannelOn(FAST, R"([{"kind": "register", "address": 80, "data": ")" + adapter::hex(memory) +
                            R"("}])");
    std::vector<uint8_t> first(33, 0xC5), second(33, 0xC5);
    first[0] = second[0] = 1;
    uint8_t pointer = 0;
    I2C_Message messages[] = {{80, 0, 1, &pointer},
                              {80, I2C_MSG_READ | I2C_MSG_RECV_LEN, 33, first.data()},
                              {80, I2C_MSG_READ | I2C_MSG_RECV_LEN, 33, second.data()}};
    uint32_t completed = UNTOUCHED;
    ASSERT_EQ(I2C_Transfer(handle, messages, 3, &completed), FT_OK);
    EXPECT_EQ(completed, 3u);
    // The length given as room, 33, is replaced by the bytes read: the count and three data bytes.
    // To use the message again, a caller has to restore it.
    EXPECT_EQ(messages[1].length, 4u);
    EXPECT_EQ(adapter::hex(adapter::Bytes(first.begin(), first.begin() + 4)),
              adapter::hex(adapter::Bytes(memory.begin(), memory.begin() + 4)));
    // The second read goes on from the pointer after the first: its count is
    // memory[0x04] = 31, then 31 bytes.
    EXPECT_EQ(messages[2].length, 32u);
    EXPECT_EQ(adapter::hex(adapter::Bytes(second.begin(), second.begin() + 32)),
              adapter::hex(adapter::Bytes(memory.begin() + 4, memory.begin() + 36)));
    EXPECT_EQ(writes().size(), 3u) << "one round trip more for each count";
    expectFreeBus();
}

}  // namespace
}  // namespace i2c_test
