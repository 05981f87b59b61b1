/*
 * Builds an older portable copy on disk and the request that updates it, reusing the chunk archive
 * and the base request of the file update fixture. The files list is generated from the same
 * program files that are written, so names and sizes agree with the disk. The skip filter then
 * keeps the player's data out of a comparison of two such trees.
 */
#include "updater/selftest/portable_update_fixture.h"

#include <utility>

#include "update/check/install_files.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/payload_names.h"

namespace hv::setup {

namespace fs = std::filesystem;

// One file "hv" holding "abc" gives one entry with size 3, the count of bytes; an empty list gives
// "files": [].
std::string BuildPortableFilesList(const std::vector<TestFile>& files) {
  std::string text = "{\"format\": 1, \"files\": [";
  bool first = true;
  for (const TestFile& file : files) {
    if (!first) text += ", ";
    first = false;
    text += "{\"path\": \"" + file.name + "\", \"size\": " + std::to_string(file.content.size()) + ", \"sha256\": \"" +
            std::string(64, '0') + "\"}";
  }
  text += "]}\n";
  return text;
}

void WritePortableOldCopy(const fs::path& folder, const std::vector<TestFile>& programFiles,
                          const std::string& textureArchive) {
  for (const TestFile& file : programFiles) WriteTestFile(folder / file.name, file.content);
  // The list names the program files alone, so README.md and the entries below it are on disk but
  // unlisted.
  const std::pair<const char*, std::string> files[] = {
      {update::kFilesListName, BuildPortableFilesList(programFiles)},
      {"README.md", "a readme every published setup installed"},
      {"extractor/chunk1.psarc", FileUpdateChunkArchive()},
      {"extractor/texture.qar", textureArchive},
      {"extractor/sce_sys/pic1.png", "the player's title picture"},
      {"data/hv.ini", "settings"},
      {"data/saves/progress.dat", "save"},
      {"mods/mine/init.lua", "player mod"},
      {"enhanced-textures/cache/a.dds", "generated texture"},
      {"notes-of-the-player.txt", "the player's own file"},
  };
  for (const auto& [name, content] : files) WriteTestFile(folder / name, content);
}

InstallRequest MakePortableUpdatePlatform(const std::string& id, const std::string& payload,
                                          const TestFileHasher& hasher) {
  InstallRequest request = MakeFileUpdatePlatform(id, payload, hasher);
  // Just these two fields differ from the file update request; its hooks still point into
  // `payload`.
  request.portable = 1;
  request.oldVersionLabel = "9.9.8";
  return request;
}

// The folder names are compared whole, so "data/" matches here while "data/hv.ini" is left out
// only if IsPlayerPath takes it. The extractor test is a prefix test: "Extractor/texture.qar" is
// skipped at any depth below that folder.
bool PortableUpdateSkipFilter(const std::string& relative) {
  if (IsPlayerPath(relative)) return true;
  const std::string lower = ToLowerAscii(relative);
  return lower == "data/" || lower == "mods/" || lower == "enhanced-textures/" || lower == "notes-of-the-player.txt" ||
         lower.rfind("extractor/", 0) == 0;
}

}  // namespace hv::setup
