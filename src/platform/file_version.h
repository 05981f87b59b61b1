// The fixed file version a program file carries in its version resource,
// for the log lines that name the vendor libraries next to the program.
//
// Only Windows files carry one, read through version.dll; this build runs
// where there is no version.dll, so every file answers "no version". A
// missing file answers the same.
#pragma once

#include <filesystem>
#include <string>

namespace hv {

// "{major}.{minor}.{build}.{revision}" of the file at `path`, or "no version"
// when the file, the version library or the version information is missing.
std::string FileVersionString(const std::filesystem::path& path);

}  // namespace hv
