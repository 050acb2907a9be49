// A long run in one process, as a program that uses the library for hours
// does: mixed transactions against the adapter, every one's data checked
// against a model of the register device and every warning of the bus
// transcript checked, and the process's resident memory and open
// descriptors sampled after the first thousand transactions and at the end,
// where they must be the same.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "observer_text.h"
#include "process_usage.h"
#include "tavrel_i2c.h"

namespace {

constexpr uint32_t REGISTER_ADDRESS = 0x50;

constexpr unsigned TRANSACTIONS = 100000;
constexpr unsigned FIRST_SAMPLE = 1000;
constexpr unsigned CHECK_EVERY = 10000;

// Resident memory may move by this much between the samples: the heap's own
// bookkeeping, not anything that grows with the transactions. Natively it
// moves by a few KiB, and over 99,000 transactions even 6 bytes each would
// exceed the tolerance. AddressSanitizer's allocator moves it up and down by
// up to 600 KiB from sample to sample; there a leak of one allocation per
// transaction still exceeds 2 MiB, since each allocation carries at least
// 32 bytes of its own with its redzones.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t RESIDENT_TOLERANCE = 2 * 1024 * 1024;
#else
constexpr size_t RESIDENT_TOLERANCE = 512 * 1024;
#endif

using Bytes = std::vector<uint8_t>;

enum class Kind {
    FastWrite,         // pointer and two bytes in one USB write
    FastBitsWrite,     // the same, counted in bits
    PointerWrite,      // the pointer alone, byte by byte, no stop
    FastPointerWrite,  // the pointer alone through the fast path, no stop
    FastPointerWriteBeforeFastRead,
    Read,          // two bytes byte by byte after a repeated start, the last refused
    FastRead,      // three bytes in one USB write, each acknowledged
    FastBitsRead,  // eight bits in one USB write, no acknowledge
    GpioWrite,     // the upper pins driven
    GpioRead,      // and read back
};

// The transactions of one round, each read after the pointer write before it.
// Every byte-by-byte byte costs the library a 1 ms wait, so they come once a
// round and the fast path does the rest.
constexpr Kind MIX[] = {
    Kind::FastWrite,
    Kind::PointerWrite,
    Kind::Read,
    Kind::FastWrite,
    Kind::FastPointerWrite,
    Kind::FastBitsRead,
    Kind::GpioWrite,
    Kind::GpioRead,
    Kind::FastBitsWrite,
    Kind::FastPointerWriteBeforeFastRead,
    Kind::FastRead,
    Kind::FastWrite,
    Kind::FastPointerWrite,
    Kind::FastBitsRead,
    Kind::FastBitsWrite,
    Kind::GpioWrite,
    Kind::GpioRead,
    Kind::FastPointerWriteBeforeFastRead,
    Kind::FastRead,
    Kind::FastBitsWrite,
};

struct Sample {
    unsigned transactions;
    size_t resident;
    std::optional<size_t> descriptors;
};

class SoakRun {
  public:
    explicit SoakRun(FT_HANDLE* handle) : handle_(handle) {
        for (auto& byte : memory_)
            byte = randomByte();
    }

    // What the register device holds at the start, for the scenario.
    std::string memoryHex() const { return adapter::hex(Bytes(memory_.begin(), memory_.end())); }

    // One transaction of the mix; false (after a test failure) when it went wrong.
    bool transaction(unsigned n) {
        switch (MIX[n % std::size(MIX)]) {
            case Kind::FastWrite:
                return fastWrite(XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES, 3);
            case Kind::FastBitsWrite:
                return fastWrite(XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES | XFER_FAST_BITS,
                                 24);
            case Kind::PointerWrite:
                return pointerWrite(XFER_START_BIT);  // byte by byte, no stop
            case Kind::FastPointerWrite:
                return pointerWrite(XFER_START_BIT | XFER_FAST_BYTES);
            case Kind::FastPointerWriteBeforeFastRead:
                return pointerWrite(XFER_START_BIT | XFER_FAST_BYTES, 3);
            case Kind::Read:
                return read(XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE, 2);
            case Kind::FastRead:
                return read(XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES, 3);
            case Kind::FastBitsRead:
                // Bits mode without acknowledge handling: one plain 8-bit chunk.
                return read(XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BITS, 8);
            case Kind::GpioWrite:
                return gpioWrite();
            case Kind::GpioRead:
                return gpioRead();
        }
        return false;
    }

