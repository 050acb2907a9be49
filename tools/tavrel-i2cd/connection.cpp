/*
 * Loops over one client's frames: read, decode, handle, write the reply. The set of opened ids
 * belongs to this connection and is passed to the handler with each request, while the pool is
 * shared, and no channel is closed here when the client leaves. Every way out of the loop ends in
 * the one close of the descriptor.
 */
#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "log.h"
#include "protocol.h"
#include "request_handler.h"
#include "unix_socket.h"

namespace i2cd {

namespace p = bus_access::protocol;

namespace {

// Refuses the request, says so in the log and ends the connection.
void refuse(int fd, uint32_t tag, FT_STATUS status, const std::string& why) {
    log_line("a request refused, its connection closed: " + why);
    const auto frame = p::encode_refusal(tag, status, why);
    bus_access::unix_socket::write_all(fd, frame.data(), frame.size());
    // Ends only the sending side, after the refusal is written; serve_connection closes the
    // descriptor.
    shutdown(fd, SHUT_WR);
}

}  // namespace

void serve_connection(int fd, const bus_access::LibraryApi& api, ChannelPool& channels) {
    std::set<uint32_t> opened;
    std::vector<uint8_t> frame;
    for (;;) {
        uint32_t length = 0;
        const auto read = bus_access::unix_socket::read_frame(fd, p::kMaxFrame, frame, length);
        if (read == bus_access::unix_socket::FrameRead::Closed) break;
        if (read == bus_access::unix_socket::FrameRead::TooLarge) {
            // Tag 0, because no header has been decoded from a frame that is too large.
            refuse(fd, 0, FT_INVALID_PARAMETER,
                   "a frame of " + std::to_string(length) + " bytes: the largest is " +
                       std::to_string(p::kMaxFrame));
            break;
        }
        p::Request request;
        std::string why;
        const p::Decoded decoded = p::decode_request(frame, request, why);
        if (decoded != p::Decoded::Ok) {
            refuse(fd, request.header.tag,
                   decoded == p::Decoded::WrongVersion ? FT_NOT_SUPPORTED : FT_INVALID_PARAMETER,
                   why);
            break;
        }
        const auto reply = handle_request(request, api, channels, opened);
        if (!bus_access::unix_socket::write_all(fd, reply.data(), reply.size())) break;
    }
    close(fd);
}

}  // namespace i2cd
