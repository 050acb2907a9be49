// Process-lifetime hooks: the driver is loaded before main and released at exit.
// A Windows DLL does the same work from DllMain (dll_main.cpp).
#include "infra.h"

__attribute__((constructor)) static void my_init(void) {
    Init_libMPSSE();
}

__attribute__((destructor)) static void my_exit(void) {
    Cleanup_libMPSSE();
}
