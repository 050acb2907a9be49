/*
 * Simulates a humidity and temperature sensor on the I2C bus as a state machine driven by the
 * I2cTarget callbacks. Power edges on one upper pin reset the state and open a timed command
 * window. Written bytes are gathered during a transaction and interpreted only when it ends, while
 * reads are answered byte by byte from the response or the fixed measurement. Nothing runs on a
 * timer: deadlines are compared with the modeled clock when a command or read arrives. The
 * transaction state can also be saved and restored in another process.
 */
#include "sensor.h"

#include "hex.h"

namespace vd2xx {
namespace {

// A fixed measurement: 50 % relative humidity and about 25 degrees, as the
// 14-bit raw values of the data bytes.
constexpr uint16_t kRawHumidity = 0x2000;
constexpr uint16_t kRawTemperature = 0x1A66;

}  // namespace

// An address already in the store takes precedence over the configured one. The lookup uses key_
// because key has been moved from by then.
Sensor::Sensor(const BusDeviceConfig& config, BusContext context, NvStore& store, std::string key)
    : config_(config), context_(context), store_(store), key_(std::move(key)) {
    storedAddress_ = store_.storedAddress(key_).value_or(config.address);
    activeAddress_ = storedAddress_;
}

std::string Sensor::name() const {
    return "sensor " + hexByte(activeAddress_);
}

bool Sensor::present() const {
    return powered_ && config_.misbehaviour != Misbehaviour::Absent;
}

// Acts only on a change of level, so a repeated call with the pin still high neither restarts the
// window nor drops command mode.
void Sensor::onUpperPins(uint8_t drivenHigh) {
    const bool powered = (drivenHigh >> config_.powerPin & 1) != 0;
    if (powered && !powered_) powerUp();
    if (!powered && powered_) powerDown();
}

void Sensor::powerUp() {
    powered_ = true;
    // The only place where a newly stored address takes effect; until then the sensor keeps
    // answering at the old one.
    activeAddress_ = storedAddress_;
    const Time window =
        config_.misbehaviour == Misbehaviour::ShortWindow ? kShortWindow : config_.window;
    windowEnd_ = context_.now() + window;
    windowPassed_ = false;
    commandMode_ = false;
    responseFresh_ = false;
    measurementPending_ = false;
    measurementFresh_ = false;
    goIdle();
    if (config_.misbehaviour == Misbehaviour::Absent) return;  // it never shows itself
    context_.note(name() + " powered up, command window " + std::to_string(toMicroseconds(window)) +
                  " us");
}

void Sensor::powerDown() {
    powered_ = false;
    commandMode_ = false;
    goIdle();
    if (config_.misbehaviour != Misbehaviour::Absent) context_.note(name() + " powered down");
}

void Sensor::transactionStarted(bool read) {
    if (read) {
        readIndex_ = 0;
    } else {
        written_.clear();
    }
}

bool Sensor::byteWritten(uint8_t value) {
    written_.push_back(value);
    return true;
}

// An address-only write arrives here with written_ empty, because transactionStarted() cleared it,
// and command() takes that as a measurement request.
void Sensor::transactionEnded(bool read) {
    if (!read) command(written_);
}

void Sensor::respond(uint8_t response) {
    response_ = response;
    responseFresh_ = true;
}

void Sensor::command(const std::vector<uint8_t>& bytes) {
    const bool threeBytes = bytes.size() == 3;
    const bool enter = threeBytes && bytes[0] == 0xA0 && bytes[1] == 0x00 && bytes[2] == 0x00;
    if (!commandMode_) {
        if (bytes.empty()) {
            measurementPending_ = true;
            measurementReadyAt_ = context_.now() + kMeasurementTime;
        } else if (enter && windowOpen()) {
            commandMode_ = true;
            context_.note(name() + " entered command mode");
            // Command mode is entered all the same, so reads return 0x80 until a later command
            // produces a response.
            if (config_.misbehaviour == Misbehaviour::Stale) {
                responseFresh_ = false;  // its response is never made ready
            } else {
                respond(kResponseSuccess);
            }
        } else if (enter) {
            context_.note(name() + " ignored the command-mode request: its window has closed");
        }
        return;
    }
    // In command mode an empty write counts as a failed command too; it starts no measurement.
    if (!threeBytes) {
        respond(kResponseFailure);
        return;
    }
    switch (bytes[0]) {
        case 0xA0:
            respond(kResponseSuccess);
            break;
        case 0x5C:
            // A bus address has 7 bits, so 0x7F is the highest accepted.
            if (config_.misbehaviour == Misbehaviour::Refuse || bytes[2] > 0x7F) {
                context_.note(name() + " refused the new address " + hexByte(bytes[2]));
                respond(kResponseFailure);
                break;
            }
            storedAddress_ = bytes[2];
            // A failed save only raises a warning: storedAddress_ already holds the new address
            // for the next power-up in this process.
            if (auto error = store_.storeAddress(key_, storedAddress_)) context_.warning(*error);
            context_.note(name() + " stored the address " + hexByte(storedAddress_) +
                          " for the next power-up");
            respond(kResponseSuccess);
            break;
        case 0x80:
            commandMode_ = false;
            context_.note(name() + " left command mode");
            respond(kResponseSuccess);
            break;
        default:
            respond(kResponseFailure);
            break;
    }
}

// The first byte settles the status. A read before the 40 ms are up gives 0x60 (stale, humidity
// 0x20) and leaves the request pending; the first one after gives 0x20, the next 0x60 again.
uint8_t Sensor::measurementByte(unsigned index) {
    if (index == 0) {
        if (measurementPending_ && context_.now() >= measurementReadyAt_) {
            measurementPending_ = false;
            measurementFresh_ = true;
        }
        const uint8_t status = measurementFresh_ ? 0x00 : 0x40;
        measurementFresh_ = false;  // read once, it is stale from now on
        return static_cast<uint8_t>(status | (kRawHumidity >> 8 & 0x3F));
    }
    switch (index) {
        case 1:
            return static_cast<uint8_t>(kRawHumidity & 0xFF);
        case 2:
            // The 14 bits are left-aligned over two bytes: 0x1A66 becomes 0x69 and then 0x98,
            // whose low two bits are zero.
            return static_cast<uint8_t>(kRawTemperature >> 6);
        case 3:
            return static_cast<uint8_t>((kRawTemperature & 0x3F) << 2);
        default:
            return 0xFF;
    }
}

bool Sensor::windowOpen() const {
    return !windowPassed_ && context_.now() <= windowEnd_;
}

// The response is handed out once, as the first byte of a read; later bytes and repeated reads get
// 0x80.
uint8_t Sensor::byteToRead() {
    const unsigned index = readIndex_++;
    if (!commandMode_) return measurementByte(index);
    if (index == 0 && responseFresh_) {
        responseFresh_ = false;
        return response_;
    }
    return kResponseNotReady;
}

nlohmann::json Sensor::snapshot() const {
    // window_open also tests powered_, because windowEnd_ starts at 0 and windowOpen() alone would
    // hold at time 0 for a sensor never powered.
    return {{"kind", "sensor"},
            {"address", activeAddress_},
            {"stored_address", storedAddress_},
            {"configured_address", config_.address},
            {"power_pin", config_.powerPin},
            {"powered", powered_},
            {"command_mode", commandMode_},
            {"window_open", powered_ && windowOpen()},
            {"response", response_},
            {"response_fresh", responseFresh_},
            {"transaction", transactionState()}};
}

}  // namespace vd2xx

