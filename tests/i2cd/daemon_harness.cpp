/*
 * Runs the daemon and its clients as child processes and reads back the files they leave. Daemon
 * writes a scenario on construction; start hands its path to the child through the environment and
 * polls until the log reports the socket or the child ends. terminate and kill_hard signal the
 * child, then collect its exit code through wait_for. pid_ is -1 whenever no child is left to
 * reap, which the destructor relies on. The raw connection functions bypass the client library, so
 * a test can send bytes of its own making.
 */
#include "daemon_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "observer_text.h"
#include "unix_socket.h"

#if !defined(TAVREL_I2CD) || !defined(TAVREL_I2CD_CLIENT) || !defined(TAVREL_ADAPTER_DIR)
#error \
    "TAVREL_I2CD, TAVREL_I2CD_CLIENT, TAVREL_ADAPTER_DIR: the programs and the adapter, from the build"
#endif

extern char** environ;

namespace i2cd_test {

// JSON has no hexadecimal numbers: 80 and 32 are the addresses 0x50 and 0x20 that the tests use.
const char* const kScenario = R"({
  "check_timing": true,
  "devices": [
    {"serial": "VA000001", "scl_on_pin7": true, "bus": [
      {"kind": "register", "address": 80},
      {"kind": "smbus", "address": 32, "data": "11 22 33 44", "blocks": {"40": "01 02 03"}}]},
    {"serial": "VA000002", "scl_on_pin7": true, "bus": [
      {"kind": "register", "address": 80},
      {"kind": "smbus", "address": 32, "data": "11 22 33 44", "blocks": {"40": "01 02 03"}}]}
  ]
})";

std::string make_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/i2cd-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be writable and holds the created
    // folder's path afterwards. An empty string means that no folder was made.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
    return observer_text::fileText(path);
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& outFile, const std::string& errFile) {
    // The variables given replace those of this process with the same name.
    auto named = [&](const std::string& entry) {
        // The name keeps its '=', so a given "PATH=x" replaces PATH but not a longer name such as
        // PATH_EXTRA.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& given : environment) {
            if (given.compare(0, name.size(), name) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!named(*entry)) variables.emplace_back(*entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // The pointers lead into args and variables, so neither may change from here on. Everything is
    // allocated before the fork, because a child of a threaded process may not rely on malloc.
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Appended, unlike standard output, so a daemon started again on the same files keeps its
        // earlier log.
        const int err = open(errFile.empty() ? "/dev/null" : errFile.c_str(),
                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit leaves the stdio buffers copied from the parent
        // unflushed; 127 is the shell's code for a command not found.
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped, or it would stay behind as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// folder_ is declared first and so initialised first; the other paths are built from it because
// the parameter has been moved from by then.
Daemon::Daemon(std::string folder, std::string name, std::string socket)
    : folder_(std::move(folder)),
      socket_(socket.empty() ? folder_ + "/i2cd.sock" : std::move(socket)),
      logFile_(folder_ + "/" + name + ".log"),
      transcriptFile_(folder_ + "/" + name + ".transcript") {
    write_file(folder_ + "/scenario.json", kScenario);
}

// The file is shared by every Daemon on the folder: constructing another one there writes
// kScenario over it.
void Daemon::set_scenario(const std::string& json) {
    write_file(folder_ + "/scenario.json", json);
}

Daemon::~Daemon() {
    if (pid_ > 0) kill_hard();
}

bool Daemon::start(const std::vector<std::string>& args) {
    std::vector<std::string> command = {TAVREL_I2CD, "--socket", socket_};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::string> environment = {std::string("LD_LIBRARY_PATH=") + TAVREL_ADAPTER_DIR,
                                            "VD2XX_SCENARIO=" + folder_ + "/scenario.json",
                                            "VD2XX_TRANSCRIPT=" + transcriptFile_};
    environment.insert(environment.end(), environment_.begin(), environment_.end());
    pid_ = spawn(command, environment, "", logFile_);
    // Ready once "listening" is in the log (the channels of --serial are set up by then).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill_hard();
            return false;
        }
        int status = 0;
        // waitpid has reaped the child here, so pid_ is cleared to keep the destructor from
        // signalling an id that may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            return false;
        }
        if (log().find("listening on") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Needs a running child, as pid_ goes to kill unchecked. A daemon that ignores the signal is
// killed by wait_for and gives -1.
int Daemon::terminate() {
    kill(pid_, SIGTERM);
    exitCode_ = wait_for(pid_);
    pid_ = -1;
    return exitCode_;
}

void Daemon::kill_hard() {
    kill(pid_, SIGKILL);
    exitCode_ = wait_for(pid_);
    pid_ = -1;
}

pid_t spawn_client(const std::string& socket, const std::vector<std::string>& args,
                   const std::string& errFile) {
    std::vector<std::string> command = {TAVREL_I2CD_CLIENT, "--socket", socket};
    command.insert(command.end(), args.begin(), args.end());
    return spawn(command, {std::string("LD_LIBRARY_PATH=") + TAVREL_ADAPTER_DIR}, "", errFile);
}

int connect_raw(const std::string& socket) {
    const int fd = bus_access::unix_socket::connect_to(socket);
    if (fd >= 0) {
        timeval timeout = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

std::vector<uint8_t> read_frame(int fd) {
    std::vector<uint8_t> frame;
    uint32_t length = 0;
    if (bus_access::unix_socket::read_frame(fd, 1u << 20, frame, length) !=
        bus_access::unix_socket::FrameRead::Ok) {
        return {};
    }
    return frame;
}

// A peer that closes with data still unread can cause a reset instead of an orderly end, so both
// count. A timeout gives false, and so does a byte that arrives, which is consumed.
bool closed_by_peer(int fd) {
    uint8_t byte = 0;
    const ssize_t got = recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::vector<std::string> warnings(const std::string& transcript) {
    return observer_text::warnings(observer_text::events(transcript));
}

// A repeated start leaves the bus claimed and one stop frees it: start, start, stop ends free. An
// empty transcript counts as free.
bool bus_left_free(const std::string& transcript) {
    bool claimed = false;
    for (const auto& event : observer_text::busEvents(observer_text::events(transcript))) {
        if (event == "start") claimed = true;
        if (event == "stop") claimed = false;
    }
    return !claimed;
}

// The search moves on by one character, so overlapping matches count: "aa" occurs three times in
// "aaaa".
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

}  // namespace i2cd_test
