// How the speech runtime's libraries are named and loaded on this system.
//
// A library named "ggml" is the file "libggml.so" here ("ggml.dll" on
// Windows); every message names files through SpeechLibraryFileName. Each
// library is loaded by its absolute path with all symbols bound at once;
// a later library's own dependencies (libggml.so needs libggml-base.so)
// resolve to the one already loaded under that soname, which is why the
// base libraries load in their fixed order from a folder that is on no
// search path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/module_loader.h"

namespace hv {

#ifdef _WIN32
inline constexpr std::string_view kSpeechLibraryPrefix = "";
inline constexpr std::string_view kSpeechLibraryExtension = ".dll";
#else
inline constexpr std::string_view kSpeechLibraryPrefix = "lib";
inline constexpr std::string_view kSpeechLibraryExtension = ".so";
#endif

// The file name of the library `name`: "lib" + name + ".so" here.
std::string SpeechLibraryFileName(std::string_view name);

// Loads the library at `path`, made absolute first. Empty on failure, with
// the loader's reason in `errorText`.
LoadedModule LoadDllFrom(const std::filesystem::path& path, std::string& errorText);

// Holds the lock that the dynamic loader takes to add a library for `ms`
// milliseconds on this thread, so that a library load on another thread
// waits meanwhile: a test of what a stalled loader does to the program.
void StallLoaderLock(int ms);

}  // namespace hv
