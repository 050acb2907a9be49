// The bus through the daemon: one connection, the channel opened on it with
// the front's settings, each call one request and its reply. A connection
// that breaks fails the call in hand (the daemon may or may not have carried
// it: the caller is told, never the call repeated); the next call connects
// and opens the channel again, so a restarted daemon serves again.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bus.h"
#include "protocol.h"
#include "unix_socket.h"

namespace bus_access {
namespace {

namespace p = protocol;

// A bus whose operations follow one path: clear message_, check arguments that cannot be sent, let
// call() send the request, decode the payload from the same Reply, and copy results to the caller.
// The object owns one socket. Decoding has to follow the field order of the reply, and a leftover
// byte counts as a mismatch that drops the connection.
class DaemonBus final : public Bus {
  public:
    DaemonBus(std::string socket, BusChoice choice, Settings settings)
        : socket_(std::move(socket)), choice_(std::move(choice)), settings_(settings) {}
    ~DaemonBus() override { disconnect(); }
    // A copy would hold the same descriptor, and both destructors would close it.
    DaemonBus(const DaemonBus&) = delete;
    DaemonBus& operator=(const DaemonBus&) = delete;

    // Connects and opens the channel.
    FT_STATUS open() {
        // Drops an earlier connection so that its descriptor is not leaked. From call() this does
        // nothing, since fd_ is already negative there.
        disconnect();
        fd_ = unix_socket::connect_to(socket_);
        if (fd_ < 0) {
            // errno is read straight after the failed connect, before another library call can
            // overwrite it.
            message_ = daemon_not_answering(socket_, errno);
            return FT_DEVICE_NOT_OPENED;
        }
        Reply reply;
        const FT_STATUS sent =
            send(p::encode_open(next_tag(), choice_, settings_), p::kOpen, reply);
        // send() has already set message_ and closed the socket on its failures, so the status is
        // passed on as it is.
        if (sent != FT_OK) return sent;
        // The daemon was reached but could not open the channel. answered_ records this for
        // open_through_daemon(), and the disconnect makes the next operation start with a new open
        // rather than use a connection without a channel.
        if (reply.head.status != FT_OK) {
            message_ = reply.head.text;
            answered_ = true;
            disconnect();
            return reply.head.status;
        }
        // The channel number belongs to this connection and goes into the later requests. It is
        // read again after each reconnect, as are the details that follow it in the reply.
        channel_ = reply.reader.u32();
        details_ = p::read_details(reply.reader);
        if (!reply.reader.at_end()) return broken("an open reply that does not match its request");
        return FT_OK;
    }

    // Whether the daemon answered the open (with a failure of its own) rather
    // than not being reached.
    bool answered() const { return answered_; }

    // The reference is to a member that open() overwrites, so the values behind it can change
    // during an operation that had to reconnect.
    const ChannelDetails& details() const override { return details_; }
    bool through_daemon() const override { return true; }
    const std::string& message() const override { return message_; }

    FT_STATUS transfer(I2C_Message* messages, uint32_t count, uint32_t* completed) override {
        message_.clear();
        // Null pointers cannot travel: refused here as the library refuses them.
        if (!messages_usable(messages, count)) {
            if (completed != nullptr) *completed = 0;
            return FT_INVALID_PARAMETER;
        }
        // Checked before sending, so an oversized request costs neither a round trip nor the
        // connection.
        if (!p::transfer_fits(messages, count)) return too_large();
        Reply reply;
        FT_STATUS status = call(
            p::kTransfer,
            [&](uint32_t tag) { return p::encode_transfer(tag, channel_, messages, count); },
            reply);
        // Two kinds of failure meet here. With carried false there is no reply to decode, and
        // *completed keeps its old value. With carried true the failure is the daemon's result and
        // its payload still follows: if the second of three messages failed, a count of 1 can
        // arrive beside the error status. The operations below make the same distinction.
        if (status != FT_OK && !reply.carried) return status;
        const uint32_t done = reply.reader.u32();
        if (!p::read_read_data(reply.reader, messages, count, done) || !reply.reader.at_end() ||
            done > count) {
            return broken("a transfer reply that does not match its request");
        }
        if (completed != nullptr) *completed = done;
        return status;
    }

