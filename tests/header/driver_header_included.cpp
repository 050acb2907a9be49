// The same checks compiled as C++.
#include "driver_header_included.c"
