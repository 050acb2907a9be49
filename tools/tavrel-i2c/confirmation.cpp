#include "confirmation.h"

#include <cstdio>
#include <string>

#include "modes.h"
#include "numbers.h"

namespace tool {
namespace {

std::string value_text(uint32_t value, Mode mode) {
    char text[16];
    std::snprintf(text, sizeof text, mode == Mode::Word ? "0x%04x" : "0x%02x", value);
    return text;
}

std::string byte_words(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes)
        text += (text.empty() ? "" : " ") + hex_byte(byte);
    return text;
}

std::string pec_words(const Request& request) {
    return request.pec ? ", with PEC" : "";
}

std::string get_plan(const Request& request, const std::string& on) {
    const std::string chip = "chip address " + hex_byte(request.address);
    switch (request.mode) {
        case Mode::ReceiveByte:
            return "I will read a byte from " + on + ", " + chip + " (receive byte).";
        case Mode::SendByte:
            return "I will write the byte " + hex_byte(request.reg) + " to " + on + ", " + chip +
                   " (send byte" + pec_words(request) + "), then read a byte (receive byte" +
                   pec_words(request) + ").";
        case Mode::I2cBlock:
            return "I will read " + std::to_string(request.length) + " bytes from " + on + ", " +
                   chip + ", data address " + hex_byte(request.reg) + ", using I2C block data.";
        default:
            return "I will read from " + on + ", " + chip + ", data address " +
                   hex_byte(request.reg) + ", using " + mode_words(request.mode) +
                   pec_words(request) + ".";
    }
}

std::string set_plan(const Request& request, const std::string& on) {
    const std::string chip = "chip address " + hex_byte(request.address);
    if (request.mode == Mode::SendByte)
        return "I will write the byte " + hex_byte(request.reg) + " to " + on + ", " + chip +
               " (send byte" + pec_words(request) + ").";
    std::string data;
    if (request.mode == Mode::Block || request.mode == Mode::I2cBlock) {
        std::vector<uint8_t> bytes(request.values.begin(), request.values.end());
        data = byte_words(bytes) + " (" + std::to_string(bytes.size()) +
               (bytes.size() == 1 ? " byte)" : " bytes)");
    } else if (request.mask) {
        data = "(the value read first & " +
               value_text(~*request.mask & (request.mode == Mode::Word ? 0xFFFFu : 0xFFu),
                          request.mode) +
               ") | " + value_text(request.values[0] & *request.mask, request.mode) +
               ", after reading the data address";
    } else {
        data = value_text(request.values[0], request.mode);
    }
    return "I will write to " + on + ", " + chip + ", data address " + hex_byte(request.reg) +
           ", data " + data + ", using " + mode_words(request.mode) + pec_words(request) +
           (request.readBack ? ", then read it back" : "") + ".";
}

std::string dump_plan(const Request& request, const std::string& on) {
    const std::string range = hex_byte(request.rangeFirst) + "-" + hex_byte(request.rangeLast);
    const std::string chip = "chip address " + hex_byte(request.address);
    switch (request.mode) {
        case Mode::SendByte:
            return "I will write the byte " + hex_byte(request.rangeFirst) + " to " + on + ", " +
                   chip + " (send byte" + pec_words(request) + "), then read registers " + range +
                   " one receive byte each.";
        case Mode::Block:
            return "I will read an SMBus block from " + on + ", " + chip + ", data address 0x00" +
                   pec_words(request) + ".";
        default:
            return "I will read registers " + range + " of " + chip + " on " + on + ", using " +
                   mode_words(request.mode) + pec_words(request) + ".";
    }
}

std::string transfer_plan(const Request& request, const std::string& on) {
    std::string text = "I will send the following messages to " + on + ":";
    for (size_t i = 0; i < request.messages.size(); ++i) {
        const MessageSpec& m = request.messages[i];
        text += "\nmsg " + std::to_string(i) + ": addr " + hex_byte(m.address) +
                (m.read ? ", read" : ", write");
        if (m.blockRead) {
            text += ", len ? (the device sends the count)";
        } else {
            text += ", len " + std::to_string(m.data.size());
            if (!m.read && !m.data.empty()) text += ", buf " + byte_words(m.data);
        }
    }
    return text;
}

bool is_yes(const std::string& answer, bool byDefault) {
    if (answer.empty() || answer == "\n" || answer == "\r\n") return byDefault;
    return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

std::string plan(const Request& request, const std::string& on) {
    switch (request.command) {
        case Command::Detect:
            return "I will probe address range " + hex_byte(request.first) + "-" +
                   hex_byte(request.last) + " on " + on + ".";
        case Command::Get:
            return get_plan(request, on);
        case Command::Set:
            return set_plan(request, on);
        case Command::Dump:
            return dump_plan(request, on);
        case Command::Transfer:
            return transfer_plan(request, on);
        case Command::SetAddress:
            return "I will power-cycle the sensor from upper pin " +
                   std::to_string(request.setAddress.powerPin) + " and change its address from " +
                   hex_byte(request.setAddress.current) + " to " +
                   hex_byte(request.setAddress.next) + " on " + on + ".";
        case Command::Recover:
            return "I will free " + on +
                   ": up to nine clock pulses with SDA released, until SDA reads high, then a "
                   "stop.";
        case Command::List:
            break;
    }
    return "";
}

bool can_ask(const Request& request, Terminal& terminal) {
    if (request.yes || !touches_bus(request)) return true;
    terminal = open_terminal();
    if (terminal.in != nullptr) return true;
    std::fprintf(stderr,
                 "tavrel-i2c: this command puts data on the bus; give -y to go on without "
                 "a terminal to ask on\n");
    return false;
}

bool confirmed(const Request& request, const std::string& channel, Terminal& terminal) {
    if (request.yes || !touches_bus(request)) return true;
    const bool byDefault = !writes(request);
    std::fprintf(terminal.out,
                 "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
                 "%s\nContinue? %s ",
                 plan(request, channel).c_str(), byDefault ? "[Y/n]" : "[y/N]");
    std::fflush(terminal.out);
    char answer[64] = {};
    const bool read = std::fgets(answer, sizeof answer, terminal.in) != nullptr;
    close_terminal(terminal);
    if (read && is_yes(answer, byDefault)) return true;
    std::fprintf(stderr, "Aborting on user request.\n");
    return false;
}

}  // namespace tool
