/*
 * Turns requests, replies and channel listings into length-prefixed frames and back. Encoders
 * start with begin_frame, append fields and let finish_frame patch the length; decode_request
 * takes the frame without that length, checks its header and branches on the kind. Transfers and
 * batches are decoded in two passes: the first measures on a copy of the reader, the second fills
 * storage sized from the totals, so that pointers into it stay valid. Each pair of write and read
 * functions must keep the same field order, because the fields carry no labels on the wire.
 */
#include "protocol.h"

#include <algorithm>
#include <cstring>

namespace bus_access::protocol {
namespace {

// The bytes a message takes on the wire before its data: address, flags, length.
constexpr uint32_t kMessageHeadBytes = 12;
// An SMBus request: address, flags, direction, command, protocol, data.
constexpr uint32_t kSMBusRequestBytes = 4 + 4 + 1 + 1 + 4 + kSMBusDataBytes;
// Room kept in a reply for its head and the fixed fields around the read data.
constexpr uint64_t kReplyOverhead = 64;

// These values travel in the frame, so changing one breaks the exchange with a peer built with the
// old values.
enum Selector : uint8_t { kFirstChannel = 0, kByBus = 1, kByName = 2 };

bool is_read(uint32_t flags) {
    return (flags & I2C_MSG_READ) != 0;
}
// The length flag counts only together with the read flag; a write that carries it is treated as a
// plain write.
bool is_block_read(uint32_t flags) {
    return is_read(flags) && (flags & I2C_MSG_RECV_LEN) != 0;
}

// Bytes a message's data takes in the request (writes: its bytes; a block
// read: its first byte, the kernel's count of extra bytes) and in the daemon's
// store (a read: room for what it reads).
uint64_t request_data_bytes(uint32_t flags, uint32_t length) {
    // A write of 3 bytes sends 3, a plain read of 16 sends none, and a block read sends 1 whatever
    // its length.
    if (is_block_read(flags)) return 1;
    return is_read(flags) ? 0 : length;
}
uint64_t store_bytes(uint32_t flags, uint32_t length) {
    // At least 1 for a block read, because its first byte comes with the request and needs a place
    // even when the length is 0.
    return is_block_read(flags) ? std::max<uint32_t>(length, 1) : length;
}

// Totals of a run of messages, gathered before anything is allocated.
struct Totals {
    // The sums are 64 bits wide because each message can add a 32-bit length; a narrower sum could
    // wrap and pass the size checks.
    uint64_t messages = 0;
    uint64_t storeBytes = 0;
    uint64_t replyBytes = 0;  // the read data in the reply: a length and the bytes per read
};

// `fixed` is what the reply holds besides its head and read data. For a transfer with two 16-byte
// reads, replyBytes is 2 * (4 + 16) = 40, and 40 + 4 + 64 = 108 is compared with the limit.
bool reply_fits(const Totals& totals, uint64_t fixed) {
    return totals.replyBytes + fixed + kReplyOverhead <= kMaxFrame;
}

// Walks `count` messages without keeping them: checks their shape, adds them up.
bool measure_messages(wire::Reader& reader, uint32_t count, Totals& totals) {
    // Each message has a 12-byte head, so 30 bytes left can hold at most 2. This bounds the loop
    // by the frame's size rather than by the number the sender wrote.
    if (count > reader.left() / kMessageHeadBytes) return false;
    for (uint32_t i = 0; i < count; ++i) {
        reader.u32();
        const uint32_t flags = reader.u32();
        const uint32_t length = reader.u32();
        reader.bytes(request_data_bytes(flags, length));
        // Stops before the length of a message that runs past the frame enters the totals.
        if (!reader.ok()) return false;
        totals.messages += 1;
        totals.storeBytes += store_bytes(flags, length);
        // Only reads return data, each behind a 4-byte length; writes add nothing to the reply.
        if (is_read(flags)) totals.replyBytes += 4 + store_bytes(flags, length);
    }
    return true;
}

// Reads `count` messages that measure_messages has checked, their data into `store`.
void take_messages(wire::Reader& reader, uint32_t count, uint8_t*& store,
                   std::vector<I2C_Message>& messages) {
    // `store` is a reference and moves on with each message, so a batch can call this once per
    // transaction and keep filling the same buffer. The room taken here must equal what
    // measure_messages added up, since nothing is checked again.
    for (uint32_t i = 0; i < count; ++i) {
        I2C_Message message = {};
        message.address = reader.u32();
        message.flags = reader.u32();
        message.length = reader.u32();
        const auto data = reader.bytes(request_data_bytes(message.flags, message.length));
        const uint64_t room = store_bytes(message.flags, message.length);
        // A message without data gets null instead of a pointer to its neighbour's bytes or to the
        // end of the buffer.
        message.data = room == 0 ? nullptr : store;
        // For a block read this copies the one byte that was sent; the rest of its room is for the
        // data to be read.
        if (!data.empty()) std::memcpy(store, data.data(), data.size());
        store += room;
        messages.push_back(message);
    }
}

// Takes 17 bytes, four 32-bit numbers and one byte, in the order read_settings expects. Open
// requests and channel details share this layout.
void write_settings(wire::Writer& writer, const Settings& settings) {
    writer.u32(settings.given);
    writer.u32(settings.clockRate);
    writer.u8(settings.latencyTimer);
    writer.u32(settings.options);
    writer.u32(settings.stretchLimitUs);
}

// Checks nothing itself: callers look at the reader afterwards, and decode_choice also refuses
// unknown bits in `given`.
Settings read_settings(wire::Reader& reader) {
    Settings settings;
    settings.given = reader.u32();
    settings.clockRate = reader.u32();
    settings.latencyTimer = reader.u8();
    settings.options = reader.u32();
    settings.stretchLimitUs = reader.u32();
    return settings;
}

// What is written here must add up to kSMBusRequestBytes, because decode_smbus_batch divides the
// frame by that size. A new field needs a change there, here and in read_smbus_request.
void write_smbus_request(wire::Writer& writer, const I2C_SMBusRequest& request) {
    writer.u32(request.address);
    writer.u32(request.flags);
    writer.u8(request.readWrite);
    writer.u8(request.command);
    writer.u32(request.protocol);
    write_smbus_data(writer, request.data);
}

I2C_SMBusRequest read_smbus_request(wire::Reader& reader) {
    I2C_SMBusRequest request = {};
    request.address = reader.u32();
    request.flags = reader.u32();
    request.readWrite = reader.u8();
    request.command = reader.u8();
    request.protocol = reader.u32();
    read_smbus_data(reader, request.data);
    return request;
}

// Writes the length's placeholder and the 8 bytes of the header: version, kind, two reserved bytes
// that must be 0, and the tag. Each frame must then be completed with finish_frame, or its length
// stays 0.
wire::Writer begin_frame(uint8_t kind, uint32_t tag) {
    wire::Writer writer;
    writer.u32(0);  // the length, patched when the frame is complete
    writer.u8(kVersion);
    writer.u8(kind);
    writer.u16(0);
    writer.u32(tag);
    return writer;
}

std::vector<uint8_t> finish_frame(wire::Writer& writer) {
    // The length leaves out its own 4 bytes: a buffer of 20 bytes gets 16.
    writer.patch_u32(0, static_cast<uint32_t>(writer.size() - 4));
    // The buffer is moved out, so nothing may be appended to the writer after this.
    return std::move(writer.buffer());
}

// Plain reads send only their head. `data` must point to `length` bytes for a write, and to at
// least one byte for a block read, even one of length 0.
void write_messages(wire::Writer& writer, const I2C_Message* messages, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const I2C_Message& message = messages[i];
        writer.u32(message.address);
        writer.u32(message.flags);
        writer.u32(message.length);
        const uint64_t data = request_data_bytes(message.flags, message.length);
        if (data != 0) writer.bytes({message.data, static_cast<size_t>(data)});
    }
}

// Adds to requestBytes, which the caller has started with the frame's fixed part. Of the totals
// only replyBytes is filled here; messages and storeBytes stay 0.
Totals totals_of(const I2C_Message* messages, uint32_t count, uint64_t& requestBytes) {
    Totals totals;
    for (uint32_t i = 0; i < count; ++i) {
        requestBytes +=
            kMessageHeadBytes + request_data_bytes(messages[i].flags, messages[i].length);
        if (is_read(messages[i].flags)) {
            totals.replyBytes += 4 + store_bytes(messages[i].flags, messages[i].length);
        }
    }
    return totals;
}

// Sets the reason and returns the result together, so a check can refuse in one statement.
Decoded malformed(std::string& why, const char* what) {
    why = what;
    return Decoded::Malformed;
}

Decoded too_large(std::string& why, const char* what) {
    why = what;
    return Decoded::TooLarge;
}

Decoded decode_transfer(wire::Reader& reader, Request& request, std::string& why) {
    request.channel = reader.u32();
    const uint32_t count = reader.u32();
    // The copy is used up by measuring while `reader` stays at the first message for the second
    // pass.
    wire::Reader measuring = reader;
    Totals totals;
    // Bytes left after the last message are refused here, because decode_request returns this
    // result without its own end check.
    if (!measure_messages(measuring, count, totals) || !measuring.at_end()) {
        return malformed(why, "the messages of a transfer do not match the frame");
    }
    // The 4 fixed bytes must match those in transfer_fits, or a sender could pass its own test and
    // still be refused.
    if (!reply_fits(totals, 4))
        return too_large(why, "the reply of the transfer would pass the largest frame");
    // Sized once, and only after the checks: the messages will point into this buffer, and growing
    // it later would leave those pointers dangling.
    request.bytes.resize(static_cast<size_t>(totals.storeBytes));
    request.messages.reserve(count);
    uint8_t* store = request.bytes.data();
    take_messages(reader, count, store, request.messages);
    return Decoded::Ok;
}

Decoded decode_batch(wire::Reader& reader, Request& request, std::string& why) {
    request.channel = reader.u32();
    const uint32_t count = reader.u32();
    // Even an empty transaction takes 4 bytes for its message count, so this limits the loop and
    // the later reservations to what the frame can hold.
    if (count > reader.left() / 4)
        return malformed(why, "the transactions of a batch do not match the frame");
    wire::Reader measuring = reader;
    Totals totals;
    for (uint32_t i = 0; i < count; ++i) {
        // The transaction's message count is read before the call begins, so the walk starts right
        // behind it. The totals run on over the whole batch.
        if (!measure_messages(measuring, measuring.u32(), totals)) {
            return malformed(why, "the transactions of a batch do not match the frame");
        }
    }
    if (!measuring.at_end())
        return malformed(why, "the transactions of a batch do not match the frame");
    // The reply has 8 fixed bytes per transaction, so 100 of them add 800. batch_fits must use the
    // same figure.
    if (!reply_fits(totals, 8ull * count)) {
        return too_large(why, "the reply of the batch would pass the largest frame");
    }
    request.bytes.resize(static_cast<size_t>(totals.storeBytes));
    // Reserved for the messages of all transactions together, not just the first.
    request.messages.reserve(static_cast<size_t>(totals.messages));
    request.transactions.reserve(count);
    uint8_t* store = request.bytes.data();
    // The counts are kept so that transactions can be built after the last message has been added,
    // when no further push_back can move the array.
    std::vector<uint32_t> counts;
    counts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t messages = reader.u32();
        counts.push_back(messages);
        take_messages(reader, messages, store, request.messages);
    }
    // The messages stay where they are now: the transactions point into them.
    size_t first = 0;
    // With counts 2, 0 and 3, the transactions start at message 0, at null and at message 2; the
    // empty one does not move `first`.
    for (uint32_t messages : counts) {
        I2C_Transaction transaction = {};
        transaction.messages = messages == 0 ? nullptr : request.messages.data() + first;
        transaction.count = messages;
        request.transactions.push_back(transaction);
        first += messages;
    }
    return Decoded::Ok;
}