  private:
    uint8_t randomByte() { return static_cast<uint8_t>(random_() & 0xFF); }

    // The register pointer and two data bytes (`length` counts bits with XFER_FAST_BITS).
    bool fastWrite(uint32_t options, uint32_t length) {
        const Bytes bytes = {randomByte(), randomByte(), randomByte()};
        uint32_t transferred = 0;
        const FT_STATUS status = I2C_DeviceWrite(*handle_, REGISTER_ADDRESS, length, bytes.data(),
                                                 &transferred, options);
        EXPECT_EQ(status, FT_OK) << "write with options " << options;
        EXPECT_EQ(transferred, length);
        memory_[bytes[0]] = bytes[1];
        memory_[static_cast<uint8_t>(bytes[0] + 1)] = bytes[2];
        return status == FT_OK && transferred == length;
    }

    // A fast read acknowledges its last byte too, so the device goes on to send
    // the next one, and only a next byte that begins with a 1 leaves SDA to the
    // stop condition. Before such a read of `fastReadLength` bytes the pointer
    // goes where that holds.
    bool pointerWrite(uint32_t options, unsigned fastReadLength = 0) {
        pointer_ = randomByte();
        while (fastReadLength != 0 && (memory_[uint8_t(pointer_ + fastReadLength)] & 0x80) == 0)
            ++pointer_;
        uint32_t transferred = 0;
        const FT_STATUS status =
            I2C_DeviceWrite(*handle_, REGISTER_ADDRESS, 1, &pointer_, &transferred, options);
        EXPECT_EQ(status, FT_OK) << "pointer write with options " << options;
        EXPECT_EQ(transferred, 1u);
        return status == FT_OK && transferred == 1;
    }

    // Reads from the pointer that the previous transaction wrote: `length`
    // bytes, or bits with XFER_FAST_BITS.
    bool read(uint32_t options, uint32_t length) {
        const uint32_t bytes = (options & XFER_FAST_BITS) != 0 ? (length + 7) / 8 : length;
        Bytes got(bytes, 0xEE);
        uint32_t transferred = 0;
        const FT_STATUS status =
            I2C_DeviceRead(*handle_, REGISTER_ADDRESS, length, got.data(), &transferred, options);
        Bytes expected;
        for (uint32_t i = 0; i < bytes; ++i)
            expected.push_back(memory_[static_cast<uint8_t>(pointer_ + i)]);
        // A fast read reports bits, the byte-by-byte read bytes.
        const bool fast = (options & (XFER_FAST_BYTES | XFER_FAST_BITS)) != 0;
        const uint32_t expectedCount = fast ? 8 * bytes : bytes;
        EXPECT_EQ(status, FT_OK) << "read with options " << options;
        EXPECT_EQ(transferred, expectedCount);
        EXPECT_EQ(adapter::hex(got), adapter::hex(expected))
            << "read with options " << options << " from register " << int(pointer_);
        return status == FT_OK && transferred == expectedCount && got == expected;
    }

    bool gpioWrite() {
        levels_ = randomByte();
        const FT_STATUS status = FT_WriteGPIO(*handle_, 0xFF, levels_);
        EXPECT_EQ(status, FT_OK);
        return status == FT_OK;
    }

    // Outputs read back the levels they drive.
    bool gpioRead() {
        uint8_t levels = 0;
        const FT_STATUS status = FT_ReadGPIO(*handle_, &levels);
        EXPECT_EQ(status, FT_OK);
        EXPECT_EQ(int(levels), int(levels_));
        return status == FT_OK && levels == levels_;
    }

    FT_HANDLE* handle_;                  // opened after the scenario is loaded
    std::array<uint8_t, 256> memory_{};  // the register device's memory
    std::minstd_rand random_{20240611};
    uint8_t pointer_ = 0;
    uint8_t levels_ = 0;
};

void setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

// Reads the transcript file as the adapter writes it, a stretch at a time.
// Only the warnings that the library's prescribed streams cause on a real
// bus may appear: the chip still drives the last 1 of a byte while the device
// pulls its acknowledge low, and a fast read acknowledges its last byte
// before the stop.
class TranscriptWatch {
  public:
    explicit TranscriptWatch(std::string path) : path_(std::move(path)) {}

