/* Preloaded into the tool by the CLI tests: counts how often the process
 * loads and releases the driver module, and writes "<loads> <releases>" to
 * the file named by TAVREL_LOAD_COUNT_FILE when the process ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int loads;
static int releases;
static void* driverModule;

void* dlopen(const char* file, int mode) {
    void* (*real)(const char*, int);
    *(void**)(&real) = dlsym(RTLD_NEXT, "dlopen");
    void* module = real(file, mode);
    if (module != NULL && file != NULL && strstr(file, "libftd2xx") != NULL) {
        driverModule = module;
        ++loads;
    }
    return module;
}

int dlclose(void* module) {
    int (*real)(void*);
    *(void**)(&real) = dlsym(RTLD_NEXT, "dlclose");
    if (module == driverModule) ++releases;
    return real(module);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("TAVREL_LOAD_COUNT_FILE");
    FILE* out = path != NULL ? fopen(path, "w") : NULL;
    if (out == NULL) return;
    fprintf(out, "%d %d\n", loads, releases);
    fclose(out);
}
