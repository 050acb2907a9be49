// The binding's small infrastructure functions.
#include <atomic>
#include <cstdio>

#include "infra.h"

namespace {
// Atomic: threads that each use a channel of their own pass statuses through
// the hook at the same time.
std::atomic<unsigned> dbgStatusCount{0};
std::atomic<FT_STATUS> dbgLastStatus{FT_OK};
}  // namespace

void Infra_DbgPrintStatus(FT_STATUS status) {
    ++dbgStatusCount;
    dbgLastStatus = status;
}

unsigned Infra_DbgStatusCount(void) {
    return dbgStatusCount;
}

FT_STATUS Infra_DbgLastStatus(void) {
    return dbgLastStatus;
}

FT_STATUS Infra_Delay(void) {
    return FT_OTHER_ERROR;
}

extern "C" TAVREL_API FT_STATUS Infra_TestFunction(int32_t value, int32_t* result) {
    if (result == nullptr) {
        Infra_PrintNullExpression(check_site::kTestFunctionResult);
        return FT_INVALID_PARAMETER;
    }
    // 32-bit wrap-around, computed without signed overflow.
    *result = static_cast<int32_t>(static_cast<uint32_t>(value) + 100u);
    return FT_OK;
}

void Infra_PrintNullExpression(const CheckSite& site) {
    std::printf("%s:%d:%s(): NULL expression encountered\n", site.path, site.line, site.function);
}
