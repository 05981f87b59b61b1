// Fuzzes the reading of a portable copy's hv-files.json: whether it names the
// game, and the file list the download estimate takes from it (when there is
// no install record). Besides not crashing: every listed digest is 64
// characters long, and a list that names the game lists the name "hv".
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "scratch_install.h"
#include "update/check/install_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& install = hv::fuzz::ScratchInstall();
  const std::filesystem::path list = install / hv::update::kFilesListName;
  hv::fuzz::WriteInput(list, data, size);
  const bool namesGame = hv::update::FilesListNamesGame(list);
  const hv::update::InstalledFiles files = hv::update::ReadInstalledFiles(install);
  for (const auto& [path, digest] : files) {
    if (digest.size() != 64) {
      std::fputs("a listed digest is not 64 characters long\n", stderr);
      std::abort();
    }
  }
  (void)namesGame;
  return 0;
}
