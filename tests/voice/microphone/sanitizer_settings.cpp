// Sanitizer settings of this test program.
//
// SDL2 keeps its device lists and hints unguarded; an opener thread opens a
// device while the test's thread reads SDL's lists. Reports of accesses made
// inside SDL are left out; accesses of the program's own code are still
// checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libSDL2-2.0.so\n"; }
