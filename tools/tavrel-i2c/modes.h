// i2c-tools' mode words: a letter (b, w, W, c, s, i) and p after it for PEC.
// Which letters a command takes is the command's; what each letter means is
// here, as Mode.
#pragma once

#include <optional>
#include <string>

#include "request.h"

namespace tool {

struct ParsedMode {
    Mode mode;
    bool pec;
};

// The mode of `word` when its letter is one of `letters`.
std::optional<ParsedMode> parse_mode(const std::string& word, const char* letters);

// "b, w, c, s or i".
std::string mode_letters(const char* letters);

// The letter of a mode ('b' for ReceiveByte too).
char mode_letter(Mode mode);

// i2c-tools' name of the transaction: "byte data", "word data", ...
const char* mode_words(Mode mode);

}  // namespace tool
