// The holds of a checked transaction's conditions; see transfer_timing.h.
#include "transfer_timing.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "i2c_streams.h"

namespace i2c_transfer {

namespace {

// The bus standard's minimums, in nanoseconds, for one bus mode.
struct BusMode {
    uint32_t maxRate;  // Hz: the fastest rate of the mode
    uint32_t sclLow;
    uint32_t sclHigh;
    uint32_t startSetup;
    uint32_t startHold;
    uint32_t stopSetup;
    uint32_t busFree;
};

// Standard mode, fast mode, fast mode plus. A rate above 1 MHz has no mode of
// its own and takes the last.
constexpr BusMode BUS_MODES[] = {
    {100000, 4700, 4000, 4700, 4000, 4000, 4700},
    {400000, 1300, 600, 600, 600, 600, 1300},
    {1000000, 500, 260, 260, 260, 260, 500},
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

constexpr uint32_t FASTEST_MODE_RATE = 1000000;
constexpr uint32_t MAX_DIVISOR = 0xFFFF;

// One bit of `clock` on a base of `baseHz`, in picoseconds, and whether it
// meets the mode's SCL minimums: SCL is high for half a period, and low for
// half a period, or a whole one with three-phase clocking (whose bit takes
// one and a half periods).
uint64_t periodOf(BitClock clock, uint64_t baseHz) {
    // Rounded up: a clock exactly at the rate asked is not taken for a faster one.
    return (PICOSECONDS_PER_SECOND * (uint64_t{clock.divisor} + 1) + baseHz - 1) / baseHz;
}

uint64_t bitOf(BitClock clock, uint64_t baseHz) {
    const uint64_t period = periodOf(clock, baseHz);
    return clock.threePhase ? period * 3 / 2 : period;
}

bool meets(BitClock clock, uint64_t baseHz, const BusMode& mode, uint64_t shortestBit) {
    const uint64_t period = periodOf(clock, baseHz);
    const uint64_t low = clock.threePhase ? period : period / 2;
    return period / 2 >= uint64_t{mode.sclHigh} * PICOSECONDS_PER_NANOSECOND &&
           low >= uint64_t{mode.sclLow} * PICOSECONDS_PER_NANOSECOND &&
           bitOf(clock, baseHz) >= shortestBit;
}

// The smallest divisor whose clock meets the mode with or without
// three-phase clocking (MAX_DIVISOR + 1: none): the shortest period that the
// minimums allow, in whole steps of the base.
uint32_t slowestNeeded(bool threePhase, uint64_t baseHz, const BusMode& mode,
                       uint64_t shortestBit) {
    const uint64_t high = 2 * uint64_t{mode.sclHigh} * PICOSECONDS_PER_NANOSECOND;
    const uint64_t low = (threePhase ? 1 : 2) * uint64_t{mode.sclLow} * PICOSECONDS_PER_NANOSECOND;
    const uint64_t bit = threePhase ? shortestBit * 2 / 3 : shortestBit;
    const uint64_t period = std::max({high, low, bit});
    uint64_t divisor = (period * baseHz + PICOSECONDS_PER_SECOND - 1) / PICOSECONDS_PER_SECOND;
    divisor = divisor > 0 ? divisor - 1 : 0;
    // Rounding in the period's picoseconds: a step or two more at most.
    for (; divisor <= MAX_DIVISOR; ++divisor) {
        if (meets(BitClock{threePhase, static_cast<uint16_t>(divisor)}, baseHz, mode,
                  shortestBit)) {
            return static_cast<uint32_t>(divisor);
        }
    }
    return MAX_DIVISOR + 1;
}

// The bit clock of the checked streams on `channel` (see transferTiming).
BitClock streamClock(const Mid_HandleRecord& channel, const BusMode& mode, uint64_t bitRate) {
    const BitClock own{channel.threePhase, channel.divisor};
    const Mid_ChipProfile& chip = *Mid_ChipProfileOf(channel.deviceType);
    const uint64_t baseHz =
        channel.slowBase || !Mid_HasDivideBy5(chip) ? chip.slowBaseHz : chip.fastBaseHz;
    if (!channel.clockSet || bitRate == 0 || bitRate > FASTEST_MODE_RATE || baseHz == 0) {
        return own;
    }
    const uint64_t shortestBit = (PICOSECONDS_PER_SECOND + bitRate - 1) / bitRate;
    if (meets(own, baseHz, mode, shortestBit)) return own;

    // Three-phase clocking may be taken where the channel asked for it;
    // without it every chip clocks.
    BitClock best{false, 0};
    uint64_t bestBit = UINT64_MAX;
    const bool threePhaseAllowed =
        chip.threePhaseClocking && (channel.options & CONF_NO_3PHASE) == 0;
    for (const bool threePhase : {false, true}) {
        if (threePhase && !threePhaseAllowed) continue;
        const uint32_t divisor = slowestNeeded(threePhase, baseHz, mode, shortestBit);
        if (divisor > MAX_DIVISOR) continue;
        const BitClock candidate{threePhase, static_cast<uint16_t>(divisor)};
        const uint64_t bit = bitOf(candidate, baseHz);
        if (bit < bestBit) {
            best = candidate;
            bestBit = bit;
        }
    }
    return bestBit == UINT64_MAX ? own : best;
}

void writeClock(StreamWriter& out, BitClock from, BitClock to) {
    if (to.threePhase != from.threePhase) {
        out.byte(to.threePhase ? MPSSE_3PHASE_ON : MPSSE_3PHASE_OFF);
    }
    if (to.divisor != from.divisor) {
        out.byte(MPSSE_SET_DIVISOR);
        out.byte(static_cast<uint8_t>(to.divisor & 0xFF));
        out.byte(static_cast<uint8_t>(to.divisor >> 8));
    }
}

}  // namespace

void writeClockSet(StreamWriter& out, const TransferTiming& timing) {
    if (timing.clockChange) writeClock(out, timing.channel, timing.clock);
}

void writeClockRestore(StreamWriter& out, const TransferTiming& timing) {
    if (timing.clockChange) writeClock(out, timing.clock, timing.channel);
}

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

    timing.stretching = channel.stretching;
    timing.stretchLimitUs = channel.stretchLimitUs;
    timing.latencyMs = channel.latencyMs;

    timing.channel = BitClock{channel.threePhase, channel.divisor};
    timing.clock = streamClock(channel, mode, bitRate);
    timing.clockChange = timing.clock.threePhase != timing.channel.threePhase ||
                         timing.clock.divisor != timing.channel.divisor;
    if (timing.clockChange) {
        const Mid_ChipProfile& chip = *Mid_ChipProfileOf(channel.deviceType);
        const uint64_t baseHz =
            channel.slowBase || !Mid_HasDivideBy5(chip) ? chip.slowBaseHz : chip.fastBaseHz;
        timing.bitPicoseconds = bitOf(timing.clock, baseHz);
    }
    return timing;
}

}  // namespace i2c_transfer
