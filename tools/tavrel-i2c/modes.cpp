#include "modes.h"

#include <cstring>

namespace tool {

std::optional<ParsedMode> parse_mode(const std::string& word, const char* letters) {
    if (word.empty() || word.size() > 2 || std::strchr(letters, word[0]) == nullptr)
        return std::nullopt;
    if (word.size() == 2 && word[1] != 'p') return std::nullopt;
    ParsedMode parsed = {Mode::Byte, word.size() == 2};
    switch (word[0]) {
        case 'b':
            parsed.mode = Mode::Byte;
            break;
        case 'w':
            parsed.mode = Mode::Word;
            break;
        case 'W':
            parsed.mode = Mode::WordEven;
            break;
        case 'c':
            parsed.mode = Mode::SendByte;
            break;
        case 's':
            parsed.mode = Mode::Block;
            break;
        case 'i':
            parsed.mode = Mode::I2cBlock;
            break;
        default:
            return std::nullopt;
    }
    return parsed;
}

std::string mode_letters(const char* letters) {
    std::string words;
    const size_t count = std::strlen(letters);
    for (size_t i = 0; i < count; ++i)
        words += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(1, letters[i]);
    return words;
}

char mode_letter(Mode mode) {
    switch (mode) {
        case Mode::ReceiveByte:
        case Mode::Byte:
            return 'b';
        case Mode::Word:
            return 'w';
        case Mode::WordEven:
            return 'W';
        case Mode::SendByte:
            return 'c';
        case Mode::Block:
            return 's';
        case Mode::I2cBlock:
            return 'i';
    }
    return 'b';
}

const char* mode_words(Mode mode) {
    switch (mode) {
        case Mode::ReceiveByte:
            return "receive byte";
        case Mode::Byte:
            return "byte data";
        case Mode::Word:
        case Mode::WordEven:
            return "word data";
        case Mode::SendByte:
            return "send byte";
        case Mode::Block:
            return "SMBus block data";
        case Mode::I2cBlock:
            return "I2C block data";
    }
    return "";
}

}  // namespace tool
