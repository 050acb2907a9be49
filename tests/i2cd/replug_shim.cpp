// Preloaded into a daemon under test: plugs a chip that an "unplug" fault of
// the adapter took back in, inside the daemon's process, when the test asks.
// The test writes a list position to the FIFO named by I2CD_TEST_REPLUG_FIFO;
// the shim calls the adapter's vd2xx_replug(position) and appends its result
// to <FIFO>.done. Its thread blocks every signal, so that SIGTERM reaches the
// daemon's own handling.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void* replug_on_request(void* fifo) {
    const std::string path = static_cast<const char*>(fifo);
    for (;;) {
        std::ifstream requests(path);  // waits for the test to open it for writing
        unsigned position = 0;
        while (requests >> position) {
            void* adapter = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
            auto replug = adapter == nullptr
                              ? nullptr
                              : reinterpret_cast<int (*)(unsigned)>(dlsym(adapter, "vd2xx_replug"));
            const int result = replug == nullptr ? -2 : replug(position);
            std::ofstream(path + ".done", std::ios::app) << result << "\n";
        }
    }
    return nullptr;
}

__attribute__((constructor)) void start_replug_thread() {
    const char* fifo = std::getenv("I2CD_TEST_REPLUG_FIFO");
    if (fifo == nullptr) return;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, replug_on_request, const_cast<char*>(fifo)) == 0) {
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
