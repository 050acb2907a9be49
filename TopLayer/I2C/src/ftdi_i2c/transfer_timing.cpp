// The holds of a checked transaction's conditions; see transfer_timing.h.
#include "transfer_timing.h"

#include <cstdint>
#include <iterator>

#include "i2c_streams.h"

namespace i2c_transfer {

namespace {

// The bus standard's minimums, in nanoseconds, for one bus mode.
struct BusMode {
    uint32_t maxRate;  // Hz: the fastest rate of the mode
    uint32_t sclLow;
    uint32_t startSetup;
    uint32_t startHold;
    uint32_t stopSetup;
    uint32_t busFree;
};

// Standard mode, fast mode, fast mode plus. A rate above 1 MHz has no mode of
// its own and takes the last.
constexpr BusMode BUS_MODES[] = {
    {100000, 4700, 4700, 4000, 4000, 4700},
    {400000, 1300, 600, 600, 600, 1300},
    {1000000, 500, 260, 260, 260, 500},
};

constexpr uint64_t PICOSECONDS_PER_SECOND = 1000000000000;
constexpr uint64_t PICOSECONDS_PER_NANOSECOND = 1000;

const BusMode& busModeOf(uint32_t rate) {
    for (const auto& mode : BUS_MODES) {
        if (rate <= mode.maxRate) return mode;
    }
    return BUS_MODES[std::size(BUS_MODES) - 1];
}

// Pin states that hold a level for at least `ns`, with one to spare.
constexpr uint32_t holdFor(uint32_t ns, uint64_t pinStatePicoseconds) {
    const uint64_t ps = uint64_t{ns} * PICOSECONDS_PER_NANOSECOND;
    return static_cast<uint32_t>((ps + pinStatePicoseconds - 1) / pinStatePicoseconds + 1);
}

}  // namespace

TransferTiming transferTiming(const Mid_HandleRecord& channel) {
    // The engine reads one command byte per master-clock cycle (the chip
    // profile's): a pin state (three bytes) therefore lasts three cycles.
    const uint64_t masterClock = Mid_ChipProfileOf(channel.deviceType)->masterClockHz;
    const uint64_t commandPs = (PICOSECONDS_PER_SECOND + masterClock - 1) / masterClock;
    // The holds count whole pin states of three cycles each, rounded down in
    // time so that the count comes out high rather than low.
    const uint64_t pinStatePs = i2c_stream::PIN_STATE_LENGTH * PICOSECONDS_PER_SECOND / masterClock;

    // A bit takes one clock period, or one and a half with three-phase
    // clocking. The bus mode is that of the bit rate, rounded down, so that
    // a rate just above a mode's limit still gets the longer minimums.
    const uint64_t clock = channel.clockRate;
    const uint64_t bitRate = channel.threePhase ? clock * 2 / 3 : clock;
    const BusMode& mode = busModeOf(static_cast<uint32_t>(bitRate));

    TransferTiming timing{};
    timing.holds.busFree = holdFor(mode.busFree, pinStatePs);
    timing.holds.sclLow = holdFor(mode.sclLow, pinStatePs);
    timing.holds.startSetup = holdFor(mode.startSetup, pinStatePs);
    timing.holds.startHold = holdFor(mode.startHold, pinStatePs);
    timing.holds.stopSetup = holdFor(mode.stopSetup, pinStatePs);
    const uint64_t periods = channel.threePhase ? 3 : 2;  // half periods per bit
    timing.bitPicoseconds = (PICOSECONDS_PER_SECOND * periods + 2 * clock - 1) / (2 * clock);
    timing.commandPicoseconds = commandPs;
    return timing;
}

}  // namespace i2c_transfer
