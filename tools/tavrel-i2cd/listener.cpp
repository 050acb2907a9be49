/*
 * Provides the daemon's listening Unix socket, either the one systemd passed or a new one at the
 * given path. For a new one it checks the path and group, then the folder, then clears a stale
 * socket, and only then binds, sets the group and listens. The checks come first so that a bad
 * argument changes nothing on disk. Failures return false with a sentence in `error`, and once the
 * socket file has been made they remove it again.
 */
#include "listener.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "unix_socket.h"

namespace i2cd {
namespace {

// Reads errno, so it has to be called before a cleanup call such as close or unlink can change it.
std::string reason() {
    return std::strerror(errno);
}

// A socket handed over by systemd (LISTEN_PID is this process, one descriptor at 3).
bool activated(Listener& listener) {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (pid == nullptr || fds == nullptr) return false;
    // The variables can be inherited from a parent process, so the pid has to match before
    // descriptor 3 is taken as meant for this one.
    if (std::strtol(pid, nullptr, 10) != getpid() || std::strcmp(fds, "1") != 0) return false;
    int listening = 0;
    socklen_t size = sizeof listening;
    // Confirms that descriptor 3 is a socket already listening, as the caller will not call listen
    // on it.
    if (getsockopt(3, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0)
        return false;
    // Keeps the descriptor from passing to programs started with exec.
    fcntl(3, F_SETFD, FD_CLOEXEC);
    listener.fd = 3;
    listener.created = false;
    return true;
}

// The socket's folder: made when missing; a folder that is not a symbolic
// link and that only its owner (this user or root) may write to, or one with
// the sticky bit.
bool check_folder(const std::string& folder, bool shared, std::string& error) {
    // Makes one level only: a missing parent folder is an error. A folder that exists already goes
    // on to the checks below, as does a new one.
    if (mkdir(folder.c_str(), shared ? 0750 : 0700) == 0) {
        log_line("made the folder " + folder);
    } else if (errno != EEXIST) {
        error = "the socket's folder " + folder + " cannot be made: " + reason();
        return false;
    }
    struct stat status = {};
    // lstat looks at the link itself, so a symbolic link to a folder fails the next test.
    if (lstat(folder.c_str(), &status) != 0) {
        error = "the socket's folder " + folder + ": " + reason();
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error =
            "the socket's folder " + folder + " is not a folder (a symbolic link is not followed)";
        return false;
    }
    const bool ownOrRoot = status.st_uid == geteuid() || status.st_uid == 0;
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A root-owned folder with mode 1777 passes through its sticky bit; one of this user's with
    // mode 0775 is refused.
    if (!ownOrRoot || (othersWrite && (status.st_mode & S_ISVTX) == 0)) {
        error = "the socket's folder " + folder +
                " may be written by others: a socket there could be replaced";
        return false;
    }
    return true;
}

// Whatever is at the path: nothing, or a stale socket (removed). A live
// socket or anything else stays, and is an error.
bool clear_path(const std::string& path, std::string& error) {
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return true;
        error = path + ": " + reason();
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        error = path + " exists and is not a socket (" +
                (S_ISLNK(status.st_mode) ? std::string("a symbolic link")
                                         : std::string("another file")) +
                "): left alone";
        return false;
    }
    const int probe = bus_access::unix_socket::connect_to(path);
    if (probe >= 0) {
        close(probe);
        error = "another daemon answers on " + path;
        return false;
    }
    // A refused connection means that the file is a socket nobody listens on. Any other error,
    // such as a lack of permission, does not prove it stale, so the file stays.
    if (errno != ECONNREFUSED) {
        error = "the socket " + path + " cannot be checked: " + reason();
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        error = "the stale socket " + path + " cannot be removed: " + reason();
        return false;
    }
    log_line("removed the stale socket " + path);
    return true;
}

}  // namespace

bool open_listener(const std::string& path, const std::optional<std::string>& group,
                   Listener& listener, std::string& error) {
    // With a socket from systemd, `path` and `group` are not used.
    if (activated(listener)) {
        log_line("listening on the socket systemd handed over");
        return true;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The size must be below that of sun_path to leave room for the terminating zero, which the
    // memcpy below copies too.
    if (path.empty() || path[0] != '/' || path.size() >= sizeof address.sun_path) {
        error = "--socket '" + path + "': an absolute file path of at most " +
                std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    std::optional<gid_t> gid;
    if (group) {
        const struct group* entry = getgrnam(group->c_str());
        if (entry == nullptr) {
            error = "--group " + *group + ": no such group";
            return false;
        }
        gid = entry->gr_gid;
    }
    const std::string folder = path.substr(0, path.find_last_of('/'));
    // For /run/tavrel/i2cd.sock the folder is /run/tavrel; for a path directly under the root it
    // is empty and the check is skipped.
    if (!folder.empty() && !check_folder(folder, gid.has_value(), error)) return false;
    if (!clear_path(path, error)) return false;

    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "no socket: " + reason();
        return false;
    }
    // The mode is the file's from its creation on: no moment in which others may connect.
    const mode_t previous = umask(gid ? 0117 : 0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    umask(previous);
    if (bound != 0) {
        error = "the socket " + path + " cannot be made: " + std::strerror(bindError);
        close(fd);
        return false;
    }
    // The uid -1 leaves the owner as it is. Clients cannot connect before listen, so the group is
    // in place by the first connection.
    if (gid &&
        fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), *gid, AT_SYMLINK_NOFOLLOW) != 0) {
        error = "the socket " + path + " cannot be given the group " + *group + ": " + reason();
        unlink(path.c_str());
        close(fd);
        return false;
    }
    if (listen(fd, 128) != 0) {
        error = "the socket " + path + " cannot listen: " + reason();
        unlink(path.c_str());
        close(fd);
        return false;
    }
    listener.fd = fd;
    // Tells the caller that the socket file was made here and not handed over.
    listener.created = true;
    return true;
}

}  // namespace i2cd
