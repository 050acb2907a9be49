/*
 * Waits in one poll loop on the listening socket and on a descriptor that reports the ending
 * signals. An accepted client gets a Client record and a thread that runs serve_connection; the
 * thread marks the record done, and the loop joins such threads when the next client arrives. On
 * an ending signal the loop stops, the remaining connections are shut for reading, and serve
 * returns once the threads are joined. take_signals must run before any thread starts.
 */
#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "connection.h"
#include "log.h"

namespace i2cd {
namespace {

// Shared by take_signals and serve, so that the signals blocked are the ones signalfd reads.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Held through a unique_ptr, so its address stays the same for the thread that points to it.
struct Client {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

// Joins the threads of connections that have ended.
void reap(std::list<std::unique_ptr<Client>>& clients) {
    for (auto it = clients.begin(); it != clients.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void take_signals() {
    sigset_t set = ending_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a client that has gone then fails with EPIPE instead of ending the daemon.
    signal(SIGPIPE, SIG_IGN);
}

bool serve(int listener, const bus_access::LibraryApi& api, ChannelPool& channels,
           std::string& error) {
    sigset_t set = ending_signals();
    const int signals = signalfd(-1, &set, SFD_CLOEXEC);
    if (signals < 0) {
        error = std::string("no signal descriptor: ") + std::strerror(errno);
        return false;
    }
    std::list<std::unique_ptr<Client>> clients;
    bool ok = true;
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            error = std::string("waiting for clients failed: ") + std::strerror(errno);
            ok = false;
            break;
        }
        // Looked at before the listener, so a client arriving together with the signal is not
        // accepted.
        if (waits[1].revents != 0) {
            signalfd_siginfo info = {};
            if (read(signals, &info, sizeof info) == sizeof info) {
                log_line(std::string("ending on ") +
                         (info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT") +
                         ": the requests in hand are finished first");
            }
            break;
        }
        if (waits[0].revents == 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                log_line(std::string("accepting a client failed: ") + std::strerror(errno));
            }
            continue;
        }
        // A client that stops reading its replies holds only its own thread, and
        // that for a bounded time: the daemon's end never waits on it for ever.
        const timeval sendLimit = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        reap(clients);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        Client* raw = client.get();
        try {
            client->thread = std::thread([raw, &api, &channels] {
                serve_connection(raw->fd, api, channels);
                raw->done.store(true);
            });
        } catch (const std::system_error& failure) {
            log_line(std::string("no thread for a client, its connection closed: ") +
                     failure.what());
            close(fd);
            // The record has no running thread and is dropped without entering the list, whose
            // threads are joined at the end.
            continue;
        }
        clients.push_back(std::move(client));
    }
    // Each connection sees its end of input once its request in hand is answered.
    for (auto& client : clients) {
        // Only reading is shut, so a reply can still be sent. All are told before the first join,
        // so they wind down side by side.
        if (!client->done.load()) shutdown(client->fd, SHUT_RD);
    }
    for (auto& client : clients)
        client->thread.join();
    close(signals);
    return ok;
}

}  // namespace i2cd
