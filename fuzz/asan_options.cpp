// AddressSanitizer's defaults for every fuzz target and its seed replay
// (ASAN_OPTIONS still overrides them). Freed memory waits in a quarantine of
// 16 MiB instead of 256 MiB before it is reused: an input allocates a few
// hundred KiB at most, so a use after free is still caught many inputs
// later, while the inputs stop walking through fresh pages (a page fault
// each), which held the whole-run target below 3,500 executions per second.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
