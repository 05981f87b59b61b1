// Loading the sound data into a BankSet: Init.bnk, the packages, the media
// of each bank and a mod's loose replacements of single media.
#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/log.h"
#include "audio/banks/bank_set.h"
#include "audio/banks/sound_package.h"
#include "audio/media/media.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "vfs/asset_overrides.h"
#include "vfs/vfs.h"

namespace hv::audio {

namespace {

using Storage = std::shared_ptr<const std::vector<std::uint8_t>>;

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// "bg_common" for "/Assets/qorv/sound/asset/bg_common.sbp".
std::string PackageBankName(std::string_view path) {
  // A path without a slash is taken whole as the file name.
  const std::size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The cut is at the first dot, so "a.b.sbp" gives "a"; with no dot, find returns npos and substr
  // keeps the full name.
  return std::string(file.substr(0, file.find('.')));
}

}  // namespace

std::shared_ptr<const Media> FindModMedia(std::uint32_t id, const AssetOverrides* overrides, std::int32_t atLeast) {
  const mods::ModSet* set = mods::CurrentModSet();
  // LoadBank asks once per media entry, so a run without mods leaves here before any path is
  // formatted.
  if (overrides == nullptr || set == nullptr || set->Empty()) return nullptr;
  std::array<std::string, 2> paths = {fmt::format("/Assets/qorv/sound/wem/{}.wem", id),
                                       fmt::format("/Assets/qorv/sound/wem/{}.wav", id)};
  // The stronger mod's media wins whichever kind it is; the .wem first only of
  // one mod's two.
  if (mods::OverrideStrength(paths[1]) < mods::OverrideStrength(paths[0])) std::swap(paths[0], paths[1]);
  // A lower strength value ranks first: with the .wem at 3 and the .wav at 1 the .wav is tried
  // first, while equal values keep the .wem in front.
  for (const std::string& path : paths) {
    if (!overrides->ReplacesFileOf(path, atLeast)) continue;
    std::optional<std::vector<std::uint8_t>> bytes = overrides->FindOverride(path);
    if (!bytes) continue;
    // Taken before the move below, which hands the vector's contents to the shared storage.
    const std::uint64_t size = bytes->size();
    auto storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    std::string reason;
    std::shared_ptr<const Media> media = MakeMedia(id, std::move(storage), 0, size, &reason);
    if (media) {
      LogInfo("mods: sound media {} from {}", id, path);
      return media;
    }
    // A file that fails to decode does not end the search: the other path still gets its turn, and
    // after both the caller falls back to the bank's own bytes.
    LogWarn("mods: {} ignored: {}", path, reason);
  }
  return nullptr;
}

bool BankSet::LoadBank(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> storage,
                       std::uint64_t offset, std::uint64_t size, std::string* error,
                       const AssetOverrides* overrides, std::int32_t sourceStrength) {
  Bank bank;
  // Parsing goes into a local bank before the set is touched, so a failure drops the half-filled
  // record and leaves the maps alone. The name and storage arguments are moved away here; the code
  // below uses the bank's own members instead.
  if (!bank.Parse(std::move(name), std::move(storage), offset, size, error)) return false;
  // Within one bank, too, the last object of a repeated id wins.
  for (const auto& object : bank.objects) objects[object->id] = object.get();
  for (const MediaEntry& entry : bank.media) {
    std::shared_ptr<const Media> found = FindModMedia(entry.id, overrides, sourceStrength);
    std::string reason;
    // Entry offsets count from the bank and MakeMedia needs one in the storage: a bank at 4096
    // with an entry at 512 gives 4608. The sum is 64-bit, so it does not wrap at 4 GiB.
    if (!found) found = MakeMedia(entry.id, bank.storage, bank.offset + entry.offset, entry.size, &reason);
    if (found) {
      media[entry.id] = std::move(found);
    } else {
      // The map is not touched here, so media of the same id from an earlier bank stays available.
      mediaErrors.push_back(fmt::format("{}/{}: {}", bank.name, entry.id, reason));
    }
  }
  // Moving the bank keeps its objects where they are: the map stays valid.
  banks.push_back(std::move(bank));
  return true;
}

bool BankSet::LoadAll(const Vfs& vfs, const std::vector<std::string>& packages, std::string* error) {
  // Held for the whole load, because LoadBank gets only the raw pointer.
  const std::shared_ptr<const AssetOverrides> overrides = vfs.Overrides();
  std::int32_t strength = kNoOverrideStrength;
  std::optional<std::vector<std::uint8_t>> init = vfs.Read(kInitBankPath, strength);
  if (!init) return Fail(error, fmt::format("{} not found", kInitBankPath));
  const std::uint64_t initSize = init->size();
  Storage initStorage = std::make_shared<const std::vector<std::uint8_t>>(std::move(*init));
  // Init goes in first, so package objects and media with the same ids replace its entries.
  if (!LoadBank("Init", std::move(initStorage), 0, initSize, error, overrides.get(), strength)) return false;

  std::vector<PackageEntry> entries;
  for (const std::string& path : packages) {
    std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(path, strength);
    if (!bytes) return Fail(error, fmt::format("{} not found", path));
    Storage storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    if (!ReadSoundPackage(*storage, entries, error)) return false;
    const std::string bankName = PackageBankName(path);
    for (const PackageEntry& entry : entries) {
      // One package may hold several banks; they all get the package's name and share its storage.
      // Entries with other names than these two are passed over.
      if (entry.name == "bnk") {
        if (!LoadBank(bankName, storage, entry.offset, entry.size, error, overrides.get(), strength)) return false;
      } else if (entry.name == "sab") {
        // The iterator arithmetic does no range check of its own and relies on the entry lying
        // inside the storage.
        const auto begin = storage->begin() + static_cast<std::ptrdiff_t>(entry.offset);
        captionTables.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(entry.size));
      }
    }
  }
  // Reached only when every file has loaded, so an early return above logs none of these messages.
  for (const std::string& message : mediaErrors) LogWarn("audio: media {}", message);
  return true;
}

}  // namespace hv::audio
