// Driver binding and infrastructure shared by the channel and I2C layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check_sites.h"
#include "d2xx_api.h"
#include "infra_platform.h"  // the console pause, the end of the process, the calendar clock
#include "tavrel_i2c.h"

// Module handle of the loaded driver; written by every Init_libMPSSE, never cleared.
extern void* hdll_d2xx;

// Hook that failing statuses pass through before they are returned. Prints
// nothing; it only remembers what passed, for tests to look at.
void Infra_DbgPrintStatus(FT_STATUS status);
unsigned Infra_DbgStatusCount(void);  // calls of the hook so far
FT_STATUS Infra_DbgLastStatus(void);  // the status of the latest call

// Waits for nothing and returns FT_OTHER_ERROR. Nothing calls it.
FT_STATUS Infra_Delay(void);

// Prints "<path>:<line>:<function>(): NULL expression encountered" on standard
// output, with the path, line and function of `site`.
void Infra_PrintNullExpression(const CheckSite& site);

// Waits `ms` milliseconds.
void Infra_Sleep(uint32_t ms);

// Heap buffers of the library. Infra_Malloc returns null when the heap has
// none, or when a test has asked for that allocation to fail.
void* Infra_Malloc(size_t size);
void Infra_Free(void* block);

// Fault injection for tests: the nth allocation from now on (1 = the next)
// fails; 0 turns injection off. Infra_AllocationCount counts every request,
// Infra_BlocksInUse the blocks obtained and not yet given back.
void Infra_FailNthAllocation(unsigned nth);
unsigned Infra_AllocationCount(void);
unsigned Infra_BlocksInUse(void);

// The platform's module loader, used only by the driver binding.
void* Infra_LoadDriverModule(void);
void* Infra_FindDriverEntry(void* module, const char* name);
void Infra_ReleaseDriverModule(void* module);
