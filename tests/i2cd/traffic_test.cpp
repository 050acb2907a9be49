// Many client processes on the daemon's channels: every byte read back right
// (no transaction of one client between another's pointer write and read),
// channels side by side, clients killed at random points, the daemon killed
// and started again while clients retry, and SIGTERM in the middle of traffic.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "daemon_harness.h"
#include "protocol.h"
#include "unix_socket.h"

namespace i2cd_test {
namespace {

std::vector<std::string> client_args(const std::string& serial, unsigned id, unsigned rounds,
                                     unsigned retryMs = 0) {
    return {"--serial",   serial,
            "--id",       std::to_string(id),
            "--offset",   std::to_string(id * 24 % 240),
            "--length",   "16",
            "--rounds",   std::to_string(rounds),
            "--retry-ms", std::to_string(retryMs)};
}

// Runs clients to their end; their exit codes in order.
std::vector<int> run_clients(const std::string& socket,
                             const std::vector<std::vector<std::string>>& clients,
                             const std::string& errFile) {
    std::vector<pid_t> pids;
    for (const auto& args : clients)
        pids.push_back(spawn_client(socket, args, errFile));
    std::vector<int> codes;
    for (pid_t pid : pids)
        codes.push_back(wait_for(pid));
    return codes;
}

void expect_clean_bus(const Daemon& daemon) {
    const std::string transcript = daemon.transcript();
    EXPECT_FALSE(transcript.empty());
    EXPECT_EQ(warnings(transcript), std::vector<std::string>{});
    EXPECT_TRUE(bus_left_free(transcript));
}

class Traffic : public ::testing::Test {
  protected:
    std::string folder_ = make_folder();
    std::string errors_ = folder_ + "/clients.err";
};

TEST_F(Traffic, ClientsOnOneChannelAndOnTwoSideBySideReadBackEveryByte) {
    struct Case {
        const char* name;
        std::vector<const char*> serials;  // one client per entry
    };
    const Case cases[] = {
        {"eight clients, one channel",
         {"VA000001", "VA000001", "VA000001", "VA000001", "VA000001", "VA000001", "VA000001",
          "VA000001"}},
        {"two channels", {"VA000001", "VA000002", "VA000001", "VA000002", "VA000001", "VA000002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Daemon daemon(folder_, c.name[0] == 'e' ? "one" : "two");
        ASSERT_TRUE(daemon.start({"--serial", "VA000001"})) << daemon.log();
        std::vector<std::vector<std::string>> clients;
        for (unsigned id = 0; id < c.serials.size(); ++id)
            clients.push_back(client_args(c.serials[id], id, 150));
        const auto codes = run_clients(daemon.socket(), clients, errors_);
        EXPECT_EQ(codes, std::vector<int>(clients.size(), 0)) << read_file(errors_);
        EXPECT_EQ(daemon.terminate(), 0) << daemon.log();
        expect_clean_bus(daemon);
        // Held once each, whoever asked first.
        EXPECT_EQ(occurrences(daemon.log(), "channel VA000001 (bus"), 1u) << daemon.log();
    }
}

TEST_F(Traffic, ClientsKilledAtRandomPointsDisturbNoOne) {
    Daemon daemon(folder_);
    ASSERT_TRUE(daemon.start({"--serial", "VA000001"})) << daemon.log();
    std::mt19937 random(29);
    unsigned killed = 0;
    for (unsigned round = 0; round < 15; ++round) {
        std::vector<pid_t> pids;
        for (unsigned id = 0; id < 3; ++id) {
            pids.push_back(
                spawn_client(daemon.socket(), client_args("VA000001", id, 100000), errors_));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        for (pid_t pid : pids)
            killed += wait_for(pid) == 128 + SIGKILL ? 1 : 0;
    }
    // And clients that leave in the middle of sending a request.
    const auto whole = bus_access::protocol::encode_probe(1, 0, 0x50, I2C_PROBE_AUTO);
    for (size_t cut = 1; cut < whole.size(); cut += 3) {
        const int fd = connect_raw(daemon.socket());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(bus_access::unix_socket::write_all(fd, whole.data(), cut));
        close(fd);
    }
    EXPECT_GT(killed, 30u) << "most clients should have been killed in the middle of their traffic";
    EXPECT_EQ(run_clients(daemon.socket(), {client_args("VA000001", 7, 200)}, errors_),
              std::vector<int>{0})
        << read_file(errors_);
    EXPECT_EQ(daemon.terminate(), 0) << daemon.log();
    expect_clean_bus(daemon);
}

TEST_F(Traffic, DaemonKilledAndStartedAgainServesClientsThatRetry) {
    Daemon first(folder_, "first");
    ASSERT_TRUE(first.start({"--serial", "VA000001"})) << first.log();
    std::vector<pid_t> pids;
    for (unsigned id = 0; id < 4; ++id) {
        pids.push_back(
            spawn_client(first.socket(), client_args("VA000001", id, 600, 20000), errors_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    first.kill_hard();
    struct stat left = {};
    ASSERT_EQ(lstat(first.socket().c_str(), &left), 0)
        << "a killed daemon leaves its socket behind";

    Daemon second(folder_, "second");
    ASSERT_TRUE(second.start({"--serial", "VA000001"})) << second.log();
    EXPECT_NE(second.log().find("removed the stale socket"), std::string::npos) << second.log();
    std::vector<int> codes;
    for (pid_t pid : pids)
        codes.push_back(wait_for(pid));
    EXPECT_EQ(codes, std::vector<int>(4, 0)) << read_file(errors_);
    EXPECT_EQ(second.terminate(), 0) << second.log();
    expect_clean_bus(second);
}

TEST_F(Traffic, SigtermFinishesTheRequestInHandClosesTheChannelsAndExitsZero) {
    Daemon daemon(folder_);
    ASSERT_TRUE(daemon.start({"--serial", "VA000001", "--serial", "VA000002"})) << daemon.log();
    std::vector<pid_t> pids;
    for (unsigned id = 0; id < 4; ++id) {
        pids.push_back(spawn_client(
            daemon.socket(), client_args(id % 2 ? "VA000002" : "VA000001", id, 100000), errors_));
    }
    // SIGTERM once traffic runs: the first transaction on the bus (the
    // clients take their time to start under a sanitizer or a loaded machine).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (daemon.transcript().find("start") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(daemon.terminate(), 0) << daemon.log();
    // Every client was told: the connection closed (exit 2), never a wrong byte (exit 1).
    for (pid_t pid : pids)
        EXPECT_EQ(wait_for(pid), 2);
    // At least one had a request on its way; one that had not connected yet was told so.
    const std::string told = read_file(errors_);
    EXPECT_EQ(occurrences(told, "closed the connection") + occurrences(told, "does not answer"), 4u)
        << told;
    EXPECT_GE(occurrences(told, "closed the connection"), 1u) << told;
    EXPECT_NE(daemon.log().find("ending on SIGTERM"), std::string::npos);
    EXPECT_NE(daemon.log().find("channels closed"), std::string::npos);
    struct stat gone = {};
    EXPECT_NE(lstat(daemon.socket().c_str(), &gone), 0) << "the daemon removes its socket";
    expect_clean_bus(daemon);
}

}  // namespace
}  // namespace i2cd_test
