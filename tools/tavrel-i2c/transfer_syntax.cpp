/*
 * Parses the command line's words into message specs in a single pass. An outer loop takes a
 * message word, a helper splits it into direction, length and address, and a write then consumes
 * the following words as data until its length is reached. The current address lives in the outer
 * function and is passed by reference, which is how a later message inherits it. The first error
 * ends the parse, and an empty string means success.
 */
#include "transfer_syntax.h"

#include "address_range.h"
#include "numbers.h"

#include <optional>

namespace tool {
namespace {

constexpr uint32_t kMaxLength = 65535;  // the library's limit for one message

// The message word: r or w, its length, an optional @address.
std::string parse_message_word(const std::string& word, bool allowReserved, bool haveAddress,
                               uint32_t& address, MessageSpec& message, uint32_t& length) {
    // Needs a word that is not empty; the caller has already checked that it starts with r or w.
    message.read = word[0] == 'r';
    const auto at = word.find('@');
    // In r2@0x50 the @ is at index 2, so one character is taken, "2"; without an @ the rest of the
    // word is taken.
    const std::string lengthText = word.substr(1, at == std::string::npos ? at : at - 1);
    if (lengthText == "?") {
        if (!message.read)
            return "message '" + word +
                   "': a write needs its LENGTH; ? is for a read whose "
                   "length the device sends";
        message.blockRead = true;
    }
    // For r? the length 1 only passes the checks below; Transactions::transfer replaces the buffer
    // with one that has room for the largest block.
    const auto parsed =
        message.blockRead ? std::optional<uint32_t>(1) : parse_number(lengthText, kMaxLength);
    if (!parsed) return "message '" + word + "': the length must be 0 to 65535";
    // A write of length 0 is accepted and takes no data words.
    if (message.read && *parsed == 0) return "message '" + word + "': a read needs 1 byte or more";
    length = *parsed;
    if (at != std::string::npos) {
        const std::string error =
            parse_address(word.substr(at + 1), allowReserved, "the message's address", address);
        if (!error.empty()) return "message '" + word + "': " + error;
    } else if (!haveAddress) {
        return "message '" + word + "': the first message needs an address (" + word + "@0x50)";
    }
    message.address = address;
    return "";
}

}  // namespace

// On an error `messages` may already hold the ones parsed before it, so callers must go by the
// returned text.
std::string parse_messages(const std::vector<std::string>& args, bool allowReserved,
                           std::vector<MessageSpec>& messages) {
    messages.clear();
    if (args.empty()) return "transfer needs at least one message (for example w1@0x50 0x00 r2)";
    uint32_t address = 0;
    size_t i = 0;
    while (i < args.size()) {
        const std::string& word = args[i++];
        if (word.empty() || (word[0] != 'r' && word[0] != 'w'))
            return "'" + word + "' is not a message ({r|w}LENGTH[@ADDRESS], r?[@ADDRESS])";
        MessageSpec message;
        uint32_t length = 0;
        // A message is stored only once it has an address, so a list that is not empty means there
        // is one to inherit.
        const std::string error =
            parse_message_word(word, allowReserved, !messages.empty(), address, message, length);
        if (!error.empty()) return error;
        if (message.read) {
            message.data.assign(length, 0);
            messages.push_back(std::move(message));
            continue;
        }
        while (message.data.size() < length) {
            if (i == args.size())
                return "message '" + word + "' has " + std::to_string(message.data.size()) +
                       " of its " + std::to_string(length) + " data bytes";
            std::string text = args[i++];
            char fill = 0;
            if (!text.empty() && (text.back() == '=' || text.back() == '+' || text.back() == '-')) {
                fill = text.back();
                text.pop_back();
            }
            const auto value = parse_number(text, 0xFF);
            // Quotes the argument itself, since `text` has lost its suffix by now.
            if (!value) return "data byte '" + args[i - 1] + "' is not a number from 0 to 0xff";
            uint8_t byte = static_cast<uint8_t>(*value);
            if (fill == 0) {
                message.data.push_back(byte);
                continue;
            }
            // w4@0x50 0xfe+ gives fe ff 00 01. The fill completes the message, so the next word is
            // read as a new message.
            while (message.data.size() < length) {
                message.data.push_back(byte);
                if (fill == '+') byte = static_cast<uint8_t>(byte + 1);
                if (fill == '-') byte = static_cast<uint8_t>(byte - 1);
            }
        }
        messages.push_back(std::move(message));
    }
    return "";
}

}  // namespace tool
