// ReadFileList: the entries of a portable copy's hv-files.json, and the files
// it refuses to read; the install record's lines and its size limit.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "update/check/install_files.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

const std::string kA(64, 'a');
const std::string kB(64, 'b');

// The members of FileEntry that the list provides, without its range. The defaulted comparison
// lets whole vectors be compared, so the order of the entries is checked as well.
struct Entry {
  std::string path;
  std::uint64_t size;
  std::string sha256;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Read(const fs::path& path) {
  std::vector<Entry> entries;
  for (const FileEntry& e : ReadFileList(path)) entries.push_back({e.path, e.size, e.sha256});
  return entries;
}

TEST(ReadFileList, EveryEntryWithAPathInDocumentOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  };
  // A bad size or digest costs an entry only that member: "12" and 1.5 both give 0, and a digest
  // of 5 gives an empty string. A bad path costs the entry, and a document that does not parse to
  // its end costs the whole list, even entries that were complete before the error. The digest's
  // length is not checked at this level, so "ABC" comes through as written.
  const std::vector<Case> cases = {
      {"full entries",
       R"({"files": [{"path": "hv", "size": 123, "sha256": ")" + kA + R"("},
                    {"path": "shaders/a b.spv", "size": 0, "sha256": ")" + kB + R"("}]})",
       {{"hv", 123, kA}, {"shaders/a b.spv", 0, kB}}},
      {"size absent", R"({"files": [{"path": "hv", "sha256": ")" + kA + R"("}]})", {{"hv", 0, kA}}},
      {"size not a whole number", R"({"files": [{"path": "hv", "size": "12"}, {"path": "x", "size": 1.5}]})",
       {{"hv", 0, ""}, {"x", 0, ""}}},
      {"largest size", R"({"files": [{"path": "big", "size": 18446744073709551615}]})",
       {{"big", 18446744073709551615ull, ""}}},
      {"digest as written", R"({"files": [{"path": "hv", "sha256": "ABC"}, {"path": "y", "sha256": 5}]})",
       {{"hv", 0, "ABC"}, {"y", 0, ""}}},
      {"items without a string path are skipped",
       R"({"files": [7, "hv", {"path": 1}, {"sha256": ")" + kA + R"("}, {"path": "kept"}]})", {{"kept", 0, ""}}},
      {"other members ignored", R"({"version": "1.0.0", "files": [{"path": "hv", "mode": 493}]})", {{"hv", 0, ""}}},
      {"no files member", R"({"version": "1.0.0"})", {}},
      {"files not an array", R"({"files": {"path": "hv"}})", {}},
      {"not an object", R"([{"path": "hv"}])", {}},
      {"text after the object", R"({"files": [{"path": "hv"}]} x)", {}},
      {"white space after the object", "{\"files\": [{\"path\": \"hv\"}]}\n\t ", {{"hv", 0, ""}}},
      {"broken", R"({"files": [{"path": "hv"})", {}},
      {"empty", "", {}},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so each write has to replace the list of the case before.
    test::WriteFileText(dir / kFilesListName, c.text);
    EXPECT_EQ(Read(dir / kFilesListName), c.entries);
  }
}

TEST(ReadFileList, SixteenMebibytesAreReadAndOneByteMoreIsNot) {
  const std::string list = R"({"files": [{"path": "hv", "size": 9, "sha256": ")" + kA + R"("}]})";
  test::ScratchDir dir;
  // The padding is white space after the object, which the parser accepts, so the size alone
  // decides between the two files.
  test::WriteFileText(dir / "exact.json", list + std::string(kFilesListLimit - list.size(), ' '));
  test::WriteFileText(dir / "over.json", list + std::string(kFilesListLimit + 1 - list.size(), ' '));
  // Pins the limit as a number. The two files are sized from kFilesListLimit and would follow a
  // changed constant without failing.
  ASSERT_EQ(fs::file_size(dir / "exact.json"), 16777216u);
  EXPECT_EQ(Read(dir / "exact.json"), (std::vector<Entry>{{"hv", 9, kA}}));
  EXPECT_TRUE(Read(dir / "over.json").empty());
}