Decoded decode_smbus_batch(wire::Reader& reader, Request& request, std::string& why) {
    request.channel = reader.u32();
    const uint32_t count = reader.u32();
    // SMBus requests have one fixed size, so the count must match the bytes exactly; a remainder
    // or a differing count is refused before anything is reserved.
    if (!reader.ok() || count != reader.left() / kSMBusRequestBytes ||
        reader.left() % kSMBusRequestBytes != 0) {
        return malformed(why, "the requests of an SMBus batch do not match the frame");
    }
    // Each request is given 4 bytes and a full data block in the reply, whether it reads or
    // writes. The count is widened first so that the product cannot wrap at 32 bits.
    if (uint64_t{count} * (4 + kSMBusDataBytes) + kReplyOverhead > kMaxFrame) {
        return too_large(why, "the reply of the SMBus batch would pass the largest frame");
    }
    request.smbus.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        request.smbus.push_back(read_smbus_request(reader));
    return Decoded::Ok;
}

// A channel's choice (open, list): selector, bus number, name.
Decoded decode_choice(wire::Reader& reader, Request& request, std::string& why, bool settings) {
    // All fields are present for every selector, so they are read first and judged afterwards. The
    // bus number is taken over only with kByBus and otherwise ignored.
    const uint8_t selector = reader.u8();
    const uint32_t bus = reader.u32();
    request.choice.name = reader.short_text();
    // Only an open request carries settings; reading them for a list request would run past its
    // end.
    if (settings) request.settings = read_settings(reader);
    // Must come before the checks below, which would otherwise judge fields that were not in the
    // frame.
    if (!reader.ok()) return malformed(why, "an open or list request is cut short");
    switch (selector) {
        case kFirstChannel:
            break;
        case kByBus:
            request.choice.bus = bus;
            break;
        case kByName:
            // A NUL is refused because a lookup through c_str() ends there: "ab", NUL, "c" would
            // search for "ab".
            if (request.choice.name.empty() || request.choice.name.size() > kMaxNameBytes ||
                request.choice.name.find('\0') != std::string::npos) {
                return malformed(why,
                                 "an open or list request names no channel, or a name with a NUL "
                                 "or above 64 bytes");
            }
            break;
        default:
            return malformed(why, "an open or list request with an unknown selector");
    }
    // A name sent with another selector contradicts it, so the request is refused rather than one
    // of the two being dropped silently.
    if (selector != kByName && !request.choice.name.empty()) {
        return malformed(why, "an open or list request with a name but no name selector");
    }
    // An unknown bit announces a setting that this code cannot apply; refusing it keeps the
    // setting from being lost unnoticed.
    if (settings && (request.settings.given & ~kGivenAll) != 0) {
        return malformed(why, "an open request with unknown setting bits");
    }
    return Decoded::Ok;
}

}  // namespace

