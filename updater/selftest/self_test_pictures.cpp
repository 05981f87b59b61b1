/*
 * Writes picture files and packages, asks FindGamePicture for each and compares whole contents, or
 * expects nothing back. Order matters because the icon file and game.pkg are overwritten between
 * checks.
 */
#include "updater/selftest/self_test_pictures.h"

#include <optional>

#include "updater/selftest/fixtures.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/title_picture.h"
#include "updater/source/candidates.h"

namespace hv::setup {

std::string SelfTestGamePictures(const std::filesystem::path& folder) {
  // sizeof counts the closing null, so 9 - 1 leaves the 8 signature bytes.
  const std::string picture(kSelfTestPicture, sizeof(kSelfTestPicture) - 1);
  // An empty result counts as unequal, so a picture not found fails the case without being
  // dereferenced.
  const auto equal = [&](const std::optional<std::string>& found) { return found && *found == picture; };
  const std::filesystem::path dump = folder / "dump";
  const std::filesystem::path package = folder / "game.pkg";
  const std::filesystem::path missing = folder / "missing";
  std::string result;

  WriteTestFile(dump / "sce_sys" / kIconName, picture);
  if (!equal(FindGamePicture(dump, kIconName))) result += " folder-icon";

  WriteTestFile(dump / "sce_sys" / kIconName, "not a png file");
  if (FindGamePicture(dump, kIconName)) result += " folder-nonpng";

  WriteTestFile(dump / "sce_sys" / kTitlePictureName, picture);
  if (!equal(FindGamePicture(dump, kTitlePictureName))) result += " folder-title-picture";

  if (FindGamePicture(missing, kTitlePictureName)) result += " missing-title-picture";

  WriteTestFile(package, BuildIconPackage(picture, false));
  if (!equal(FindGamePicture(package, kIconName))) result += " pkg-icon";

  // Same path and picture as before, so only the encryption mark can turn the result into nothing.
  WriteTestFile(package, BuildIconPackage(picture, true));
  if (FindGamePicture(package, kIconName)) result += " encrypted-icon";

  if (FindGamePicture(missing, kIconName)) result += " missing-icon";
  return result;
}

}  // namespace hv::setup
