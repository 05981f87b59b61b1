// Sanitizer settings of this test program.
//
// SDL2 keeps its hints and subsystem counts unguarded. The two start threads
// may reach them at the same time (the controller start waits at most a
// second for the audio start), so reports of accesses made inside SDL are
// left out; accesses of the program's own code are still checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libSDL2-2.0.so\n"; }
