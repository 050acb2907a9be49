#include "user_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace preload {

// process_vm_readv and process_vm_writev on the process itself go through the
// kernel's own checks of the addresses: a fault there is an error return.
int copyIn(void* to, const void* from, size_t size) {
    if (size == 0) return 0;
    iovec local = {to, size};
    iovec remote = {const_cast<void*>(from), size};
    const ssize_t done = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return done == static_cast<ssize_t>(size) ? 0 : EFAULT;
}

int copyOut(void* to, const void* from, size_t size) {
    if (size == 0) return 0;
    iovec local = {const_cast<void*>(from), size};
    iovec remote = {to, size};
    const ssize_t done = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
    return done == static_cast<ssize_t>(size) ? 0 : EFAULT;
}

int checkWritable(void* to, size_t size) {
    if (size == 0) return 0;
    unsigned char chunk[512];
    for (size_t done = 0; done < size; done += sizeof chunk) {
        const size_t part = size - done < sizeof chunk ? size - done : sizeof chunk;
        unsigned char* at = static_cast<unsigned char*>(to) + done;
        if (copyIn(chunk, at, part) != 0 || copyOut(at, chunk, part) != 0) return EFAULT;
    }
    return 0;
}

}  // namespace preload
