#include "core/crash/fatal.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/log.h"
#include "core/process.h"
#include "platform/files.h"
#include "platform/sdl.h"
#include "core/crash/crash_handler.h"
#include "core/crash/error_box.h"

namespace hv {
namespace {

// The folder the box names: the dump's own folder, or the dump folder setting
// when no dump was written by this call. Both may be empty, meaning the
// working folder; the box then names that folder in full, since an empty
// line would tell the player nothing.
std::string BoxFolderText(const std::filesystem::path& dump) {
  std::filesystem::path folder = dump.empty() ? CrashDumpFolder() : dump.parent_path();
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec);
    if (ec) folder = ".";
  }
  return PathUtf8(folder);
}

void ShowFatalBox(std::string_view message, const std::filesystem::path& dump) {
  std::string text = "Halvane stopped: ";
  text += message;
  text += "\n\nThe log and a crash dump were written to:\n";
  text += BoxFolderText(dump);
  text += "\n\nPlease send hv.log and the .dmp file with your report.";
  crash::CurrentErrorBoxServices().showBox(sdl::kMessageBoxError, "Halvane", text);
}

}  // namespace

void Fatal(std::string_view message, bool showMessageBox, int exitCode) {
  LogError("fatal: {}", message);
  const std::filesystem::path dump = WriteCrashDump(message);
  if (showMessageBox) {
    // The process ends below whatever happens here; a failed allocation
    // must not turn this exit into a terminate.
    try {
      ShowFatalBox(message, dump);
    } catch (...) {
    }
  }
  RecordExit(exitCode, "fatal error");
  ::_exit(exitCode);
}

}  // namespace hv
