/*
 * Builds the command lines that run I2C client programs against the simulated buses, and holds the
 * text each is expected to print. The i2c-tools, smbus2 and libi2c runs all go through one
 * builder, which sets the scenario, the preload and the socket variable, so they differ only in
 * program and arguments. Short expected outputs are written inline and longer ones are read from
 * golden files. Nothing is started or compared here: callers get run descriptions and expected
 * text.
 */
#include "i2c_dev_cases.h"

#include <filesystem>

namespace i2c_dev {
namespace {

// Puts the name under the i2c-dev golden directory, so "dump_b" is looked up as "i2c-dev/dump_b".
std::string golden(const std::string& name) {
    return cli::golden("i2c-dev/" + name);
}

}  // namespace

cli::ToolRun program(const std::string& path, std::vector<std::string> args,
                     const std::string& socket) {
    cli::ToolRun run;
    run.tool = cli::Tool::Program;
    run.program = path;
    run.args = std::move(args);
    run.scenarioFile = kScenario;
    run.environment = {{"LD_PRELOAD", cli::setting("TAVREL_I2C_DEV_PRELOAD")},
                       {"TAVREL_I2CD_SOCKET", socket.empty() ? "/nonexistent/i2cd.sock" : socket}};
    return run;
}

// Checks only that the path exists, not that it can be executed. A file system error other than a
// missing path throws instead of giving false.
bool installed(const std::string& path) {
    return std::filesystem::exists(path);
}

// Rows that name no exit code expect 0. The byte and I2C block dumps of 0x50 share one golden
// text, so both access modes must show the same contents.
std::vector<ToolCase> i2cToolsCases() {
    const std::string dumpB = golden("dump_b");
    return {
        {{"i2cdetect", "-l"}, "i2c-0\ti2c       \tVA000001                        \tI2C adapter\n"},
        {{"i2cdetect", "-F", "0"}, golden("functionalities")},
        {{"i2cdetect", "-y", "0"}, golden("detect")},
        // A bus given by its name: the channel's serial number.
        {{"i2cdetect", "-y", "-r", "VA000001", "0x10", "0x11"},
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
         "00:                                                 \n"
         "10: 10 11                                           \n"
         "20:                                                 \n"
         "30:                                                 \n"
         "40:                                                 \n"
         "50:                                                 \n"
         "60:                                                 \n"
         "70:                                                 \n"},
        {{"i2cget", "-y", "0", "0x50", "0x01"}, "0x11\n"},
        {{"i2cget", "-y", "0", "0x50"}, "0x00\n"},
        {{"i2cget", "-y", "0", "0x50", "0x02", "c"}, "0x22\n"},
        {{"i2cget", "-y", "0", "0x11", "0x02", "w"}, "0x1234\n"},
        {{"i2cget", "-y", "0", "0x10", "0x01", "bp"}, "0xa5\n"},
        {{"i2cget", "-y", "0", "0x10", "0x00", "wp"}, "Error: Read failed\n", 2},
        {{"i2cget", "-y", "0", "0x11", "0x20", "s"}, "0x01 0x02 0x03\n"},
        {{"i2cget", "-y", "0", "0x50", "0x00", "i", "3"}, "0x00 0x11 0x22\n"},
        {{"i2cget", "-y", "0", "0x33", "0x00"}, "Error: Read failed\n", 2},
        {{"i2cset", "-y", "-r", "0", "0x50", "0x10", "0x77"},
         "Value 0x77 written, readback matched\n"},
        {{"i2cdump", "-y", "0", "0x50", "b"}, dumpB},
        {{"i2cdump", "-y", "0", "0x11", "w"}, golden("dump_w")},
        {{"i2cdump", "-y", "0", "0x50", "i"}, dumpB},
        {{"i2cdump", "-y", "0", "0x11", "s", "0x20"},
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00: 01 02 03                                           ???\n"},
        // A block read whose length the device sends: its count comes first.
        {{"i2ctransfer", "-y", "0", "w1@0x11", "0x20", "r?"}, "0x03 0x01 0x02 0x03\n"},
        {{"i2ctransfer", "-y", "0", "w1@0x50", "0x00", "r4"}, "0x00 0x11 0x22 0x33\n"},
    };
}

// Joins the words for display, without quoting and with a space after the last one: {"i2cdetect",
// "-l"} gives "i2cdetect -l ".
std::string commandLine(const ToolCase& c) {
    std::string line;
    for (const auto& word : c.command)
        line += word + " ";
    return line;
}

// The command must hold at least the program name, since the arguments are copied from the second
// word on.
cli::ToolRun i2cToolsRun(const ToolCase& c, const std::string& socket) {
    return program("/usr/sbin/" + c.command[0],
                   std::vector<std::string>(c.command.begin() + 1, c.command.end()), socket);
}

cli::ToolRun smbus2Run(const std::string& socket) {
    return program("/usr/bin/python3",
                   {cli::setting("TAVREL_CLI_DIR") + "/preload/smbus2_methods.py", "0"}, socket);
}

// Lists print in decimal: i2c_rdwr's 0, 17, 34, 51 are the bytes 0x00 0x11 0x22 0x33 that the
// i2ctransfer case expects.
const char* const kSmbus2Output =
    "read_byte_data 0x11\n"
    "read_byte after write 0x5a\n"
    "read_byte 0x22\n"
    "read_word_data 0x1234\n"
    "word after write 0xbeef\n"
    "process_call 0x2345\n"
    "read_block_data [1, 2, 3]\n"
    "block after write [9, 8, 7]\n"
    "block_process_call [2, 1]\n"
    "read_i2c_block_data [1, 2, 3, 4]\n"
    "write_quick done\n"
    "i2c_rdwr [0, 17, 34, 51]\n"
    "read_byte_data with pec 0xa5\n"
    "absent device ENXIO\n";

std::string libi2cClient() {
    return cli::setting("TAVREL_LIBI2C_CLIENT");
}

cli::ToolRun libi2cRun(const std::string& socket) {
    return program(libi2cClient(), {"0"}, socket);
}

// Byte values are decimal here, so 34 is 0x22 and 153 is 0x99. The absent device's -6 is -ENXIO on
// Linux, the same error the smbus2 output names.
const char* const kLibi2cOutput =
    "functions 0xfff8009\n"
    "read byte data 34\n"
    "write byte data 0\n"
    "read back 153\n"
    "i2c block read 32: 00 11 22 33\n"
    "read word data 0x1234\n"
    "block read 3: 1 2 3\n"
    "absent -6\n";

}  // namespace i2c_dev