// Needs only the number, so a length can be judged before its frame is read or stored. Exactly
// kMaxFrame and exactly kHeaderBytes are both accepted.
Decoded check_length(uint32_t length) {
    if (length > kMaxFrame) return Decoded::TooLarge;
    return length < kHeaderBytes ? Decoded::Malformed : Decoded::Ok;
}

Decoded decode_request(std::span<const uint8_t> frame, Request& request, std::string& why) {
    // The size is clamped before it is narrowed to 32 bits. Otherwise a span of 4 GiB plus 20
    // bytes would look like 20; clamped to kMaxFrame + 1 it is still too large.
    const Decoded length =
        check_length(static_cast<uint32_t>(std::min<size_t>(frame.size(), kMaxFrame + 1ull)));
    if (length != Decoded::Ok) {
        why = length == Decoded::TooLarge ? "the frame is larger than 1 MiB"
                                          : "the frame is shorter than its header";
        return length;
    }
    wire::Reader reader(frame);
    request.header.version = reader.u8();
    request.header.kind = reader.u8();
    const uint16_t reserved = reader.u16();
    // Read before the version is judged, so the header holds the tag even when the result is
    // WrongVersion and a refusal can carry it.
    request.header.tag = reader.u32();
    if (request.header.version != kVersion) {
        why = "protocol version " + std::to_string(request.header.version) +
              " (this daemon speaks " + std::to_string(kVersion) + ")";
        return Decoded::WrongVersion;
    }
    if (reserved != 0) return malformed(why, "the reserved bytes of the header are not 0");
    Decoded result = Decoded::Ok;
    // Transfers and both kinds of batch return directly, because their decoders check the end of
    // the frame themselves. The other known kinds break out to the common end check below, and a
    // new kind must do one or the other.
    switch (request.header.kind) {
        case kOpen:
            result = decode_choice(reader, request, why, true);
            break;
        case kList:
            result = decode_choice(reader, request, why, false);
            break;
        case kClose:
        case kSetUp:
        case kRecover:
        case kReadGpio:
        case kRecoveryCount:
            request.channel = reader.u32();
            break;
        case kWriteGpio:
            request.channel = reader.u32();
            request.gpioDirection = reader.u8();
            request.gpioValue = reader.u8();
            break;
        case kTransfer:
            return decode_transfer(reader, request, why);
        case kBatch:
            return decode_batch(reader, request, why);
        case kSMBus: {
            request.channel = reader.u32();
            // The flag comes ahead of the request and changes nothing in the layout: the data
            // block is in the frame even when the flag is 0.
            const uint8_t hasData = reader.u8();
            if (hasData > 1)
                return malformed(why, "an SMBus request's data flag is neither 0 nor 1");
            request.smbusData = hasData == 1;
            request.smbus.push_back(read_smbus_request(reader));
            break;
        }
        case kSMBusBatch:
            return decode_smbus_batch(reader, request, why);
        case kProbe:
            request.channel = reader.u32();
            request.address = reader.u32();
            request.mode = reader.u32();
            break;
        case kScan:
            request.channel = reader.u32();
            request.first = reader.u32();
            request.last = reader.u32();
            request.mode = reader.u32();
            break;
        default:
            why = "unknown request kind " + std::to_string(request.header.kind);
            return Decoded::Malformed;
    }
    // Returned first, so that the reason set by decode_choice is not replaced by the one about the
    // frame's length.
    if (result != Decoded::Ok) return result;
    if (!reader.at_end()) return malformed(why, "the frame's length does not match its request");
    return Decoded::Ok;
}

