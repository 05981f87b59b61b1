// A runtime that the program only looks for next to itself: it exports one
// symbol that tells it apart from any other file.
extern "C" __attribute__((visibility("default"))) int HvFakeRuntimeFile() { return 1; }
