/*
 * Writes small, fixed file trees and byte images that stand in for an installation before an
 * update, a staged newer version and a package holding an icon. The folder writers put plain files
 * down through WriteTestFile, and the older installation can add a record through the installer's
 * own writer. The package is built in memory from fixed offsets, so its header, table, names and
 * icon must be appended in exactly that order. No state is kept between calls.
 */
#include "updater/selftest/fixtures.h"

#include <utility>

#include "update/check/install_files.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/install_record.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Appends the highest byte first, whatever the machine's own byte order: 0x1200 becomes 00 00 12
// 00.
void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Overwrites four bytes in place and never grows the string, so at + 3 must already lie inside it.
void PutBigEndian(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

constexpr std::uint32_t kNamesEntryId = 0x0200;
constexpr std::uint32_t kIconEntryId = 0x1200;
constexpr std::uint32_t kNamesFlags = 0x40000000;
constexpr std::uint32_t kEncryptedFlag = 0x80000000;
constexpr std::uint32_t kTableOffset = 0x80;
// The offsets follow from the layout: the table at 0x80 plus two entries of 32 bytes gives 0xC0,
// and the 10 bytes of names end at 0xCA. Another entry or a longer name moves these values too.
constexpr std::uint32_t kNamesOffset = 0xC0;
constexpr std::uint32_t kIconOffset = 0xCA;
constexpr char kIconEntryName[] = "icon0.png";

}  // namespace

std::string MinimalTextureArchive() {
  std::string archive(64, '\0');
  archive[50] = 'a';
  archive[51] = 'q';
  return archive;
}

void WriteOldInstallation(const fs::path& folder, bool withRecord, const std::string& textureArchive) {
  const std::pair<const char*, std::string> files[] = {
      {update::kGameProgramName, "old exe"},
      {"shaders/a.spv", "old a"},
      {"shaders/gone.spv", "old gone"},
      {"nvngx_dlss.dll", "old dll"},
      {"voice/cmudict-en-us.dict", "old dictionary"},
      {"voice/en-us/mdef", "old acoustic model"},
      {"CUSA58203/chunk1.psarc", "PSAR old archive"},
      {"CUSA58203/texture.qar", textureArchive},
      {"hv.ini", "player settings"},
      {"data/hv.ini", "user folder settings"},
      {"data/hv.log", "user folder log"},
      {"data/saves/progress.dat", "user save"},
      {"mods/mine/init.lua", "player mod"},
      {"reshade.dll", "player dll"},
  };
  for (const auto& [name, content] : files) WriteTestFile(folder / name, content);
  if (!withRecord) return;
  std::vector<InstalledFile> recorded;
  // The unrecorded files (both archives, the old hv.ini, the mod and reshade.dll) stay on disk
  // without being claimed by the record. The last four names lead into the data folder under
  // spellings Windows treats as the same folder, since it ignores case and drops trailing dots and
  // spaces.
  for (const char* name : {update::kGameProgramName, "shaders/a.spv", "shaders/gone.spv", "nvngx_dlss.dll",
                           "voice/cmudict-en-us.dict", "voice/en-us/mdef", "data/hv.ini", "data./hv.log",
                           "data /saves/progress.dat", "DATA\\hv.ini"}) {
    recorded.push_back({name, kZeroDigest});
  }
  WriteInstallRecord(folder, kOldVersion, recorded, "");
}

// Set against the older installation, hv and shaders/a.spv change, shaders/b.spv is added, and
// shaders/gone.spv, nvngx_dlss.dll and the voice files have no successor.
std::vector<InstalledFile> WriteNewVersion(const fs::path& folder) {
  WriteTestFile(folder / update::kGameProgramName, "new exe");
  WriteTestFile(folder / "shaders/a.spv", "new a");
  WriteTestFile(folder / "shaders/b.spv", "new b");
  WriteTestFile(folder / update::kInstallRecordName, std::string("hv-port-install 1\nversion=") + kNewVersion + "\n");
  return {{update::kGameProgramName, ""}, {"shaders/a.spv", ""}, {"shaders/b.spv", ""}};
}

std::string PackageEntryBytes(std::uint32_t id, std::uint32_t flags, std::uint32_t offset, std::uint32_t size) {
  std::string entry;
  AppendBigEndian(entry, id);
  AppendBigEndian(entry, 0);  // name offset
  AppendBigEndian(entry, flags);
  AppendBigEndian(entry, 0);  // second flags
  AppendBigEndian(entry, offset);
  AppendBigEndian(entry, size);
  // Six numbers make 24 bytes; these 8 fill the entry to the 32 that the fixed offsets count on.
  entry.append(8, '\0');
  return entry;
}

std::string BuildIconPackage(const std::string& icon, bool encrypted) {
  // Starting from zeros leaves the header fields that are not set below at 0.
  std::string package(kTableOffset, '\0');
  package[0] = '\x7F';
  package[1] = 'C';
  package[2] = 'N';
  package[3] = 'T';
  PutBigEndian(package, 0x10, 2);
  PutBigEndian(package, 0x18, kTableOffset);
  const std::uint32_t namesSize = sizeof(kIconEntryName);  // with its terminating zero
  package += PackageEntryBytes(kNamesEntryId, kNamesFlags, kNamesOffset, namesSize);
  package += PackageEntryBytes(kIconEntryId, encrypted ? kEncryptedFlag : 0, kIconOffset,
                               static_cast<std::uint32_t>(icon.size()));
  package.append(kIconEntryName, namesSize);
  package += icon;
  // A 5-byte icon gives 128 + 64 + 10 + 5 = 207 bytes. With `encrypted` just the entry's flag
  // differs; the icon's bytes are stored unchanged.
  return package;
}

}  // namespace hv::setup
