// Set-up shared by every fuzz target, under libFuzzer and the replay driver
// alike: the program log is silenced, since the readers' refusal lines
// would otherwise be written for every rejected input (gigabytes in minutes)
// and slow the fuzzing down.
#include <cstdint>

#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  hv::SetLogSilenced(true);
  return 0;
}
