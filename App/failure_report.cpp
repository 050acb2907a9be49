// The tool's failure report, used by every status check of the tool.
#include <cstdio>

#include "infra_platform.h"
#include "tool.h"

void report_failure(const StatusCheck& check, FT_STATUS failed) {
    std::printf("%s:%d:%s(): status(0x%x) != FT_OK\n", status_check::kSourceName, check.line,
                check.function, failed);
    Infra_ExitProcess(1);
}
