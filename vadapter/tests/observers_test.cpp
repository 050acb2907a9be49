// The observers: the call log and transcript files mirror the in-memory
// texts as events happen, and the VCD waveform decodes, with an independent
// decoder (and with sigrok-cli where it is installed), to the transcript.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "harness.h"
#include "hex.h"
#include "observer_text.h"
#include "probe_command.h"

namespace vt {
namespace {

using vd2xx::Handle;
using Events = std::vector<std::string>;

// One level change of one wire, under its name rather than its VCD identifier.
struct Change {
    uint64_t time;
    std::string wire;
    bool level;
};

// `changes` keeps file order. `lastTimestamp` is kept apart because a timestamp at the end of the
// file may have no change after it.
struct Waveform {
    std::map<std::string, std::string> wireById;
    std::string timescale;
    std::vector<Change> changes;
    uint64_t lastTimestamp = 0;
};

// Reads the parts of a VCD file that this adapter writes.
Waveform parseVcd(const std::string& text) {
    // Works on whitespace-separated tokens, so line breaks do not matter. Header tokens other than
    // the three handled below are skipped until $enddefinitions.
    Waveform wave;
    std::istringstream in(text);
    std::string token;
    uint64_t now = 0;
    bool definitions = true;
    while (in >> token) {
        if (definitions) {
            if (token == "$var") {
                // A declaration such as `$var wire 1 ! scl $end` has five tokens after $var; this
                // one would map "!" to "scl".
                std::string type, width, id, name, end;
                in >> type >> width >> id >> name >> end;
                wave.wireById[id] = name;
            } else if (token == "$timescale") {
                std::string unit, end;
                in >> wave.timescale >> unit >> end;
                wave.timescale += " " + unit;
            } else if (token == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (token[0] == '#') {
            const uint64_t stamp = std::stoull(token.substr(1));
            // The added 1 lets the opening #0 pass while `now` is still 0 (0 + 1 > 0). After a
            // later stamp, say 500, the next one must be at least 501.
            EXPECT_GT(stamp + (now == 0 ? 1 : 0), now) << "timestamps increase";
            now = stamp;
            wave.lastTimestamp = stamp;
        } else if (token[0] == '0' || token[0] == '1') {
            // A scalar change has its value and identifier in one token: "0!" sets the wire with
            // identifier "!" low. An undeclared identifier makes at() throw. Tokens such as
            // $dumpvars match neither branch and are ignored.
            wave.changes.push_back({now, wave.wireById.at(token.substr(1)), token[0] == '1'});
        }
    }
    return wave;
}

// An I2C decoder of its own, working on the waveform only.
Events decodeI2c(const Waveform& wave) {
    Events events;
    // Both lines start high, the level of an idle bus.
    bool scl = true, sda = true, inTransaction = false, read = false, addressPhase = false;
    int bits = 0;
    unsigned byte = 0;
    // Eight bits shifted in: the byte always fits.
    auto hexByte = [](unsigned value) { return vd2xx::hexByte(static_cast<uint8_t>(value)); };
    for (const Change& change : wave.changes) {
        // The initial values set the levels without being judged as edges, so a line that begins
        // low does not look like a start.
        if (change.time == 0) {  // initial values
            if (change.wire == "scl") scl = change.level;
            if (change.wire == "sda") sda = change.level;
            continue;
        }
        if (change.wire == "sda") {
            // With SCL high, a fall of SDA is a start and a rise is a stop. With SCL low, SDA is
            // only being set up for the next bit, and just its level is stored.
            if (scl && sda && !change.level) {
                events.push_back(inTransaction ? "restart" : "start");
                inTransaction = addressPhase = true;
                // The SCL rise that leads into a repeated start has already been counted as a bit,
                // so the count must begin again here.
                bits = 0;
                byte = 0;
            } else if (scl && !sda && change.level) {
                events.push_back("stop");
                inTransaction = false;
            }
            sda = change.level;
        } else if (change.wire == "scl") {
            if (!scl && change.level && inTransaction) {
                // Bits are sampled as SCL rises: the first eight are shifted in, highest first,
                // and the ninth is the receiver's answer, low for ACK.
                if (++bits <= 8) {
                    byte = byte << 1 | (sda ? 1u : 0u);
                } else {
                    const std::string answer = sda ? "NACK" : "ACK";
                    if (addressPhase) {
                        // The first byte after a start holds the 7-bit address above the direction
                        // bit: 0x51 gives address 0x28 with read set, and 0x50 gives the same
                        // address with write. The direction then labels the data bytes up to the
                        // next start.
                        read = (byte & 1) != 0;
                        events.push_back("addr " + hexByte(byte >> 1) + (read ? " R " : " W ") +
                                         answer);
                        addressPhase = false;
                    } else {
                        events.push_back((read ? "read " : "write ") + hexByte(byte) + " " +
                                         answer);
                    }
                    bits = 0;
                    byte = 0;
                }
            }
            scl = change.level;
        }
    }
    return events;
}

// Runs each test with all three observer files switched on and one register device at 0x28 on the
// bus.
class Observers : public AdapterTest {
  protected:
    void SetUp() override {
        // The base class clears the variables and resets first, so no observer file is open while
        // leftovers are removed below.
        AdapterTest::SetUp();
        for (const auto& [variable, name] : files_) {
            std::filesystem::remove(temporaryPath(name));
            setEnvironment(variable, temporaryPath(name).c_str());
        }
        // This second reset picks up the variables just set. The scenario is loaded after it,
        // because a reset would replace a loaded scenario.
        vd2xx_reset();
        load(oneDevice(8, "[" + registerAt(0x28, R"("data": "00 5A A5")") + "]"));
    }
    void TearDown() override {
        AdapterTest::TearDown();  // finishes the files
        for (const auto& [variable, name] : files_)
            std::filesystem::remove(temporaryPath(name));
    }

    // A write of the pointer and two bytes, then a read of two bytes back,
    // with upper pin 0 driven low in between.
    void transactions() {
        const Handle handle = openI2c();
        // Address byte 0x50 is 0x28 shifted left by one with the write bit. The pointer 0x01
        // places 0x12 and 0x34 over the initial 5A A5.
        write(handle, startCondition() + byteOut(0x50) + byteOut(0x01) + byteOut(0x12) +
                          byteOut(0x34) + stopCondition() + upperPins(0x00, 0x01));
        // Sets the pointer back to 0x01 and, without a stop, starts again to read. The second
        // byteIn answers NACK, which ends the read before the stop.
        write(handle, startCondition() + byteOut(0x50) + byteOut(0x01) + startCondition() +
                          byteOut(0x51) + byteIn(true) + byteIn(false) + stopCondition());
        // One reply for each byteOut or byteIn: four from the first stream, and three acknowledges
        // plus two data bytes from the second, 9 in all.
        read(handle, 9);
    }

    // Pairs each environment variable with the file name that temporaryPath() makes unique to the
    // test.
    const std::vector<std::pair<const char*, std::string>> files_ = {
        {"VD2XX_LOG", "log.jsonl"},
        {"VD2XX_TRANSCRIPT", "transcript.txt"},
        {"VD2XX_VCD", "wave.vcd"}};
};

TEST_F(Observers, FilesHoldWhatTheControlInterfaceShowsAsItHappens) {
    transactions();
    // No reset comes before these comparisons, so the files must already hold everything that the
    // memory texts hold.
    EXPECT_EQ(observer_text::fileText(temporaryPath("log.jsonl")), std::string(vd2xx_call_log()));
    EXPECT_EQ(observer_text::fileText(temporaryPath("transcript.txt")),
              std::string(vd2xx_transcript()));
    // Reading back 0x12 and 0x34, not 5A A5, shows that the first transaction's data was stored.
    const Events expected = {"start",           "addr 0x28 W ACK",
                             "write 0x01 ACK",  "write 0x12 ACK",
                             "write 0x34 ACK",  "stop",
                             "start",           "addr 0x28 W ACK",
                             "write 0x01 ACK",  "restart",
                             "addr 0x28 R ACK", "read 0x12 ACK",
                             "read 0x34 NACK",  "stop"};
    EXPECT_EQ(busEvents(), expected);
    // busEvents() leaves out the upper pins, so that event is looked up in the full list.
    const auto all = events();
    EXPECT_NE(std::find(all.begin(), all.end(), "upper0 low"), all.end());
}

TEST_F(Observers, TheWaveformDecodesToTheTranscript) {
    transactions();
    const Waveform wave = parseVcd(observer_text::fileText(temporaryPath("wave.vcd")));
    EXPECT_EQ(wave.timescale, "1 ns");
    std::vector<std::string> names;
    for (const auto& [id, name] : wave.wireById)
        names.push_back(name);
    // The map is ordered by VCD identifier, so the names are sorted to make the comparison
    // independent of how identifiers are given out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"scl", "sda", "upper0", "upper1", "upper2", "upper3",
                                               "upper4", "upper5", "upper6", "upper7"}));
    // The two sides come by separate ways: one from the wire levels in the file, the other from
    // the adapter's transcript.
    EXPECT_EQ(decodeI2c(wave), busEvents());
    // The two lines never move at the same instant (the settling order).
    std::map<uint64_t, int> busChangesAt;
    for (const Change& change : wave.changes) {
        if (change.time > 0 && (change.wire == "scl" || change.wire == "sda")) {
            // A count in the map starts at zero, so the first change at an instant gives 1 and a
            // second gives 2 and fails. Simultaneous changes would leave it open whether SDA moved
            // while SCL was high.
            EXPECT_EQ(++busChangesAt[change.time], 1) << "two line changes at " << change.time;
        }
    }
    // Skips the initial value at time 0 and finds the first real change of the pin.
    const auto upper = std::find_if(wave.changes.begin(), wave.changes.end(), [](const Change& c) {
        return c.wire == "upper0" && c.time > 0;
    });
    ASSERT_NE(upper, wave.changes.end());
    EXPECT_FALSE(upper->level) << "input pins read high; the output then drives it";
}

TEST_F(Observers, TheWaveformEndsWithATimestampAfterTheLastChange) {
    transactions();
    // With the variable still set, the reset would open the same path again before the test could
    // read the finished file.
    setEnvironment("VD2XX_VCD", nullptr);
    vd2xx_reset();  // finishes the file, starts no new one
    const Waveform wave = parseVcd(observer_text::fileText(temporaryPath("wave.vcd")));
    ASSERT_FALSE(wave.changes.empty());
    // The closing timestamp must be strictly later, so that the last level has a length in a
    // viewer or decoder.
    EXPECT_GT(wave.lastTimestamp, wave.changes.back().time);
}

TEST_F(Observers, AProcessThatEndsByExitLeavesCompleteFiles) {
    // This process lets go of the files; the probe process powers the sensor
    // and probes every address, then returns from main: the adapter's
    // destructor finishes the waveform.
    for (const auto& [variable, name] : files_)
        setEnvironment(variable, nullptr);
    // The order matters: the reset lets go of the files while the variables are unset, and the
    // variables are set again afterwards without another reset. So the child process inherits the
    // paths while this process does not open them.
    vd2xx_reset();
    for (const auto& [variable, name] : files_)
        setEnvironment(variable, temporaryPath(name).c_str());
    ASSERT_EQ(std::system(probeCommand().c_str()), 0);
    const Waveform wave = parseVcd(observer_text::fileText(temporaryPath("wave.vcd")));
    ASSERT_FALSE(wave.changes.empty());
    EXPECT_GT(wave.lastTimestamp, wave.changes.back().time);
    const std::string transcript = observer_text::fileText(temporaryPath("transcript.txt"));
    EXPECT_NE(transcript.find("addr 0x28 W ACK"), std::string::npos);
    EXPECT_NE(observer_text::fileText(temporaryPath("log.jsonl")).find("\"call\":\"FT_Close\""),
              std::string::npos);
}

TEST_F(Observers, MemoryKeepsTheLatestLinesWhileTheFilesKeepEveryLine) {
    // Upper pin 0 of the first device toggled over and over: two transcript
    // lines a toggle, over the window after 30,000 (built in place: repeat()
    // copies its growing result at every step). Then bytes to the second
    // device, which is not in MPSSE mode: long call-log lines (the bytes in
    // hex) and no events.
    load(R"({"devices": [{"type": 8}, {"type": 8}]})");
    const Handle handle = openI2c(0);
    // Six bytes that drive the pin high and then low. 34,000 of them make 204,000 bytes in a
    // single write and 68,000 transcript lines.
    const Bytes toggle = upperPins(0x01, 0x01) + upperPins(0x00, 0x01);
    Bytes toggles;
    for (int i = 0; i < 34000; ++i)
        toggles.insert(toggles.end(), toggle.begin(), toggle.end());
    write(handle, toggles);
    const Handle plain = open(1);
    // Each write is at least 400,000 hex characters in the log, so the four together add over 1.6
    // million.
    for (int i = 0; i < 4; ++i)
        write(plain, Bytes(200000, 0x5A));

    for (const auto& [memory, name] :
         {std::pair{std::string(vd2xx_call_log()), "log.jsonl"},
          std::pair{std::string(vd2xx_transcript()), "transcript.txt"}}) {
        const std::string file = observer_text::fileText(temporaryPath(name));
        // If the file itself fitted in the window, nothing would have been dropped and the checks
        // below would prove nothing.
        ASSERT_GT(file.size(), VD2XX_MEMORY_WINDOW_BYTES) << name;
        EXPECT_LE(memory.size(), VD2XX_MEMORY_WINDOW_BYTES) << name;
        // Guards against trimming too much: at least half the window must still be filled after
        // old lines are dropped.
        EXPECT_GT(memory.size(), VD2XX_MEMORY_WINDOW_BYTES / 2) << name;
        // The latest whole lines: a tail of the file that begins after a line end.
        ASSERT_TRUE(file.ends_with(memory)) << name;
        // The character just before the tail must end a line. The index is valid because the file
        // was found to be larger than the window and the memory text no larger.
        EXPECT_EQ(file[file.size() - memory.size() - 1], '\n') << name;
    }
    const std::vector<Json> kept = calls();
    ASSERT_FALSE(kept.empty());
    EXPECT_GT(kept.front().at("seq").get<int>(), 1) << "the oldest lines are gone from memory";
    EXPECT_EQ(kept.back().at("call"), "FT_Write");

    vd2xx_clear_logs();
    EXPECT_EQ(std::string(vd2xx_call_log()), "");
    // Clearing the logs leaves the device open and its pin state in place. The last toggle left
    // the pin low, so driving it high gives exactly one event and one logged call.
    write(handle, upperPins(0x01, 0x01));
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(events(), (Events{"upper0 high"}));
}

#if !defined(_WIN32)
TEST_F(Observers, SigrokDecodesTheWaveformToTheSameTransactions) {
    // A non-zero status means that the shell could not run the tool, and the test is skipped
    // rather than failed.
    if (std::system("sigrok-cli --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    transactions();
    const Events expected = busEvents();
    // Finishes the waveform before the other program reads it, so that the file has its closing
    // timestamp.
    setEnvironment("VD2XX_VCD", nullptr);
    vd2xx_reset();
    const std::string command = "sigrok-cli -I vcd -i '" + temporaryPath("wave.vcd") +
                                "' -P i2c:scl=scl:sda=sda -A i2c=start:repeat-start:stop:"
                                "address-read:address-write:data-read:data-write:ack:nack";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    ASSERT_EQ(pclose(pipe), 0) << output;
    // Its annotations, one per line: "i2c-1: Address write: 28", "i2c-1: ACK", ...
    Events decoded;
    for (const auto& line : observer_text::lines(output)) {
        // Cuts off the decoder's own label: "i2c-1: Address write: 28" becomes "Address write:
        // 28". Only the first ": " counts, so the one inside the annotation stays.
        const std::string text = line.substr(line.find(": ") + 2);
        // The offsets below are the lengths of the matched prefixes: "Address write: " has 15
        // characters, so hex(15) turns "Address write: 28" into "0x28".
        auto hex = [&](size_t at) { return "0x" + text.substr(at); };
        if (text == "Start")
            decoded.push_back("start");
        else if (text == "Start repeat")
            decoded.push_back("restart");
        else if (text == "Stop")
            decoded.push_back("stop");
        else if (text.rfind("Address write: ", 0) == 0)
            decoded.push_back("addr " + hex(15) + " W");
        else if (text.rfind("Address read: ", 0) == 0)
            decoded.push_back("addr " + hex(14) + " R");
        else if (text.rfind("Data write: ", 0) == 0)
            decoded.push_back("write " + hex(12));
        else if (text.rfind("Data read: ", 0) == 0)
            decoded.push_back("read " + hex(11));
        else if (text == "ACK" || text == "NACK")
            decoded.back() += " " + text;
    }
    EXPECT_EQ(decoded, expected) << output;
}
#endif

}  // namespace
}  // namespace vt
