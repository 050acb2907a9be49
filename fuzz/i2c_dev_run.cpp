// The i2cdev target: the i2c-dev preload's decoding of what a program hands
// its files (ioctl requests and their structures, plain reads and writes),
// with arguments built from the input in a memory area whose pointers may
// lead anywhere: null, into the area, into an inaccessible page, across its
// edge, or to a wild address. The file's bus is a stand-in that records what
// reaches it and answers from the input, as the library or the daemon would.
//
// The oracle: the preload never reads or writes outside the caller's
// buffers and its own (the sanitizers see its own; the inaccessible page and
// the wild addresses are the caller's to fault on, and must give EFAULT, never
// a crash); everything that reaches the library is exactly what the call asked
// for, byte for byte, in buffers of the preload's own, within the kernel's
// limits; a call that fails its checks reaches nothing; and what comes back to
// the caller is what the bus returned.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/i2c-dev-preload/i2c_dev_calls.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "i2cdev target: %s\n", what);
    std::abort();
}

// The input, read byte by byte; zeros past its end.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    bool done() const { return at >= size; }
};

// The caller's memory: a readable and writable area followed by a page that
// cannot be touched at all. Each call's objects get places of their own in
// the area (they never overlap, so the oracle knows what each holds); its
// last bytes are kept for pointers that run across its end.
constexpr size_t kPage = 4096;
constexpr size_t kArea = 4 * kPage;
constexpr size_t kEdge = 64;
struct Memory {
    uint8_t* area = nullptr;
    size_t next = 0;
    bool edgeTaken = false;  // the bytes before the page belong to one object of a call
    Memory() {
        void* map = mmap(nullptr, kArea + kPage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) finding("no memory for the caller's area");
        area = static_cast<uint8_t*>(map);
        mprotect(area + kArea, kPage, PROT_NONE);
    }
    uint8_t* guard() const { return area + kArea; }
    bool inside(const void* p) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= area && b < area + kArea + kPage;
    }
};
Memory& memory() {
    static Memory m;
    return m;
}

// A pointer for `size` bytes, chosen by the input, and whether every byte of
// it is the caller's to touch.
struct Place {
    void* pointer;
    bool usable;
};
Place place(Input& in, size_t size) {
    Memory& m = memory();
    switch (in.byte() % 6) {
        case 0:
            return {nullptr, size == 0};
        case 1:
            return {m.guard(), size == 0};
        case 2: {
            // Across the area's end into the inaccessible page, once per call:
            // a second object there would overlap the first, and the oracle
            // would not know what either holds.
            if (m.edgeTaken) return {m.guard(), size == 0};
            m.edgeTaken = true;
            const size_t before = 1 + in.byte() % 16;
            return {m.guard() - before, size <= before};
        }
        case 3:
            return {reinterpret_cast<void*>(static_cast<uintptr_t>(in.byte()) * 8), size == 0};
        default: {
            if (m.next + size > kArea - kEdge) return {m.guard(), size == 0};
            void* at = m.area + m.next;
            m.next += size + in.byte() % 8;
            return {at, true};
        }
    }
}

// ---- the bus's stand-in -------------------------------------------------------

struct Library {
    Input* in = nullptr;
    unsigned calls = 0;
    FT_STATUS status = FT_OK;
    std::vector<std::vector<uint8_t>> written;  // each message's bytes as handed over
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> addresses;
    uint8_t pattern = 0;
} library;

FT_STATUS answer() {
    const uint8_t b = library.in->byte();
    library.status = b < 0xC0 ? FT_OK : (b < 0xE0 ? FT_DEVICE_NOT_FOUND : I2C_STATUS_PEC_ERROR);
    library.pattern = library.in->byte();
    return library.status;
}

