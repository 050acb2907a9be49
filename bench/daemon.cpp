// The daemon's costs, against the virtual adapter: one `get`-sized command
// (a process that reaches its bus and reads one register) through the daemon
// against one that opens and sets up the chip itself, with the daemon's CPU
// per command; client processes doing 2000 transactions each on one channel,
// eight against one; and two channels side by side against one. The daemon
// is started once and ended by its process id.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "daemon_harness.h"

namespace {

using i2cd_test::Daemon;

std::unique_ptr<Daemon> daemon_process;

// The daemon's CPU time so far (user and system), in seconds.
double daemon_cpu() {
    std::ifstream stat("/proc/" + std::to_string(daemon_process->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void run_clients(benchmark::State& state, const std::vector<std::vector<std::string>>& clients) {
    std::vector<pid_t> pids;
    for (const auto& args : clients)
        pids.push_back(i2cd_test::spawn_client(daemon_process->socket(), args));
    for (pid_t pid : pids) {
        if (i2cd_test::wait_for(pid, 120000) != 0) state.SkipWithError("a client failed");
    }
}

void OneGet(benchmark::State& state) {
    const bool throughDaemon = state.range(0) == 1;
    const double cpuBefore = daemon_cpu();
    for (auto _ : state) {
        run_clients(state, {{"--serial", throughDaemon ? "VA000001" : "VA000002", "--get", "1",
                             "--in-process", throughDaemon ? "0" : "1"}});
    }
    if (throughDaemon) {
        state.counters["daemon_cpu_per_command_us"] =
            (daemon_cpu() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    }
    state.SetLabel(throughDaemon ? "through the daemon" : "in process: the chip opened and set up");
}
// Enough commands through the daemon for its CPU time, counted in clock ticks, to show.
BENCHMARK(OneGet)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(OneGet)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The shipped command itself: `tavrel-i2c -y get` of one register, through the
// daemon (its socket in TAVREL_I2CD_SOCKET) or with --no-daemon (the chip
// opened and set up in the command's process).
void ToolGet(benchmark::State& state) {
    const bool throughDaemon = state.range(0) == 1;
    std::vector<std::string> args = {TAVREL_I2C_TOOL};
    if (!throughDaemon) args.push_back("--no-daemon");
    for (const char* arg : {"-y", "get", throughDaemon ? "VA000001" : "VA000002", "0x50", "0x00"})
        args.push_back(arg);
    const std::vector<std::string> environment = {
        std::string("LD_LIBRARY_PATH=") + TAVREL_ADAPTER_DIR,
        "TAVREL_I2CD_SOCKET=" + daemon_process->socket()};
    const double cpuBefore = daemon_cpu();
    for (auto _ : state) {
        const pid_t pid = i2cd_test::spawn(args, environment, "", "");
        if (i2cd_test::wait_for(pid, 120000) != 0) state.SkipWithError("tavrel-i2c get failed");
    }
    if (throughDaemon) {
        state.counters["daemon_cpu_per_command_us"] =
            (daemon_cpu() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    }
    state.SetLabel(throughDaemon ? "tavrel-i2c through the daemon"
                                 : "tavrel-i2c --no-daemon: the chip opened and set up");
}
BENCHMARK(ToolGet)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(ToolGet)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<std::string> rounds(const char* serial, unsigned id, unsigned count) {
    return {"--serial",           serial,     "--id",
            std::to_string(id),   "--offset", std::to_string(id * 24 % 240),
            "--length",           "1",        "--rounds",
            std::to_string(count)};
}

// Clients x 2000 transactions each (1000 rounds of a write and a read back).
void ManyClients(benchmark::State& state) {
    const auto clients = static_cast<unsigned>(state.range(0));
    const double cpuBefore = daemon_cpu();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> all;
        for (unsigned id = 0; id < clients; ++id)
            all.push_back(rounds("VA000001", id, 1000));
        run_clients(state, all);
    }
    const double transactions = 2000.0 * clients * static_cast<double>(state.iterations());
    state.counters["transactions_per_s"] =
        benchmark::Counter(transactions, benchmark::Counter::kIsRate);
    state.counters["daemon_cpu_per_transaction_us"] =
        (daemon_cpu() - cpuBefore) * 1e6 / transactions;
}
BENCHMARK(ManyClients)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Two clients of 2000 transactions: on one channel, or one on each of two.
void TwoChannels(benchmark::State& state) {
    const bool two = state.range(0) == 2;
    for (auto _ : state) {
        run_clients(state,
                    {rounds("VA000001", 1, 1000), rounds(two ? "VA000002" : "VA000001", 2, 1000)});
    }
    state.counters["transactions_per_s"] = benchmark::Counter(
        4000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(two ? "one client on each of two channels" : "both clients on one channel");
}
BENCHMARK(TwoChannels)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string folder = i2cd_test::make_folder();
    i2cd_test::write_file(folder + "/scenario.json", i2cd_test::kScenario);
    setenv("VD2XX_SCENARIO", (folder + "/scenario.json").c_str(), 1);  // the in-process clients'
    daemon_process = std::make_unique<Daemon>(folder);
    // Only VA000001 is held: the in-process command opens VA000002 itself.
    if (!daemon_process->start({"--serial", "VA000001"})) {
        std::fprintf(stderr, "the daemon did not start:\n%s", daemon_process->log().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const int ended = daemon_process->terminate();
    benchmark::Shutdown();
    return ended;
}
