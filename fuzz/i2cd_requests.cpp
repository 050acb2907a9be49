// The `i2cd` target: a frame of the daemon's protocol (the bytes after its
// length field), handed to the daemon's request decoder. A frame it takes
// must be whole and bounded: every message's bytes inside the request's own
// store, every transaction a run of its messages, the reply's read data
// within a frame; and the client's encoder, given what was decoded, must make
// a frame that decodes to the same request. A frame it refuses must come
// with a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "protocol.h"

namespace {

namespace p = bus_access::protocol;

// Being [[noreturn]], this may end encode_again's default branch without a value to return; the
// abort is what the fuzzer records as a crash.
[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "i2cd target: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) finding(what);
}

bool is_read(const I2C_Message& m) {
    return (m.flags & I2C_MSG_READ) != 0;
}

// Every message's data lies in the request's store, one after another.
void check_messages(const p::Request& request) {
    // The address where the next message with data has to begin. It moves on by each such
    // message's room, so a gap, an overlap or a changed order shows up as a pointer mismatch.
    const uint8_t* next = request.bytes.data();
    for (const auto& message : request.messages) {
        // A message without data takes no bytes from the store, so the cursor stays where it is
        // for the next one.
        if (message.data == nullptr) continue;
        check(message.data == next, "a message's bytes are not where the store has them");
        // A read flagged I2C_MSG_RECV_LEN with length 0 still takes one byte of the store. A write
        // of 4 bytes, such a read and a write of 2 bytes therefore begin at offsets 0, 4 and 5,
        // and end at 7.
        const size_t room =
            (message.flags & I2C_MSG_RECV_LEN) && is_read(message) && message.length == 0
                ? 1
                : message.length;
        // Ending exactly at the store's end is allowed, hence <= and not <.
        check(message.data + room <= request.bytes.data() + request.bytes.size(),
              "a message's bytes pass the end of the store");
        next += room;
    }
}

void check_transactions(const p::Request& request) {
    if (request.header.kind != p::kBatch) {
        check(request.transactions.empty(), "transactions outside a batch");
        return;
    }
    // Index of the first message not yet claimed by a transaction. With counts 2, 0 and 3 the
    // transactions must point at message 0, at null and at message 2, and the index ends at 5,
    // which has to be the number of messages.
    size_t first = 0;
    for (const auto& transaction : request.transactions) {
        if (transaction.count == 0) {
            check(transaction.messages == nullptr, "an empty transaction points at messages");
            continue;
        }
        check(transaction.messages == request.messages.data() + first,
              "a transaction is not the next run of messages");
        first += transaction.count;
    }
    // Catches both messages that belong to no transaction and a last count that runs past the
    // array, which the pointer comparison in the loop cannot see.
    check(first == request.messages.size(), "the transactions do not cover the messages");
}

// Each kind passes on just the fields its encoder takes, along with the original tag, so that the
// second decoding can be compared with the first.
std::vector<uint8_t> encode_again(const p::Request& r) {
    const uint32_t tag = r.header.tag;
    switch (r.header.kind) {
        case p::kOpen:
            return p::encode_open(tag, r.choice, r.settings);
        case p::kClose:
            return p::encode_close(tag, r.channel);
        case p::kTransfer:
            return p::encode_transfer(tag, r.channel, r.messages.data(),
                                      static_cast<uint32_t>(r.messages.size()));
        case p::kBatch:
            return p::encode_batch(tag, r.channel, r.transactions.data(),
                                   static_cast<uint32_t>(r.transactions.size()));
        case p::kSMBus:
            // front() needs at least one entry in smbus, so this relies on the decoder having
            // stored one for this kind.
            return p::encode_smbus(tag, r.channel, r.smbus.front(), r.smbusData);
        case p::kSMBusBatch:
            return p::encode_smbus_batch(tag, r.channel, r.smbus.data(),
                                         static_cast<uint32_t>(r.smbus.size()));
        case p::kProbe:
            return p::encode_probe(tag, r.channel, r.address, r.mode);
        case p::kScan:
            return p::encode_scan(tag, r.channel, r.first, r.last, r.mode);
        case p::kRecover:
            return p::encode_recover(tag, r.channel);
        case p::kWriteGpio:
            return p::encode_write_gpio(tag, r.channel, r.gpioDirection, r.gpioValue);
        case p::kReadGpio:
            return p::encode_read_gpio(tag, r.channel);
        case p::kRecoveryCount:
            return p::encode_recovery_count(tag, r.channel);
        case p::kList:
            return p::encode_list(tag, r.choice);
        case p::kSetUp:
            return p::encode_set_up(tag, r.channel);
        default:
            finding("a request of an unknown kind was taken");
    }
}

// The data pointers are left out of the comparison, because each request's messages point into its
// own store; equal stores and equal lengths and flags stand in for them.
bool same_messages(const p::Request& a, const p::Request& b) {
    if (a.messages.size() != b.messages.size() || a.bytes != b.bytes) return false;
    for (size_t i = 0; i < a.messages.size(); ++i) {
        const auto &x = a.messages[i], &y = b.messages[i];
        if (x.address != y.address || x.flags != y.flags || x.length != y.length) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    p::Request request;
    std::string why;
    const p::Decoded decoded =
        p::decode_request(std::span<const uint8_t>(data, size), request, why);
    // A refusal is a normal outcome for arbitrary bytes, so the input ends here as long as the
    // decoder gave its reason.
    if (decoded != p::Decoded::Ok) {
        check(!why.empty(), "a refusal without a reason");
        return 0;
    }
    // These two checks come before the reply and the encoder, which are handed the same message
    // and transaction pointers: a bad pointer is then reported by its rule instead of as a stray
    // memory access later.
    check_messages(request);
    check_transactions(request);

    // The reply's read data fits in a frame.
    p::ReplyWriter reply(request.header, FT_OK, "");
    p::write_read_data(reply.body(), request.messages.data(),
                       static_cast<uint32_t>(request.messages.size()));
    // The 4 is the length field in front of the frame, which kMaxFrame does not count.
    check(reply.finish().size() <= p::kMaxFrame + 4, "a reply larger than a frame");

    // What the client's encoder makes of it decodes to the same request.
    const auto again = encode_again(request);
    // subspan(4) below is undefined on a shorter span, so the size has to be checked first.
    check(again.size() >= 4, "an encoded frame without its length");
    p::Request second;
    check(p::decode_request(std::span<const uint8_t>(again).subspan(4), second, why) ==
              p::Decoded::Ok,
          "the encoder made a frame that the decoder refuses");
    // Transactions and SMBus requests are compared by number here; the equal number of SMBus
    // requests is also what keeps the index into second.smbus in range in the loop below.
    check(second.header.kind == request.header.kind && second.header.tag == request.header.tag &&
              second.channel == request.channel && same_messages(request, second) &&
              second.transactions.size() == request.transactions.size() &&
              second.smbus.size() == request.smbus.size() &&
              second.smbusData == request.smbusData && second.address == request.address &&
              second.first == request.first && second.last == request.last &&
              second.mode == request.mode && second.gpioDirection == request.gpioDirection &&
              second.gpioValue == request.gpioValue && second.choice.bus == request.choice.bus &&
              second.choice.name == request.choice.name,
          "the encoded frame decodes to another request");
    for (size_t i = 0; i < request.smbus.size(); ++i) {
        // memcmp covers the whole I2C_SMBusData, so bytes that the request's protocol does not use
        // must also come out the same from both decodings.
        check(std::memcmp(&request.smbus[i].data, &second.smbus[i].data, sizeof(I2C_SMBusData)) ==
                      0 &&
                  request.smbus[i].address == second.smbus[i].address &&
                  request.smbus[i].protocol == second.smbus[i].protocol,
              "an SMBus request decodes to another");
    }
    return 0;
}