namespace vd2xx {

// The stored address is kept under "sensors". Times do not carry over: the
// modeled clock starts again in each process, and by the time another
// process runs the command window has closed and a measurement asked for
// is ready.
nlohmann::json Sensor::carried() const {
    nlohmann::json saved = carriedTransaction("sensor");
    saved["powered"] = powered_;
    saved["address"] = activeAddress_;
    saved["command_mode"] = commandMode_;
    saved["response"] = response_;
    saved["response_fresh"] = responseFresh_;
    // The bytes so far and the read position are saved so that a transaction can continue in the
    // next process.
    saved["written"] = toHex(written_);
    saved["read_index"] = readIndex_;
    saved["measurement_ready"] = measurementPending_ || measurementFresh_;
    return saved;
}

bool Sensor::carryOver(const nlohmann::json& saved) {
    if (!carryOverTransaction(saved, "sensor")) return false;
    // Set directly, not through powerUp(), which would clear command mode. With the pin still
    // high, onUpperPins() then sees no edge.
    powered_ = saved.at("powered").get<bool>();
    activeAddress_ = saved.at("address").get<uint8_t>();
    // Needed because the restarted clock could otherwise make the window look open; the next
    // powerUp() clears it.
    windowPassed_ = true;
    commandMode_ = saved.at("command_mode").get<bool>();
    response_ = saved.at("response").get<uint8_t>();
    responseFresh_ = saved.at("response_fresh").get<bool>();
    written_ = *parseHex(saved.at("written").get<std::string>());
    readIndex_ = saved.at("read_index").get<unsigned>();
    measurementPending_ = false;
    measurementFresh_ = saved.at("measurement_ready").get<bool>();
    return true;
}

}  // namespace vd2xx