// Tells a sender beforehand whether both the request and its reply keep within kMaxFrame. The 8
// bytes are the channel and the count; one 3-byte write brings the request to kHeaderBytes + 8 +
// 12 + 3.
bool transfer_fits(const I2C_Message* messages, uint32_t count) {
    uint64_t requestBytes = kHeaderBytes + 8;
    const Totals totals = totals_of(messages, count, requestBytes);
    return requestBytes <= kMaxFrame && reply_fits(totals, 4);
}

// Uses the sums of decode_batch: 4 bytes per transaction in the request for its message count, and
// 8 in the reply besides the read data. requestBytes runs on through the loop, while the reply
// bytes are returned per transaction and added up here.
bool batch_fits(const I2C_Transaction* transactions, uint32_t count) {
    uint64_t requestBytes = kHeaderBytes + 8;
    Totals all;
    for (uint32_t i = 0; i < count; ++i) {
        requestBytes += 4;
        const Totals one = totals_of(transactions[i].messages, transactions[i].count, requestBytes);
        all.replyBytes += one.replyBytes;
    }
    return requestBytes <= kMaxFrame && reply_fits(all, 8ull * count);
}

namespace {

// The order of the tests gives a name priority over a number, as bus_of_choice does. If both are
// given, the number is still written, but the decoder ignores it under kByName; if neither is, 0
// fills its place.
void write_choice(wire::Writer& writer, const BusChoice& choice) {
    writer.u8(!choice.name.empty() ? kByName : choice.bus ? kByBus : kFirstChannel);
    writer.u32(choice.bus.value_or(0));
    writer.short_text(choice.name);
}

}  // namespace