FT_STATUS transferStandIn(I2C_Message* messages, uint32_t count, uint32_t* completed) {
    ++library.calls;
    if (count == 0 || count > I2C_RDWR_IOCTL_MAX_MSGS) finding("a message count past the kernel's");
    library.written.clear();
    library.lengths.clear();
    library.flags.clear();
    library.addresses.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const I2C_Message& m = messages[i];
        if (m.length > 8192) finding("a message longer than 8192 bytes reached the library");
        if (m.length > 0 && memory().inside(m.data))
            finding("the library got the caller's own buffer");
        library.addresses.push_back(m.address);
        library.flags.push_back(m.flags);
        library.lengths.push_back(m.length);
        // Every byte handed over is read, so that a buffer too short is caught.
        library.written.emplace_back(m.data, m.data + m.length);
    }
    if (completed != nullptr) *completed = 0;
    if (answer() != FT_OK) return library.status;
    for (uint32_t i = 0; i < count; ++i) {
        I2C_Message& m = messages[i];
        if ((m.flags & I2C_MSG_READ) == 0) continue;
        if ((m.flags & I2C_MSG_RECV_LEN) != 0) {
            const uint32_t extra = m.data[0];
            const uint32_t blockCount = 1 + library.pattern % 32;
            m.data[0] = static_cast<uint8_t>(blockCount);
            for (uint32_t k = 1; k < extra + blockCount; ++k)
                m.data[k] = static_cast<uint8_t>(library.pattern + k);
            m.length = extra + blockCount;
        } else {
            for (uint32_t k = 0; k < m.length; ++k)
                m.data[k] = static_cast<uint8_t>(library.pattern + k);
        }
    }
    if (completed != nullptr) *completed = count;
    return FT_OK;
}

FT_STATUS smbusStandIn(uint32_t address, uint32_t flags, uint8_t readWrite, uint32_t protocol,
                       I2C_SMBusData* data) {
    ++library.calls;
    library.addresses.assign(1, address);
    library.flags.assign(1, flags);
    library.lengths.assign(1, protocol);
    library.written.clear();
    if (data != nullptr)
        library.written.emplace_back(data->block, data->block + sizeof data->block);
    if (readWrite > 1) finding("an SMBus direction other than read or write reached the library");
    if (answer() != FT_OK) return library.status;
    if (data != nullptr) {
        for (size_t k = 0; k < sizeof data->block; ++k)
            data->block[k] = static_cast<uint8_t>(library.pattern + k);
        if (protocol == I2C_SMBUS_BLOCK_DATA || protocol == I2C_SMBUS_BLOCK_PROC_CALL)
            data->block[0] = static_cast<uint8_t>(1 + library.pattern % 32);
    }
    return FT_OK;
}

// The bus of the file: its transfers and SMBus transactions go to the
// stand-ins; nothing else may be called.
class StandInBus final : public bus_access::Bus {
  public:
    const bus_access::ChannelDetails& details() const override { return details_; }
    bool through_daemon() const override { return false; }
    const std::string& message() const override { return message_; }
    FT_STATUS transfer(I2C_Message* messages, uint32_t count, uint32_t* completed) override {
        return transferStandIn(messages, count, completed);
    }
    FT_STATUS smbus(uint32_t address, uint32_t flags, uint8_t readWrite, uint8_t, uint32_t protocol,
                    I2C_SMBusData* data) override {
        return smbusStandIn(address, flags, readWrite, protocol, data);
    }
    FT_STATUS batch(I2C_Transaction*, uint32_t) override { unexpected(); }
    FT_STATUS smbus_batch(I2C_SMBusRequest*, uint32_t) override { unexpected(); }
    FT_STATUS probe(uint32_t, uint32_t) override { unexpected(); }
    FT_STATUS scan(uint32_t, uint32_t, uint32_t, uint8_t*) override { unexpected(); }
    FT_STATUS recover(uint32_t*) override { unexpected(); }
    FT_STATUS recovery_count(uint32_t*) override { unexpected(); }
    FT_STATUS set_up_again() override { unexpected(); }
    FT_STATUS write_gpio(uint8_t, uint8_t) override { unexpected(); }
    FT_STATUS read_gpio(uint8_t*) override { unexpected(); }

  private:
    [[noreturn]] static void unexpected() { finding("a call that no i2c-dev call makes"); }
    bus_access::ChannelDetails details_;
    std::string message_;
};

}  // namespace

extern "C" int I2C_StatusErrno(FT_STATUS status) {
    switch (status) {
        case FT_OK:
            return 0;
        case FT_DEVICE_NOT_FOUND:
            return ENXIO;
        default:
            return EBADMSG;
    }
}

