// The Exec value of a desktop shortcut, as the uninstall reads it back to
// learn which installation the shortcut belongs to. Besides not crashing: the
// program read is never longer than the value, and a shortcut written for a
// folder named by the bytes reads back as that folder's game.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/setup/desktop_shortcut.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string program = hv::setup::ExecProgram(bytes);
  Check(program.size() <= bytes.size());

  std::string folder = "/";
  for (const char c : bytes) {
    if (c != '\0') folder += c;
  }
  const std::string text = hv::setup::DesktopEntryText(folder);
  const std::size_t exec = text.find("\nExec=");
  Check(exec != std::string::npos);
  const std::size_t begin = exec + 6;
  const std::string value = text.substr(begin, text.find('\n', begin) - begin);
  Check(hv::setup::ExecProgram(value) == (std::filesystem::path(folder) / "hv").string());
  return 0;
}
