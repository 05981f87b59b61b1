// Set-up shared by every fuzz target, under libFuzzer and the replay driver
// alike: the program log is silenced, since the readers' refusal lines
// would otherwise be written for every rejected input (gigabytes in minutes)
// and slow the fuzzing down.
#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  hv::SetLogSilenced(true);
  return 0;
}

namespace hv::fuzz {

void FixtureMissing(std::string_view target, std::string_view what) {
  std::fprintf(stderr, "%.*s: %.*s is missing; nothing to fuzz\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::_Exit(1);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace hv::fuzz
