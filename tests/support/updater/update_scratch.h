// Fixtures of the swap's tests (updater/setup/staged_apply.h): the scratch
// installation and staged release of the updater's update self-test, and a
// generator of random installations and releases (replaced, added and
// obsolete files, nested folders, a program bundle) with the files each side
// must end with. Everything is written with plain file writes, the install
// record by hand in its documented format, so the fixtures share no code
// with what they test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hv::test {

// A file's path below a folder ("/" separators) -> its bytes.
using FileTree = std::map<std::string, std::string>;

// Every regular file below `folder` and every link (as "-> <target>"),
// by relative path; empty folders as "<path>/" with an empty text.
FileTree ReadTree(const std::filesystem::path& folder);

// Writes every file of `tree` below `folder`, making folders as needed.
void WriteTree(const std::filesystem::path& folder, const FileTree& tree);

// The install record hv-install-manifest.txt naming `files` (each with a
// digest of 64 "0").
std::string InstallRecordText(const std::string& version, const std::vector<std::string>& files);

// The scratch installation: the program "hv" = "old exe", shaders/a.spv,
// shaders/gone.spv, nvngx_dlss.dll, voice/cmudict-en-us.dict,
// voice/en-us/mdef, the title folder CUSA58203 with its two archives, the
// player's hv.ini, reshade.dll, mods/mine/init.lua and data/ (hv.ini, hv.log,
// saves/progress.dat); with `withRecord` also its install record of version
// 0.0.9 naming the six program files and four names of the data folder
// spelled in unusual forms.
void BuildScratchInstall(const std::filesystem::path& installation, bool withRecord);

// The staged release: "hv" = "new exe", shaders/a.spv = "new a",
// shaders/b.spv = "new b" (returned, in this order) and the new install
// record hv-install-manifest.txt of version 0.2.0 (not returned).
std::vector<std::string> BuildStagedRelease(const std::filesystem::path& staging);

// One generated case: the old installation, the staged release and what the
// installation must hold after a complete swap.
struct GeneratedUpdate {
  FileTree before;                    // the installation as written
  FileTree staged;                    // the staging folder as written
  std::vector<std::string> newFiles;  // staged program files, in swap order
  std::vector<std::string> stagedNames = {"hv-install-manifest.txt"};
  std::vector<std::string> bundles;   // "Halvane PC Zeda.app" when the case has one
  FileTree after;                     // the installation after the swap
};

// A random case from `seed` (the same seed, the same case). The installation
// always has an install record; some program files are replaced, some added
// (also in new nested folders), some obsolete (also the only file of their
// folder); player files, data/ and the title folder stay; about half the
// cases carry the bundle.
GeneratedUpdate GenerateUpdate(std::uint32_t seed);

}  // namespace hv::test