    void expectOnlyPrescribedWarnings(unsigned transactions) {
        static const std::regex prescribed(
            "warning (contention on SDA: the chip drives it high while a device pulls it low"
            "|the master acknowledged the last byte read \\(0x[0-9A-F]{2}\\) and then sent a "
            "stop)");
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line) && !in.eof()) {  // whole lines only
            offset_ += line.size() + 1;
            ++lines_;
            const std::string event = observer_text::withoutTimestamp(line);
            if (!observer_text::isWarning(event)) continue;
            EXPECT_TRUE(std::regex_match(event, prescribed))
                << event << " (within the first " << transactions << " transactions)";
        }
    }

    size_t lines() const { return lines_; }

  private:
    std::string path_;
    size_t offset_ = 0;
    size_t lines_ = 0;
};

Sample sample(unsigned transactions) {
    return {transactions, soak::residentBytes(), soak::openDescriptors()};
}

std::string describe(const Sample& s) {
    std::string text = std::to_string(s.transactions) + " transactions: resident " +
                       std::to_string(s.resident / 1024) + " KiB";
    if (s.descriptors) text += ", " + std::to_string(*s.descriptors) + " open descriptors";
    return text;
}

// The process works as a user's program does: the adapter takes its scenario
// from VD2XX_SCENARIO and writes the transcript to VD2XX_TRANSCRIPT, and
// nothing calls its control interface.
TEST(Soak, MixedTransactionsKeepTheirDataAndTheProcessStaysTheSameSize) {
    FT_HANDLE handle = nullptr;
    SoakRun run(&handle);
    const auto folder = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(std::random_device{}());
    const std::string scenarioPath = (folder / ("tavrel-soak-" + tag + ".json")).string();
    const std::string transcriptPath = (folder / ("tavrel-soak-" + tag + ".txt")).string();
    {
        std::ofstream scenario(scenarioPath, std::ios::binary);
        scenario << adapter::oneDevice(8, R"([{"kind": "register", "address": )" +
                                              std::to_string(REGISTER_ADDRESS) + R"(, "data": ")" +
                                              run.memoryHex() + R"("}])");
    }
    setEnvironment("VD2XX_SCENARIO", scenarioPath);
    setEnvironment("VD2XX_TRANSCRIPT", transcriptPath);
    for (const char* unused : {"VD2XX_LOG", "VD2XX_VCD", "VD2XX_STATE"})
        setEnvironment(unused, "");

    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ChannelConf conf{100000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);

    TranscriptWatch transcript(transcriptPath);
    std::vector<Sample> samples;
    const auto began = std::chrono::steady_clock::now();
    for (unsigned n = 0; n < TRANSACTIONS; ++n) {
        ASSERT_TRUE(run.transaction(n)) << "transaction " << n;
        const unsigned done = n + 1;
        if (done == FIRST_SAMPLE || done % CHECK_EVERY == 0) {
            transcript.expectOnlyPrescribedWarnings(done);
            samples.push_back(sample(done));
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    for (const auto& s : samples)
        std::printf("soak: %s\n", describe(s).c_str());
    std::printf("soak: %u transactions in %.1f s\n", TRANSACTIONS, seconds);
    transcript.expectOnlyPrescribedWarnings(TRANSACTIONS);
    EXPECT_GT(transcript.lines(), size_t{TRANSACTIONS}) << "the transcript holds every transaction";

    // The measurements are done: the adapter lets go of its files (Windows
    // removes no open file), and they go.
    setEnvironment("VD2XX_SCENARIO", "");
    setEnvironment("VD2XX_TRANSCRIPT", "");
    adapter::reset();
    std::filesystem::remove(scenarioPath);
    std::filesystem::remove(transcriptPath);

    const Sample& first = samples.front();
    const Sample& last = samples.back();
    ASSERT_EQ(first.transactions, FIRST_SAMPLE);
    ASSERT_EQ(last.transactions, TRANSACTIONS);
    EXPECT_LE(last.resident, first.resident + RESIDENT_TOLERANCE)
        << describe(first) << "; " << describe(last);
    EXPECT_EQ(last.descriptors, first.descriptors) << describe(first) << "; " << describe(last);
    RecordProperty("resident_kib_after_first", static_cast<int>(first.resident / 1024));
    RecordProperty("resident_kib_at_end", static_cast<int>(last.resident / 1024));
}

}  // namespace
