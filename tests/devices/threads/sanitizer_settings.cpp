// Sanitizer settings of this test program.
//
// SDL keeps a small per-thread block (its error text and thread-local
// values) for every thread of ours that calls into it; SDL frees it only for
// threads it created itself. The device starts call SDL from two such
// threads, once per run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2-2.0.so\n"; }

// SDL2 keeps its hints and subsystem counts unguarded. The two start threads
// may reach them at the same time (the controller start waits at most a
// second for the audio start), so reports of accesses made inside SDL are
// left out; accesses of the program's own code are still checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libSDL2-2.0.so\n"; }