    FT_STATUS batch(I2C_Transaction* transactions, uint32_t count) override {
        message_.clear();
        if (transactions == nullptr || count == 0) return FT_INVALID_PARAMETER;
        // A transaction the library would refuse for its null pointers goes
        // without messages: the daemon's library refuses it the same way.
        std::vector<I2C_Transaction> sent(transactions, transactions + count);
        // Marks the transactions that were sent with their messages. It is separate from
        // Reply::carried, which speaks of the whole request.
        std::vector<bool> carried(count);
        for (uint32_t i = 0; i < count; ++i) {
            carried[i] = messages_usable(sent[i].messages, sent[i].count);
            // The replacement is made in the copy, so the caller's entry keeps its pointers and
            // its count. The entry keeps its place too, and reply i still belongs to transaction
            // i.
            if (!carried[i]) sent[i] = {nullptr, 0, 0, 0};
        }
        // Measures the copy rather than the caller's array, because the copy no longer has null
        // pointers behind nonzero lengths.
        if (!p::batch_fits(sent.data(), count)) return too_large();
        Reply reply;
        FT_STATUS status = call(
            p::kBatch,
            [&](uint32_t tag) { return p::encode_batch(tag, channel_, sent.data(), count); },
            reply);
        if (status != FT_OK && !reply.carried) return status;
        // Each entry of the reply is status, completed count, then read data. For an entry sent
        // without messages the read data step is skipped, which keeps the reader aligned with the
        // next entry. Results go straight into the caller's array, so a mismatch at entry 2 leaves
        // entries 0 and 1 already filled.
        for (uint32_t i = 0; i < count; ++i) {
            transactions[i].status = reply.reader.u32();
            transactions[i].completed = reply.reader.u32();
            if (carried[i] &&
                !p::read_read_data(reply.reader, transactions[i].messages, transactions[i].count,
                                   transactions[i].completed)) {
                return broken("a batch reply that does not match its request");
            }
        }
        if (!reply.reader.at_end()) return broken("a batch reply that does not match its request");
        return status;
    }

    FT_STATUS smbus(uint32_t address, uint32_t flags, uint8_t readWrite, uint8_t command,
                    uint32_t protocol, I2C_SMBusData* data) override {
        message_.clear();
        // Zeroed first, so that a call without data sends defined bytes. The separate flag given
        // to encode_smbus tells a null pointer from a block of zeros.
        I2C_SMBusRequest request = {};
        request.address = address;
        request.flags = flags;
        request.readWrite = readWrite;
        request.command = command;
        request.protocol = protocol;
        if (data != nullptr) request.data = *data;
        Reply reply;
        FT_STATUS status = call(
            p::kSMBus,
            [&](uint32_t tag) { return p::encode_smbus(tag, channel_, request, data != nullptr); },
            reply);
        if (status != FT_OK && !reply.carried) return status;
        I2C_SMBusData back = {};
        // Read even when the caller gave no data pointer: the reply has the block either way, and
        // the end check below would fail if it were left unread.
        p::read_smbus_data(reply.reader, back);
        if (!reply.reader.at_end()) return broken("an SMBus reply that does not match its request");
        // Copied back whatever the status is, once the reply has been decoded in full.
        if (data != nullptr) *data = back;
        return status;
    }

    FT_STATUS smbus_batch(I2C_SMBusRequest* requests, uint32_t count) override {
        message_.clear();
        if (requests == nullptr || count == 0) return FT_INVALID_PARAMETER;
        Reply reply;
        FT_STATUS status = call(
            p::kSMBusBatch,
            [&](uint32_t tag) { return p::encode_smbus_batch(tag, channel_, requests, count); },
            reply);
        if (status != FT_OK && !reply.carried) return status;
        // Decoded into a copy, so a reply that does not match leaves the caller's requests
        // unchanged. Starting from the originals keeps the fields that the reply does not bring,
        // since status and data alone are replaced.
        std::vector<I2C_SMBusRequest> back(requests, requests + count);
        for (auto& request : back) {
            request.status = reply.reader.u32();
            p::read_smbus_data(reply.reader, request.data);
        }
        if (!reply.reader.at_end())
            return broken("an SMBus batch reply that does not match its request");
        std::copy(back.begin(), back.end(), requests);
        return status;
    }

    // The answer is the status itself; the reply has no payload, so bytes after the head are a
    // mismatch.
    FT_STATUS probe(uint32_t address, uint32_t mode) override {
        message_.clear();
        Reply reply;
        FT_STATUS status = call(
            p::kProbe, [&](uint32_t tag) { return p::encode_probe(tag, channel_, address, mode); },
            reply);
        if (status != FT_OK && !reply.carried) return status;
        if (!reply.reader.at_end()) return broken("a probe reply that does not match its request");
        return status;
    }

