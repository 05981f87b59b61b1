#include "support/vfs/synthetic_subtitles.h"

#include "core/name_hash.h"

namespace hv::test {

namespace {

// The subtitle id of a lower-case label name.
std::uint32_t IdOf(std::string_view name) { return HashName32(name); }

}  // namespace

std::string SyntheticSubtitlePackagePath(std::string_view code) {
  return "/Assets/qorv/level/ui/subtitles/EngVoice/" + std::string(code) + "Text/subtitle.fpk";
}

std::string SyntheticSubtitleFilePath(std::string_view code) {
  return "/Assets/qorv/ui/Subtitles/subp/EngVoice/" + std::string(code) + "Text/trial.subp";
}

std::vector<SubpRecord> SyntheticSubtitleRecords(std::string_view code) {
  const bool french = code == "Fre";
  const std::string prefix = french ? "fre: " : "";
  std::vector<SubpRecord> records;
  records.push_back({IdOf(kSyntheticRadioSubtitle), 1, 0, 3, {{0, 150}, {200, 300}},
                     prefix + "Radio line one$" + prefix + "Radio line two"});
  if (!french) records.push_back({IdOf(kSyntheticVoiceSubtitle), 3, 2, 7, {{0, 500}}, "A voice nearby\n"});
  records.push_back({IdOf(kSyntheticHiddenSubtitle), 1, 0, 1, {{0, 100}}, prefix + "The hallway radio"});
  return records;
}

void AddSubtitlePackage(SyntheticGame& game, std::string_view code, const std::vector<SubpRecord>& records) {
  const std::string path = SyntheticSubtitlePackagePath(code);
  SyntheticGame::File file{SyntheticSubtitleFilePath(code), WriteSubp(records)};
  // The English package is also a core package, which the game folder
  // already holds: the table goes into that one package, since the file
  // system finds only the first of two packages with one name.
  for (SyntheticGame::Package& package : game.packages) {
    if (package.path == path) {
      package.files.push_back(std::move(file));
      return;
    }
  }
  SyntheticGame::Package package;
  package.path = path;
  package.files.push_back(std::move(file));
  game.packages.push_back(std::move(package));
}

void AddSyntheticSubtitles(SyntheticGame& game) {
  for (std::string_view code : {"Eng", "Fre"}) AddSubtitlePackage(game, code, SyntheticSubtitleRecords(code));
}

}  // namespace hv::test
