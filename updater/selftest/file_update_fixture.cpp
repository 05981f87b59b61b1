/*
 * Builds what a file-update test works on: an old install on disk, an InstallRequest that installs
 * from a payload held in memory, and sorted snapshots of a folder. The old install mixes program
 * files, player files and leftovers, each with its own recognisable content. FileUpdateSkipFilter
 * fits the snapshot's skip parameter and leaves out the player's entries and others that are not
 * to be compared.
 */
#include "updater/selftest/file_update_fixture.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"
#include "update/check/install_files.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/install_record.h"
#include "updater/setup/payload.h"
#include "updater/setup/payload_names.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kOldVersion[] = "1.0.3";
constexpr char kTestVersion[] = "9.9.9";
constexpr char kCacheFile[] = "loop-previews/pipeline-cache/old.bin";

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::string Generic(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Expects names as SnapshotFolderEntries builds them: relative, with forward slashes, and a folder
// ending in a slash. An exact name such as "mods/" therefore matches the folder's own entry and
// nothing beneath it.
bool SkipRule(const std::string& t) {
  static const std::set<std::string> exact = {"data/",
                                              "notes-of-the-player.txt",
                                              "cusa58203/",
                                              update::kInstallRecordName,
                                              "install-notes.txt",
                                              "enhanced-textures/",
                                              "mods/"};
  // The last test is a prefix match in any case, so it covers "CUSA58203/texture.qar" as well as
  // the folder itself.
  return IsPlayerPath(t) || exact.count(t) != 0 || ToLowerAscii(t).rfind("cusa58203", 0) == 0;
}

}  // namespace

// The zero bytes come from the counted constructor, so they are part of the string: 4 + 60 gives
// 64 bytes.
std::string FileUpdateChunkArchive() { return "PSAR" + std::string(60, '\0'); }

std::string FileUpdatePathList() { return "/Assets/qorv/level/hv14_hallway/" + std::string(40, 'x'); }

void WriteFileUpdateOldInstall(const fs::path& folder, bool withRecord, const std::string& textureArchive) {
  const std::pair<const char*, std::string> files[] = {
      {update::kGameProgramName, "old exe"},
      {"shaders/same.spv", "same shader"},
      {"shaders/changed.spv", "changed shader, old"},
      {"fonts/Case.ttf", "a font"},
      {"fonts/NotoSansArabic.ttf", "an old font"},
      {kCacheFile, "a cache an old package shipped"},
      {"README.md", "an old release's readme, in no manifest"},
      {"CUSA58203/chunk1.psarc", FileUpdateChunkArchive()},
      {"CUSA58203/texture.qar", textureArchive},
      {"CUSA58203/pathid_list_ps4.bin", FileUpdatePathList()},
      {"data/hv.ini", "settings"},
      {"data/saves/progress.dat", "save"},
      {"data/logs/hv.log", "log"},
      {"enhanced-textures/cache/a.dds", "generated texture"},
      {"mods/mine/init.lua", "player mod"},
      {"hv.ini", "old layout settings"},
      {"notes-of-the-player.txt", "the player's own file"},
  };
  for (const auto& [name, content] : files) {
    // The cache file exists only together with the record that lists it; every other file is
    // written in both variants.
    if (!withRecord && std::string_view(name) == kCacheFile) continue;
    WriteTestFile(folder / name, content);
  }
  if (!withRecord) return;
  const std::string zero(64, '0');
  // Lists just five of the files. README.md and fonts/NotoSansArabic.ttf, for example, lie on disk
  // without being recorded, so an update meets both kinds.
  WriteInstallRecord(folder, kOldVersion,
                     {{update::kGameProgramName, zero},
                      {"shaders/same.spv", zero},
                      {"shaders/changed.spv", zero},
                      {"fonts/Case.ttf", zero},
                      {kCacheFile, zero}},
                     "");
}

// The callbacks keep a raw pointer and size into payload, not a copy: the caller's string must
// outlive the request and all its copies, and stay unmodified. The hasher is copied.
InstallRequest MakeFileUpdatePlatform(const std::string& id, const std::string& payload, const TestFileHasher& hasher) {
  const std::uint8_t* data = Bytes(payload);
  const std::size_t size = payload.size();
  InstallRequest request;
  request.version = kTestVersion;
  request.token = id;
  request.checkDestination = [](const fs::path&) {};
  request.verifySetup = [] {};
  request.payloadBytes = [data, size] { return PayloadTotalSize(data, size); };
  request.extractPayload = [data, size, hasher](const fs::path& folder) {
    return ExtractPayload(data, size, folder, hasher);
  };
  request.payloadEntries = [data, size] { return ReadPayloadIndex(data, size); };
  request.fileDigest = hasher;
  request.extractEntries = [data, size, hasher](const fs::path& folder, const std::vector<PayloadEntry>& entries) {
    // Shared, so copies of the filter refer to one set instead of duplicating it. Both sides go
    // through Generic, so an entry "shaders\same.spv" still selects "shaders/same.spv"; an empty
    // entry list selects nothing.
    auto wanted = std::make_shared<std::set<std::string>>();
    for (const PayloadEntry& entry : entries) wanted->insert(Generic(entry.path));
    return ExtractPayload(data, size, folder, hasher,
                          [wanted](const std::string& name) { return wanted->count(Generic(name)) != 0; });
  };
  // Throws so that a test which takes the package route fails visibly instead of continuing
  // without files.
  request.extractPackage = [](const fs::path&, const fs::path&, const fs::path&) {
    throw std::runtime_error("no package in this test");
  };
  request.createShortcut = [](const fs::path&) {};
  request.searchFolders = [] { return std::vector<fs::path>(); };
  return request;
}

FolderSnapshot SnapshotFolderEntries(const fs::path& folder, const std::function<bool(const std::string&)>& skip) {
  FolderSnapshot entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  // A folder that is missing or cannot be opened gives an empty snapshot, the same as an empty
  // folder.
  if (ec) return entries;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::string relative = Generic(PathUtf8(path.lexically_relative(folder)));
    std::error_code statusError;
    // Looks at the entry itself without following links: a link to a folder gets no slash and is
    // recorded with empty content.
    const fs::file_status status = it->symlink_status(statusError);
    const bool isFolder = !statusError && fs::is_directory(status);
    if (isFolder) relative += '/';
    // Skipping a folder drops only its own entry; the walk still descends, and each child is put
    // to skip separately.
    if (skip && skip(relative)) continue;
    const bool isFile = !statusError && fs::is_regular_file(status);
    entries.emplace_back(std::move(relative), isFile ? ReadTestFile(path) : std::string());
  }
  // Directory iteration has no defined order, so sorting is what makes two snapshots comparable.
  return SortedRecords(std::move(entries));
}

bool FileUpdateSkipFilter(const std::string& relative) {
  // The second try lets differently cased names match the lower-case entries: "Mods/" is found as
  // "mods/".
  return SkipRule(relative) || SkipRule(ToLowerAscii(relative));
}

bool NoProcessRunning(std::uint64_t) { return false; }

}  // namespace hv::setup
