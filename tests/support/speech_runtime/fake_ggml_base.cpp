// A fake libggml-base.so: the library every other one of the fake runtime
// depends on by its soname. It keeps the list of CPU variants whose code ran.
#include <string>

#include "support/speech_runtime/fake_runtime_control.h"

namespace {
std::string gLoads;
}

extern "C" __attribute__((visibility("default"))) void HvFakeGgmlBaseNoteLoad(const char* file) {
  if (!gLoads.empty()) gLoads += ',';
  gLoads += file;
}

extern "C" __attribute__((visibility("default"))) const char* HvFakeGgmlBaseLoads() { return gLoads.c_str(); }
