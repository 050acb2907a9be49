// AddressSanitizer holds freed memory back in a quarantine (256 MiB by
// default) to catch late uses. In the soak that quarantine would fill over
// the whole run and hide whether the process itself grows, so it is kept at
// 1 MiB, which the first thousand transactions already fill.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1";
}
#endif
