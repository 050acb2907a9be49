// The listening socket: a Unix-domain stream socket at a file path, never in
// the abstract namespace. Created safely: its folder (made when missing) must
// be a real folder that nobody else may write to; a stale socket left by a
// daemon that died is removed, a live one (another daemon) or anything else at
// the path (a planted symbolic link, a file) is an error and left alone. Mode
// 0660 with a group, else 0600. Under systemd's socket activation the socket
// handed over is taken instead.
#pragma once

#include <optional>
#include <string>

namespace i2cd {

struct Listener {
    int fd = -1;
    bool created = false;  // this process made the file: it removes it at the end
};

// False with a sentence naming the path and the problem.
bool open_listener(const std::string& path, const std::optional<std::string>& group,
                   Listener& listener, std::string& error);

}  // namespace i2cd
