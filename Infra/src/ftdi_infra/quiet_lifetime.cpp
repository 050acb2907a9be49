// Library lifetime of the shared library (not the tool, not the DLL): the
// driver is bound quietly when the library is loaded and that reference is
// given back when it is unloaded. A host without the driver keeps running;
// the library's functions then answer I2C_STATUS_NO_DRIVER and
// I2C_DriverError says why.
#include "infra.h"

__attribute__((constructor)) static void bind_driver_quietly(void) {
    Infra_BindQuietly();
}

__attribute__((destructor)) static void release_quiet_binding(void) {
    Infra_ReleaseQuietBinding();
}