// The settings follow the choice, where decode_choice expects them for an open request.
std::vector<uint8_t> encode_open(uint32_t tag, const BusChoice& choice, const Settings& settings) {
    wire::Writer writer = begin_frame(kOpen, tag);
    write_choice(writer, choice);
    write_settings(writer, settings);
    return finish_frame(writer);
}

// The same choice as in an open request but without settings; appending them would make the
// decoder refuse the frame for its length.
std::vector<uint8_t> encode_list(uint32_t tag, const BusChoice& choice) {
    wire::Writer writer = begin_frame(kList, tag);
    write_choice(writer, choice);
    return finish_frame(writer);
}

// The channel is the whole body, as it is for close, recover, read GPIO and recovery count, which
// decode_request handles in one branch.
std::vector<uint8_t> encode_set_up(uint32_t tag, uint32_t channel) {
    wire::Writer writer = begin_frame(kSetUp, tag);
    writer.u32(channel);
    return finish_frame(writer);
}

std::vector<uint8_t> encode_close(uint32_t tag, uint32_t channel) {
    wire::Writer writer = begin_frame(kClose, tag);
    writer.u32(channel);
    return finish_frame(writer);
}

// Checks no size itself; transfer_fits tells beforehand whether the daemon's decoder will accept
// the frame and its reply.
std::vector<uint8_t> encode_transfer(uint32_t tag, uint32_t channel, const I2C_Message* messages,
                                     uint32_t count) {
    wire::Writer writer = begin_frame(kTransfer, tag);
    writer.u32(channel);
    writer.u32(count);
    write_messages(writer, messages, count);
    return finish_frame(writer);
}

