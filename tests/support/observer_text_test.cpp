// The text helpers that every transcript check goes through: a helper that
// dropped events would make each "no warnings" check pass.
#include "observer_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <process.h>
// The Windows runtime names the function _getpid; the alias lets the file test below use one name
// on both platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

using Lines = std::vector<std::string>;

// getline splits at "\n" only, so a "\r" stays in its line, and an empty text yields no line at
// all rather than one empty line.
TEST(ObserverText, LinesKeepEmptyLinesCarriageReturnsAndAnUnendedLastLine) {
    const struct {
        const char* text;
        Lines expected;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"Changing address\r\n", {"Changing address\r"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observer_text::lines(c.text), c.expected) << c.text;
}

// Two lines sit close to the filters' edges: the note has "warning" in its middle and must not
// count as a warning, while "warnings" lacks the space that ends kWarning and so stays a bus
// event.
TEST(ObserverText, TranscriptSplitsIntoBusEventsWarningsAndNotes) {
    const std::string transcript =
        "12 start\n"
        "15@1 addr 0x28 W ACK\n"
        "20 note sensor 0x28 powered up, the warning light on\n"
        "21 warning contention on SDA\n"
        "22 warnings\n"
        "30 stop\n";
    const Lines events = observer_text::events(transcript);
    EXPECT_EQ(events, (Lines{"start", "addr 0x28 W ACK",
                             "note sensor 0x28 powered up, the warning light on",
                             "warning contention on SDA", "warnings", "stop"}));
    EXPECT_EQ(observer_text::busEvents(events),
              (Lines{"start", "addr 0x28 W ACK", "warnings", "stop"}));
    EXPECT_EQ(observer_text::warnings(events), Lines{"warning contention on SDA"});
    EXPECT_EQ(observer_text::withoutTimestamp("start"), "start");
}

// 0x00 and 0x0F would come out short if leading zeros were dropped, and 0xA5 would show swapped
// halves.
TEST(ObserverText, HexIsLowerCaseWithoutSeparatorsBothWays) {
    const observer_text::Bytes bytes = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(observer_text::hex(bytes), "000fa5ff");
    EXPECT_EQ(observer_text::unhex("000fa5ff"), bytes);
    EXPECT_EQ(observer_text::unhex(""), observer_text::Bytes{});
}

TEST(ObserverText, FileTextIsTheBytesAsWritten) {
    // The process's own file: the suite runs in several builds at once.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tavrel-observer-text-" + std::to_string(getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before fileText() opens the file; binary mode keeps Windows from turning "\n" into "\r\n".
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\n";
    EXPECT_EQ(observer_text::fileText(path.string()), "one\r\ntwo\n");
    std::filesystem::remove(path);
    EXPECT_EQ(observer_text::fileText(path.string()), "");
}

}  // namespace