    FT_STATUS scan(uint32_t first, uint32_t last, uint32_t mode, uint8_t* present) override {
        message_.clear();
        if (present == nullptr) return FT_INVALID_PARAMETER;
        Reply reply;
        FT_STATUS status = call(
            p::kScan,
            [&](uint32_t tag) { return p::encode_scan(tag, channel_, first, last, mode); }, reply);
        if (status != FT_OK && !reply.carried) return status;
        // The reply has one byte for each of the 128 addresses, whatever range was asked for.
        const auto found = reply.reader.bytes(128);
        if (!reply.reader.at_end()) return broken("a scan reply that does not match its request");
        // Within the range only, as the library fills it.
        for (uint32_t address = first; address <= last && address < 128; ++address) {
            present[address] = found[address];
        }
        return status;
    }

    FT_STATUS recover(uint32_t* recoveries) override {
        message_.clear();
        Reply reply;
        FT_STATUS status = call(
            p::kRecover, [&](uint32_t tag) { return p::encode_recover(tag, channel_); }, reply);
        if (status != FT_OK && !reply.carried) return status;
        const uint32_t count = reply.reader.u32();
        if (!reply.reader.at_end())
            return broken("a recovery reply that does not match its request");
        // Passed on even when the recovery failed, unlike recovery_count() below, which writes its
        // result on FT_OK alone.
        if (recoveries != nullptr) *recoveries = count;
        return status;
    }

    FT_STATUS recovery_count(uint32_t* recoveries) override {
        message_.clear();
        if (recoveries == nullptr) return FT_INVALID_PARAMETER;
        Reply reply;
        FT_STATUS status = call(
            p::kRecoveryCount,
            [&](uint32_t tag) { return p::encode_recovery_count(tag, channel_); }, reply);
        if (status != FT_OK && !reply.carried) return status;
        const uint32_t count = reply.reader.u32();
        if (!reply.reader.at_end())
            return broken("a recovery count reply that does not match its request");
        if (status == FT_OK) *recoveries = count;
        return status;
    }

    FT_STATUS write_gpio(uint8_t direction, uint8_t value) override {
        message_.clear();
        Reply reply;
        FT_STATUS status = call(
            p::kWriteGpio,
            [&](uint32_t tag) { return p::encode_write_gpio(tag, channel_, direction, value); },
            reply);
        if (status != FT_OK && !reply.carried) return status;
        if (!reply.reader.at_end()) return broken("a pin reply that does not match its request");
        return status;
    }

    FT_STATUS read_gpio(uint8_t* value) override {
        message_.clear();
        if (value == nullptr) return FT_INVALID_PARAMETER;
        Reply reply;
        FT_STATUS status = call(
            p::kReadGpio, [&](uint32_t tag) { return p::encode_read_gpio(tag, channel_); }, reply);
        if (status != FT_OK && !reply.carried) return status;
        const uint8_t levels = reply.reader.u8();
        if (!reply.reader.at_end()) return broken("a pin reply that does not match its request");
        // On a failure the caller's value is left alone, though the byte is still read from the
        // reply to reach its end.
        if (status == FT_OK) *value = levels;
        return status;
    }

    // Sends the channel number without settings; those went to the daemon with the open. After a
    // lost connection, call() first opens the channel with settings_ and then this request still
    // runs.
    FT_STATUS set_up_again() override {
        message_.clear();
        Reply reply;
        FT_STATUS status = call(
            p::kSetUp, [&](uint32_t tag) { return p::encode_set_up(tag, channel_); }, reply);
        if (status != FT_OK && !reply.carried) return status;
        if (!reply.reader.at_end()) return broken("a set-up reply that does not match its request");
        return status;
    }

  private:
    // One reply while it is being decoded. The frame is kept beside its reader so that the bytes
    // live as long as the caller goes on reading after the head.
    struct Reply {
        std::vector<uint8_t> frame;
        p::ReplyHead head;
        wire::Reader reader{std::span<const uint8_t>()};
        bool carried = false;  // the daemon answered the request (whatever its status)
    };

    // Counts up from 1 for the life of the object, across reconnects. send() compares a reply with
    // the latest tag, so a frame must be encoded with the newest one and sent before another is
    // drawn.
    uint32_t next_tag() { return ++tag_; }

    // A null array is usable when count is 0, and a null data pointer when that message's length
    // is 0. A message of length 2 with null data makes the whole list unusable.
    static bool messages_usable(const I2C_Message* messages, uint32_t count) {
        if (count != 0 && messages == nullptr) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (messages[i].length != 0 && messages[i].data == nullptr) return false;
        }
        return true;
    }

    // Nothing has been sent at this point, so the connection stays open for the next operation.
    FT_STATUS too_large() {
        message_ = "the request or its reply is larger than the daemon's frames (" +
                   std::to_string(p::kMaxFrame) + " bytes)";
        return FT_INVALID_PARAMETER;
    }

