// The daemon's protocol (doc/i2cd-protocol.md): length-prefixed binary
// frames, each carrying the protocol version, a kind, a tag that the reply
// echoes, and the arguments of one library call. Both sides use these
// encoders and decoders; a decoder checks a frame's whole structure, and that
// its reply will fit in a frame, before it allocates anything for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "channel_setup.h"
#include "listing.h"
#include "settings.h"
#include "tavrel_i2c.h"
#include "wire.h"

namespace bus_access::protocol {

constexpr uint8_t kVersion = 1;
// The largest frame either side sends or takes: bytes after the length field.
constexpr uint32_t kMaxFrame = 1u << 20;
// Version, kind, two reserved bytes, tag.
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMaxNameBytes = 64;
constexpr uint32_t kSMBusDataBytes = I2C_SMBUS_BLOCK_MAX + 2;

enum Kind : uint8_t {
    kOpen = 1,
    kClose = 2,
    kTransfer = 3,
    kBatch = 4,
    kSMBus = 5,
    kSMBusBatch = 6,
    kProbe = 7,
    kScan = 8,
    kRecover = 9,
    kWriteGpio = 10,
    kReadGpio = 11,
    kRecoveryCount = 12,  // added in version 1; a daemon without it refuses the kind
    kList = 13,           // the channels and their numbering as the daemon's process sees them
    kSetUp = 14,          // set a channel up again with its settings (I2C_InitChannel)
};
constexpr uint8_t kReplyBit = 0x80;  // a reply's kind: the request's with this bit
constexpr uint8_t kRefused = 0xFF;   // a request refused as malformed: the connection closes

struct Header {
    uint8_t version = kVersion;
    uint8_t kind = 0;
    uint32_t tag = 0;
};

// ---- Requests as the daemon decodes them --------------------------------------

struct Request {
    Header header;
    // kOpen, kList
    BusChoice choice;
    Settings settings;
    // every kind that works on a channel
    uint32_t channel = 0;
    // kProbe, kScan
    uint32_t address = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t mode = 0;
    // kTransfer, kBatch: the messages, their bytes in `bytes`; a batch's
    // transactions are runs of `messages`
    std::vector<uint8_t> bytes;
    std::vector<I2C_Message> messages;
    std::vector<I2C_Transaction> transactions;
    // kWriteGpio
    uint8_t gpioDirection = 0;
    uint8_t gpioValue = 0;
    // kSMBus (one, with its data or a null data pointer), kSMBusBatch
    std::vector<I2C_SMBusRequest> smbus;
    bool smbusData = true;
};

enum class Decoded {
    Ok,
    Malformed,     // not a request of this version's shape
    TooLarge,      // a frame or a reply beyond kMaxFrame
    WrongVersion,  // another protocol version
};

// Whether a frame of `length` bytes (after the length field) may be read at all.
Decoded check_length(uint32_t length);

// Decodes a frame (the bytes after its length field). `why` says what was wrong.
Decoded decode_request(std::span<const uint8_t> frame, Request& request, std::string& why);

// ---- Requests as a client encodes them: whole frames, length included ----------

// Whether the request and the reply that a transfer or batch of these messages
// needs fit in frames. Messages must have data wherever their length is not 0.
bool transfer_fits(const I2C_Message* messages, uint32_t count);
bool batch_fits(const I2C_Transaction* transactions, uint32_t count);

std::vector<uint8_t> encode_open(uint32_t tag, const BusChoice& choice, const Settings& settings);
std::vector<uint8_t> encode_close(uint32_t tag, uint32_t channel);
std::vector<uint8_t> encode_transfer(uint32_t tag, uint32_t channel, const I2C_Message* messages,
                                     uint32_t count);
std::vector<uint8_t> encode_batch(uint32_t tag, uint32_t channel,
                                  const I2C_Transaction* transactions, uint32_t count);
// `hasData` false: the call had no data (null), which the library judges.
std::vector<uint8_t> encode_smbus(uint32_t tag, uint32_t channel, const I2C_SMBusRequest& request,
                                  bool hasData);
std::vector<uint8_t> encode_smbus_batch(uint32_t tag, uint32_t channel,
                                        const I2C_SMBusRequest* requests, uint32_t count);
std::vector<uint8_t> encode_probe(uint32_t tag, uint32_t channel, uint32_t address, uint32_t mode);
std::vector<uint8_t> encode_scan(uint32_t tag, uint32_t channel, uint32_t first, uint32_t last,
                                 uint32_t mode);
std::vector<uint8_t> encode_recover(uint32_t tag, uint32_t channel);
std::vector<uint8_t> encode_write_gpio(uint32_t tag, uint32_t channel, uint8_t direction,
                                       uint8_t value);
std::vector<uint8_t> encode_read_gpio(uint32_t tag, uint32_t channel);
std::vector<uint8_t> encode_recovery_count(uint32_t tag, uint32_t channel);
std::vector<uint8_t> encode_list(uint32_t tag, const BusChoice& choice);
std::vector<uint8_t> encode_set_up(uint32_t tag, uint32_t channel);

// ---- Replies ----------------------------------------------------------------

// A reply under construction: the header (the request's kind with kReplyBit,
// its tag), the status and a text, then the body written through body().
class ReplyWriter {
  public:
    ReplyWriter(const Header& request, FT_STATUS status, const std::string& text);
    wire::Writer& body() { return writer_; }
    std::vector<uint8_t> finish();

  private:
    wire::Writer writer_;
};

// The refusal of a malformed request (kind kRefused).
std::vector<uint8_t> encode_refusal(uint32_t tag, FT_STATUS status, const std::string& text);

// The read messages' lengths and bytes, in the order of the messages.
void write_read_data(wire::Writer& body, const I2C_Message* messages, uint32_t count);

struct ReplyHead {
    Header header;
    FT_STATUS status = FT_OK;
    std::string text;
};

// Reads a reply's head; false when the frame is no reply of this version.
bool read_reply_head(wire::Reader& reader, ReplyHead& head);

// Copies a reply's read data into the caller's messages: every read message
// before `completed`, and a block read (I2C_MSG_RECV_LEN) at `completed`,
// which has its count even when it failed. False when the reply does not
// match the messages.
bool read_read_data(wire::Reader& reader, I2C_Message* messages, uint32_t count,
                    uint32_t completed);

void write_smbus_data(wire::Writer& writer, const I2C_SMBusData& data);
void read_smbus_data(wire::Reader& reader, I2C_SMBusData& data);

void write_details(wire::Writer& writer, const ChannelDetails& details);
ChannelDetails read_details(wire::Reader& reader);

// A list reply's body after its status and text (the status is that of
// counting the channels). read_listing fails the reader on a body of another shape.
void write_listing(wire::Writer& writer, const Listing& listing);
Listing read_listing(wire::Reader& reader);

}  // namespace bus_access::protocol
