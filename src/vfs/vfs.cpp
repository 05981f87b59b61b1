/*
 * Turns a game path into bytes by asking several sources in turn, stopping at the first that has
 * the file. LoadPackage gets its package through the same Read, then adds it to the list that
 * later Read calls search, so each load widens what paths can be found. The list and the name map
 * change together under one exclusive lock. File reading and parsing run outside that lock, on
 * shared pointers copied while it was held.
 */
#include "vfs/vfs.h"

#include <algorithm>
#include <mutex>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "formats/pathcode/path_code.h"
#include "vfs/archive_name.h"
#include "vfs/core_packages.h"
#include "vfs/data_pack.h"

namespace hv {

namespace {

constexpr std::string_view kDataPackPrefix = "pack:";

// Opens one game archive with its reader; logs why when it cannot.
template <class Archive>
std::unique_ptr<Archive> MountArchive(const std::filesystem::path& path) {
  // The error-code overload makes a missing folder or a denied path answer false here instead of
  // throwing.
  std::error_code ec;
  std::string why;
  std::unique_ptr<ArchiveSource> source;
  if (std::filesystem::is_regular_file(path, ec)) source = ArchiveSource::OpenFile(path, &why);
  if (!source) {
    LogError("vfs: {} missing or unreadable", path);
    return nullptr;
  }
  auto archive = Archive::Open(std::move(source), &why);
  if (!archive) LogError("vfs: {} {}, game dir must be the extracted CUSA58203 folder", path, why);
  return archive;
}

}  // namespace

Vfs::Vfs() = default;
Vfs::~Vfs() = default;

bool Vfs::MountGame(const std::filesystem::path& gameDir) {
  const auto psarcPath = gameDir / "chunk1.psarc";
  const auto qarPath = gameDir / "texture.qar";
  auto psarc = MountArchive<PsarcArchive>(psarcPath);
  // The second archive is not tried once the first has failed, so the log names only the first
  // fault.
  auto qar = psarc ? MountArchive<QarArchive>(qarPath) : nullptr;
  if (!psarc || !qar) {
    // The archives mounted before go too: a half-replaced game, or the old
    // game's files answering for a folder that failed, is never what was asked.
    psarc_.reset();
    qar_.reset();
    return false;
  }
  LogInfo("vfs: mounted {} ({} files)", psarcPath, psarc->Names().size() - 1);
  LogInfo("vfs: mounted {} ({} files)", qarPath, qar->Entries().size());
  // The members change only after both archives have opened, so a successful mount never pairs a
  // new archive with an old one.
  psarc_ = std::move(psarc);
  qar_ = std::move(qar);
  return true;
}

void Vfs::SetDataPack(const DataPack* pack) {
  std::unique_lock lock(mutex_);
  dataPack_ = pack;
}

void Vfs::SetOverrides(std::shared_ptr<const AssetOverrides> overrides) {
  std::unique_lock lock(mutex_);
  overrides_ = std::move(overrides);
}

std::shared_ptr<const AssetOverrides> Vfs::Overrides() const {
  std::shared_lock lock(mutex_);
  return overrides_;
}

bool Vfs::LoadModel(std::string_view path, FmdlModel& out) const {
  const std::optional<std::vector<std::uint8_t>> bytes = Read(path);
  if (!bytes) return false;
  return FmdlReader::Read(*bytes, path, out);
}

std::optional<std::vector<std::uint8_t>> Vfs::Read(std::string_view path) const {
  std::int32_t strength = kNoOverrideStrength;
  return Read(path, strength);
}

std::optional<std::vector<std::uint8_t>> Vfs::Read(std::string_view path, std::int32_t& sourceStrength) const {
  // Set first because the data pack and game archive returns below leave it untouched.
  sourceStrength = kNoOverrideStrength;
  if (path.starts_with(kDataPackPrefix)) {
    const DataPack* pack = nullptr;
    {
      std::shared_lock lock(mutex_);
      pack = dataPack_;
    }
    if (!pack) pack = &DataPack::Get();
    return pack->Read(path.substr(kDataPackPrefix.size()));
  }

  std::shared_ptr<const AssetOverrides> overrides;
  std::shared_ptr<ZelkPackage> package;
  const ZelkEntry* entry = nullptr;
  {
    // The lock covers only the choice of source. The slow reads below work on copied pointers and
    // do not hold up LoadPackage or ForgetPackage.
    std::shared_lock lock(mutex_);
    overrides = overrides_;
    if (!packages_.empty()) {
      const std::string name = ArchiveName(path);
      for (const auto& candidate : packages_) {
        // When two loaded packages hold the same name, the one loaded earlier answers.
        if ((entry = candidate->FindArchiveName(name))) {
          package = candidate;
          break;
        }
      }
    }
  }
  // A mod's repacked package keeps its files against a weaker mod's loose
  // copy; the same mod's loose copy wins, as it does over the game's package.
  if (overrides && (!entry || overrides->ReplacesFileOf(path, package->SourceStrength()))) {
    // A replacement that gives no value falls through to the package entry, then to the archives.
    if (auto replaced = overrides->FindOverride(path)) {
      sourceStrength = overrides->OverrideStrength(path);
      return replaced;
    }
  }
  // `package` keeps the entry alive even if another thread forgets it now.
  if (entry) {
    sourceStrength = package->SourceStrength();
    return package->ReadStored(*entry);
  }
  if (psarc_) {
    // A name found here ends the search: if its read gives no value, texture.qar is not asked.
    if (const auto index = psarc_->Find(path)) return psarc_->ReadIndex(*index);
  }
  if (qar_) return qar_->Read(PathCode64(path));
  return std::nullopt;
}

std::shared_ptr<ZelkPackage> Vfs::LoadPackage(std::string_view path) {
  const std::string key = ArchiveName(path);
  std::shared_ptr<const AssetOverrides> overrides;
  {
    // This lock must end before Read is called, since Read locks the same mutex and a thread may
    // not lock a shared_mutex it already holds.
    std::shared_lock lock(mutex_);
    const auto it = packageByName_.find(key);
    if (it != packageByName_.end()) return it->second;
    overrides = overrides_;
  }
  std::int32_t strength = kNoOverrideStrength;
  auto bytes = Read(path, strength);
  std::shared_ptr<ZelkPackage> package;
  if (bytes) {
    std::string why;
    package = ZelkPackage::Parse(std::string(path), std::move(*bytes), &why, std::move(overrides), strength);
    // Bytes that do not parse log twice: the parser's reason here, then the general line below. A
    // failure is not cached, so the next call tries again.
    if (!package) LogWarn("vfs: {} {}", path, why);
  }
  if (!package) {
    LogWarn("vfs: package {} not found", path);
    return nullptr;
  }
  std::unique_lock lock(mutex_);
  // Another thread may have loaded the same package meanwhile: keep the first.
  const auto [it, inserted] = packageByName_.emplace(key, package);
  if (inserted) packages_.push_back(package);
  return it->second;
}

void Vfs::ForgetPackage(std::string_view path) {
  std::unique_lock lock(mutex_);
  const auto it = packageByName_.find(ArchiveName(path));
  if (it == packageByName_.end()) return;
  // The find cannot miss, because LoadPackage adds to the map and the list under one lock. Erasing
  // keeps the load order of the rest.
  packages_.erase(std::find(packages_.begin(), packages_.end(), it->second));
  packageByName_.erase(it);
}

void Vfs::ListPackages(std::vector<std::shared_ptr<ZelkPackage>>& out) const {
  std::shared_lock lock(mutex_);
  out = packages_;
}

bool Vfs::HasPackage(std::string_view path) const {
  std::shared_lock lock(mutex_);
  return packageByName_.find(ArchiveName(path)) != packageByName_.end();
}

int CountMissingCorePackages(const Vfs& vfs) {
  // Asks the archive directly, so a core package supplied only by a replacement still counts as
  // missing.
  const PsarcArchive* archive = vfs.MainArchive();
  if (!archive) return static_cast<int>(kCorePackagePaths.size());
  return static_cast<int>(std::count_if(kCorePackagePaths.begin(), kCorePackagePaths.end(),
                                        [&](std::string_view path) { return !archive->Contains(path); }));
}

}  // namespace hv
