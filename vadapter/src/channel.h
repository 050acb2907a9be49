// One device of the driver's list: its list entry, whether this process has
// it open, the settings the driver calls recorded, the host's receive queue
// and the chip behind it (its reply buffer, MPSSE engine and I2C bus).
#pragma once

#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>

#include "bus.h"
#include "chip_profile.h"
#include "driver_types.h"
#include "mpsse_engine.h"
#include "nv_store.h"
#include "scenario.h"

namespace vd2xx {

struct ChannelSettings {
    uint32_t inTransferSize = 4096;
    uint32_t outTransferSize = 4096;
    uint8_t eventChar = 0, eventEnable = 0, errorChar = 0, errorEnable = 0;
    uint32_t readTimeoutMs = 0;  // 0: the driver waits without limit
    uint32_t writeTimeoutMs = 0;
    uint8_t latencyMs = 16;
    uint8_t bitMask = 0;
    uint8_t bitMode = 0;
};

class Channel : public ReplySink {
  public:
    // `handle` is the value FT_Open gives: one of its own for every device
    // the adapter ever lists, also for a chip plugged in again.
    Channel(unsigned position, const DeviceConfig& config, Clock& clock, Transcript& transcript,
            NvStore& store, Handle handle);

    DeviceRecord record() const;
    bool isOpen() const { return open_; }
    Handle handle() const { return handle_; }
    const DeviceConfig& config() const { return config_; }

    // The chip was unplugged: its pins drive nothing any more, its queues
    // are gone, and only FT_Close serves (release()).
    void unplug();
    bool unplugged() const { return unplugged_; }
    unsigned position() const { return position_; }
    // A note in the transcript, on this channel's bus.
    void note(const std::string& text) const { context_.note(text); }
    Bus& bus() { return bus_; }
    const Bus& bus() const { return bus_; }

    Status open(Handle* handle);
    Status close();
    Status resetDevice();
    Status purge(uint32_t mask);
    Status setUsbParameters(uint32_t inSize, uint32_t outSize);
    Status setChars(uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar, uint8_t errorEnable);
    Status setTimeouts(uint32_t readMs, uint32_t writeMs);
    Status setLatencyTimer(uint8_t ms);
    Status setBitMode(uint8_t mask, uint8_t mode);
    Status queueStatus(uint32_t* waiting);
    // Reads up to `wanted` bytes, waiting in modeled time as the driver
    // would; `limit` caps what is delivered (an injected fault).
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t limit, uint32_t* got);
    Status write(const uint8_t* data, uint32_t count, uint32_t* sent);
    void deviceInfo(uint32_t* type, uint32_t* id, char* serial, char* description) const;

    void injectReceived(const Bytes& bytes);
    nlohmann::json snapshot() const;

    // What the chip and its bus devices keep when the process ends: the
    // engine under the channel's serial number in `channels`, each device
    // that keeps something under its key (serial/busN) in `transactions`.
    void carry(nlohmann::json& channels, nlohmann::json& transactions) const;
    // Takes back what an earlier process left in the state file, as a real
    // chip and bus still hold it when the next process opens the channel.
    void carryOver(const NvStore& store);

    // The chip's reply buffer (ReplySink).
    void reply(uint8_t byte) override;
    void sendImmediate() override;

  private:
    std::string deviceKey(size_t index) const;
    void usbTransfer();
    void passTime(Time until);
    void deliverIfLatencyExpired();
    void flushChipBuffer();

    unsigned position_;
    DeviceConfig config_;
    ChipProfile chip_;
    BusContext context_;
    Bus bus_;
    MpsseEngine engine_;
    ChannelSettings settings_;
    bool open_ = false;
    bool unplugged_ = false;
    Handle handle_;
    std::deque<uint8_t> received_;    // the host's receive queue
    std::deque<uint8_t> chipBuffer_;  // replies not yet sent over USB
    Time chipBufferSince_ = 0;
};

}  // namespace vd2xx
