// A client process of the daemon tests and benchmarks: rounds of a write of
// a pattern to a region of a register device, then a read of the region back
// in one transaction (pointer write, repeated start, read), each byte
// checked. The pattern changes every round and differs between clients, so a
// transaction of another client's that came between a pointer write and its
// read, or a stale byte, shows as a wrong byte.
//
//   i2cd_load_client --socket PATH --serial S --offset N --length N --rounds N
//                    [--address A] [--id N] [--retry-ms MS] [--in-process 1] [--get 1]
//
// Exit codes: 0 every round right; 1 a wrong byte (named on standard error);
// 2 a call failed (and --retry-ms did not allow, or outlasted, retrying).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"

namespace {

struct Arguments {
    std::string socket;
    std::string serial;
    uint32_t address = 0x50;
    uint32_t offset = 0;
    uint32_t length = 16;
    uint32_t rounds = 100;
    uint32_t id = 1;
    uint32_t retryMs = 0;  // how long failures of the connection are retried
    bool inProcess = false;
    bool get = false;  // one register read of a byte instead of the rounds (a `get`)
};

bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        const auto number = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
        if (name == "--socket")
            a.socket = value;
        else if (name == "--serial")
            a.serial = value;
        else if (name == "--address")
            a.address = number;
        else if (name == "--offset")
            a.offset = number;
        else if (name == "--length")
            a.length = number;
        else if (name == "--rounds")
            a.rounds = number;
        else if (name == "--id")
            a.id = number;
        else if (name == "--retry-ms")
            a.retryMs = number;
        else if (name == "--in-process")
            a.inProcess = std::strcmp(value, "1") == 0;
        else if (name == "--get")
            a.get = std::strcmp(value, "1") == 0;
        else
            return false;
    }
    return a.length >= 1 && a.length <= 64 && a.offset + a.length <= 256;
}

uint8_t pattern(const Arguments& a, uint32_t round, uint32_t i) {
    return static_cast<uint8_t>(a.id * 37 + round * 11 + i * 5 + 1);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr, "i2cd_load_client: bad arguments\n");
        return 2;
    }
    bus_access::LibraryApi api;
    std::string error;
    if (a.inProcess && !bus_access::bind_linked_library(api, error)) {
        std::fprintf(stderr, "i2cd_load_client: %s\n", error.c_str());
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.retryMs);
    auto may_retry = [&] { return std::chrono::steady_clock::now() < deadline; };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };

    bus_access::BusChoice choice;
    choice.name = a.serial;
    bus_access::Opened opened;
    for (;;) {
        opened = a.inProcess ? bus_access::open_in_process(api, choice, {})
                             : bus_access::open_through_daemon(a.socket, choice, {});
        if (opened.status == FT_OK || !may_retry()) break;
        pause();
    }
    if (opened.status != FT_OK) {
        std::fprintf(stderr, "i2cd_load_client %u: open: status %u: %s\n", a.id, opened.status,
                     opened.message.c_str());
        return 2;
    }
    bus_access::Bus& bus = *opened.bus;
    if (a.get) {
        uint8_t reg = static_cast<uint8_t>(a.offset), value = 0;
        I2C_Message get[2] = {{a.address, 0, 1, &reg}, {a.address, I2C_MSG_READ, 1, &value}};
        const FT_STATUS status = bus.transfer(get, 2, nullptr);
        if (status != FT_OK) std::fprintf(stderr, "i2cd_load_client: get: status %u\n", status);
        return status == FT_OK ? 0 : 2;
    }
    std::vector<uint8_t> out(a.length + 1);
    std::vector<uint8_t> in(a.length);
    uint8_t pointer = static_cast<uint8_t>(a.offset);
    for (uint32_t round = 0; round < a.rounds;) {
        out[0] = pointer;
        for (uint32_t i = 0; i < a.length; ++i)
            out[i + 1] = pattern(a, round, i);
        I2C_Message write = {a.address, 0, a.length + 1, out.data()};
        std::fill(in.begin(), in.end(), 0);
        I2C_Message readBack[2] = {{a.address, 0, 1, &pointer},
                                   {a.address, I2C_MSG_READ, a.length, in.data()}};
        uint32_t completed = 0;
        FT_STATUS status = bus.transfer(&write, 1, &completed);
        if (status == FT_OK) status = bus.transfer(readBack, 2, &completed);
        if (status != FT_OK) {
            // A write whose reply was lost may or may not have been carried:
            // the round starts again with the write.
            if (may_retry() && (status == FT_IO_ERROR || status == FT_DEVICE_NOT_OPENED)) {
                pause();
                continue;
            }
            std::fprintf(stderr, "i2cd_load_client %u: round %u: status %u: %s\n", a.id, round,
                         status, bus.message().c_str());
            return 2;
        }
        for (uint32_t i = 0; i < a.length; ++i) {
            if (in[i] != out[i + 1]) {
                std::fprintf(stderr,
                             "i2cd_load_client %u: round %u: byte %u read 0x%02X, written 0x%02X\n",
                             a.id, round, a.offset + i, in[i], out[i + 1]);
                return 1;
            }
        }
        ++round;
    }
    std::printf("ok %u rounds\n", a.rounds);
    return 0;
}