namespace {

// ---- the calls ------------------------------------------------------------------

void expectRefused(long result, const char* what) {
    if (result != -1) finding(what);
    if (library.calls != 0) finding("a refused call reached the library");
}

void expectOutcome(long result, long success) {
    if (library.status == FT_OK) {
        if (result != success) finding("the library's success was not passed on");
    } else if (result != -1 || errno != I2C_StatusErrno(library.status)) {
        finding("the library's failure was not passed on with its error number");
    }
}

void readWriteCall(preload::BusFile& file, Input& in) {
    const uint32_t count = in.byte() % 46;
    Place messagesPlace = place(in, sizeof(i2c_msg) * count);
    std::vector<i2c_msg> messages(count);
    std::vector<Place> buffers(count);
    std::vector<std::vector<uint8_t>> contents(count);
    bool valid = count >= 1 && count <= I2C_RDWR_IOCTL_MAX_MSGS && messagesPlace.usable;
    for (uint32_t i = 0; i < count; ++i) {
        i2c_msg& m = messages[i];
        m.addr = in.byte() & 0x7F;
        const uint8_t f = in.byte();
        m.flags = static_cast<uint16_t>((f & 1 ? I2C_M_RD : 0) | (f & 2 ? I2C_M_RECV_LEN : 0) |
                                        (f & 4 ? I2C_M_TEN : 0) | (f & 8 ? I2C_M_NOSTART : 0));
        const uint8_t l = in.byte();
        m.len = l < 0xF0 ? l : static_cast<uint16_t>(8180 + l % 16);
        buffers[i] = place(in, m.len);
        m.buf = static_cast<uint8_t*>(buffers[i].pointer);
        if (buffers[i].usable && m.len > 0) {
            for (uint16_t k = 0; k < m.len; ++k)
                m.buf[k] = in.byte();
            if (m.flags & I2C_M_RECV_LEN) m.buf[0] = static_cast<uint8_t>(in.byte() % 3);
            contents[i].assign(m.buf, m.buf + m.len);
        }
        const bool recv = (m.flags & I2C_M_RECV_LEN) != 0;
        if (m.len > 8192 || (m.flags & I2C_M_TEN) || !buffers[i].usable) valid = false;
        if (recv && (!(m.flags & I2C_M_RD) || m.len < 1 ||
                     (buffers[i].usable && m.len >= 1 && (m.buf[0] < 1 || m.len < m.buf[0] + 32))))
            valid = false;
    }
    if (messagesPlace.usable && count > 0)
        std::memcpy(messagesPlace.pointer, messages.data(), sizeof(i2c_msg) * count);
    Place argument = place(in, sizeof(i2c_rdwr_ioctl_data));
    if (argument.usable && argument.pointer != nullptr) {
        i2c_rdwr_ioctl_data call = {static_cast<i2c_msg*>(messagesPlace.pointer), count};
        std::memcpy(argument.pointer, &call, sizeof call);
    } else {
        valid = false;
    }
    if (count > 0 && messagesPlace.pointer == nullptr) valid = false;
    library.calls = 0;
    errno = 0;
    const long result = preload::busIoctl(file, I2C_RDWR, argument.pointer);
    if (!valid) return expectRefused(result, "a bad I2C_RDWR was not refused");
    if (library.calls != 1) finding("a good I2C_RDWR did not reach the library once");
    for (uint32_t i = 0; i < count; ++i) {
        if (library.addresses[i] != messages[i].addr || library.flags[i] != messages[i].flags)
            finding("a message's address or flags changed on the way");
        if (!(messages[i].flags & I2C_M_RD)) {
            if (library.written[i] != contents[i]) finding("a message's bytes changed on the way");
        } else if (library.lengths[i] != messages[i].len) {
            finding("a read's length changed on the way");
        }
    }
    expectOutcome(result, count);
}

void smbusCall(preload::BusFile& file, Input& in) {
    const uint8_t readWrite = in.byte() % 3;
    const uint8_t command = in.byte();
    const uint32_t size = in.byte() % 10;
    Place data = place(in, sizeof(i2c_smbus_data));
    if (data.usable && data.pointer != nullptr) {
        for (size_t k = 0; k < sizeof(i2c_smbus_data); ++k)
            static_cast<uint8_t*>(data.pointer)[k] = in.byte();
    }
    Place argument = place(in, sizeof(i2c_smbus_ioctl_data));
    if (argument.usable && argument.pointer != nullptr) {
        i2c_smbus_ioctl_data call = {readWrite, command, size,
                                     static_cast<i2c_smbus_data*>(data.pointer)};
        std::memcpy(argument.pointer, &call, sizeof call);
    }
    const bool noData =
        size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && readWrite == I2C_SMBUS_WRITE);
    const bool valid = argument.usable && argument.pointer != nullptr && readWrite <= 1 &&
                       size <= I2C_SMBUS_I2C_BLOCK_DATA &&
                       (noData || (data.pointer != nullptr && data.usable)) && !file.tenBit;
    library.calls = 0;
    errno = 0;
    const long result = preload::busIoctl(file, I2C_SMBUS, argument.pointer);
    if (!valid) return expectRefused(result, "a bad I2C_SMBUS was not refused");
    if (library.calls != 1) finding("a good I2C_SMBUS did not reach the library once");
    if (library.addresses[0] != file.address) finding("the SMBus address is not the file's");
    expectOutcome(result, 0);
}

