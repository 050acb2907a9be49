// Scenarios that the adapter refuses, with messages that name the key and
// the problem; a bad VD2XX_SCENARIO or VD2XX_STATE file names the file and
// makes every entry point fail.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "harness.h"

namespace vt {
namespace {

// One refused scenario. `message` needs to be only a part of the reported error, so a row can
// leave out the text around the part that matters.
struct BadScenario {
    const char* name;
    const char* text;
    const char* message;
};

// Lets GoogleTest print the row's name in place of the struct's raw bytes.
void PrintTo(const BadScenario& c, std::ostream* os) {
    *os << c.name;
}

class BadScenarios : public AdapterTest, public ::testing::WithParamInterface<BadScenario> {};

// Installs a good scenario first, then offers the bad one. A refusal must report the problem and
// leave the first scenario as it was, so nothing of the bad text may be applied before it has been
// checked.
TEST_P(BadScenarios, AreRefusedWithAMessageNamingTheProblem) {
    const BadScenario& c = GetParam();
    // Two devices, because the default list has one and no row lists more than one. A count of 2
    // afterwards can then come only from this scenario, not from a fallback or a half-applied row.
    load(R"({"devices": [{"type": 8}, {"type": 6}]})");
    EXPECT_EQ(vd2xx_load_scenario(c.text), -1);
    // Copied into a string at once, before the next entry point is called, so the checks and their
    // failure messages use the text of this refusal.
    const std::string error = vd2xx_last_error();
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(error.rfind("scenario: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    uint32_t count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    EXPECT_EQ(count, 2u) << "the scenario in place stays";
}

// Many rows sit just outside a limit: the serial has 17 characters for 16, address 128 exceeds
// 127, and 512 bytes are more than one address byte can reach. A misspelt key is reported at the
// object that holds it, a bad value at its own path, such as devices[0].bus[0].address. Rows with
// no "devices" use the default list of one device, so device 1 is the first index that does not
// exist. 1e400 is correct JSON grammar but too large for a double, hence "not usable" and not "not
// valid".
INSTANTIATE_TEST_SUITE_P(
    Table, BadScenarios,
    ::testing::Values(
        BadScenario{"NotJson", "{", "not valid JSON"},
        BadScenario{"NotAnObject", "[]", "scenario: must be an object"},
        BadScenario{"UnknownTopKey", R"({"device": []})", "scenario: unknown key \"device\""},
        BadScenario{"DevicesNotAList", R"({"devices": {}})", "devices: must be an array"},
        BadScenario{"NegativeType", R"({"devices": [{"type": -1}]})",
                    "devices[0].type: must be a non-negative integer"},
        BadScenario{"LongSerial", R"({"devices": [{"serial": "0123456789abcdefg"}]})",
                    "devices[0].serial: is longer than 16 characters"},
        BadScenario{"UnknownKind", R"({"devices": [{"bus": [{"kind": "sensr"}]}]})",
                    "devices[0].bus[0].kind: unknown kind \"sensr\""},
        BadScenario{"MisspeltKey",
                    R"({"devices": [{"bus": [{"kind": "sensor", "misbehavior": "stale"}]}]})",
                    "devices[0].bus[0]: unknown key \"misbehavior\""},
        BadScenario{"UnknownMisbehaviour",
                    R"({"devices": [{"bus": [{"kind": "sensor", "misbehaviour": "late"}]}]})",
                    "unknown misbehaviour \"late\""},
        BadScenario{"AddressTooHigh",
                    R"({"devices": [{"bus": [{"kind": "sensor", "address": 128}]}]})",
                    "devices[0].bus[0].address: must be at most 127"},
        BadScenario{"PowerPinTooHigh",
                    R"({"devices": [{"bus": [{"kind": "sensor", "power_pin": 8}]}]})",
                    "power_pin: must be at most 7"},
        BadScenario{"RegisterWithoutAddress", R"({"devices": [{"bus": [{"kind": "register"}]}]})",
                    "devices[0].bus[0]: missing key \"address\""},
        BadScenario{
            "RefuseByteZero",
            R"({"devices": [{"bus": [{"kind": "register", "address": 80, "nack_byte": 0}]}]})",
            "devices[0].bus[0].nack_byte: counts the bytes of a write from 1"},
        BadScenario{"CheckTimingNotABool", R"({"check_timing": 1})",
                    "check_timing: must be true or false"},
        BadScenario{"EepromAddressOutsideItsRange",
                    R"({"devices": [{"bus": [{"kind": "eeprom", "address": 72}]}]})",
                    "devices[0].bus[0].address: must be from 80 to 87"},
        BadScenario{"EepromSizeNotAPowerOfTwo",
                    R"({"devices": [{"bus": [{"kind": "eeprom", "size": 1000}]}]})",
                    "devices[0].bus[0].size: must be a power of two up to 65536"},
        BadScenario{"EepromPageSize", R"({"devices": [{"bus": [{"kind": "eeprom", "page": 12}]}]})",
                    "devices[0].bus[0].page: must be 8, 16, 32, 64 or 128"},
        BadScenario{
            "EepromOneAddressByteForALargeMemory",
            R"({"devices": [{"bus": [{"kind": "eeprom", "size": 512, "address_bytes": 1}]}]})",
            "devices[0].bus[0].address_bytes: one address byte reaches 256 bytes only"},
        BadScenario{
            "EepromNegativeWriteCycle",
            R"({"devices": [{"bus": [{"kind": "eeprom", "write_cycle_ms": -1}]}]})",
            "devices[0].bus[0].write_cycle_ms: must be a number of milliseconds from 0 to 1000"},
        BadScenario{"UnknownEntryPoint",
                    R"({"faults": [{"call": "FT_Wrte", "nth": 1, "status": 4}]})",
                    "faults[0].call: unknown entry point \"FT_Wrte\""},
        BadScenario{"NeitherNthNorEvery", R"({"faults": [{"call": "FT_Write", "status": 4}]})",
                    "faults[0]: needs exactly one of \"nth\" and \"every\""},
        BadScenario{"NthZero", R"({"faults": [{"call": "FT_Write", "nth": 0, "status": 4}]})",
                    "faults[0].nth: counts calls from 1"},
        BadScenario{"TakeOnARead", R"({"faults": [{"call": "FT_Read", "nth": 1, "take": 4}]})",
                    "faults[0].take: applies to FT_Write only"},
        BadScenario{"DeliverOnAWrite",
                    R"({"faults": [{"call": "FT_Write", "nth": 1, "deliver": 4}]})",
                    "faults[0].deliver: applies to FT_Read only"},
        BadScenario{"CountOnAnotherCall",
                    R"({"faults": [{"call": "FT_Open", "count": 3, "nth": 1, "status": 4}]})",
                    "faults[0].count: applies to FT_Write and FT_Read only"},
        BadScenario{"NoEffect", R"({"faults": [{"call": "FT_Read", "nth": 1}]})",
                    "faults[0]: needs \"status\", \"take\", \"deliver\", \"overstate\" or "
                    "\"unplug\""},
        BadScenario{"UnplugFalse",
                    R"({"faults": [{"call": "FT_Read", "nth": 1, "unplug": false}]})",
                    "faults[0].unplug: must be true (leave the key out instead)"},
        BadScenario{"UnplugWithATake",
                    R"({"faults": [{"call": "FT_Write", "nth": 1, "take": 1, "unplug": true}]})",
                    "faults[0].unplug: goes with \"status\" only"},
        BadScenario{
            "UnplugAtAListCallWithoutADevice",
            R"({"faults": [{"call": "FT_CreateDeviceInfoList", "nth": 1, "unplug": true}]})",
            "faults[0].unplug: needs \"device\" on a call that concerns no device"},
        BadScenario{"UnplugANoDevice",
                    R"({"faults": [{"call": "FT_Read", "nth": 1, "unplug": true, "device": 1}]})",
                    "faults[0].device: there is no device 1 (1 in the list)"},
        BadScenario{"DeviceWithoutUnplug",
                    R"({"faults": [{"call": "FT_Read", "nth": 1, "status": 4, "device": 0}]})",
                    "faults[0].device: names the chip to unplug: needs \"unplug\""},
        BadScenario{"OverstateACallWithoutACount",
                    R"({"faults": [{"call": "FT_Open", "nth": 1, "overstate": 1}]})",
                    "faults[0].overstate: applies to the calls that report a count only"},
        BadScenario{"OverstateByNothing",
                    R"({"faults": [{"call": "FT_Read", "nth": 1, "overstate": 0}]})",
                    "faults[0].overstate: must be at least 1"},
        BadScenario{"InjectIntoNoDevice",
                    R"({"inject": [{"before": "FT_Read", "nth": 1, "device": 1, "data": "00"}]})",
                    "inject[0].device: there is no device 1 (1 in the list)"},
        BadScenario{"NumberBeyondADouble", R"({"devices": [{"type": 8, "id": 1e400}]})",
                    "not usable JSON: [json.exception.out_of_range.406] number overflow"},
        BadScenario{"InjectOddHex", R"({"inject": [{"before": "FT_Read", "nth": 1, "data": "F"}]})",
                    "inject[0].data: must be hex byte pairs"}),
    CaseName());

using ScenarioFile = AdapterTest;

// Writes the text to a temporary file of this test's own and returns its path, ready to be put
// into an environment variable.
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = temporaryPath(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The adapter can read the full text as soon as the function returns.
    std::ofstream(path) << text;
    return path;
}

// A file that cannot be used, named by either variable: every call fails with
// status 18 and one message names the file and the problem. Nothing blocks on
// a FIFO or reads a device or a huge file without end; the process goes on.
TEST_F(ScenarioFile, ABadFileIsAnErrorThatNamesTheFileAndTheProblem) {
    // One unusable file. The path is an owned string because it is made at run time; `problem` is
    // the start of the text that must follow the file's name, so a longer parser message still
    // matches.
    struct Case {
        const char* variable;
        std::string path;
        std::string problem;
    };
    // The name must lead to nothing. A file left from an earlier run is removed first, and
    // remove() does not mind if there is none.
    const std::string missing = temporaryPath("vd2xx-no-such-scenario.json");
    std::filesystem::remove(missing);
    // Sparse: 16 MiB and one byte without writing them.
    const std::string huge = writeFile("vd2xx-huge.json", "{}");
    // 16777217 bytes, the smallest size above the limit. The row fails if the limit is moved up by
    // even one byte.
    std::filesystem::resize_file(huge, 16 * 1024 * 1024 + 1);
    // create_directories accepts a folder that already exists, so a run that stopped before the
    // clean-up does not disturb this one.
    const std::string folder = temporaryPath("vd2xx-folder.json");
    std::filesystem::create_directories(folder);
    // Shared by a scenario row and a state row: the same number has to be refused in the same
    // words through either variable.
    const std::string overflow =
        "not usable JSON: [json.exception.out_of_range.406] number "
        "overflow parsing '1e400'";
    std::vector<Case> cases = {
        {"VD2XX_SCENARIO", missing, "cannot be opened"},
        {"VD2XX_SCENARIO",
         writeFile("vd2xx-bad-json.json", "{\"devices\": [\n  {\"type\": 8,}\n]}"),
         "not valid JSON: [json.exception.parse_error.101] parse error at line 2"},
        {"VD2XX_SCENARIO", writeFile("vd2xx-bad-key.json", R"({"devices": [{"typ": 8}]})"),
         "devices[0]: unknown key \"typ\""},
        {"VD2XX_SCENARIO",
         writeFile("vd2xx-overflow.json", R"({"devices": [{"bus": [{"window_ms": 1e400}]}]})"),
         overflow},
        {"VD2XX_SCENARIO", huge, "is larger than 16 MiB"},
        {"VD2XX_SCENARIO", folder, "is a folder, not a regular file"},
        {"VD2XX_STATE", writeFile("vd2xx-state-overflow.json", R"({"sensors": {"x": 1e400}})"),
         overflow},
        {"VD2XX_STATE", writeFile("vd2xx-state-list.json", "[1, 2]"),
         "not a state file (expected {\"sensors\": {...}})"},
        {"VD2XX_STATE", huge, "is larger than 16 MiB"},
        {"VD2XX_STATE",
         writeFile("vd2xx-state-engine.json", R"({"channels": {"VA000001": {"mpsse": 1}}})"),
         "channels.VA000001.mpsse must be true or false"},
        {"VD2XX_STATE",
         writeFile("vd2xx-state-device.json",
                   R"({"transactions": {"VA000001/bus0": {"kind": "register", "state": "wait"}}})"),
         "transactions.VA000001/bus0.state must be one of idle, address, address_ack, writing, "
         "write_ack, reading, read_ack, ignoring"},
        {"VD2XX_STATE",
         writeFile("vd2xx-state-kind.json", R"({"transactions": {"VA000001/bus0": {"kind": 1}}})"),
         "transactions.VA000001/bus0.kind must be register, eeprom or sensor"},
    };
#if !defined(_WIN32)
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The adapter has to look at the kind of file before it opens and reads it, or this test
    // hangs.
    const std::string fifo = temporaryPath("vd2xx-fifo.json");
    std::filesystem::remove(fifo);
    // mkfifo fails if the name is taken, which is why the path is cleared first. Without the FIFO
    // the rows below would test a missing file, so the test stops here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both variables get both special files. /dev/zero never reaches an end, so a reader that
    // waits for one would not return. Windows has neither, hence the conditional block.
    for (const char* variable : {"VD2XX_SCENARIO", "VD2XX_STATE"}) {
        cases.push_back({variable, fifo, "is a FIFO, not a regular file"});
        cases.push_back({variable, "/dev/zero", "is a device, not a regular file"});
    }
#endif
    // Each row starts from a cleared environment, resets the adapter so that it looks at the
    // variables again, and then makes three calls that must fail in the same way.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.path);
        // Both variables are cleared before one is set; otherwise the file of an earlier row would
        // still be in place and could be the one reported.
        setEnvironment("VD2XX_SCENARIO", nullptr);
        setEnvironment("VD2XX_STATE", nullptr);
        setEnvironment(c.variable, c.path.c_str());
        ::testing::internal::CaptureStderr();
        // The reset comes after the capture has begun, so the message is caught whether it is
        // printed now or by the first call below.
        vd2xx_reset();
        // A value that no call would return. Still finding 99 later proves that the failed calls
        // did not write to the output argument.
        uint32_t count = 99;
        vd2xx::Handle handle = nullptr;
        EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOtherError);
        // The same call again: the error must last beyond the first failure, and the check on the
        // captured text shows that repeating it prints nothing new.
        EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOtherError);
        EXPECT_EQ(FT_Open(0, &handle), vd2xx::kOtherError);
        EXPECT_EQ(count, 99u);
        // Ends the capture, which has to happen once per row before the next one begins.
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        // For example: VD2XX_STATE file '/dev/zero': is a device, not a regular file.
        const std::string expected =
            std::string(c.variable) + " file '" + c.path + "': " + c.problem;
        // Position 0 means that nothing may be printed ahead of the message.
        EXPECT_EQ(stderrText.find("vd2xx: " + expected), 0u) << stderrText;
        // The search starts at 1 to skip the prefix just checked; a second "vd2xx:" would be a
        // second message.
        EXPECT_EQ(stderrText.find("vd2xx:", 1), std::string::npos) << "printed once";
        // The stored error has the same text without the "vd2xx: " prefix, which belongs to the
        // printed form only.
        EXPECT_EQ(std::string(vd2xx_last_error()).rfind(expected, 0), 0u) << vd2xx_last_error();
    }
    // Files are removed after the whole loop, not row by row, because the huge file and the FIFO
    // each serve two rows. Their second removal finds nothing and does no harm; the empty folder
    // goes the same way.
    for (const Case& c : cases) {
        // Device nodes belong to the system and are left out; a test run with enough rights would
        // otherwise delete /dev/zero.
        if (c.path.rfind("/dev/", 0) != 0) std::filesystem::remove(c.path);
    }
}

// The limit is inclusive: a scenario of exactly 16 MiB is read.
TEST_F(ScenarioFile, AFileOfSixteenMebibytesIsRead) {
    std::string text = R"({"devices": [{"type": 4}, {"type": 4}]})";
    // Spaces after the closing brace are legal JSON, so the padding brings the file to the limit
    // without changing the scenario.
    text.resize(16 * 1024 * 1024, ' ');
    const std::string path = writeFile("vd2xx-16mib.json", text);
    // Checks the file on disk, not the string: a short write would make the test pass without
    // reaching the limit.
    ASSERT_EQ(std::filesystem::file_size(path), 16u * 1024 * 1024);
    setEnvironment("VD2XX_SCENARIO", path.c_str());
    vd2xx_reset();
    uint32_t count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk) << vd2xx_last_error();
    EXPECT_EQ(count, 2u);
    std::filesystem::remove(path);
}

// Shows which source wins and for how long: the file gives two devices, a loaded scenario replaces
// them, and a reset drops that scenario and goes back to the file.
TEST_F(ScenarioFile, AGoodFileIsReadAgainOnReset) {
    const std::string path =
        writeFile("vd2xx-good.json", R"({"devices": [{"type": 4}, {"type": 4}]})");
    setEnvironment("VD2XX_SCENARIO", path.c_str());
    vd2xx_reset();
    uint32_t count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    EXPECT_EQ(count, 2u);
    // An empty list is a valid scenario. Its count of 0 differs from both the file's two devices
    // and the default single one.
    load(R"({"devices": []})");
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    EXPECT_EQ(count, 0u);
    // The variable is still set and the file still exists at this point; removing the file any
    // earlier would turn the next call into an error.
    vd2xx_reset();
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    EXPECT_EQ(count, 2u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vt
