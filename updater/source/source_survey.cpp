#include "updater/source/source_survey.h"

#include <stdexcept>
#include <string>

#include "core/log.h"
#include "platform/files.h"
#include "updater/source/game_files.h"
#include "updater/source/release.h"
#include "updater/source/sfo.h"
#include "vfs/game_source.h"

namespace hv::setup {
namespace {

// The title id inside a content id such as UP1234-CUSA58203_00-...: the nine
// characters 7 to 15, four upper-case letters and five digits after the '-'.
std::string TitleIdOfContentId(const std::string& content) {
  if (content.size() < 16 || content[6] != '-') return {};
  for (std::size_t i = 7; i <= 10; ++i) {
    if (content[i] < 'A' || content[i] > 'Z') return {};
  }
  for (std::size_t i = 11; i <= 15; ++i) {
    if (content[i] < '0' || content[i] > '9') return {};
  }
  return content.substr(7, 9);
}

}  // namespace

std::optional<GameSourceCheck> CheckGameFolder(const std::filesystem::path& folder) {
  GameSourceInfo info = FindGameFiles(folder);
  if (info.psarcPath.empty() || info.qarPath.empty()) return std::nullopt;
  std::string title = ReadSfoValue(folder, "TITLE_ID");
  std::string content = ReadSfoValue(folder, "CONTENT_ID");
  if (title.empty() && content.empty()) {
    // A dump whose archives lie one folder below the one holding sce_sys. A
    // trailing separator names the same folder, not a child of it.
    const std::filesystem::path parent = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    title = ReadSfoValue(parent, "TITLE_ID");
    content = ReadSfoValue(parent, "CONTENT_ID");
  }
  if (title.empty()) title = TitleIdOfContentId(content);
  info.titleId = title;
  info.contentId = content;
  if (!IdentifyRelease(info)) {
    LogInfo("setup: {} holds the archives of another game (title id \"{}\")", PathUtf8(folder), info.titleId);
    throw std::runtime_error("This folder holds another game (" +
                             (info.titleId.empty() ? std::string("no Halvane levels in its path list") : info.titleId) +
                             "), not Halvane");
  }
  return GameSourceCheck{SourceKind::GameFolder, folder, std::move(info)};
}

GameSourceCheck InspectGameSource(const std::filesystem::path& chosen) {
  // The search keeps the check of the folder it stops at.
  std::optional<GameSourceCheck> found;
  const GameSource source = InspectChosenSource(chosen, [&found](const std::filesystem::path& folder) {
    found = CheckGameFolder(folder);
    return found.has_value();
  });
  switch (source.kind) {
    case GameSourceKind::GameFolder:
      return std::move(*found);
    case GameSourceKind::Package:
      return GameSourceCheck{SourceKind::Package, source.path, {}};
    case GameSourceKind::Missing:
      throw std::runtime_error(kSelectGameText);
    case GameSourceKind::NotPackage:
      throw std::runtime_error(kNotPackageText);
    case GameSourceKind::NotFound:
      throw std::runtime_error(kNoGameDataText);
    case GameSourceKind::SeveralPackages:
      throw std::runtime_error(kSeveralPackagesText);
  }
  throw std::runtime_error(kSelectGameText);
}

}  // namespace hv::setup
