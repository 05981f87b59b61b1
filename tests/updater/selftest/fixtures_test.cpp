// The update self-test's fixtures read back by the installer's own readers:
// the older installation and its record (through the install record reader
// and the folder inspection), the newer version, and the icon package
// (through the package reader of the game source).
#include "updater/selftest/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/install_folder.h"
#include "updater/source/candidates.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Pins the exact names, bytes and order that the fixture writers produce, so a change in them
// shows up here and not as an odd failure of the self-test. Each test that writes files builds in
// its own ScratchDir, so none depends on another's leftovers. Folders are compared whole through
// SnapshotFolder and SameRecords, which makes an extra file fail just as a missing one does. The
// package tests build on each other: a single table entry, the whole layout made of such entries,
// then the reader's answer for it.
const std::string kZeros(64, '0');

TEST(MinimalTextureArchive, SixtyFourZeroBytesButAqAtFifty) {
  const std::string archive = MinimalTextureArchive();
  ASSERT_EQ(archive.size(), 64u);
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const char expected = i == 50 ? 'a' : i == 51 ? 'q' : '\0';
    EXPECT_EQ(archive[i], expected) << i;
  }
}

// With the flag set, the fixture writes a record whose lines all carry the same digest, 64 zero
// digits, so the names and their order are what this test pins.
TEST(WriteOldInstallation, TheRecordNamesTenFilesInOrderWithoutSource) {
  test::ScratchDir dir;
  WriteOldInstallation(dir / "HV", true, MinimalTextureArchive());
  std::string expected = "hv-port-install 1\nversion=0.0.9\n";
  // The last four names spell the data folder in different ways. Windows ignores letter case and a
  // trailing dot or space in a folder name and takes a backslash as a separator, so all four lead
  // to the same folder there.
  for (const char* name : {"hv", "shaders/a.spv", "shaders/gone.spv", "nvngx_dlss.dll", "voice/cmudict-en-us.dict",
                           "voice/en-us/mdef", "data/hv.ini", "data./hv.log", "data /saves/progress.dat",
                           "DATA\\hv.ini"}) {
    expected += "file=" + kZeros + " " + name + "\n";
  }
  EXPECT_EQ(ReadTestFile(dir / "HV/hv-install-manifest.txt"), expected);

  const InstallFolderInfo info = InspectInstallFolder(dir / "HV");
  EXPECT_TRUE(info.isInstall);
  EXPECT_TRUE(info.hasRecord);
  EXPECT_EQ(info.version, "0.0.9");
  EXPECT_EQ(info.source, "");
  // Ten names minus the four data spellings leaves six, so a reader that missed just one spelling
  // would give seven.
  EXPECT_EQ(info.recordFiles.size(), 6u);  // the reader leaves the data folder's four out
}

TEST(WriteOldInstallation, WritesEveryFileAndWithoutTheFlagNoRecord) {
  test::ScratchDir dir;
  WriteOldInstallation(dir / "HV", false, "archive bytes");
  // Fourteen files and no record among them. The third argument arrives unchanged as texture.qar,
  // which is why a short readable text is enough here.
  const FolderSnapshot expected = {
      {"hv", "old exe"},
      {"shaders/a.spv", "old a"},
      {"shaders/gone.spv", "old gone"},
      {"nvngx_dlss.dll", "old dll"},
      {"voice/cmudict-en-us.dict", "old dictionary"},
      {"voice/en-us/mdef", "old acoustic model"},
      {"CUSA58203/chunk1.psarc", "PSAR old archive"},
      {"CUSA58203/texture.qar", "archive bytes"},
      {"hv.ini", "player settings"},
      {"data/hv.ini", "user folder settings"},
      {"data/hv.log", "user folder log"},
      {"data/saves/progress.dat", "user save"},
      {"mods/mine/init.lua", "player mod"},
      {"reshade.dll", "player dll"},
  };
  EXPECT_TRUE(SameRecords(SnapshotFolder(dir / "HV"), expected));
}

// Without the flag the writer leaves an existing record alone instead of deleting it. A test that
// needs a folder without a record must therefore start from a fresh one.
TEST(WriteOldInstallation, WithoutTheFlagAnEarlierRecordStays) {
  test::ScratchDir dir;
  WriteTestFile(dir / "HV/hv-install-manifest.txt", "earlier record");
  WriteTestFile(dir / "HV/mine.txt", "left alone");
  WriteOldInstallation(dir / "HV", false, MinimalTextureArchive());
  EXPECT_EQ(ReadTestFile(dir / "HV/hv-install-manifest.txt"), "earlier record");
  EXPECT_EQ(ReadTestFile(dir / "HV/mine.txt"), "left alone");
}

