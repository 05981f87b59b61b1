// All loaded sound data: the parsed banks, the caption tables, and the two
// lookups the audio engine works from (hierarchy objects by id, media by
// media id). Filled once by LoadAll (Init.bnk, then the packages of
// sound_package.h), then owned and only read by the audio engine, so lookups
// need no lock once loading is done.
//
// Storage: Init.bnk and each package are read whole into one shared byte
// vector; the banks parsed from it and the media made from it keep that
// vector and their own offset and size, so no sound data is copied. Only the
// "sab" caption tables are copied out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/banks/bank.h"
#include "vfs/asset_overrides.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::audio {

class Media;

// The loose start-up bank, loaded before the packages.
inline constexpr std::string_view kInitBankPath = "/Assets/qorv/sound/asset/Init.bnk";

struct BankSet {
  std::vector<Bank> banks;  // load order; each owns its objects
  std::vector<std::vector<std::uint8_t>> captionTables;
  // Not owning: the objects belong to their banks. A later bank's object of
  // the same id replaces an earlier bank's entry.
  std::unordered_map<std::uint32_t, const HircObject*> objects;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Media>> media;
  std::vector<std::string> mediaErrors;  // one per media that could not be made

  // Reads Init.bnk (bank "Init"), then each package of `packages` in order
  // (banks named after the package file, "bg_common" for ".../bg_common.sbp"),
  // through `vfs` and its mod overrides. False at the first file that is
  // missing ("{path} not found"), not a package, or holds a bank that does
  // not parse, with the reason in `error` when given; later files are not
  // read and nothing is logged. On success each media error is logged as a
  // warning "audio: media {}". Loading thread only, before the hand-over.
  bool LoadAll(const Vfs& vfs, const std::vector<std::string>& packages, std::string* error);
  // Parses the bank at [offset, offset + size) of `storage` as `name` and
  // adds its objects and media: a later bank's object or media of the same id
  // replaces the earlier one. A media is taken from `overrides` when a mod
  // replaces it (FindModMedia) at least as strongly as `sourceStrength`, the
  // strength of the replacement the bank's file came from (a mod's own
  // package keeps its media against a weaker mod's loose file), else made
  // from the bank's bytes; one that cannot be made is left out and noted in
  // mediaErrors. False, with the bank reader's text, when the bank does not
  // parse; the set is unchanged then.
  bool LoadBank(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> storage, std::uint64_t offset,
                std::uint64_t size, std::string* error, const AssetOverrides* overrides = nullptr,
                std::int32_t sourceStrength = kNoOverrideStrength);

  std::size_t BankCount() const { return banks.size(); }
  std::size_t MediaCount() const { return media.size(); }
  const std::vector<std::vector<std::uint8_t>>& CaptionTables() const { return captionTables; }

  // The object of that id, or null.
  const HircObject* FindObject(std::uint32_t id) const;
  // A new reference to the media of that id; empty when there is none.
  std::shared_ptr<const Media> FindMedia(std::uint32_t id) const;
};

// A mod's replacement of media `id`: "/Assets/qorv/sound/wem/{id}.wem", then
// ".wav", from `overrides`, while a non-empty mod set is current. A file that
// is no playable sound is logged ("mods: {path} ignored: {reason}") and the
// next one tried; empty when neither gives a media. A file weaker than
// `atLeast` (AssetOverrides::OverrideStrength) is not taken. Any thread.
std::shared_ptr<const Media> FindModMedia(std::uint32_t id, const AssetOverrides* overrides,
                                          std::int32_t atLeast = kNoOverrideStrength);

}  // namespace hv::audio