    void disconnect() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // For replies that arrived but do not fit. The connection is dropped because what follows in
    // the stream can no longer be matched to requests; the next operation starts on a new one.
    FT_STATUS broken(const std::string& why) {
        message_ = "the daemon's answer is not understood: " + why;
        disconnect();
        return FT_IO_ERROR;
    }

    // One request on the open channel: reconnects first after a broken connection.
    // The frame is encoded after the reconnection, with the tag that follows the open's.
    FT_STATUS call(uint8_t kind, const std::function<std::vector<uint8_t>(uint32_t)>& encode,
                   Reply& reply) {
        // open() decodes into a Reply of its own, so when reopening fails the caller's
        // reply.carried stays false and the caller returns without decoding.
        if (fd_ < 0) {
            const FT_STATUS reopened = open();
            if (reopened != FT_OK) return reopened;
        }
        // encode reads channel_ when it runs. If the reopen used tag 7 and was given channel 2,
        // this frame has tag 8 and channel 2; encoded earlier, it would name the old channel and a
        // tag that send() no longer expects.
        const FT_STATUS sent = send(encode(next_tag()), kind, reply);
        if (sent != FT_OK) return sent;
        // Without a text from the daemon message_ stays empty, as the operation cleared it at its
        // start.
        if (reply.head.status != FT_OK && !reply.head.text.empty()) message_ = reply.head.text;
        return reply.head.status;
    }

    // Writes a frame and reads its reply's head; a failure of the connection
    // is FT_IO_ERROR (the request may have been carried or not).
    FT_STATUS send(const std::vector<uint8_t>& frame, uint8_t kind, Reply& reply) {
        if (!unix_socket::write_all(fd_, frame.data(), frame.size())) {
            return lost("the daemon closed the connection before it took the request");
        }
        uint32_t length = 0;
        const auto read = unix_socket::read_frame(fd_, p::kMaxFrame, reply.frame, length);
        // The oversized reply is not taken, so its connection cannot be used for another request.
        if (read == unix_socket::FrameRead::TooLarge) return broken("a reply larger than a frame");
        if (read != unix_socket::FrameRead::Ok) {
            return lost(
                "the daemon closed the connection before it answered: the request may or may not "
                "have been carried");
        }
        reply.reader = wire::Reader(reply.frame);
        if (!p::read_reply_head(reply.reader, reply.head))
            return broken("a reply of another protocol version");
        // Tested before kind and tag, since a refusal has a kind of its own. carried stays false,
        // so the callers do not look for a payload.
        if (reply.head.header.kind == p::kRefused) {
            message_ = "the daemon refused the request: " + reply.head.text;
            disconnect();
            return reply.head.status;
        }
        if (reply.head.header.kind != (kind | p::kReplyBit) || reply.head.header.tag != tag_) {
            return broken("a reply to another request");
        }
        // Set once version, kind and tag have matched; from here reply.reader stands at the
        // payload.
        reply.carried = true;
        return FT_OK;
    }

    // For a connection that ended, as against broken(), where an answer came but made no sense.
    // Both close the socket and give FT_IO_ERROR.
    FT_STATUS lost(const std::string& why) {
        message_ = why;
        disconnect();
        return FT_IO_ERROR;
    }

    std::string socket_;
    BusChoice choice_;
    Settings settings_;
    // Negative means not connected, which is what makes call() open again.
    int fd_ = -1;
    // Set by a failed open and not reset; open_through_daemon() reads it right after the first
    // open.
    bool answered_ = false;
    uint32_t channel_ = 0;
    uint32_t tag_ = 0;
    ChannelDetails details_;
    std::string message_;
};

}  // namespace

// Opens at once, so a bus that is returned has been connected and has its details. On failure the
// DaemonBus is destroyed here, and its message is copied out first.
Opened open_through_daemon(const std::string& socket, const BusChoice& choice,
                           const Settings& settings) {
    auto bus = std::make_unique<DaemonBus>(socket, choice, settings);
    Opened result;
    result.status = bus->open();
    if (result.status != FT_OK) {
        result.message = bus->message();
        // The daemon's own failure to find or open the chip; else it was not reached.
        result.step = bus->answered() ? OpenStep::Open : OpenStep::Daemon;
        return result;
    }
    result.bus = std::move(bus);
    return result;
}

std::string daemon_not_answering(const std::string& socket, int error) {
    return "the daemon's socket " + socket + " does not answer (" + std::strerror(error) +
           "); without the daemon: --no-daemon, or TAVREL_I2CD_SOCKET set to a path with no "
           "socket";
}

}  // namespace bus_access
