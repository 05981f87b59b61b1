// Detection of injected tools: overlays, recorders, frame-rate tools and
// proxy libraries loaded in the game's own process, listed as one text for
// hv.log ("third party: {}") and the crash lines. The detection only
// observes: it loads, changes and refuses nothing.
//
// The text: entries joined by ", ", sorted by byte value, without repeats.
// An entry is "<tool> (<file name>)" for a known module, or
// "<tool> (<file name>, <size>)" for a proxy, where the tool is named after
// its build's program-database path, or "an unknown proxy". A proxy is a
// module named like a system library ("dxgi.dll", ...) loaded from the
// program's own folder, or -- the way tools inject themselves on this system
// -- a library named in LD_PRELOAD. ELF objects carry no program-database
// path, so such a proxy is always "an unknown proxy (<name>, <size>)".
//
// Threads: DetectThirdPartyTools runs on the main thread; the rest are pure
// functions for any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// One loaded object of the process.
struct LoadedModule {
  std::string name;              // file name as the system reports it (letter case kept)
  std::string path;              // full path
  const void* base = nullptr;    // first byte of its image in memory
  std::uint64_t size = 0;        // size of its image in memory, in bytes
};

// The tools of the loaded modules of this process; empty for none, or when
// the modules cannot be listed.
std::string DetectThirdPartyTools();

// The detection rules over a module list. `programFolder` is the program's
// folder in lower case with its trailing separator; `preload` the entries of
// LD_PRELOAD. Modules whose base is set are read through ModulePdbPath, so
// each must be mapped for its whole size.
std::string FindThirdPartyTools(const std::vector<LoadedModule>& modules, std::string_view programFolder,
                                const std::vector<std::string>& preload);

// The entries of an LD_PRELOAD value (separated by spaces and colons).
std::vector<std::string> PreloadEntries(std::string_view value);

// A proxy's size: "<n> KB" below 1 MiB, rounded to the nearest KiB (half up),
// else "<n> MB" rounded the same way.
std::string ModuleSizeText(std::uint64_t size);

// The distinct tool names of a detection text, in their order, joined by
// ", "; a name already contained in the names taken (also inside a longer
// one) is not added again.
std::string ThirdPartyShortForm(std::string_view text);

// The tool of a proxy build after its program-database path; "" for none.
std::string ProxyToolName(std::string_view pdbPath);

// The program-database path recorded in the CodeView ("RSDS") debug entry of
// a 64-bit PE image mapped at `base` with `size` bytes; "" when the image is
// anything else or any offset points outside `size`. Reads only inside
// [base, base + size).
std::string ModulePdbPath(const void* base, std::uint64_t size);

}  // namespace hv