// Each transaction's message count stands directly before its messages, and an empty transaction
// is just a 0. As with a transfer, the size is tested beforehand, here with batch_fits.
std::vector<uint8_t> encode_batch(uint32_t tag, uint32_t channel,
                                  const I2C_Transaction* transactions, uint32_t count) {
    wire::Writer writer = begin_frame(kBatch, tag);
    writer.u32(channel);
    writer.u32(count);
    for (uint32_t i = 0; i < count; ++i) {
        writer.u32(transactions[i].count);
        write_messages(writer, transactions[i].messages, transactions[i].count);
    }
    return finish_frame(writer);
}

// The request is written in full even without data, which keeps the frame's length the same in
// both cases; hasData only tells the receiver which case it is.
std::vector<uint8_t> encode_smbus(uint32_t tag, uint32_t channel, const I2C_SMBusRequest& request,
                                  bool hasData) {
    wire::Writer writer = begin_frame(kSMBus, tag);
    writer.u32(channel);
    writer.u8(hasData ? 1 : 0);
    write_smbus_request(writer, request);
    return finish_frame(writer);
}

// The count could be derived from the frame's length, and the decoder insists that the two agree.
std::vector<uint8_t> encode_smbus_batch(uint32_t tag, uint32_t channel,
                                        const I2C_SMBusRequest* requests, uint32_t count) {
    wire::Writer writer = begin_frame(kSMBusBatch, tag);
    writer.u32(channel);
    writer.u32(count);
    for (uint32_t i = 0; i < count; ++i)
        write_smbus_request(writer, requests[i]);
    return finish_frame(writer);
}

std::vector<uint8_t> encode_probe(uint32_t tag, uint32_t channel, uint32_t address, uint32_t mode) {
    wire::Writer writer = begin_frame(kProbe, tag);
    writer.u32(channel);
    writer.u32(address);
    writer.u32(mode);
    return finish_frame(writer);
}

// First and last address precede the mode; all are 32-bit numbers, so swapping two would still
// decode, with the wrong meaning.
std::vector<uint8_t> encode_scan(uint32_t tag, uint32_t channel, uint32_t first, uint32_t last,
                                 uint32_t mode) {
    wire::Writer writer = begin_frame(kScan, tag);
    writer.u32(channel);
    writer.u32(first);
    writer.u32(last);
    writer.u32(mode);
    return finish_frame(writer);
}

std::vector<uint8_t> encode_recover(uint32_t tag, uint32_t channel) {
    wire::Writer writer = begin_frame(kRecover, tag);
    writer.u32(channel);
    return finish_frame(writer);
}

// Direction and value take one byte each and decode in this order; exchanged, they would pass
// every check.
std::vector<uint8_t> encode_write_gpio(uint32_t tag, uint32_t channel, uint8_t direction,
                                       uint8_t value) {
    wire::Writer writer = begin_frame(kWriteGpio, tag);
    writer.u32(channel);
    writer.u8(direction);
    writer.u8(value);
    return finish_frame(writer);
}

std::vector<uint8_t> encode_read_gpio(uint32_t tag, uint32_t channel) {
    wire::Writer writer = begin_frame(kReadGpio, tag);
    writer.u32(channel);
    return finish_frame(writer);
}

std::vector<uint8_t> encode_recovery_count(uint32_t tag, uint32_t channel) {
    wire::Writer writer = begin_frame(kRecoveryCount, tag);
    writer.u32(channel);
    return finish_frame(writer);
}

