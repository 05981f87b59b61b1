// Helpers shared by the fuzz targets (fuzz_support.cpp is linked into each).
#pragma once

#include <string_view>

namespace hv::fuzz {

// Ends the run of a target whose fixture (a font folder, a data file) is
// missing: one line "<target>: <what> is missing; nothing to fuzz" on
// standard error and exit status 1, at once and without the exit handlers,
// so libFuzzer does not keep the input as a crash. A target with nothing to
// test must never pass as clean.
[[noreturn]] void FixtureMissing(std::string_view target, std::string_view what);

// A target's own property of its input: a false one aborts, which libFuzzer
// and the replay tests report as a failed input.
void Check(bool condition);

}  // namespace hv::fuzz
