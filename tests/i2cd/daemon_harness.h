// The daemon tests' harness: a folder of its own per test, the daemon started
// against the adapter and ended by its process id, client processes, raw
// connections, and the daemon's log and bus transcript read back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace i2cd_test {

// Two type 8 channels, VA000001 and VA000002, each with a register device at
// 0x50 and an SMBus device at 0x20, SCL wired to pin 7 for clock stretching;
// the timing check on.
extern const char* const kScenario;

// A fresh folder under the temporary folder, owner-only.
std::string make_folder();
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// Starts a program with more environment variables; its standard output and
// error go to the files given ("" for /dev/null).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& outFile, const std::string& errFile);
// Waits for the process: its exit code, or 128 + the signal that ended it.
// After `timeoutMs` it is killed (by its id) and -1 returned: a guard against
// a hang, not a measure (clients under a sanitizer on two loaded cores take
// tens of seconds).
int wait_for(pid_t pid, int timeoutMs = 120000);

class Daemon {
  public:
    // `folder` holds the scenario, the socket (unless `socket` is given), the log
    // and the transcript; `name` tells the files of several daemons apart.
    explicit Daemon(std::string folder, std::string name = "daemon", std::string socket = "");
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts it with these arguments (after --socket) and waits until its
    // socket answers. False when it ended first (its exit code in exitCode()).
    bool start(const std::vector<std::string>& args = {});
    // SIGTERM, then its exit code.
    int terminate();
    // SIGKILL: the daemon dies with its socket file left behind.
    void kill_hard();
    int exitCode() const { return exitCode_; }
    // More environment variables for the next start.
    void add_environment(const std::string& variable) { environment_.push_back(variable); }
    // A scenario other than kScenario, for the next start.
    void set_scenario(const std::string& json);

    const std::string& socket() const { return socket_; }
    std::string log() const { return read_file(logFile_); }
    std::string transcript() const { return read_file(transcriptFile_); }
    pid_t pid() const { return pid_; }

  private:
    std::string folder_;
    std::string socket_;
    std::string logFile_;
    std::string transcriptFile_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

// A client process (i2cd_load_client) with these arguments after --socket.
pid_t spawn_client(const std::string& socket, const std::vector<std::string>& args,
                   const std::string& errFile = "");

// A raw connection: its descriptor, reads time out after 10 s.
int connect_raw(const std::string& socket);
// One frame read whole: its bytes after the length field; empty at the end of
// the stream or on a timeout.
std::vector<uint8_t> read_frame(int fd);
// Whether the peer has closed: the next read sees the end of the stream.
bool closed_by_peer(int fd);

// The transcript's warnings and whether every start found its stop.
std::vector<std::string> warnings(const std::string& transcript);
bool bus_left_free(const std::string& transcript);

// How many times `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle);

}  // namespace i2cd_test
