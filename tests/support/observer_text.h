// What the adapter's observers write, taken apart for tests and benchmarks:
// the lines of a call log or a bus transcript, the transcript's events with
// and without notes and warnings, the hex form of byte buffers, and the text
// of a file. Plain text handling: it links neither the library nor the
// adapter, so every test program can use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace observer_text {

using Bytes = std::vector<uint8_t>;

// The lines of `text` without their line ends; a last line without one counts too.
std::vector<std::string> lines(const std::string& text);

// The bytes of the file at `path`, "\n" and "\r\n" as written ("" without the file).
std::string fileText(const std::string& path);

// A transcript line "<time> <event>" without its time.
std::string withoutTimestamp(const std::string& line);

// The events of a transcript as the adapter writes it, without the times.
std::vector<std::string> events(const std::string& transcript);

// The kinds of event that did not go over the bus, by the word that begins them.
constexpr std::string_view kNote = "note ";
constexpr std::string_view kWarning = "warning ";
bool isNote(const std::string& event);
bool isWarning(const std::string& event);

// The events that are neither notes nor warnings: what went over the bus.
std::vector<std::string> busEvents(const std::vector<std::string>& events);

// The warnings among the events, "warning " included.
std::vector<std::string> warnings(const std::vector<std::string>& events);

// Lower-case hex without separators, as the call log writes byte buffers.
std::string hex(const Bytes& bytes);
Bytes unhex(const std::string& text);

}  // namespace observer_text
