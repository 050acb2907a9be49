/* The public header compiled as C (in the 32-bit build, with its own record-size assertion). */
#include "tavrel_i2c.h"

#include <stddef.h>

size_t tavrel_c_record_size(void) {
    return sizeof(ChannelInfo);
}

size_t tavrel_c_handle_offset(void) {
    return offsetof(ChannelInfo, ftHandle);
}
