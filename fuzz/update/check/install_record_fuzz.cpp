// Fuzzes the install record reader of the download estimate (the "file="
// lines of hv-install-manifest.txt), from the file and from the text. Besides
// not crashing: every entry has a 64-character digest and a non-empty path
// without a line break, and both ways give the same list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_install.h"
#include "update/check/install_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& install = hv::fuzz::ScratchInstall();
  hv::fuzz::WriteInput(install / hv::update::kInstallRecordName, data, size);
  const hv::update::InstalledFiles fromFile = hv::update::ReadInstalledFiles(install);
  const hv::update::InstalledFiles fromText =
      hv::update::ParseInstallRecord(std::string(reinterpret_cast<const char*>(data), size));
  if (fromFile != fromText) {
    std::fputs("the file and its text give different lists\n", stderr);
    std::abort();
  }
  for (const auto& [path, digest] : fromText) {
    if (digest.size() != 64 || path.empty() || path.find('\n') != std::string::npos) {
      std::fputs("an entry breaks the line rules\n", stderr);
      std::abort();
    }
  }
  return 0;
}
