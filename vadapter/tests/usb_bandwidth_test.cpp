// The modeled USB link's bandwidth: a transfer takes as many frames as its
// bytes need (1216 bytes per 1 ms frame at full speed, 6656 per 125 us
// microframe at high speed), each way, at least one; the engine carries out
// the part of a long write that has arrived while the next is on its way.
#include <string>

#include "harness.h"

namespace vt {
namespace {

using vd2xx::Handle;

// One channel of `type`; "flags" 2 lists it as high speed, 0 as full speed.
std::string channel(uint32_t type, uint32_t flags) {
    return R"({"devices": [{"type": )" + std::to_string(type) +
           R"(, "serial": "VT000001", "flags": )" + std::to_string(flags) + "}]}";
}

struct FrameCase {
    const char* name;
    uint32_t type;
    uint32_t flags;
    uint32_t bytes;
    uint64_t frames;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbFrames : public AdapterTest, public ::testing::WithParamInterface<FrameCase> {
  protected:
    uint64_t frameNs() const { return GetParam().flags == 2 ? 125'000 : 1'000'000; }
};

// Outside MPSSE mode the engine interprets nothing: a write costs its frames
// alone. A read of bytes already in the host's queue does likewise.
TEST_P(UsbFrames, AWriteTakesTheFramesItsBytesNeed) {
    const FrameCase& c = GetParam();
    load(channel(c.type, c.flags));
    const Handle handle = open();
    const Bytes bytes(c.bytes, 0xAA);
    const uint64_t before = vd2xx_modeled_time_ns();
    EXPECT_EQ(write(handle, bytes), c.bytes);
    EXPECT_EQ(vd2xx_modeled_time_ns() - before, c.frames * frameNs());
    EXPECT_EQ(state().at("devices").at(0).at("usb_frame_bytes"), c.flags == 2 ? 6656 : 1216);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_P(UsbFrames, AReadTakesTheFramesItsBytesNeed) {
    const FrameCase& c = GetParam();
    load(channel(c.type, c.flags));
    const Handle handle = open();
    const Bytes bytes(c.bytes, 0x55);
    ASSERT_EQ(vd2xx_inject_rx(0, bytes.data(), c.bytes), 0);
    const uint64_t before = vd2xx_modeled_time_ns();
    EXPECT_EQ(read(handle, c.bytes), bytes);
    EXPECT_EQ(vd2xx_modeled_time_ns() - before, c.frames * frameNs());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, UsbFrames,
                         ::testing::Values(FrameCase{"FullSpeedNothing", 4, 0, 0, 1},
                                           FrameCase{"FullSpeedOneByte", 4, 0, 1, 1},
                                           FrameCase{"FullSpeedAFrameFull", 4, 0, 1216, 1},
                                           FrameCase{"FullSpeedOneByteMore", 4, 0, 1217, 2},
                                           FrameCase{"FullSpeedTwoFramesFull", 4, 0, 2432, 2},
                                           FrameCase{"FullSpeedTwoFramesAndAByte", 4, 0, 2433, 3},
                                           FrameCase{"FullSpeedCommandStream", 4, 0, 45253, 38},
                                           FrameCase{"HighSpeedOneByte", 8, 2, 1, 1},
                                           FrameCase{"HighSpeedAMicroframeFull", 8, 2, 6656, 1},
                                           FrameCase{"HighSpeedOneByteMore", 8, 2, 6657, 2},
                                           FrameCase{"HighSpeedCommandStream", 6, 2, 45253, 7},
                                           // A high-speed chip behind a full-speed port.
                                           FrameCase{"HighSpeedChipAtFullSpeed", 8, 0, 1217, 2}),
                         CaseName());

class UsbPipeline : public AdapterTest {
  protected:
    // The modeled time of one write of `bytes` on a type 4 channel in MPSSE
    // mode, freshly set up.
    uint64_t writeNs(const Bytes& bytes) {
        load(channel(4, 0));
        const Handle handle = openMpsse();
        const uint64_t before = vd2xx_modeled_time_ns();
        write(handle, bytes);
        return vd2xx_modeled_time_ns() - before;
    }
};

// 2433 send-immediates (one 12 MHz cycle each, nothing to send) arrive in
// three frames; the engine has done the first two parts before the next has
// arrived, so the write takes the three frames and the last byte's cycle,
// not the frames and every byte's cycle.
TEST_F(UsbPipeline, TheEngineWorksOnAPartWhileTheNextIsOnItsWay) {
    // The modeled clock counts in quarters of a 60 MHz cycle; nanoseconds
    // are rounded down at both ends.
    EXPECT_NEAR(static_cast<double>(writeNs(Bytes(2433, 0x87))), 3'000'083.0, 1.0);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A part that keeps the engine busy longer than a frame (eight bits at the
// slowest clock, 87 ms) leaves the next part waiting in the chip: the
// frame that brought it costs nothing more, and the write takes one frame
// and the engine's time of both parts.
TEST_F(UsbPipeline, AFrameThatArrivesWhileTheEngineIsBusyCostsNothing) {
    Bytes slow = {0x86, 0xFF, 0xFF, 0x13, 0x07, 0x00};
    slow.resize(1216, 0x87);
    const Bytes rest(1216, 0x87);
    const uint64_t first = writeNs(slow);
    const uint64_t second = writeNs(rest);
    EXPECT_GT(first, 80'000'000u) << "the engine is busy far longer than a frame";
    EXPECT_NEAR(static_cast<double>(writeNs(slow + rest)),
                static_cast<double>(first + second - 1'000'000u), 1.0);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vt
