// A leak of a library under the tests: SDL's D-Bus connection keeps its read
// buffer (about 1 KB, allocated inside libdbus) past the program's end.
// Debian's libdbus is stripped, so its frames have no names and only the
// library's name tells its block apart. Mesa's software Vulkan driver needs
// no line: it leaks nothing.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
