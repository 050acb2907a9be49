// Copies between the caller's memory and the preload's, as the kernel's
// copy_from_user and copy_to_user do: an address that is not mapped (or not
// writable) gives EFAULT instead of a crash, so a hostile argument cannot make
// the preload read or write outside the caller's buffers.
#pragma once

#include <cstddef>

namespace preload {

// 0, or EFAULT when not all `size` bytes at `from` could be read.
int copyIn(void* to, const void* from, size_t size);
// 0, or EFAULT when not all `size` bytes at `to` could be written.
int copyOut(void* to, const void* from, size_t size);
// 0, or EFAULT when the `size` bytes at `to` cannot be both read and written:
// checked before a read goes out on the bus, so that a result with nowhere to
// go is refused before a device is asked for it (reads can have effects, such
// as clearing a status register). The bytes are written back as they were.
int checkWritable(void* to, size_t size);

}  // namespace preload