// Being an installation and having a record are separate answers: the files alone are enough for
// the first.
TEST(WriteOldInstallation, WithoutRecordIsStillSeenAsAnInstallation) {
  test::ScratchDir dir;
  WriteOldInstallation(dir / "HV", false, MinimalTextureArchive());
  const InstallFolderInfo info = InspectInstallFolder(dir / "HV");
  EXPECT_TRUE(info.isInstall);
  EXPECT_FALSE(info.hasRecord);
}

TEST(WriteNewVersion, ThreeEntriesWithEmptyDigestsAndTheUnlistedRecord) {
  test::ScratchDir dir;
  const std::vector<InstalledFile> files = WriteNewVersion(dir / "T");
  EXPECT_TRUE(SameRecords(files, {{"hv", ""}, {"shaders/a.spv", ""}, {"shaders/b.spv", ""}}));
  // SameRecords ignores order, so the first and last paths are checked by index as well. The size
  // must be asserted first, or files[2] could read past the end.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "hv");
  EXPECT_EQ(files[2].path, "shaders/b.spv");
  const std::string record = ReadTestFile(dir / "T/hv-install-manifest.txt");
  // The first line is 18 bytes and the second 14, line ends included, which gives the 32 below. No
  // file lines follow, unlike in the older installation's record.
  EXPECT_EQ(record, "hv-port-install 1\nversion=0.2.0\n");
  EXPECT_EQ(record.size(), 32u);
  EXPECT_EQ(ReadTestFile(dir / "T/hv"), "new exe");
  EXPECT_EQ(ReadTestFile(dir / "T/shaders/b.spv"), "new b");
}

// The four arguments land in the first, third, fifth and sixth words, while the second and fourth
// stay zero. The explicit length of 32 keeps the literal from ending at its first zero byte.
TEST(PackageEntryBytes, SixBigEndianWordsAndEightZeroBytes) {
  EXPECT_EQ(PackageEntryBytes(0x01020304, 0x80000000, 0xCA, 0x0A0B),
            std::string("\x01\x02\x03\x04\0\0\0\0\x80\0\0\0\0\0\0\0\0\0\0\xCA\0\0\x0A\x0B\0\0\0\0\0\0\0\0", 32));
}

TEST(BuildIconPackage, LayoutAndTheOneByteThatMarksEncryption) {
  const std::string icon = "\x89PNG\r\n\x1A\n";
  const std::string plain = BuildIconPackage(icon, false);
  const std::string encrypted = BuildIconPackage(icon, true);
  // The icon starts at 0xCA, which is 202: 0x80 bytes of head, two entries of 32 bytes and the 10
  // bytes of the name with its closing zero.
  ASSERT_EQ(plain.size(), 202u + icon.size());
  ASSERT_EQ(encrypted.size(), plain.size());
  // The literal is split because C is a hex digit and would otherwise be taken into the \x7F
  // escape.
  EXPECT_EQ(plain.substr(0, 4), "\x7F" "CNT");
  EXPECT_EQ(plain.substr(0x10, 4), std::string("\0\0\0\x02", 4));
  EXPECT_EQ(plain.substr(0x18, 4), std::string("\0\0\0\x80", 4));
  EXPECT_EQ(plain.substr(0x80, 32), PackageEntryBytes(0x200, 0x40000000, 0xC0, 10));
  EXPECT_EQ(plain.substr(0xA0, 32), PackageEntryBytes(0x1200, 0, 0xCA, 8));
  EXPECT_EQ(plain.substr(0xC0, 10), std::string("icon0.png\0", 10));
  EXPECT_EQ(plain.substr(0xCA), icon);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // 0xA8 is byte 8 of the second entry at 0xA0, the top byte of its third word, so encryption
    // shows as 0x80 there and the icon's own bytes stay the same.
    if (i == 0xA8) {
      EXPECT_EQ(plain[i], '\x00');
      EXPECT_EQ(encrypted[i], '\x80');
    } else {
      EXPECT_EQ(plain[i], encrypted[i]) << i;
    }
  }
  const std::string empty = BuildIconPackage("", false);
  EXPECT_EQ(empty.size(), 202u);
  EXPECT_EQ(empty.substr(0xA0, 32), PackageEntryBytes(0x1200, 0, 0xCA, 0));
}

TEST(BuildIconPackage, ThePackageReaderGivesThePlainIconBackAndNotTheEncryptedOne) {
  test::ScratchDir dir;
  const std::string icon = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a picture";
  WriteTestFile(dir / "plain.pkg", BuildIconPackage(icon, false));
  WriteTestFile(dir / "encrypted.pkg", BuildIconPackage(icon, true));
  EXPECT_EQ(FindGamePicture(dir / "plain.pkg", "icon0.png"), icon);
  // The reader answers an encrypted entry with no value instead of throwing or returning the
  // bytes.
  EXPECT_EQ(FindGamePicture(dir / "encrypted.pkg", "icon0.png"), std::nullopt);
}

}  // namespace
}  // namespace hv::setup
