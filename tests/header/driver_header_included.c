/* TAVREL_INCLUDE_DRIVER_HEADER: tavrel_i2c.h includes the driver's header
 * itself, so the program's own include of it may come after. */
#define TAVREL_INCLUDE_DRIVER_HEADER
#include "tavrel_i2c.h"

#include <ftd2xx.h>

#define CHECKED(name) driverHeaderIncluded_##name
#include "uses_both_headers.h"
