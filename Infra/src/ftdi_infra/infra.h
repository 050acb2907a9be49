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
// The driver's file name (libftd2xx.so, ftd2xx.dll) and where it is looked
// for, for messages.
const char* Infra_DriverFile(void);
const char* Infra_DriverSearchPlaces(void);
// The loader's reason for the Infra_LoadDriverModule that just failed.
void Infra_DriverLoadReason(char* text, size_t size);

// One attempt to bind the driver: the module and a table of its own, which is
// whole when failedAt is null. Otherwise failedAt is the step that failed;
// nothing after it was looked up, and a module that loaded is still held.
struct DriverBinding {
    void* module;               // null when the module did not load
    D2xxFunctionTable table;    // the entry points found
    const CheckSite* failedAt;  // the module load or the first entry point missing
    const char* missingEntry;   // the name of that entry point, else null
    char loadReason[320];       // the loader's reason when the module did not load
};
DriverBinding Infra_BindDriver(void);

// Makes a whole binding the one the library uses (hdll_d2xx, varFunctionPtrLst).
void Infra_PublishDriver(const DriverBinding& binding);

// True once a binding is published. Before that the first call makes one
// quiet attempt, which prints nothing and, when it fails, leaves its reason
// for I2C_DriverError. Every public function that reaches the driver asks
// this first and answers I2C_STATUS_NO_DRIVER without it. Thread-safe.
bool Infra_DriverReady(void);

// The shared library's and the DLL's load hooks: the quiet attempt at once,
// and the release of the reference it took.
void Infra_BindQuietly(void);
void Infra_ReleaseQuietBinding(void);
