// Sanitizer settings of this test program.
//
// SDL keeps a small per-thread block (its error text and thread-local
// values) for every thread of ours that calls into it; SDL frees it only for
// threads it created itself. The device starts call SDL from two such
// threads.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2-2.0.so\n"; }
