// Which files of an old installation a new release no longer ships.
#include "updater/setup/obsolete_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/updater/update_scratch.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

TEST(EarlierSetupFiles, TheBuiltInList) {
  // The order counts as well as the names, because two vectors are compared. The test below
  // expects these same two files as obsolete although neither its record nor its hv-files.json
  // names them.
  EXPECT_EQ(EarlierSetupFiles(), (std::vector<std::string>{"README.md", "fonts/NotoSansArabic.ttf"}));
}

TEST(ObsoleteFiles, CandidatesPresentAndNotKept) {
  test::ScratchDir dir;
  const fs::path install = dir / "HV";
  test::WriteTree(install, {
                               {"hv", "program"},
                               {"old.bin", "recorded"},
                               {"Listed.BIN", "listed, other case"},
                               {"README.md", "an earlier setup's"},
                               {"fonts/NotoSansArabic.ttf", "an earlier setup's"},
                               {"kept.bin", "on the keep list"},
                               {"hv.ini", "the player's, recorded"},
                               {"CUSA58203/chunk1.psarc", "PSAR"},
                               {"CUSA58203/texture.qar", "t"},
                               {"extractor/game/chunk1.psarc", "PSAR"},
                               {"extractor/game/texture.qar", "t"},
                               {"nvngx_dlss.dll", "a program file no list names"},
                               {"hv-files.json", R"({"files": [{"path": "listed.bin"}, {"path": "../out"}]})"},
                               {"hv-install-manifest.txt",
                                test::InstallRecordText("1", {"hv", "old.bin", "missing.bin", "kept.bin", "hv.ini",
                                                              "CUSA58203/chunk1.psarc", "extractor/game/texture.qar"})},
                           });
  // The link points at hv in the same folder. Neither expected list below contains it, with or
  // without a record.
  fs::create_symlink("hv", install / "linked.bin");
  // The state describes the folder at the moment of the call, so the whole tree has to exist first
  // and the removal of the record below calls for a new inspection.
  InstallFolderInfo state = InspectInstallFolder(install);
  std::vector<std::string> notes;
  // listed.bin comes from hv-files.json and is returned as Listed.BIN, the spelling on disk;
  // old.bin comes from the record. Dropped are missing.bin, which is not on disk, kept.bin, which
  // KEPT.bin matches despite its case, and ../out, which leaves the folder.
  EXPECT_EQ(ObsoleteFiles(install, state, {"hv", "KEPT.bin"}, notes),
            (std::vector<std::string>{"Listed.BIN", "README.md", "fonts/NotoSansArabic.ttf", "old.bin"}));
  // The notes follow the order of the record. The unrecorded CUSA58203/texture.qar and
  // extractor/game/chunk1.psarc are left alone without a note.
  EXPECT_EQ(notes, (std::vector<std::string>{"Kept hv.ini: it belongs to the player.",
                                             "Kept CUSA58203/chunk1.psarc: it belongs to the player.",
                                             "Kept extractor/game/texture.qar: it belongs to the game."}));

  // Without a record the installation's own program files are found too.
  fs::remove(install / "hv-install-manifest.txt");
  state = InspectInstallFolder(install);
  notes.clear();
  // old.bin drops out because the record was what named it, and kept.bin stays unreported although
  // the keep list no longer has it.
  EXPECT_EQ(ObsoleteFiles(install, state, {"hv"}, notes),
            (std::vector<std::string>{"Listed.BIN", "README.md", "fonts/NotoSansArabic.ttf", "nvngx_dlss.dll"}));

  // A folder that holds no installation has nothing obsolete.
  EXPECT_TRUE(ObsoleteFiles(install, InstallFolderInfo{}, {}, notes).empty());
}

}  // namespace
}  // namespace hv::setup
