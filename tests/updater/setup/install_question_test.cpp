// The question asked before installing over an installation, byte for byte.
#include "updater/setup/install_question.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::setup {
namespace {

InstallFolderInfo Folder(bool isInstall, bool hasRecord, const std::string& version) {
  InstallFolderInfo info;
  info.isInstall = isInstall;
  info.hasRecord = hasRecord;
  info.version = version;
  return info;
}

// The argument is the whole phrase between the brackets, such as "version 1.0.0" or "an older
// version", because a folder without a known version has no number to show.
std::string UpdateQuestion(const std::string& installed) {
  return "Halvane is already installed here (" + installed +
         "). Update it to version 1.1.3? The game files, settings, saves and anything else you added stay.";
}

// A folder that is no installation gives an empty question, whatever its other fields say. The
// repair text needs both a record and a version equal to the offered one, character for character:
// "1.1.3 " with its blank asks for an update, and so does "1.1.3" without a record. Versions are
// not ordered, so 2.0.0 also gets the update question.
TEST(ExistingInstallQuestion, TextsForEachKindOfFolder) {
  const std::string repair =
      "Halvane version 1.1.3 is already installed here and up to date. Repair it (check the game files and the "
      "program files, and rewrite those that differ)?";
  const struct {
    InstallFolderInfo folder;
    std::string expected;
    const char* why;
  } cases[] = {
      {Folder(true, true, "1.0.0"), UpdateQuestion("version 1.0.0"), "an older record"},
      {Folder(true, false, ""), UpdateQuestion("an older version"), "no record, no version"},
      {Folder(true, true, ""), UpdateQuestion("an older version"), "a record without version"},
      {Folder(true, true, "1.1.3"), repair, "the version on offer"},
      {Folder(false, false, ""), "", "no installation"},
      {Folder(false, true, "1.1.3"), "", "no installation, whatever else is set"},
      {Folder(true, true, "1.1.3 "), UpdateQuestion("version 1.1.3 "), "a trailing blank"},
      {Folder(true, true, "2.0.0"), UpdateQuestion("version 2.0.0"), "a newer record"},
      {Folder(true, false, "1.1.3"), UpdateQuestion("version 1.1.3"), "the version without a valid record"},
  };
  for (const auto& item : cases) EXPECT_EQ(ExistingInstallQuestion(item.folder, "1.1.3"), item.expected) << item.why;
}

}  // namespace
}  // namespace hv::setup