// A reply repeats the request's tag and its kind with kReplyBit added, so it can be matched to its
// request. Status and text come first in every reply, where read_reply_head looks for them; the
// body follows.
ReplyWriter::ReplyWriter(const Header& request, FT_STATUS status, const std::string& text)
    : writer_(begin_frame(static_cast<uint8_t>(request.kind | kReplyBit), request.tag)) {
    writer_.u32(status);
    writer_.text(text);
}

// To be called once, after the body is written, since it takes the writer's buffer.
std::vector<uint8_t> ReplyWriter::finish() {
    return finish_frame(writer_);
}

// Needs only a tag, not a decoded request, and uses kRefused in place of a request's kind. The
// head has the layout of an ordinary reply, so read_reply_head reads both.
std::vector<uint8_t> encode_refusal(uint32_t tag, FT_STATUS status, const std::string& text) {
    wire::Writer writer = begin_frame(kRefused, tag);
    writer.u32(status);
    writer.text(text);
    return finish_frame(writer);
}

// Writes are skipped without a trace, so the receiver must walk the same messages to assign the
// data. A 1-byte write followed by a 2-byte read gives 4 + 2 = 6 bytes.
void write_read_data(wire::Writer& body, const I2C_Message* messages, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!is_read(messages[i].flags)) continue;
        // A read without a buffer is sent as length 0, which keeps its place in the sequence.
        const uint32_t length = messages[i].data == nullptr ? 0 : messages[i].length;
        body.u32(length);
        if (length != 0) body.bytes({messages[i].data, length});
    }
}

// Leaves the reader at the start of the body. On false, because the head was cut short or has
// another version, the fields of `head` must not be relied on.
bool read_reply_head(wire::Reader& reader, ReplyHead& head) {
    head.header.version = reader.u8();
    head.header.kind = reader.u8();
    reader.u16();
    head.header.tag = reader.u32();
    head.status = reader.u32();
    head.text = reader.text();
    return reader.ok() && head.header.version == kVersion;
}

// Spreads the reply's read data over the caller's own messages. `completed` is how many messages
// from the start were carried out. On false, earlier messages may already have been filled.
bool read_read_data(wire::Reader& reader, I2C_Message* messages, uint32_t count,
                    uint32_t completed) {
    for (uint32_t i = 0; i < count; ++i) {
        I2C_Message& message = messages[i];
        if (!is_read(message.flags)) continue;
        const uint32_t length = reader.u32();
        // Taken from the reader even if the message turns out not to be wanted, or the next read
        // would start inside this one's data.
        const auto data = reader.bytes(length);
        // A plain read must return exactly the length asked for. A block read may return less,
        // such as 5 bytes into room for 33, but not more than its room, because the copy below
        // relies on it.
        const bool fitting = is_block_read(message.flags)
                                 ? length <= store_bytes(message.flags, message.length)
                                 : length == message.length;
        if (!reader.ok() || !fitting) return false;
        // With `completed` at 2, reads 0 and 1 are stored, message 2 only if it is a block read,
        // and later ones are left untouched. So a block read at which the transfer stopped still
        // hands over its bytes and length.
        const bool wanted = i < completed || (i == completed && is_block_read(message.flags));
        if (!wanted) continue;
        if (length != 0) std::memcpy(message.data, data.data(), length);
        // Changes the length only for block reads, where it tells the caller how much arrived.
        message.length = length;
    }
    return true;
}

// The whole block is sent whatever the protocol uses of it, which gives SMBus requests their fixed
// size.
void write_smbus_data(wire::Writer& writer, const I2C_SMBusData& data) {
    writer.bytes({data.block, kSMBusDataBytes});
}

void read_smbus_data(wire::Reader& reader, I2C_SMBusData& data) {
    const auto bytes = reader.bytes(kSMBusDataBytes);
    // If the reader yields no bytes, the block keeps its contents; read_smbus_request starts from
    // zeros. The caller learns of the failure from the reader.
    if (!bytes.empty()) std::memcpy(data.block, bytes.data(), kSMBusDataBytes);
}

