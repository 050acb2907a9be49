/*
 * Turns one decoded request into the bytes of its reply through a switch on the request kind. Work
 * on a chip is wrapped in a lambda and goes through on_channel, which checks that this connection
 * opened the channel and then hands the lambda to the pool. Results land in locals that start at
 * zero or in the request's own buffers, and the reply is written from them afterwards. The opened
 * set is the connection's state: a successful open adds an id and a close removes it.
 */
#include "request_handler.h"

#include <array>

namespace i2cd {

namespace ba = bus_access;
namespace p = bus_access::protocol;

namespace {

// The request's channel, when this connection opened it: the library call runs there.
FT_STATUS on_channel(const p::Request& request, ChannelPool& channels,
                     const std::set<uint32_t>& opened,
                     const std::function<FT_STATUS(FT_HANDLE)>& work, bool& ran,
                     std::string& message) {
    // Stays false when the id is refused here, which tells the batch cases that no entry has a
    // result of its own.
    ran = false;
    if (opened.count(request.channel) == 0) {
        message =
            "channel id " + std::to_string(request.channel) + " is not open on this connection";
        return FT_INVALID_HANDLE;
    }
    return channels.run(request.channel, work, ran, message);
}

}  // namespace

// The request is not const: library calls get pointers into it, and statuses and read data are
// taken from it again for the reply.
std::vector<uint8_t> handle_request(p::Request& request, const ba::LibraryApi& api,
                                    ChannelPool& channels, std::set<uint32_t>& opened) {
    std::string message;
    bool ran = false;
    switch (request.header.kind) {
        case p::kOpen: {
            uint32_t id = 0;
            ba::ChannelDetails details;
            const FT_STATUS status =
                channels.open(request.choice, request.settings, id, details, message);
            // Only a successful open grants the id, yet the reply carries the id and details in
            // either case, so its shape does not depend on the status.
            if (status == FT_OK) opened.insert(id);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().u32(id);
            p::write_details(reply.body(), details);
            return reply.finish();
        }
        case p::kList: {
            // Listing names no channel id, so it is also answered on a connection that has opened
            // nothing.
            const ba::Listing listing = channels.list(request.choice);
            p::ReplyWriter reply(request.header, listing.countStatus, "");
            p::write_listing(reply.body(), listing);
            return reply.finish();
        }
        case p::kSetUp: {
            FT_STATUS status = FT_INVALID_HANDLE;
            // set_up_again takes no work to run, so this case makes the same check as on_channel
            // itself.
            if (opened.count(request.channel) == 0) {
                message = "channel id " + std::to_string(request.channel) +
                          " is not open on this connection";
            } else {
                status = channels.set_up_again(request.channel, ran, message);
            }
            return p::ReplyWriter(request.header, status, message).finish();
        }
        case p::kClose: {
            // Withdraws the id from this connection only; the pool is not called, so this step
            // does not itself release the channel. A second close of the same id finds nothing to
            // erase and gets FT_INVALID_HANDLE.
            const bool known = opened.erase(request.channel) != 0;
            if (!known)
                message = "channel id " + std::to_string(request.channel) +
                          " is not open on this connection";
            return p::ReplyWriter(request.header, known ? FT_OK : FT_INVALID_HANDLE, message)
                .finish();
        }
        case p::kTransfer: {
            uint32_t completed = 0;
            const auto count = static_cast<uint32_t>(request.messages.size());
            // An empty vector's data() may or may not be null; passing nullptr makes a count of 0
            // look the same each time.
            I2C_Message* messages = count == 0 ? nullptr : request.messages.data();
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) { return api.Transfer(handle, messages, count, &completed); },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().u32(completed);
            p::write_read_data(reply.body(), messages, count);
            return reply.finish();
        }
        case p::kBatch: {
            const auto count = static_cast<uint32_t>(request.transactions.size());
            I2C_Transaction* transactions = count == 0 ? nullptr : request.transactions.data();
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) { return api.TransferBatch(handle, transactions, count); },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            // An entry's own status counts only if the batch ran. Two transactions sent for an id
            // that is not open give two entries, each with I2C_STATUS_NOT_RUN and 0 completed, so
            // the client can still match entries to its transactions by position.
            for (const auto& transaction : request.transactions) {
                reply.body().u32(ran ? transaction.status : I2C_STATUS_NOT_RUN);
                reply.body().u32(ran ? transaction.completed : 0);
                p::write_read_data(reply.body(), transaction.messages, transaction.count);
            }
            return reply.finish();
        }
        case p::kSMBus: {
            // front() requires at least one element, so request.smbus must not be empty here.
            I2C_SMBusRequest& one = request.smbus.front();
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) {
                    // Without smbusData the library gets a null data pointer, while the reply
                    // still carries one.data to keep its shape.
                    return api.SMBusTransfer(handle, one.address, one.flags, one.readWrite,
                                             one.command, one.protocol,
                                             request.smbusData ? &one.data : nullptr);
                },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            p::write_smbus_data(reply.body(), one.data);
            return reply.finish();
        }
        case p::kSMBusBatch: {
            const auto count = static_cast<uint32_t>(request.smbus.size());
            I2C_SMBusRequest* requests = count == 0 ? nullptr : request.smbus.data();
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) { return api.SMBusBatch(handle, requests, count); }, ran,
                message);
            p::ReplyWriter reply(request.header, status, message);
            // The same rule as for kBatch, but an SMBus entry has a status and its data and no
            // completed count.
            for (const auto& one : request.smbus) {
                reply.body().u32(ran ? one.status : I2C_STATUS_NOT_RUN);
                p::write_smbus_data(reply.body(), one.data);
            }
            return reply.finish();
        }
        case p::kProbe: {
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) { return api.Probe(handle, request.address, request.mode); },
                ran, message);
            return p::ReplyWriter(request.header, status, message).finish();
        }
        case p::kScan: {
            // One byte per 7-bit address, 0 to 127. The whole array is sent whatever range was
            // asked for, and a scan that is refused sends 128 zeros.
            std::array<uint8_t, 128> present = {};
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) {
                    return api.Scan(handle, request.first, request.last, request.mode,
                                    present.data());
                },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().bytes(present);
            return reply.finish();
        }
        case p::kRecover: {
            uint32_t recoveries = 0;
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) {
                    // Checked inside the work, so an id that is not open is reported before a
                    // missing entry point.
                    if (api.RecoverBus == nullptr) {
                        message = "this daemon's library has no bus recovery (I2C_RecoverBus)";
                        return FT_STATUS{FT_NOT_SUPPORTED};
                    }
                    const FT_STATUS recovered = api.RecoverBus(handle);
                    // Read while still in the same work, and also after a failed recovery; without
                    // RecoveryCount the reply says 0.
                    if (api.RecoveryCount != nullptr) recoveries = api.RecoveryCount(handle);
                    return recovered;
                },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().u32(recoveries);
            return reply.finish();
        }
        case p::kRecoveryCount: {
            uint32_t recoveries = 0;
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) {
                    if (api.RecoveryCount == nullptr) {
                        message = "this daemon's library has no bus recovery (I2C_RecoveryCount)";
                        return FT_STATUS{FT_NOT_SUPPORTED};
                    }
                    recoveries = api.RecoveryCount(handle);
                    return FT_STATUS{FT_OK};
                },
                ran, message);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().u32(recoveries);
            return reply.finish();
        }
        case p::kWriteGpio: {
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) {
                    return api.WriteGPIO(handle, request.gpioDirection, request.gpioValue);
                },
                ran, message);
            return p::ReplyWriter(request.header, status, message).finish();
        }
        case p::kReadGpio: {
            // A 0 in the reply may mean low pins or a read that never ran; the status tells which.
            uint8_t levels = 0;
            const FT_STATUS status = on_channel(
                request, channels, opened,
                [&](FT_HANDLE handle) { return api.ReadGPIO(handle, &levels); }, ran, message);
            p::ReplyWriter reply(request.header, status, message);
            reply.body().u8(levels);
            return reply.finish();
        }
        default:
            // decode_request lets no other kind through.
            return p::encode_refusal(request.header.tag, FT_NOT_SUPPORTED, "unknown request kind");
    }
}

}  // namespace i2cd
