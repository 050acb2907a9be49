// The daemon's socket: made with the right mode, never over a planted link
// or a file, a stale socket taken over, a live one (another daemon) left alone.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "daemon_harness.h"

namespace i2cd_test {
namespace {

// Leaves a socket file with nobody listening, as a daemon that died does.
void stale_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size - 1 bytes are copied, so sun_path keeps its
    // terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // bind() made the name in the file system and close() does not remove it. As listen() was
    // never called, a connect to the name is refused.
    close(fd);
}

// Uses lstat(), so a symbolic link reports its own type rather than its target's. 0 means lstat()
// failed, as when nothing is there; an existing entry has type bits and is never 0.
mode_t mode_of(const std::string& path) {
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(Socket, IsMadeSafelyWhateverIsAtItsPath) {
    const std::string group = getgrgid(getgid())->gr_name;
    struct Case {
        const char* name;
        // Run before the daemon starts; `folder` here is the run directory that holds the socket,
        // not the test's top folder.
        std::function<void(const std::string& folder, const std::string& socket)> before;
        std::vector<std::string> args;
        bool serves;
        const char* says;
        mode_t mode;  // of the socket while it serves, or of what was there and stays
    };
    const Case cases[] = {
        {"nothing there: the owner alone",
         [](auto&, auto&) {},
         {},
         true,
         "listening on",
         S_IFSOCK | 0600},
        {"with a group: 0660",
         [](auto&, auto&) {},
         {"--group", group},
         true,
         "listening on",
         S_IFSOCK | 0660},
        {"a stale socket",
         [](auto&, auto& socket) { stale_socket(socket); },
         {},
         true,
         "removed the stale socket",
         S_IFSOCK | 0600},
        {"a planted symbolic link",
         [](auto& folder, auto& socket) {
             // The link's target has known content, so a write through the link would show.
             write_file(folder + "/victim", "keep");
             ASSERT_EQ(symlink((folder + "/victim").c_str(), socket.c_str()), 0);
         },
         {},
         false,
         "a symbolic link",
         S_IFLNK | 0777},
        {"a file",
         [](auto&, auto& socket) { write_file(socket, "keep"); },
         {},
         false,
         "another file",
         0},
        {"a folder others may write to",
         [](auto& folder, auto&) { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); },
         {},
         false,
         "may be written by others",
         0},
        {"a path in no namespace",
         [](auto&, auto&) {},
         {"--socket", "relative.sock"},
         false,
         "an absolute file path",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_folder();
        Daemon daemon(folder, "daemon", folder + "/run/i2cd.sock");
        // Must exist before c.before plants anything in it. 0700 keeps others out, so only the
        // case that calls chmod() meets the check for a shared folder.
        ASSERT_EQ(mkdir((folder + "/run").c_str(), 0700), 0);
        c.before(folder + "/run", daemon.socket());
        // Taken before the start, to compare after a refusal. Where nothing was planted it is 0,
        // and the later comparison then proves that no socket was made.
        const mode_t before = mode_of(daemon.socket());
        EXPECT_EQ(daemon.start(c.args), c.serves) << daemon.log();
        EXPECT_NE(daemon.log().find(c.says), std::string::npos) << daemon.log();
        if (c.serves) {
            // Checked while the daemon still runs, before terminate().
            EXPECT_EQ(mode_of(daemon.socket()), c.mode);
            EXPECT_EQ(daemon.terminate(), 0);
        } else {
            EXPECT_EQ(daemon.exitCode(), 1);
            EXPECT_EQ(mode_of(daemon.socket()), before) << "what was there stays";
            // 0 in the table means no fixed mode is expected, only an unchanged one.
            if (c.mode != 0) {
                EXPECT_EQ(mode_of(daemon.socket()), c.mode);
            }
            // The mask drops the permission bits: S_IFLNK | 0777 becomes S_IFLNK. An unchanged
            // link says nothing about its target, so the target is read too.
            if ((before & S_IFMT) == S_IFLNK) {
                EXPECT_EQ(read_file(folder + "/run/victim"), "keep");
            }
            if ((before & S_IFMT) == S_IFREG) {
                EXPECT_EQ(read_file(daemon.socket()), "keep");
            }
        }
    }
}

TEST(Socket, ASecondDaemonLeavesTheFirstOneServing) {
    const std::string folder = make_folder();
    Daemon first(folder, "first");
    ASSERT_TRUE(first.start()) << first.log();
    Daemon second(folder, "second");
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.log().find("another daemon answers"), std::string::npos) << second.log();
    // A new client has to connect by path, so this fails if the second daemon removed or replaced
    // the first one's socket, even with the first still running.
    const pid_t client = spawn_client(first.socket(), {"--serial", "VA000001", "--rounds", "5"});
    EXPECT_EQ(wait_for(client), 0);
    EXPECT_EQ(first.terminate(), 0);
}

TEST(Socket, TheSocketThatSystemdHandsOverIsTakenAndLeftInPlace) {
    const std::string folder = make_folder();
    const std::string path = folder + "/activated.sock";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the fork, so a client's connection can queue until the daemon accepts it.
    ASSERT_EQ(listen(listening, 8), 0);
    write_file(folder + "/scenario.json", kScenario);
    const std::string log = folder + "/daemon.log";
    const std::vector<std::string> fixed = {std::string("LD_LIBRARY_PATH=") + TAVREL_ADAPTER_DIR,
                                            "VD2XX_SCENARIO=" + folder + "/scenario.json",
                                            "LISTEN_FDS=1"};
    // Passed as --socket although a socket is handed over; the last check shows that nothing was
    // made there.
    const std::string unused = folder + "/unused.sock";
    char pidVariable[32] = {};
    const pid_t pid = fork();
    if (pid == 0) {
        // As systemd starts a service: the socket at descriptor 3, LISTEN_PID this process.
        std::snprintf(pidVariable, sizeof pidVariable, "LISTEN_PID=%d", static_cast<int>(getpid()));
        std::vector<char*> environment;
        for (const auto& variable : fixed)
            environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(pidVariable);
        environment.push_back(nullptr);
        dup2(listening, 3);
        // Opened after descriptor 3 is taken: opened earlier, the log could itself get 3 and be
        // replaced by the dup2() above.
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execle(TAVREL_I2CD, TAVREL_I2CD, "--socket", unused.c_str(), static_cast<char*>(nullptr),
               environment.data());
        // Reached only if execle() fails. _exit() keeps the child from running the test program's
        // exit handlers, and 127 fails the parent's check for 0.
        _exit(127);
    }
    // The child has its own copy. Were this one kept open, clients of a dead daemon would queue
    // instead of being refused.
    close(listening);
    // The wait ends at the message or after 20 seconds; the check after the loop reports which.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file(log).find("handed over") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(read_file(log).find("listening on the socket systemd handed over"), std::string::npos)
        << read_file(log);
    EXPECT_EQ(wait_for(spawn_client(path, {"--serial", "VA000001", "--rounds", "5"})), 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), 0) << read_file(log);
    EXPECT_EQ(mode_of(path) & S_IFMT, S_IFSOCK) << "systemd's socket stays";
    EXPECT_EQ(mode_of(unused), 0u) << "no socket of its own";
}

}  // namespace
}  // namespace i2cd_test
