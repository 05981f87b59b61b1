// The download estimate over scratch installations: the manifest is built in
// memory (its signature is the reader's business), the install record and
// the files on disk are written per case.
#include "update/check/download_estimate.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::update {
namespace {

// Each digest is 64 lower-case hexadecimal characters, the length a recorded one must have to
// count. The three differ, so a digest matched to the wrong file changes the sum.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

// A record line as the updater writes it.
std::string RecordLine(const std::string& digest, const std::string& path) { return "file=" + digest + " " + path; }

// Members a case leaves out keep their defaults. A case that names no record therefore gets an
// empty record file, which is not the same as none; a missing record has to be asked for with "-".
struct Case {
  const char* name;
  std::string system = "linux";
  bool withFiles = true;
  std::vector<FileEntry> entries;
  std::string record;  // hv-install-manifest.txt; "-" for none
  std::string filesList;  // hv-files.json; empty for none
  std::map<std::string, std::string> disk;  // installed files: path -> bytes
  std::uint64_t expected;
};

// The package of 1000 bytes is offered for "linux" alone, so asking for another system gives 0.
// Without withFiles the map has no "linux" key, which differs from a key with an empty list; the
// table has a case for both and expects the full 1000 from each.
UpdateManifest MakeManifest(const Case& c) {
  UpdateManifest m;
  m.version = "1.2.0";
  m.packages["linux"] = {"HalvanePC.Zeda.Setup-linux", 1000, kA};
  if (c.withFiles) m.files["linux"] = c.entries;
  return m;
}

// The last two numbers are the entry's range, offset and length: 0 + 300 = 300 and 300 + 200 = 500
// are where the next ranges begin, and the lengths add up to 700. The second number is the
// installed size and has to agree with the 3, 4 and 5 bytes in kThreeOnDisk, or the file counts as
// changed.
const std::vector<FileEntry> kThree = {
    {"hv", 3, kA, 0, 300},
    {"data/x.bin", 4, kB, 300, 200},
    {"lib/y.so", 5, kC, 500, 200},
};
const std::map<std::string, std::string> kThreeOnDisk = {{"hv", "abc"}, {"data/x.bin", "abcd"}, {"lib/y.so", "abcde"}};
const std::string kThreeRecord = "hv-port-install 1\nversion=1.1.3\n" + RecordLine(kA, "hv") + "\n" +
                                 RecordLine(kB, "data/x.bin") + "\n" + RecordLine(kC, "lib/y.so") + "\n";

TEST(DownloadBytes, Table) {
  // Valid JSON followed by 17 MiB of blanks, over the 16 MiB limit of the reader. If it were read,
  // hv would count as current and its case would give 400 instead of 700.
  const std::string big = R"({"files": [{"path": "hv", "sha256": ")" + kA + R"("}]})" + std::string(17 << 20, ' ');
  // The estimate adds up the range lengths of files whose recorded digest or size on disk does not
  // match. Above 700 of the package's 1000 bytes it gives the whole package: 350 + 350 stays 700,
  // but 350 + 351 = 701 becomes 1000. In the record line of 5 + 62 + 1 + 2 = 70 characters the
  // digest is two short, so hv is unknown and its 300 are added.
  const std::vector<Case> cases = {
      {.name = "no package for the system", .system = "windows", .entries = kThree, .expected = 0},
      {.name = "no file list", .withFiles = false, .record = kThreeRecord, .disk = kThreeOnDisk, .expected = 1000},
      {.name = "empty file list", .record = kThreeRecord, .disk = kThreeOnDisk, .expected = 1000},
      {.name = "an entry without a range",
       .entries = {kThree[0], {"z", 1, kA, 0, 0}},
       .record = kThreeRecord,
       .disk = kThreeOnDisk,
       .expected = 1000},
      {.name = "fresh installation", .entries = kThree, .record = kThreeRecord, .disk = kThreeOnDisk, .expected = 0},
      {.name = "changed files of 700",
       .entries = {{"p", 1, kA, 0, 350}, {"q", 1, kA, 350, 350}},
       .record = "-",
       .expected = 700},
      {.name = "changed files of 701",
       .entries = {{"p", 1, kA, 0, 350}, {"q", 1, kA, 350, 351}},
       .record = "-",
       .expected = 1000},
      {.name = "record line of 70 characters",
       .entries = kThree,
       .record = "file=" + kA.substr(0, 62) + " hv\n" + RecordLine(kB, "data/x.bin") + "\n" +
                 RecordLine(kC, "lib/y.so") + "\n",
       .disk = kThreeOnDisk,
       .expected = 300},
      {.name = "prefix with a capital F",
       .entries = kThree,
       .record = "File=" + kA + " hv\n" + RecordLine(kB, "data/x.bin") + "\n" + RecordLine(kC, "lib/y.so") + "\n",
       .disk = kThreeOnDisk,
       .expected = 300},
      {.name = "carriage returns",
       .entries = kThree,
       .record = RecordLine(kA, "hv") + "\r\n" + RecordLine(kB, "data/x.bin") + "\r\n" + RecordLine(kC, "lib/y.so"),
       .disk = kThreeOnDisk,
       .expected = 0},
      {.name = "digest recorded in upper case",
       .entries = kThree,
       .record = RecordLine(std::string(64, 'A'), "hv") + "\n" + RecordLine(kB, "data/x.bin") + "\n" +
                 RecordLine(kC, "lib/y.so") + "\n",
       .disk = kThreeOnDisk,
       .expected = 300},
      {.name = "size on disk differs",
       .entries = kThree,
       .record = kThreeRecord,
       .disk = {{"hv", "abcd"}, {"data/x.bin", "abcd"}, {"lib/y.so", "abcde"}},
       .expected = 300},
      {.name = "file missing on disk",
       .entries = kThree,
       .record = kThreeRecord,
       .disk = {{"hv", "abc"}, {"data/x.bin", "abcd"}},
       .expected = 200},
      {.name = "files list when there is no record",
       .entries = kThree,
       .record = "-",
       .filesList = R"({"files": [{"path": "hv", "sha256": ")" + kA + R"("}, {"path": "data/x.bin", "sha256": ")" +
                    kB + R"("}, {"path": "lib/y.so", "sha256": "short"}]})",
       .disk = kThreeOnDisk,
       .expected = 200},
      {.name = "files list of 17 MiB", .entries = kThree, .record = "-", .filesList = big, .disk = kThreeOnDisk,
       .expected = 700},
      {.name = "record wins over the files list",
       .entries = kThree,
       .record = RecordLine(kA, "hv") + "\n",
       .filesList = R"({"files": [{"path": "lib/y.so", "sha256": ")" + kC + R"("}]})",
       .disk = kThreeOnDisk,
       .expected = 400},
      {.name = "a later line wins",
       .entries = kThree,
       .record = kThreeRecord + RecordLine(kB, "hv") + "\n",
       .disk = kThreeOnDisk,
       .expected = 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps files of an earlier case from counting as installed in a later
    // one.
    test::ScratchDir install;
    if (c.record != "-") test::WriteFileText(install / "hv-install-manifest.txt", c.record);
    if (!c.filesList.empty()) test::WriteFileText(install / "hv-files.json", c.filesList);
    for (const auto& [path, bytes] : c.disk) test::WriteFileText(install / path, bytes);
    EXPECT_EQ(DownloadBytes(MakeManifest(c), c.system, install.path()), c.expected);
  }
}

// A record that is no regular file is not read (a pipe would never end), and
// the files list is not taken in its place either.
TEST(DownloadBytes, RecordThatIsAPipe) {
  test::ScratchDir install;
  ASSERT_EQ(::mkfifo((install / "hv-install-manifest.txt").c_str(), 0600), 0);
  // The list and the file on disk both match the manifest's entry, so falling back to the list
  // would give 0. The expected 300 is the range of hv, counted because no installed digest is
  // known.
  test::WriteFileText(install / "hv-files.json", R"({"files": [{"path": "hv", "sha256": ")" + kA + R"("}]})");
  test::WriteFileText(install / "hv", "abc");
  UpdateManifest m;
  m.packages["linux"] = {"HalvanePC.Zeda.Setup-linux", 1000, kA};
  m.files["linux"] = {kThree[0]};
  EXPECT_EQ(DownloadBytes(m, "linux", install.path()), 300u);
}

}  // namespace
}  // namespace hv::update
