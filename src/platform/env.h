// Environment and program-location helpers of the OS layer.
#pragma once

#include <filesystem>
#include <string>

namespace hv {

// The value of an environment variable as UTF-8 bytes; empty when unset.
std::string GetEnv(const char* name);

// True when the variable is set (possibly to the empty string).
bool EnvIsSet(const char* name);

// The folder of the running executable (from /proc/self/exe), asked once and
// kept; the working folder when it cannot be found.
const std::filesystem::path& ProgramFolder();

// The user-data folder: ProgramFolder() joined with "data".
std::filesystem::path CurrentDataDir();

}  // namespace hv
