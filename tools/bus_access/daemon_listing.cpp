// The daemon's numbering: one list request on a connection of its own.
#include <unistd.h>

#include <cerrno>

#include "bus.h"
#include "listing.h"
#include "protocol.h"
#include "unix_socket.h"

namespace bus_access {

namespace p = protocol;

// Opens a connection, sends the one request and checks the reply in stages: transport, protocol
// version, refusal, then kind, tag and length. Each failure returns its own status and message
// with no numbering filled in.
DaemonNumbering numbering_through_daemon(const std::string& socket, const BusChoice& choice) {
    DaemonNumbering result;
    const int fd = unix_socket::connect_to(socket);
    if (fd < 0) {
        result.status = FT_DEVICE_NOT_OPENED;
        result.message = daemon_not_answering(socket, errno);
        return result;
    }
    // A fixed tag is enough, as this connection has a single request.
    constexpr uint32_t kTag = 1;
    const auto request = p::encode_list(kTag, choice);
    std::vector<uint8_t> frame;
    uint32_t length = 0;
    const bool answered =
        unix_socket::write_all(fd, request.data(), request.size()) &&
        unix_socket::read_frame(fd, p::kMaxFrame, frame, length) == unix_socket::FrameRead::Ok;
    // The whole reply is in `frame` by now, so one close here serves the success path and every
    // failure below. The read is skipped when the write failed.
    close(fd);
    if (!answered) {
        result.status = FT_IO_ERROR;
        result.message = "the daemon closed the connection before it listed its channels";
        return result;
    }
    wire::Reader reader(frame);
    p::ReplyHead head;
    if (!p::read_reply_head(reader, head)) {
        result.status = FT_IO_ERROR;
        result.message =
            "the daemon's answer is not understood: a reply of another protocol "
            "version";
        return result;
    }
    if (head.header.kind == p::kRefused) {
        // A daemon older than the list request refuses it as an unknown kind.
        result.status = head.status;
        result.message = "the daemon refused to list its channels: " + head.text;
        return result;
    }
    Listing listing = p::read_listing(reader);
    if (head.header.kind != (p::kList | p::kReplyBit) || head.header.tag != kTag ||
        !reader.at_end()) {
        result.status = FT_IO_ERROR;
        result.message =
            "the daemon's answer is not understood: a list reply that does not "
            "match its request";
        return result;
    }
    // A failure status in a well-formed list reply does not end the function: it is kept in the
    // listing as countStatus, and numbering_of() still gets the channels that were read.
    listing.countStatus = head.status;
    result.numbering = numbering_of(std::move(listing), choice);
    return result;
}

}  // namespace bus_access
