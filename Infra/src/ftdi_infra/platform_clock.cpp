// The calendar clock that the tool's waits count whole seconds on.
#include <ctime>

#include "infra.h"

int64_t Infra_CalendarSeconds(void) {
    return static_cast<int64_t>(std::time(nullptr));
}
