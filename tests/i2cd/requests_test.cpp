// What the daemon makes of its requests: malformed and oversize ones refused
// before anything is allocated for them, a settings conflict named, and every
// outcome (statuses, counts, bytes) the same as the library's in this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "bus.h"
#include "daemon_harness.h"
#include "listing.h"
#include "protocol.h"
#include "unix_socket.h"
#include "wire.h"

namespace i2cd_test {
namespace {

namespace ba = bus_access;
namespace p = bus_access::protocol;

// A frame from its parts: the length field as given (or the true one), a header, a body.
std::vector<uint8_t> frame(std::optional<uint32_t> length, uint8_t version, uint8_t kind,
                           const std::vector<uint8_t>& body, uint16_t reserved = 0) {
    // The length field counts the bytes after itself, so it is written as zero and patched last. A
    // body of three words gives 1 + 1 + 2 + 4 header bytes and 12 of body: 20.
    ba::wire::Writer writer;
    writer.u32(0);
    writer.u8(version);
    writer.u8(kind);
    writer.u16(reserved);
    writer.u32(7);
    writer.bytes(body);
    // A given length replaces the true one without changing what is sent, so a frame can announce
    // 4 GiB and carry only its header.
    writer.patch_u32(0, length.value_or(static_cast<uint32_t>(writer.size() - 4)));
    return writer.buffer();
}

// Packs the values one after another as 32-bit fields, the form of most request bodies here:
// words({0, 0x50}) is 8 bytes, one field short of a full probe.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    ba::wire::Writer writer;
    for (uint32_t value : values)
        writer.u32(value);
    return writer.buffer();
}

// One daemon takes all the cases, each on a new connection because a refusal ends the one it came
// on. No connection opens a channel first, so the expected texts also show that a request's form
// is checked before its channel is looked up.
TEST(Requests, MalformedAndOversizeRequestsAreRefusedAndTheirConnectionClosed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FT_STATUS status;
        // A part of the refusal's text, which tells apart the many cases that share
        // FT_INVALID_PARAMETER.
        const char* says;
    };
    // The first two frames announce far more than they send, so their refusal must come from the
    // length field alone; a daemon waiting for the rest would let read_frame time out. The batch
    // counts are chosen numbers too: 0x40000000 items of 4 bytes, or 0x10000000 of 16, make 2^32,
    // which is 0 in 32-bit arithmetic, so a check that multiplied in 32 bits could let them by.
    const Case cases[] = {
        {"a frame just above the largest", frame(p::kMaxFrame + 1, 1, p::kProbe, {}),
         FT_INVALID_PARAMETER, "the largest is"},
        {"a frame of 4 GiB", frame(0xFFFFFFFFu, 1, p::kProbe, {}), FT_INVALID_PARAMETER,
         "the largest is"},
        {"shorter than a header",
         {3, 0, 0, 0, 1, 3, 0},
         FT_INVALID_PARAMETER,
         "shorter than its header"},
        {"another version", frame({}, 2, p::kProbe, words({0, 0x50, 0})), FT_NOT_SUPPORTED,
         "version 2"},
        {"an unknown kind", frame({}, 1, 0x33, {}), FT_INVALID_PARAMETER, "unknown request kind"},
        {"reserved bytes set", frame({}, 1, p::kProbe, words({0, 0x50, 0}), 1),
         FT_INVALID_PARAMETER, "reserved"},
        {"a probe cut short", frame({}, 1, p::kProbe, words({0, 0x50})), FT_INVALID_PARAMETER,
         "does not match"},
        {"more messages than the frame holds",
         frame({}, 1, p::kTransfer, words({0, 1000, 0x50, 0, 0})), FT_INVALID_PARAMETER,
         "do not match"},
        {"a write shorter than its length",
         frame({}, 1, p::kTransfer, words({0, 1, 0x50, 0, 4000})), FT_INVALID_PARAMETER,
         "do not match"},
        {"a read whose reply passes the largest frame",
         frame({}, 1, p::kTransfer, words({0, 1, 0x50, I2C_MSG_READ, 0xFFFFFFFFu})),
         FT_INVALID_PARAMETER, "largest frame"},
        {"a batch of more transactions than the frame holds",
         frame({}, 1, p::kBatch, words({0, 0x40000000})), FT_INVALID_PARAMETER, "do not match"},
        {"an SMBus batch of more requests than the frame holds",
         frame({}, 1, p::kSMBusBatch, words({0, 0x10000000})), FT_INVALID_PARAMETER,
         "do not match"},
        {"an open by a name of 65 bytes",
         [] {
             // The name is one byte above the limit of 64. The fields after it are written out as
             // well, so that the refusal is about the name and not about a body cut short.
             ba::wire::Writer body;
             body.u8(2);
             body.u32(0);
             body.short_text(std::string(65, 'A'));
             body.bytes(words({ba::kGivenAll, 100000}));
             body.u8(2);
             body.bytes(words({0, 0}));
             return frame({}, 1, p::kOpen, body.buffer());
         }(),
         FT_INVALID_PARAMETER, "above 64 bytes"},
        {"a list by a name of 65 bytes",
         [] {
             // A list request ends with its choice, so nothing follows the name here; the case
             // after this one adds bytes there and is refused for them.
             ba::wire::Writer body;
             body.u8(2);
             body.u32(0);
             body.short_text(std::string(65, 'A'));
             return frame({}, 1, p::kList, body.buffer());
         }(),
         FT_INVALID_PARAMETER, "above 64 bytes"},
        {"a list with settings after its choice",
         frame({}, 1, p::kList, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), FT_INVALID_PARAMETER,
         "does not match"},
        {"a set-up without its channel", frame({}, 1, p::kSetUp, {}), FT_INVALID_PARAMETER,
         "does not match"},
    };
    const std::string folder = make_folder();
    Daemon daemon(folder);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connect_raw(daemon.socket());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(ba::unix_socket::write_all(fd, c.bytes.data(), c.bytes.size()));
        const auto reply = read_frame(fd);
        ba::wire::Reader reader(reply);
        p::ReplyHead head;
        // read_frame returns an empty frame on a timeout or a closed connection. The head then
        // cannot be read, and the test stops here instead of checking fields that were never
        // filled in.
        ASSERT_TRUE(p::read_reply_head(reader, head)) << "no refusal came";
        EXPECT_EQ(head.header.kind, p::kRefused);
        EXPECT_EQ(head.status, c.status);
        EXPECT_NE(head.text.find(c.says), std::string::npos) << head.text;
        // Checked after the reply has been read whole: a byte left over would be taken by the recv
        // and reported as a connection still open.
        EXPECT_TRUE(closed_by_peer(fd));
        close(fd);
    }
    // The daemon goes on serving, and logged each refusal.
    const pid_t client = spawn_client(daemon.socket(), {"--serial", "VA000001", "--rounds", "20"});
    // Exit code 0 means that all 20 rounds read back what they wrote, so the refusals above did no
    // harm to a later client.
    EXPECT_EQ(wait_for(client), 0);
    EXPECT_EQ(daemon.terminate(), 0);
    // Counted once the daemon has ended and its log is complete. Equality also shows that the
    // well-formed client caused no refusal.
    EXPECT_EQ(occurrences(daemon.log(), "a request refused"), std::size(cases)) << daemon.log();
}

