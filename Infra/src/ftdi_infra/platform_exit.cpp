// The end of the process at a failure of the tool or of the driver binding.
#include <cstdlib>

#include "infra.h"

void Infra_ExitProcess(int code) {
    std::exit(code);
}