TEST(ReadFileList, OnlyARegularFileIsRead) {
  const std::string list = R"({"files": [{"path": "hv"}]})";
  test::ScratchDir dir;
  test::WriteFileText(dir / "real.json", list);
  // The link leads to a list that is readable by itself, so an empty result shows that links are
  // refused, not that the content was bad.
  fs::create_symlink(dir / "real.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  fs::create_directory_symlink(dir / "folder.json", dir / "folder-link.json");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here. A reader
  // that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  // Shows that the list itself is good, without which the empty results below would prove nothing.
  EXPECT_EQ(Read(dir / "real.json").size(), 1u);
  for (const char* name : {"missing.json", "link.json", "folder.json", "folder-link.json", "pipe.json"}) {
    EXPECT_TRUE(Read(dir / name).empty()) << name;
  }
}

TEST(ReadFileList, TheGamesReadersTakeTheSameEntries) {
  // The download estimate takes the entries with a 64-character digest, the
  // in-game update the program's name; both read through ReadFileList.
  test::ScratchDir dir;
  test::WriteFileText(dir / kFilesListName, R"({"files": [{"path": "hv", "sha256": ")" + kA +
                                                R"("}, {"path": "short", "sha256": "abc"}, {"path": "hv", "sha256": ")" +
                                                kB + R"("}]})");
  // The folder has no install record, so the list is used. The entry with a 3-character digest is
  // dropped, and the second hv replaces the first, which leaves kB.
  const InstalledFiles files = ReadInstalledFiles(dir.path());
  EXPECT_EQ(files, (InstalledFiles{{"hv", kB}}));
  fs::create_symlink(dir / kFilesListName, dir / "linked.json");
  EXPECT_TRUE(ReadFileList(dir / "linked.json").empty());
}

TEST(ParseInstallRecord, OnlyLinesOfTheRecordsShapeCount) {
  struct Case {
    const char* name;
    std::string line;
    bool kept;
  };
  const std::string kUpper = "3F1C7E0A9B2D4C6E8F0A1B3C5D7E9F1A2B4C6D8E0F1A3B5C7D9E1F2A4B6C8D0E";
  // The blank case is 32 + 1 + 31 = 64 characters with the separator in its usual place, so a
  // check of length and position alone would accept it. The upper-case digest is kept as it is,
  // not turned to lower case.
  const std::vector<Case> cases = {
      {"lower-case digest", "file=" + kA + " bad/x.bin", true},
      {"upper-case digest", "file=" + kUpper + " bad/x.bin", true},
      {"tab for the space", "file=" + kA + "\tbad/x.bin", false},
      {"digest one short", "file=" + std::string(63, 'a') + " #bad/x.bin", false},
      {"digest one long", "file=" + std::string(65, 'a') + " bad/x.bin", false},
      {"not hexadecimal", "file=" + std::string(63, 'a') + "g bad/x.bin", false},
      {"blank in the digest", "file=" + std::string(32, 'a') + " " + std::string(31, 'a') + " bad/x.bin", false},
      {"no path", "file=" + kA + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& line = c.line;
    const std::string text = "hv-port-install 1\nversion=1.1.3\nfile=" + kB + " hv\n" + line + "\n";
    // The good line for hv comes before the tested one, so a refused line must not cost the record
    // its other entries.
    InstalledFiles expected = {{"hv", kB}};
    // Skips the five characters of "file=" and takes the 64 of the digest.
    if (c.kept) expected["bad/x.bin"] = line.substr(5, 64);
    EXPECT_EQ(ParseInstallRecord(text), expected);
  }
}

TEST(ReadInstalledFiles, RecordOverTheLimitIsNotRead) {
  const std::string record = "hv-port-install 1\nversion=1.1.3\nfile=" + kA + " hv\n";
  test::ScratchDir exact;
  // Empty lines are skipped by the parser, so newlines can fill the record up to exactly the
  // limit.
  test::WriteFileText(exact / kInstallRecordName, record + std::string(kFilesListLimit - record.size(), '\n'));
  EXPECT_EQ(ReadInstalledFiles(exact.path()), (InstalledFiles{{"hv", kA}}));

  test::ScratchDir over;
  test::WriteFileText(over / kInstallRecordName, record + std::string(kFilesListLimit + 1 - record.size(), '\n'));
  // This list is valid and would yield hv with kB, so an empty result can only mean that it was
  // not consulted.
  test::WriteFileText(over / kFilesListName, R"({"files": [{"path": "hv", "sha256": ")" + kB + R"("}]})");
  test::LogCapture log;
  EXPECT_TRUE(ReadInstalledFiles(over.path()).empty()) << "the files list does not stand in for a record";
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"warn update: " + PathUtf8(over / kInstallRecordName) +
                                                       " could not be read or is larger than 16777216 bytes; no "
                                                       "installed file is known"});
}

}  // namespace
}  // namespace hv::update