void plainCall(preload::BusFile& file, Input& in, bool reading) {
    const size_t count = in.byte() < 0xF0 ? in.byte() : 8190 + in.byte() % 8;
    Place buffer = place(in, count < 8192 ? count : 8192);
    std::vector<uint8_t> before;
    if (buffer.usable && count > 0)
        before.assign(static_cast<uint8_t*>(buffer.pointer),
                      static_cast<uint8_t*>(buffer.pointer) + (count < 8192 ? count : 8192));
    library.calls = 0;
    errno = 0;
    const long result = reading ? preload::busRead(file, buffer.pointer, count)
                                : preload::busWrite(file, buffer.pointer, count);
    const size_t carried = count < 8192 ? count : 8192;
    if (file.tenBit || !buffer.usable) {
        if (reading && count == 0 && !file.tenBit) return;
        return expectRefused(result, "a bad read or write was not refused");
    }
    if (reading && count == 0) return;
    if (library.calls != 1) finding("a good read or write did not reach the library once");
    if (library.lengths[0] != carried) finding("a read or write was not truncated to 8192 bytes");
    if (!reading && library.written[0] != before) finding("a write's bytes changed on the way");
    expectOutcome(result, static_cast<long>(carried));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    library.in = &in;
    StandInBus bus;
    preload::BusFile file;
    file.bus = &bus;
    for (int steps = 0; steps < 32 && !in.done(); ++steps) {
        memory().next = 0;
        memory().edgeTaken = false;
        switch (in.byte() % 8) {
            case 0: {
                const unsigned long address = in.word() % 0x500;
                const bool tenBit = file.tenBit;
                library.calls = 0;
                const long result =
                    preload::busIoctl(file, I2C_SLAVE, reinterpret_cast<void*>(address));
                if ((address > (tenBit ? 0x3FFu : 0x7Fu)) != (result == -1))
                    finding("I2C_SLAVE took a wrong address or refused a right one");
                break;
            }
            case 1:
                preload::busIoctl(file, I2C_TENBIT, reinterpret_cast<void*>(in.byte() & 1));
                break;
            case 2: {
                Place out = place(in, sizeof(unsigned long));
                const long result = preload::busIoctl(file, I2C_FUNCS, out.pointer);
                if ((result == 0) != (out.usable && out.pointer != nullptr))
                    finding("I2C_FUNCS wrote where it must not, or refused a good pointer");
                break;
            }
            case 3:
                readWriteCall(file, in);
                break;
            case 4:
                smbusCall(file, in);
                break;
            case 5:
                plainCall(file, in, true);
                break;
            case 6:
                plainCall(file, in, false);
                break;
            default: {
                library.calls = 0;
                const unsigned long request = 0x0700u | in.byte();
                const bool known =
                    request == I2C_RETRIES || request == I2C_TIMEOUT || request == I2C_SLAVE ||
                    request == I2C_SLAVE_FORCE || request == I2C_TENBIT || request == I2C_FUNCS ||
                    request == I2C_RDWR || request == I2C_PEC || request == I2C_SMBUS;
                if (known) break;  // each has its own case above
                const long result = preload::busIoctl(file, request, nullptr);
                if (result != -1 || errno != ENOTTY) finding("an unknown request was not ENOTTY");
                if (library.calls != 0) finding("an unknown request reached the library");
                break;
            }
        }
    }
    return 0;
}
