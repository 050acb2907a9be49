// The few socket operations both sides need: a stream connection to a
// Unix-domain socket by file path, and whole frames read and written over it.
// POSIX only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bus_access::unix_socket {

// A connected socket, or -1 with errno set (ENAMETOOLONG for a path that does
// not fit a socket address).
int connect_to(const std::string& path);

// Writes every byte (no SIGPIPE for a peer gone). False when the peer is gone.
bool write_all(int fd, const uint8_t* data, size_t size);

// Reads exactly `size` bytes. False at the end of the stream or on an error
// (a signal's interruption is resumed).
bool read_all(int fd, uint8_t* data, size_t size);

// One frame: its length field, checked against `maxFrame`, and its bytes.
enum class FrameRead { Ok, Closed, TooLarge };
FrameRead read_frame(int fd, uint32_t maxFrame, std::vector<uint8_t>& frame, uint32_t& length);

}  // namespace bus_access::unix_socket