// Each case sets the channel up one way, by the daemon's arguments or by a first client, then
// opens it with other settings. A refusal has to name the value in force and, where the case lists
// it, the value asked for.
TEST(Requests, ASettingsConflictIsRefusedWithTheSettingNamed) {
    ba::Settings fast;
    fast.clockRate = 400000;
    ba::Settings driveZero;
    driveZero.options = CONF_DRIVE_ONLY_ZERO;
    ba::Settings slowTimer;
    slowTimer.latencyTimer = 16;
    ba::Settings stretching;
    stretching.options = CONF_CLOCK_STRETCHING;
    // A copy that differs in the limit alone, so the limit is the only setting that can conflict.
    // The 25000 us expected in that case is the default that stretching keeps.
    ba::Settings stretchingLonger = stretching;
    stretchingLonger.stretchLimitUs = 50000;
    ba::Settings rateOnly;
    // given marks which settings the client insists on. With only the rate marked, the other
    // fields must not conflict, even though the daemon runs with drive-only-zero and this object
    // does not ask for it.
    rateOnly.given = ba::kGivenRate;
    rateOnly.clockRate = 400000;
    struct Case {
        const char* name;
        std::vector<std::string> daemonArgs;
        std::optional<ba::Settings> first;  // a client that sets the channel up
        ba::Settings second;
        FT_STATUS status;
        std::vector<const char*> says;
    };
    // An empty pair of braces means two things here: as first it is an empty optional, so no first
    // client; as second it is a Settings with its defaults, such as the 100000 Hz that the first
    // case expects in the message.
    const Case cases[] = {
        {"the daemon's rate",
         {"--serial", "VA000001", "--rate", "400000"},
         {},
         {},
         FT_DEVICE_NOT_OPENED,
         {"400000 Hz", "100000 Hz"}},
        {"the first client's option",
         {},
         driveZero,
         {},
         FT_DEVICE_NOT_OPENED,
         {"drive-only-zero", "off"}},
        {"the first client's latency",
         {},
         slowTimer,
         {},
         FT_DEVICE_NOT_OPENED,
         {"latency timer of 16 ms"}},
        {"the first client's stretch limit",
         {},
         stretchingLonger,
         stretching,
         FT_DEVICE_NOT_OPENED,
         {"stretch limit of 50000 us", "25000 us"}},
        {"what a client leaves open it takes as it is",
         {"--serial", "VA000001", "--rate", "400000", "--drive-only-zero"},
         {},
         rateOnly,
         FT_OK,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new daemon and folder for each case, because a channel keeps its settings for as long
        // as its daemon runs and would carry them into the next case.
        Daemon daemon(make_folder());
        ASSERT_TRUE(daemon.start(c.daemonArgs)) << daemon.log();
        ba::BusChoice choice;
        choice.name = "VA000001";
        if (c.first) {
            // The channel stays set up after its first client has gone.
            ASSERT_EQ(ba::open_through_daemon(daemon.socket(), choice, *c.first).status, FT_OK);
        }
        const auto opened = ba::open_through_daemon(daemon.socket(), choice, c.second);
        EXPECT_EQ(opened.status, c.status) << opened.message;
        for (const char* words : c.says)
            EXPECT_NE(opened.message.find(words), std::string::npos) << opened.message;
        if (c.status == FT_OK) {
            ASSERT_NE(opened.bus, nullptr);
            // The client did not ask for this option, so finding it here shows that details()
            // reports the channel's real settings and not those of the request.
            EXPECT_EQ(opened.bus->details().settings.options, CONF_DRIVE_ONLY_ZERO);
            EXPECT_EQ(opened.bus->probe(0x50, I2C_PROBE_AUTO), FT_OK);
        }
        // In the accepted case opened is still alive here, so the daemon also has to end with code
        // 0 while a client is connected.
        EXPECT_EQ(daemon.terminate(), 0);
        EXPECT_EQ(warnings(daemon.transcript()), std::vector<std::string>{});
    }
}

// The list request answers the numbering functions as the daemon's process
// does, with the chips it holds marked; the set-up request sets a channel up
// again for the connection that opened it, and for no other.
TEST(Requests, TheListShowsTheHeldChipsAndResolvesAChoiceAndASetUpServesItsOwnChannel) {
    // Naming VA000001 at the start makes the daemon hold that chip before a client asks, while
    // VA000002 stays free. The checks of held() below depend on this difference.
    Daemon daemon(make_folder());
    ASSERT_TRUE(daemon.start({"--serial", "VA000001"})) << daemon.log();
    // find counts only for a choice with a name, map only when a bus number was reached, and index
    // only when map is FT_OK. The other values are fillers: "no such name" never gets as far as
    // its map.
    struct Case {
        const char* name;
        ba::BusChoice choice;
        FT_STATUS find;
        FT_STATUS map;
        uint32_t index;
    };
    const Case cases[] = {
        {"the first bus", {}, FT_OK, FT_OK, 0},
        {"a bus number", {1, ""}, FT_OK, FT_OK, 1},
        {"a serial number", {std::nullopt, "VA000002"}, FT_OK, FT_OK, 1},
        {"no such bus", {5, ""}, FT_OK, FT_DEVICE_NOT_FOUND, 0},
        {"no such name", {std::nullopt, "VC000001"}, FT_DEVICE_NOT_FOUND, FT_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = ba::numbering_through_daemon(daemon.socket(), c.choice);
        ASSERT_NE(asked.numbering, nullptr) << asked.message;
        ba::Numbering& numbering = *asked.numbering;
        uint32_t count = 0;
        ASSERT_EQ(numbering.channel_count(&count), FT_OK);
        ASSERT_EQ(count, 2u);
        ChannelInfo info = {};
        ASSERT_EQ(numbering.channel_info(0, &info), FT_OK);
        EXPECT_STREQ(info.SerialNumber, "VA000001") << "held, and whole in the daemon's list";
        // Bit 0 of the flags is the D2XX mark of an open device.
        EXPECT_EQ(info.Flags & 0x1u, 0x1u);
        EXPECT_TRUE(numbering.held(0));
        EXPECT_FALSE(numbering.held(1));
        // 99 is no valid bus here, so a call that reports success without filling in its result
        // shows as a wrong number.
        uint32_t bus = 99;
        // A name is resolved to a bus number first, and a number is used as it is. With neither,
        // the choice means bus 0, which is how the first case arrives at index 0.
        if (!c.choice.name.empty()) {
            EXPECT_EQ(numbering.find_bus(c.choice.name, &bus), c.find);
            if (c.find != FT_OK) continue;
        } else {
            bus = c.choice.bus.value_or(0);
        }
        uint32_t index = 99;
        EXPECT_EQ(numbering.bus_channel(bus, &index), c.map);
        if (c.map == FT_OK) {
            EXPECT_EQ(index, c.index);
        }
    }

    // The daemon set this channel up without further arguments, so the default settings asked for
    // here agree with it and the open is not a conflict.
    ba::BusChoice held;
    held.name = "VA000001";
    const auto opened = ba::open_through_daemon(daemon.socket(), held, ba::Settings{});
    ASSERT_NE(opened.bus, nullptr) << opened.message;
    EXPECT_EQ(opened.bus->set_up_again(), FT_OK) << opened.bus->message();
    EXPECT_EQ(opened.bus->probe(0x50, I2C_PROBE_AUTO), FT_OK);
    // A channel id that this connection did not open.
    const int fd = connect_raw(daemon.socket());
    // A second connection is needed because channel ids belong to the connection that opened them;
    // the one held by opened stays open meanwhile.
    ASSERT_GE(fd, 0);
    const auto request = p::encode_set_up(3, 0);
    ASSERT_TRUE(ba::unix_socket::write_all(fd, request.data(), request.size()));
    const auto reply = read_frame(fd);
    ba::wire::Reader reader(reply);
    p::ReplyHead head;
    ASSERT_TRUE(p::read_reply_head(reader, head));
    // Unlike a malformed frame, this request is well formed, so it gets the ordinary reply of its
    // own kind with an error status instead of kRefused.
    EXPECT_EQ(head.header.kind, p::kSetUp | p::kReplyBit);
    EXPECT_EQ(head.status, FT_INVALID_HANDLE);
    EXPECT_NE(head.text.find("not open on this connection"), std::string::npos) << head.text;
    close(fd);
    EXPECT_EQ(daemon.terminate(), 0);
    // Exactly one line: the set-up through opened was carried out, and the one on the raw
    // connection never reached the channel.
    EXPECT_EQ(occurrences(daemon.log(), "channel VA000001 set up again"), 1u) << daemon.log();
    EXPECT_EQ(warnings(daemon.transcript()), std::vector<std::string>{});
}

// ---- The same outcome on both paths ------------------------------------------------

std::string hex(const uint8_t* data, size_t size) {
    // Writes each byte as two separate digits, so leading zeros are kept: 0x0A gives "0a". The
    // shift and the mask also turn the byte into an int, which the stream prints as a number and
    // not as a character.
    std::ostringstream out;
    for (size_t i = 0; i < size; ++i)
        out << std::hex << (data[i] >> 4) << (data[i] & 15);
    return out.str();
}

// One step and what it showed: its status and a text of everything it filled in.
struct Step {
    const char* name;
    FT_STATUS expected;
    // Fills the text with everything the call could have changed. The texts of the two paths are
    // compared with each other, so anything left out of it goes unchecked.
    std::function<FT_STATUS(ba::Bus&, std::string&)> run;
};

// The steps build on one another and must keep their order: the register read starts at 0x10,
// where the write before it put AA BB CC, and the batch reads on from 0x11.
std::vector<Step> steps() {
    // Makes a step from messages whose data pointers are still null and one buffer for each
    // message, matched by position. The two lists must be equally long.
    auto transfer = [](std::vector<I2C_Message> messages,
                       std::vector<std::vector<uint8_t>> buffers) {
        // Each run on copies: a block read changes its message's length and first byte.
        return [messages, buffers](ba::Bus& bus, std::string& seen) {
            auto sent = messages;
            auto room = buffers;
            for (size_t i = 0; i < sent.size(); ++i) {
                // The pointers can be set only now, because each run has its own copies of the
                // buffers. An empty buffer becomes a null pointer, a message without room.
                sent[i].data = room[i].empty() ? nullptr : room[i].data();
            }
            uint32_t completed = 99;
            const FT_STATUS status =
                bus.transfer(sent.data(), static_cast<uint32_t>(sent.size()), &completed);
            seen = "completed " + std::to_string(completed);
            for (size_t i = 0; i < sent.size(); ++i) {
                // The length is recorded along with the whole buffer, not just the bytes read, so
                // a path that wrote past the end of its data would differ too.
                seen += " [" + std::to_string(sent[i].length) + " " +
                        hex(room[i].data(), room[i].size()) + "]";
            }
            return status;
        };
    };
    auto smbus = [](uint32_t address, uint8_t rw, uint8_t command, uint32_t protocol,
                    bool withData) {
        return [=](ba::Bus& bus, std::string& seen) {
            I2C_SMBusData data = {};
            // Bytes that the call leaves alone keep the 0xEE, so the text shows how far each path
            // wrote. Without data the call gets a null pointer and this block has to come out
            // unchanged.
            std::fill(std::begin(data.block), std::end(data.block), 0xEE);
            data.block[0] = 2;
            const FT_STATUS status =
                bus.smbus(address, 0, rw, command, protocol, withData ? &data : nullptr);
            seen = hex(data.block, sizeof data.block);
            return status;
        };
    };
    const std::vector<uint8_t> ee(3, 0xEE);
    return {
        {"a write", FT_OK, transfer({{0x50, 0, 4, nullptr}}, {{0x10, 0xAA, 0xBB, 0xCC}})},
        {"a register read", FT_OK,
         transfer({{0x50, 0, 1, nullptr}, {0x50, I2C_MSG_READ, 3, nullptr}}, {{0x10}, ee})},
        {"an address nobody acknowledges", FT_DEVICE_NOT_FOUND,
         transfer({{0x51, 0, 1, nullptr}, {0x51, I2C_MSG_READ, 3, nullptr}}, {{0x10}, ee})},
        {"a refused address", FT_INVALID_PARAMETER,
         transfer({{200, I2C_MSG_READ, 3, nullptr}}, {ee})},
        {"no messages", FT_INVALID_PARAMETER, transfer({}, {})},
        {"a block read", FT_OK,
         transfer({{0x20, 0, 1, nullptr}, {0x20, I2C_MSG_READ | I2C_MSG_RECV_LEN, 33, nullptr}},
                  {{0x40},
                   [] {
                       // 33 bytes hold the count byte and the 32 bytes that an SMBus block has at
                       // most.
                       std::vector<uint8_t> room(33, 0);
                       room[0] = 1;  // the count byte beside the block
                       return room;
                   }()})},
        {"a read with no room", FT_INVALID_PARAMETER,
         [](ba::Bus& bus, std::string& seen) {
             I2C_Message read = {0x50, I2C_MSG_READ, 3, nullptr};
             uint32_t completed = 99;
             const FT_STATUS status = bus.transfer(&read, 1, &completed);
             seen = "completed " + std::to_string(completed);
             return status;
         }},
        {"a batch", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             uint8_t pointer = 0x11, two[2] = {0xEE, 0xEE}, one = 0xEE;
             I2C_Message first[2] = {{0x50, 0, 1, &pointer}, {0x50, I2C_MSG_READ, 2, two}};
             I2C_Message second[1] = {{0x51, I2C_MSG_READ, 1, &one}};
             I2C_Message refused[1] = {{0x50, I2C_MSG_READ, 1, nullptr}};
             // One transaction that succeeds, one to an address without a device and one without
             // room for its byte. The batch as a whole still returns FT_OK and each outcome stands
             // in its own entry; a 77 that remains shows an entry that was not filled in.
             I2C_Transaction batch[3] = {
                 {first, 2, 77, 77}, {second, 1, 77, 77}, {refused, 1, 77, 77}};
             const FT_STATUS status = bus.batch(batch, 3);
             for (const auto& t : batch)
                 seen += std::to_string(t.status) + "/" + std::to_string(t.completed) + " ";
             seen += hex(two, 2) + " " + hex(&one, 1);
             return status;
         }},
        {"an SMBus read byte data", FT_OK,
         smbus(0x20, I2C_SMBUS_READ, 1, I2C_SMBUS_BYTE_DATA, true)},
        {"an SMBus block read", FT_OK,
         smbus(0x20, I2C_SMBUS_READ, 0x40, I2C_SMBUS_BLOCK_DATA, true)},
        {"an SMBus write to nobody", FT_DEVICE_NOT_FOUND,
         smbus(0x21, I2C_SMBUS_WRITE, 1, I2C_SMBUS_BYTE_DATA, true)},
        {"an SMBus read without data", FT_INVALID_PARAMETER,
         smbus(0x20, I2C_SMBUS_READ, 1, I2C_SMBUS_BYTE_DATA, false)},
        {"an SMBus quick read", FT_NOT_SUPPORTED,
         smbus(0x20, I2C_SMBUS_READ, 0, I2C_SMBUS_QUICK, true)},
        {"an SMBus batch", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             // The first two requests go to the device at 0x20 and the third to 0x22, where there
             // is none. As in the batch of transfers, that failure belongs in the request's own
             // status and not in the result of the call.
             I2C_SMBusRequest requests[3] = {};
             requests[0] = {0x20, 0, I2C_SMBUS_READ, 2, I2C_SMBUS_BYTE_DATA, {}, 77};
             requests[1] = {0x20, 0, I2C_SMBUS_READ, 0, I2C_SMBUS_WORD_DATA, {}, 77};
             requests[2] = {0x22, 0, I2C_SMBUS_READ, 0, I2C_SMBUS_WORD_DATA, {}, 77};
             const FT_STATUS status = bus.smbus_batch(requests, 3);
             for (const auto& r : requests)
                 seen += std::to_string(r.status) + ":" + hex(r.data.block, 4) + " ";
             return status;
         }},
        {"a probe of a device", FT_OK,
         [](ba::Bus& bus, std::string&) { return bus.probe(0x50, I2C_PROBE_AUTO); }},
        {"a probe of nobody", FT_DEVICE_NOT_FOUND,
         [](ba::Bus& bus, std::string&) { return bus.probe(0x51, I2C_PROBE_QUICK); }},
        {"a probe in an unknown mode", FT_INVALID_PARAMETER,
         [](ba::Bus& bus, std::string&) { return bus.probe(0x50, 9); }},
        {"the upper pins written and read", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             uint8_t levels = 0xEE;
             FT_STATUS status = bus.write_gpio(0x03, 0x01);
             // Read only after a successful write; otherwise the text keeps the 0xEE and the
             // write's status is what the step returns.
             if (status == FT_OK) status = bus.read_gpio(&levels);
             seen = hex(&levels, 1);
             return status;
         }},
        {"the upper pins read without room", FT_INVALID_PARAMETER,
         [](ba::Bus& bus, std::string&) { return bus.read_gpio(nullptr); }},
        {"the upper pins written and read", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             uint8_t levels = 0xEE;
             FT_STATUS status = bus.write_gpio(0x03, 0x01);
             if (status == FT_OK) status = bus.read_gpio(&levels);
             seen = hex(&levels, 1);
             return status;
         }},
        {"the upper pins read without room", FT_INVALID_PARAMETER,
         [](ba::Bus& bus, std::string&) { return bus.read_gpio(nullptr); }},
        {"the recovery count after a recovery", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             uint32_t before = 99, after = 99, counted = 99;
             FT_STATUS status = bus.recovery_count(&before);
             if (status == FT_OK) status = bus.recover(&after);
             if (status == FT_OK) status = bus.recovery_count(&counted);
             // Only differences are recorded, because the two paths may have counted different
             // numbers of recoveries before this step. The second is 0 when recovery_count agrees
             // with the count that recover returned.
             seen = std::to_string(after - before) + " " + std::to_string(counted - after);
             return status;
         }},
        {"the recovery count without room", FT_INVALID_PARAMETER,
         [](ba::Bus& bus, std::string&) { return bus.recovery_count(nullptr); }},
        {"a scan", FT_OK,
         [](ba::Bus& bus, std::string& seen) {
             // One entry for each 7-bit address. All 128 are compared, so the entries outside the
             // scanned range 0x08 to 0x77 must be treated alike on both paths too.
             uint8_t present[128];
             std::fill(std::begin(present), std::end(present), 0xEE);
             const FT_STATUS status = bus.scan(0x08, 0x77, I2C_PROBE_AUTO, present);
             seen = hex(present, sizeof present);
             return status;
         }},
    };
}