// The bus number, the identity of the chip and the settings, in the order read_details takes them.
void write_details(wire::Writer& writer, const ChannelDetails& details) {
    writer.u32(details.bus);
    writer.u32(details.type);
    writer.u32(details.id);
    writer.u32(details.locId);
    writer.short_text(details.serial);
    writer.short_text(details.description);
    write_settings(writer, details.settings);
}

// Returns whatever was read; the caller must check the reader before using it.
ChannelDetails read_details(wire::Reader& reader) {
    ChannelDetails details;
    details.bus = reader.u32();
    details.type = reader.u32();
    details.id = reader.u32();
    details.locId = reader.u32();
    details.serial = reader.short_text();
    details.description = reader.short_text();
    details.settings = read_settings(reader);
    return details;
}

namespace {

// Stands on the wire for a channel without a bus number, so this value cannot be sent as a real
// one.
constexpr uint32_t kNoBus = 0xFFFFFFFF;
// The fewest bytes a listed channel takes: five numbers, two empty texts, the
// bus number and the held byte.
constexpr size_t kListedChannelBytes = 5 * 4 + 2 + 4 + 1;

// A field of the record as a text: up to its first NUL, or all of it (a
// 16-character serial number fills it without one).
template <size_t N>
std::string field_text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// A field of the record, which a 16-character serial number fills without a NUL.
void copy_field(char* field, size_t size, const std::string& text) {
    // Clearing first ends a shorter text with a NUL and leaves no old bytes behind it. A text as
    // long as the field fills it without a NUL and a longer one is cut, so the field must be read
    // with a bound.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

}  // namespace

// Each value is written even when its status is a failure, which keeps the layout fixed; the
// reader of the listing decides by the status. The record's handle is not sent.
void write_listing(wire::Writer& writer, const Listing& listing) {
    writer.u32(listing.firstStatus);
    writer.u32(listing.first);
    writer.u32(static_cast<uint32_t>(listing.channels.size()));
    for (const ListedChannel& channel : listing.channels) {
        writer.u32(channel.infoStatus);
        writer.u32(channel.info.Flags);
        writer.u32(channel.info.Type);
        writer.u32(channel.info.ID);
        writer.u32(channel.info.LocId);
        writer.short_text(field_text(channel.info.SerialNumber));
        writer.short_text(field_text(channel.info.Description));
        writer.u32(channel.bus.value_or(kNoBus));
        writer.u8(channel.held ? 1 : 0);
    }
    writer.u32(listing.findStatus);
    writer.u32(listing.foundBus);
    writer.u32(listing.mapStatus);
    writer.u32(listing.mappedIndex);
}

Listing read_listing(wire::Reader& reader) {
    Listing listing;
    listing.firstStatus = reader.u32();
    listing.first = reader.u32();
    // A listed channel takes at least 20 + 2 + 4 + 1 = 27 bytes, so 54 bytes left allow a count of
    // 2 at most.
    const uint32_t count = reader.u32();
    // Checked against the bytes that carry them before anything is allocated.
    if (count > reader.left() / kListedChannelBytes) {
        // Failing the reader is how the caller learns of this: the returned listing looks like one
        // without channels.
        reader.fail();
        return listing;
    }
    listing.channels.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ListedChannel channel;
        channel.infoStatus = reader.u32();
        channel.info.Flags = reader.u32();
        channel.info.Type = reader.u32();
        channel.info.ID = reader.u32();
        channel.info.LocId = reader.u32();
        copy_field(channel.info.SerialNumber, sizeof channel.info.SerialNumber,
                   reader.short_text());
        copy_field(channel.info.Description, sizeof channel.info.Description, reader.short_text());
        const uint32_t bus = reader.u32();
        if (bus != kNoBus) channel.bus = bus;
        const uint8_t held = reader.u8();
        // Only marks the reader as failed and goes on, so the caller must check it before using
        // the listing.
        if (held > 1) reader.fail();
        channel.held = held == 1;
        listing.channels.push_back(channel);
    }
    // The answers for the choice follow the channels, so they can be reached only after each
    // channel has been read in full.
    listing.findStatus = reader.u32();
    listing.foundBus = reader.u32();
    listing.mapStatus = reader.u32();
    listing.mappedIndex = reader.u32();
    return listing;
}

}  // namespace bus_access::protocol
