/*
 * Connects stream sockets by path and moves byte counts over them in full. read_frame() builds on
 * read_all(), first for the four-byte length and then for the bytes it announces. The caller owns
 * the descriptor from connect_to() and closes it.
 */
#include "unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bus_access::unix_socket {

int connect_to(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below includes the terminating null. An empty path
    // gets the same error.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        // close() may change errno, so the reason connect() failed is saved across it.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        // send() may take fewer bytes than offered; the loop goes on with the rest.
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool read_all(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// After TooLarge, length holds the announced size, but the frame's bytes are still unread, so the
// stream is no longer at a frame boundary. A zero length is Ok with an empty frame.
FrameRead read_frame(int fd, uint32_t maxFrame, std::vector<uint8_t>& frame, uint32_t& length) {
    uint8_t prefix[4];
    if (!read_all(fd, prefix, sizeof prefix)) return FrameRead::Closed;
    length = static_cast<uint32_t>(prefix[0]) | (static_cast<uint32_t>(prefix[1]) << 8) |
             (static_cast<uint32_t>(prefix[2]) << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
    // Checked before anything is allocated for the frame.
    if (length > maxFrame) return FrameRead::TooLarge;
    frame.resize(length);
    return read_all(fd, frame.data(), length) ? FrameRead::Ok : FrameRead::Closed;
}

}  // namespace bus_access::unix_socket
