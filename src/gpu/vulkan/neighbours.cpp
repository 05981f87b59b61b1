#include "gpu/vulkan/neighbours.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/core/log.h"
#include "app/core/process.h"
#include "platform/sdl.h"

// Weak: the owning subsystem's definitions win when they are linked.
#define HV_NEIGHBOUR_STANDIN __attribute__((weak))

namespace hv {

HV_NEIGHBOUR_STANDIN void Fatal(const std::string& message, bool showMessageBox, int exitCode) {
  LogError("fatal: {}", message);
  if (showMessageBox) {
    const std::filesystem::path folder = CrashDumpFolder();
    const std::string text =
        fmt::format("{}\n\nThe log and a crash dump were written to {}.\nPlease send hv.log and the .dmp file with "
                    "your report.",
                    message, folder.empty() ? std::string("the game's folder") : folder.string());
    sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane", text);
  }
  RecordExit(exitCode, "fatal error");
  std::_Exit(exitCode);
}

HV_NEIGHBOUR_STANDIN WindowsHdrState QueryWindowsHdr(void*) { return {}; }

}  // namespace hv

namespace hv::streamline {

HV_NEIGHBOUR_STANDIN bool Loaded() { return false; }

HV_NEIGHBOUR_STANDIN bool QueryDlssgLoaded(bool&) { return false; }

}  // namespace hv::streamline
