// The daemon's socket: made with the right mode, never over a planted link
// or a file, a stale socket taken over, a live one (another daemon) left alone.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "daemon_harness.h"

namespace i2cd_test {
namespace {

// Leaves a socket file with nobody listening, as a daemon that died does.
void stale_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

mode_t mode_of(const std::string& path) {
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(Socket, IsMadeSafelyWhateverIsAtItsPath) {
    const std::string group = getgrgid(getgid())->gr_name;
    struct Case {
        const char* name;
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
        ASSERT_EQ(mkdir((folder + "/run").c_str(), 0700), 0);
        c.before(folder + "/run", daemon.socket());
        const mode_t before = mode_of(daemon.socket());
        EXPECT_EQ(daemon.start(c.args), c.serves) << daemon.log();
        EXPECT_NE(daemon.log().find(c.says), std::string::npos) << daemon.log();
        if (c.serves) {
            EXPECT_EQ(mode_of(daemon.socket()), c.mode);
            EXPECT_EQ(daemon.terminate(), 0);
        } else {
            EXPECT_EQ(daemon.exitCode(), 1);
            EXPECT_EQ(mode_of(daemon.socket()), before) << "what was there stays";
            if (c.mode != 0) {
                EXPECT_EQ(mode_of(daemon.socket()), c.mode);
            }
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
    const pid_t client = spawn_client(first.socket(), {"--serial", "VA000001", "--rounds", "5"});
    EXPECT_EQ(wait_for(client), 0);
    EXPECT_EQ(first.terminate(), 0);
}

}  // namespace
}  // namespace i2cd_test
