// Environment and program-location helpers of the OS layer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// The value of an environment variable as UTF-8 bytes; empty when unset.
std::string GetEnv(const char* name);

// True when the variable is set (possibly to the empty string).
bool EnvIsSet(const char* name);

// The folder of the running executable (from /proc/self/exe), asked once and
// kept; the working folder when it cannot be found.
const std::filesystem::path& ProgramFolder();
// The program's own file name ("hv.exe" on Windows, "hv" elsewhere): what a
// note names when a runtime file must sit beside the program.
#ifdef _WIN32
inline constexpr const char* kProgramFileName = "hv.exe";
#else
inline constexpr const char* kProgramFileName = "hv";
#endif
// Tests only: makes ProgramFolder() answer `folder` from now on (a scratch
// folder holding fake runtime files); an empty path restores the real one.
// Not safe against concurrent ProgramFolder() calls.
void OverrideProgramFolderForTests(const std::filesystem::path& folder);

// The user-data folder: ProgramFolder() joined with "data".
std::filesystem::path CurrentDataDir();

// The folder `name` under the current working folder when that is a real
// directory: not a symbolic link and not the root of a mount (a folder there
// must belong to the program's own files, not lead somewhere else). The
// fallback when it is missing, is no directory, is a link or a mount point,
// or when asking fails. Logs nothing.
std::filesystem::path ResolveLocalDir(std::string_view name, const std::filesystem::path& fallback);
// The same under `workDir` in place of the working folder.
std::filesystem::path ResolveLocalDirIn(const std::filesystem::path& workDir, std::string_view name,
                                        const std::filesystem::path& fallback);

}  // namespace hv
