// An install record's bytes. Besides not crashing: a record is taken exactly
// when its first line is the header; an unsafe name is the only refusal;
// every kept file has a 64-byte digest and a name that stays inside the
// folder and out of its data folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "updater/setup/install_folder.h"
#include "updater/setup/payload_names.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path folder = "/nonexistent-hv-fuzz-base/install";
  std::istringstream in(bytes);
  hv::setup::InstallFolderInfo info;
  bool taken = false;
  try {
    taken = hv::setup::ReadInstallRecord(in, folder, info);
  } catch (const std::runtime_error& e) {
    Check(std::string(e.what()) == "Unsafe payload path.");
    return 0;
  }
  const std::string header = std::string(hv::setup::kInstallRecordHeader);
  const std::string first = bytes.substr(0, bytes.find('\n'));
  Check(taken == (first == header));
  Check(taken == (info.isInstall && info.hasRecord));
  for (const auto& [name, sha] : info.recordFiles) {
    Check(sha.size() == 64);
    Check(!name.empty() && name.find('\n') == std::string::npos);
    Check(!hv::setup::IsUnderDataFolder(name));
    const std::filesystem::path relative = hv::setup::SafeJoin(folder, name).lexically_normal().lexically_relative(folder);
    Check(!relative.empty() && *relative.begin() != "..");
  }
  return 0;
}
