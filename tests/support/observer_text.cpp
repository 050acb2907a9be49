/*
 * Takes observer output apart in stages: lines() splits the text, events() strips the time from
 * each line, and busEvents() and warnings() filter that result by how each event begins. The
 * filters expect events, not raw lines, since a leading time would hide the prefix. The helpers
 * share no mutable state, and the lists they return keep the input's order.
 */
#include "observer_text.h"

#include <fstream>
#include <sstream>

namespace observer_text {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string withoutTimestamp(const std::string& line) {
    // Only the first space counts, so "15@1 addr 0x28 W ACK" becomes "addr 0x28 W ACK"; a line
    // without a space comes back whole.
    const auto space = line.find(' ');
    return space == std::string::npos ? line : line.substr(space + 1);
}

std::vector<std::string> events(const std::string& transcript) {
    std::vector<std::string> out;
    for (const auto& line : lines(transcript))
        out.push_back(withoutTimestamp(line));
    return out;
}

bool isNote(const std::string& event) {
    return event.starts_with(kNote);
}

bool isWarning(const std::string& event) {
    return event.starts_with(kWarning);
}

std::vector<std::string> busEvents(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        if (!isNote(event) && !isWarning(event)) out.push_back(event);
    return out;
}

std::vector<std::string> warnings(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        if (isWarning(event)) out.push_back(event);
    return out;
}

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

Bytes unhex(const std::string& text) {
    Bytes out;
    // An odd last digit is left out: "abc" gives the one byte 0xAB. stoul throws on a pair such as
    // "zz".
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace observer_text
