// The bus through the library in this process: the front holds the chip for
// as long as the bus object lives.
#include "bus.h"

namespace bus_access {
namespace {

// Owns an open, set-up channel handle and passes most operations straight to the library's table,
// so argument checks and results are the library's own. The exceptions are the functions that the
// table may lack and the calls that check for a null result pointer first.
class InProcessBus final : public Bus {
  public:
    InProcessBus(const LibraryApi& api, FT_HANDLE handle, ChannelDetails details)
        : api_(api), handle_(handle), details_(std::move(details)) {}
    ~InProcessBus() override { api_.CloseChannel(handle_); }
    // A second object with the same handle would close the channel twice.
    InProcessBus(const InProcessBus&) = delete;
    InProcessBus& operator=(const InProcessBus&) = delete;

    const ChannelDetails& details() const override { return details_; }
    bool through_daemon() const override { return false; }
    const std::string& message() const override { return message_; }

    FT_STATUS transfer(I2C_Message* messages, uint32_t count, uint32_t* completed) override {
        return api_.Transfer(handle_, messages, count, completed);
    }
    FT_STATUS batch(I2C_Transaction* transactions, uint32_t count) override {
        return api_.TransferBatch(handle_, transactions, count);
    }
    FT_STATUS smbus(uint32_t address, uint32_t flags, uint8_t readWrite, uint8_t command,
                    uint32_t protocol, I2C_SMBusData* data) override {
        return api_.SMBusTransfer(handle_, address, flags, readWrite, command, protocol, data);
    }
    FT_STATUS smbus_batch(I2C_SMBusRequest* requests, uint32_t count) override {
        return api_.SMBusBatch(handle_, requests, count);
    }
    FT_STATUS probe(uint32_t address, uint32_t mode) override {
        return api_.Probe(handle_, address, mode);
    }
    FT_STATUS scan(uint32_t first, uint32_t last, uint32_t mode, uint8_t* present) override {
        return api_.Scan(handle_, first, last, mode, present);
    }
    FT_STATUS recover(uint32_t* recoveries) override {
        // The entry is optional and null when the lookup did not find it, so it is tested before
        // the call.
        if (api_.RecoverBus == nullptr) {
            message_ = "this library has no bus recovery (I2C_RecoverBus)";
            return FT_NOT_SUPPORTED;
        }
        const FT_STATUS status = api_.RecoverBus(handle_);
        // The count is reported whether or not the recovery succeeded, and is 0 where the library
        // has no counter.
        if (recoveries != nullptr) {
            *recoveries = api_.RecoveryCount != nullptr ? api_.RecoveryCount(handle_) : 0;
        }
        return status;
    }

    FT_STATUS recovery_count(uint32_t* recoveries) override {
        if (recoveries == nullptr) return FT_INVALID_PARAMETER;
        // A missing counter is an error here, while recover() reports 0, because here the count is
        // the whole answer.
        if (api_.RecoveryCount == nullptr) {
            message_ = "this library has no bus recovery (I2C_RecoveryCount)";
            return FT_NOT_SUPPORTED;
        }
        *recoveries = api_.RecoveryCount(handle_);
        return FT_OK;
    }

    FT_STATUS write_gpio(uint8_t direction, uint8_t value) override {
        return api_.WriteGPIO(handle_, direction, value);
    }
    FT_STATUS read_gpio(uint8_t* value) override {
        if (value == nullptr) return FT_INVALID_PARAMETER;
        return api_.ReadGPIO(handle_, value);
    }
    FT_STATUS set_up_again() override {
        message_.clear();
        // Uses the completed settings kept since the open, so the channel gets the same values as
        // the first time.
        return set_up_channel(api_, handle_, details_.settings, message_);
    }

  private:
    // A reference, not a copy: the caller's table must outlive the bus, whose destructor still
    // calls through it.
    const LibraryApi& api_;
    FT_HANDLE handle_;
    ChannelDetails details_;
    std::string message_;
};

}  // namespace

// Goes from choice to index, then open, set-up and details. `step` names the stage that failed, so
// a caller can tell a choice that matches no channel from a chip that would not open or set up.
Opened open_in_process(const LibraryApi& library, const BusChoice& choice,
                       const Settings& settings) {
    Opened result;
    uint32_t index = 0;
    ChannelDetails details;
    result.status = resolve_channel(library, choice, index, details.bus, result.message);
    if (result.status != FT_OK) {
        result.step = OpenStep::Resolve;
        return result;
    }
    // Completed before use, so that the set-up below, details() and a later set_up_again() share
    // one set of values.
    details.settings = completed(settings);
    FT_HANDLE handle = nullptr;
    result.status = library.OpenChannel(index, &handle);
    if (result.status != FT_OK) {
        result.message = "channel " + std::to_string(index) + " cannot be opened";
        result.step = OpenStep::Open;
        return result;
    }
    result.status = set_up_channel(library, handle, details.settings, result.message);
    if (result.status != FT_OK) {
        // No bus object owns the handle yet, so it has to be closed by hand on this path.
        library.CloseChannel(handle);
        result.step = OpenStep::SetUp;
        return result;
    }
    ChannelInfo info = {};
    // A failure here does not fail the open: the channel already works, and type, id, location and
    // the two strings just keep their zero or empty defaults. The bus number was set by
    // resolve_channel().
    if (library.GetChannelInfo(index, &info) == FT_OK) {
        details.type = info.Type;
        details.id = info.ID;
        details.locId = info.LocId;
        details.serial = record_serial(info);
        details.description = record_description(info);
    }
    // Ownership of the handle passes to the bus object, whose destructor closes the channel.
    result.bus = std::make_unique<InProcessBus>(library, handle, std::move(details));
    return result;
}

}  // namespace bus_access
