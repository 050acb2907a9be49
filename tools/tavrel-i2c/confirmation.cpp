/*
 * Puts a request into one plain sentence and asks for consent before anything goes on the bus.
 * confirmed() first settles the cases that need no question, then prints the warning with the
 * sentence from plan() and reads one line of answer. The prompt goes to standard error, which
 * leaves standard output free for results.
 */
#include "confirmation.h"

#include <cstdio>
#include <string>

#include "numbers.h"
#include "platform.h"

namespace tool {
namespace {

// A serial number takes precedence over an index; with neither given, channel 0 is named.
std::string channel_words(const ChannelChoice& channel) {
    if (channel.serial) return "the channel with serial number " + *channel.serial;
    return "channel " + std::to_string(channel.index.value_or(0));
}

std::string width_words(Width width) {
    return width == Width::Word ? "word" : "byte";
}

// What the command is about to do, in the words of i2c-tools' warnings.
std::string plan(const Request& request) {
    const std::string on = " on " + channel_words(request.channel);
    switch (request.command) {
        case Command::Detect:
            return "I will probe address range " + hex_byte(request.first) + "-" +
                   hex_byte(request.last) + on + ".";
        case Command::Get:
            // Without a register the sentence says "byte" and leaves request.width out.
            if (!request.reg)
                return "I will read a byte from chip address " + hex_byte(request.address) + on +
                       ".";
            return "I will read a " + width_words(request.width) + " from chip address " +
                   hex_byte(request.address) + ", data address " + hex_byte(*request.reg) + on +
                   ".";
        case Command::Set:
            // A Set request must arrive with reg filled in, because it is dereferenced here
            // without a test.
            return "I will write a " + width_words(request.width) + " to chip address " +
                   hex_byte(request.address) + ", data address " + hex_byte(*request.reg) + on +
                   ".";
        case Command::Dump:
            return "I will read registers 0x00-0xff of chip address " + hex_byte(request.address) +
                   on + ".";
        case Command::Transfer:
            return "I will send " + std::to_string(request.messages.size()) +
                   (request.messages.size() == 1 ? " message" : " messages") + on + ".";
        case Command::SetAddress:
            return "I will power-cycle the sensor from upper pin " +
                   std::to_string(request.setAddress.powerPin) + " and change its address from " +
                   hex_byte(request.setAddress.current) + " to " +
                   hex_byte(request.setAddress.next) + on + ".";
        case Command::List:
            break;
    }
    return "";
}

}  // namespace

bool confirmed(const Request& request) {
    // Tested before the terminal, so a script that gives -y runs with its input redirected.
    if (request.yes || !touches_bus(request.command)) return true;
    if (!standard_input_is_terminal()) {
        std::fprintf(stderr,
                     "tavrel-i2c: this command puts data on the bus; give -y to go on without "
                     "a terminal to ask on\n");
        return false;
    }
    std::fprintf(stderr,
                 "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
                 "%s\nContinue? [Y/n] ",
                 plan(request).c_str());
    // The prompt ends without a newline, so it is flushed before the program waits for input.
    std::fflush(stderr);
    char answer[64];
    // Only the first character counts: an empty line, "y" or "Yes" goes on, while "n", " y" or end
    // of input aborts.
    if (std::fgets(answer, sizeof answer, stdin) != nullptr &&
        (answer[0] == '\n' || answer[0] == 'y' || answer[0] == 'Y'))
        return true;
    std::fprintf(stderr, "Aborting on user request.\n");
    return false;
}

}  // namespace tool
