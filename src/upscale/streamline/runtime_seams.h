// The points where the Streamline wrapper meets the operating system and the
// runtime, replaceable as one set: the probe of the program folder, the
// signature check, the module loader and the export lookup that fills the
// entry table. The default set uses the program's folder and the platform's
// signature check and loader; tests hand in a fake runtime.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/signed_module.h"

namespace hv::streamline {

struct RuntimeSeams {
  // The folder the interposer and its plug-ins must lie in; empty: the
  // executable's own folder.
  std::filesystem::path programFolder;
  // Whether something exists at the path (false when its status cannot be read).
  std::function<bool(const std::filesystem::path&)> exists;
  // The signature check; on success `out` holds the checked file.
  std::function<bool(const std::filesystem::path& file, CheckedFile& out)> verify;
  // Loads the checked file; true when the module is in memory.
  std::function<bool(const CheckedFile& file)> loadModule;
  // An export of the loaded module by name, null when missing.
  std::function<void*(const char* name)> findExport;
};

// The default set (program folder, platform check and loader).
RuntimeSeams DefaultRuntimeSeams();

// Puts the whole Streamline state back to its start, module included, and
// uses `seams` from now on (missing members fall back to the default's).
void UseRuntime(RuntimeSeams seams);

}  // namespace hv::streamline
