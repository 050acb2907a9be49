/* The driver's header first: tavrel_i2c.h takes the driver's types and names. */
#include <ftd2xx.h>

#include "tavrel_i2c.h"

#define CHECKED(name) driverHeaderFirst_##name
#include "uses_both_headers.h"
