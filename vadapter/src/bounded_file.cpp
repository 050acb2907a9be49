/*
 * Turns a path into either the file's bytes or a FileProblem whose text is a predicate with no
 * subject, so that the caller can put its own name for the file in front. Both platform versions
 * refuse by kind first and by size second, and let one byte beyond the limit show that a file is
 * too large. The POSIX version opens first and then questions the descriptor, so the file it
 * checks is the file it reads.
 */
#include "bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <filesystem>
#include <fstream>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vd2xx {
namespace {

// Whole MiB, rounded down: the default limit of 16777216 bytes gives "16 MiB".
std::string tooLarge(size_t limit) {
    return "is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
}

// Only a path that does not exist sets `missing`; every other refusal leaves it false.
FileProblem problem(std::string text, bool missing = false) {
    return FileProblem{missing, std::move(text)};
}

#if !defined(_WIN32)

// The kind of a file that is not a regular one.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// Closes the descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // A failed open leaves a negative number here, which there is nothing to close for.
        if (fd_ >= 0) ::close(fd_);
    }
    // Two copies would both close the same descriptor number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

#endif

}  // namespace

#if defined(_WIN32)

std::variant<std::string, FileProblem> readBoundedFile(const std::string& path, size_t limit) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before `ec`, which may be set as well for a path that does not exist.
    if (status.type() == std::filesystem::file_type::not_found) {
        return problem("cannot be opened: " + std::string(std::strerror(ENOENT)), true);
    }
    if (ec) return problem("cannot be opened: " + ec.message());
    if (status.type() == std::filesystem::file_type::directory) {
        return problem("is a folder, not a regular file");
    }
    if (status.type() != std::filesystem::file_type::regular) {
        return problem("is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return problem("cannot be opened: " + std::string(std::strerror(errno)));
    // With a limit of 10, a file of 10 bytes fills 10 of the 11 and passes; a longer one fills all
    // 11 and is refused.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets the eof and fail bits, not bad, so a short file is no error.
    if (in.bad()) return problem("cannot be read");
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > limit) return problem(tooLarge(limit));
    return text;
}

#else

std::variant<std::string, FileProblem> readBoundedFile(const std::string& path, size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // Saved at once: building the message could change errno before it is compared with
        // ENOENT.
        const int error = errno;
        return problem("cannot be opened: " + std::string(std::strerror(error)), error == ENOENT);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return problem("cannot be read: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        return problem("is " + std::string(kindOf(info.st_mode)) + ", not a regular file");
    }
    // The sign is tested first, since a negative size would turn into a huge unsigned one.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) {
        return problem(tooLarge(limit));
    }
    // The size may change while the file is read: one byte more than the
    // limit is asked for, so that a file that grew is still refused.
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        // The buffer is full, so the file is longer than fstat said. With a limit of 10 and a
        // reported size of 4 it grows from 5 to 10 to 11 bytes; filling all 11 proves the file too
        // large.
        if (got == text.size()) {
            if (text.size() > limit) return problem(tooLarge(limit));
            text.resize(std::min(text.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return problem("cannot be read: " + std::string(std::strerror(errno)));
        // Room is left in the buffer at each read, so zero can only mean the end of the file.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

#endif

}  // namespace vd2xx