// Runs the same steps on a bus opened in this process and on one opened through the daemon. The
// library's own result is the reference, so a step needs no expected bytes, only its expected
// status.
TEST(Requests, EveryOutcomeIsTheLibrarysOnBothPaths) {
    ba::LibraryApi api;
    std::string error;
    ASSERT_TRUE(ba::bind_linked_library(api, error)) << error;
    Daemon daemon(make_folder());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ba::BusChoice choice;
    choice.name = "VA000001";
    // Both buses are opened by the same serial number and stay open together, one in this process
    // and one in the daemon's.
    auto local = ba::open_in_process(api, choice, {});
    auto remote = ba::open_through_daemon(daemon.socket(), choice, {});
    ASSERT_EQ(local.status, FT_OK) << local.message;
    ASSERT_EQ(remote.status, FT_OK) << remote.message;
    EXPECT_FALSE(local.bus->through_daemon());
    EXPECT_TRUE(remote.bus->through_daemon());
    EXPECT_EQ(remote.bus->details().serial, local.bus->details().serial);
    EXPECT_EQ(remote.bus->details().bus, local.bus->details().bus);
    EXPECT_EQ(remote.bus->details().type, local.bus->details().type);
    for (const auto& step : steps()) {
        SCOPED_TRACE(step.name);
        std::string seenHere, seenThere;
        const FT_STATUS here = step.run(*local.bus, seenHere);
        const FT_STATUS there = step.run(*remote.bus, seenThere);
        // The local status is held against the table and the remote one against the local, so a
        // failure tells whether the library or the way through the daemon differs.
        EXPECT_EQ(here, step.expected) << api.StatusName(here);
        EXPECT_EQ(there, here) << api.StatusName(there) << ": " << remote.bus->message();
        EXPECT_EQ(seenThere, seenHere);
    }
    // Gives up the remote bus before the daemon is told to end; the transcript read after that is
    // the daemon's and covers only its side.
    remote.bus.reset();
    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_EQ(warnings(daemon.transcript()), std::vector<std::string>{});
}

}  // namespace
}  // namespace i2cd_test
