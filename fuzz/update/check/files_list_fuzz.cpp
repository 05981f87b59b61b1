// Fuzzes the reading of a portable copy's hv-files.json (ReadFileList) and
// what the game takes from it: whether it names the game, and the file list
// of the download estimate (when there is no install record). Besides not
// crashing: every estimate digest is 64 characters long and is the digest of
// the last entry of its path that ReadFileList gives with such a digest, and
// a list that names the game has an entry "hv".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "scratch_install.h"
#include "update/check/install_files.h"

namespace {

void Fail(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& install = hv::fuzz::ScratchInstall();
  const std::filesystem::path list = install / hv::update::kFilesListName;
  hv::fuzz::WriteInput(list, data, size);
  const std::vector<hv::update::FileEntry> entries = hv::update::ReadFileList(list);
  const bool namesGame = hv::update::FilesListNamesGame(list);
  const hv::update::InstalledFiles files = hv::update::ReadInstalledFiles(install);

  std::map<std::string, std::string> expected;
  bool listsGame = false;
  for (const hv::update::FileEntry& entry : entries) {
    if (entry.sha256.size() == 64) expected[entry.path] = entry.sha256;
    if (entry.path == hv::update::kGameProgramName) listsGame = true;
  }
  for (const auto& [path, digest] : files) {
    if (digest.size() != 64) Fail("a listed digest is not 64 characters long");
  }
  if (std::map<std::string, std::string>(files.begin(), files.end()) != expected) {
    Fail("the estimate's list differs from ReadFileList's entries");
  }
  if (namesGame != listsGame) Fail("FilesListNamesGame differs from ReadFileList's entries");
  return 0;
}
