// tavrel-i2cd: holds channels of USB bridge chips for many client processes
// and carries each request, one transaction, batch or SMBus transaction of
// the library, whole on its channel.
#include <unistd.h>

#include <cstdio>

#include "channels.h"
#include "library_api.h"
#include "listener.h"
#include "log.h"
#include "options.h"
#include "server.h"
#include "tavrel_i2c.h"

int main(int argc, char** argv) {
    i2cd::Options options;
    std::string error;
    // Exit status 2 marks a wrong command line; later failures end with 1.
    if (!i2cd::parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "tavrel-i2cd: %s\n%s", error.c_str(), i2cd::kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(i2cd::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("tavrel-i2cd " TAVREL_VERSION_STRING);
        return 0;
    }
    // Done before any thread starts, since a new thread inherits the signal mask of the one that
    // creates it.
    i2cd::take_signals();

    bus_access::LibraryApi api;
    if (!bus_access::bind_linked_library(api, error)) {
        i2cd::log_line(error);
        return 1;
    }
    if (const char* why = api.DriverError(); why != nullptr) {
        i2cd::log_line(why);
        return 1;
    }
    i2cd::Listener listener;
    if (!i2cd::open_listener(options.socket, options.group, listener, error)) {
        i2cd::log_line(error);
        return 1;
    }
    i2cd::ChannelPool channels(api);
    // parse_options has made a settings entry for each serial in this list, so the lookup finds it
    // and adds none.
    for (const auto& serial : options.serials)
        channels.hold(serial, options.settings[serial]);
    i2cd::log_line("listening on " +
                   (listener.created ? options.socket : std::string("the handed-over socket")));

    // serve joins every connection thread before it returns, so no client request is still using
    // the pool when close_all runs.
    const bool served = i2cd::serve(listener.fd, api, channels, error);
    close(listener.fd);
    // A handed-over socket's file was not made here and stays.
    if (listener.created) unlink(options.socket.c_str());
    channels.close_all();
    if (!served) {
        i2cd::log_line(error);
        return 1;
    }
    i2cd::log_line("channels closed, ending");
    return 0;
}
