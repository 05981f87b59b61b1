// The journal file: what the reader accepts and refuses, write-then-read, and
// a write that fails without touching the journal in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/common/scratch.h"
#include "update/journal/journal.h"
#include "update/journal/update_paths.h"
#include "update_fixture.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;
using testing::RunInChild;
using testing::UpdateFolders;

// Every "{root}" becomes the folder that holds the installation.
std::string Fill(std::string text, const fs::path& root) {
  const std::string value = root.string();
  // The search goes on behind the inserted path, so a root that itself contains "{root}" cannot
  // keep the loop going. 6 is the length of that mark.
  for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + value.size())) {
    text.replace(at, 6, value);
  }
  return text;
}

// These texts are joined into kValid, so they must stay above it: within one file such objects are
// initialized in order of definition. Each ends with a line feed, which Replace relies on.
const std::string kHeader = "hv-update-journal 1\n";
const std::string kFolders =
    "install={root}/inst\n"
    "staging={root}/.hv-update-t\n"
    "backup={root}/.hv-update-old-t\n"
    "download={root}/.hv-update-dl-t\n";
// Both steps are valid, so a case that appends a step to kValid is decided by that step alone.
const std::string kRest = "old_version=1.0.0\nnew_version=1.1.0\npid=4242\nstep=r hv\nstep=d data/x\n";
const std::string kValid = kHeader + "state=swapping\n" + kFolders + kRest;

// kValid with one line replaced (or removed, with an empty replacement).
std::string Replace(const std::string& line, const std::string& with) {
  std::string text = kValid;
  const std::size_t at = text.find(line + "\n");
  // When the line is not found, replace() throws std::out_of_range, so a changed kValid cannot
  // silently turn a case into the unaltered text. Removal takes the line feed along and leaves no
  // blank line behind.
  text.replace(at, line.size() + 1, with.empty() ? "" : with + "\n");
  return text;
}

// One journal text, still with its "{root}" marks, and whether ReadJournal has to accept it.
// `name` becomes part of the test's name, so it may hold only letters, digits and underscores and
// must be unique.
struct ReadCase {
  const char* name;
  std::string text;
  bool valid;
};

std::vector<ReadCase> ReadCases() {
  std::string crlf;
  for (const std::vector<std::string> lines = hv::test::SplitLines(kValid); const std::string& line : lines) {
    // The first line must match exactly, so it keeps a bare line feed while the others get a
    // carriage return too. crlf is empty only for that first line.
    crlf += line + (crlf.empty() ? "\n" : "\r\n");
  }
  std::vector<ReadCase> cases = {
      {"Valid", kValid, true},
      {"Empty", "", false},
      {"FirstLineWithCarriageReturn", "hv-update-journal 1\r\n" + kValid.substr(kHeader.size()), false},
      {"FirstLineOtherVersion", "hv-update-journal 2\n" + kValid.substr(kHeader.size()), false},
      {"FirstLineLater", "\n" + kValid, false},
      {"LaterLinesWithCarriageReturns", crlf, true},
      {"StateInOtherCase", Replace("state=swapping", "state=Swapping"), false},
      {"StateUnknown", Replace("state=swapping", "state=done"), false},
      {"NoState", Replace("state=swapping", ""), false},
      {"StateSwapped", Replace("state=swapping", "state=swapped"), true},
      {"StateStarted", Replace("state=swapping", "state=started"), true},
      {"IgnoredLines", kHeader + "\ncolour=blue\nno equals sign\n=empty key\n\r\nstate=swapping\n\n" + kFolders + kRest,
       true},
      {"NoInstall", Replace("install={root}/inst", ""), false},
      {"InstallElsewhere", Replace("install={root}/inst", "install={root}/other"), false},
      {"InstallThroughLink", Replace("install={root}/inst", "install={root}/link"), true},
      {"InstallNotNormal", Replace("install={root}/inst", "install={root}/other/../inst"), true},
      {"NoStaging", Replace("staging={root}/.hv-update-t", ""), false},
      {"StagingInsideInstall", Replace("staging={root}/.hv-update-t", "staging={root}/inst/.hv-update-t"), false},
      {"StagingOnlyPrefix", Replace("staging={root}/.hv-update-t", "staging={root}/.hv-update-"), false},
      {"StagingOtherPrefix", Replace("staging={root}/.hv-update-t", "staging={root}/hv-update-t"), false},
      {"StagingPrefixInOtherCase", Replace("staging={root}/.hv-update-t", "staging={root}/.HV-update-t"), false},
      // A link next to the installation that leads into it is judged by where it leads.
      {"StagingLinkIntoInstall", Replace("staging={root}/.hv-update-t", "staging={root}/.hv-update-link"), false},
      {"StagingWithNul", Replace("staging={root}/.hv-update-t", std::string("staging={root}/.hv-update-t") + '\0' + "/x"),
       false},
      {"BackupWithStagingPrefix", Replace("backup={root}/.hv-update-old-t", "backup={root}/.hv-update-t2"), false},
      {"NoDownloadLine", Replace("download={root}/.hv-update-dl-t", ""), true},
      {"EmptyDownload", Replace("download={root}/.hv-update-dl-t", "download="), true},
      {"DownloadOtherPrefix", Replace("download={root}/.hv-update-dl-t", "download={root}/.hv-update-t3"), false},
      {"NoSteps", kHeader + "state=swapping\n" + kFolders + "old_version=1.0.0\nnew_version=1.1.0\npid=4242\n", true},
  };
  // A step value is the kind, one blank and a relative path: "r hv" is kind r and path hv.
  struct StepCase {
    const char* name;
    const char* value;
    bool valid;
  };
  const StepCase steps[] = {
      {"StepKindUnknown", "x a", false},
      {"StepTooShort", "a", false},
      {"StepTwoCharacters", "a ", false},
      {"StepWithoutBlank", "aXb", false},
      {"StepAbsolute", "a /abs", false},
      {"StepTrailingSeparator", "a b/", false},
      {"StepDotComponent", "a ./x", false},
      {"StepDotDotComponent", "a ../x", false},
      {"StepDotDotInside", "a x/../../y", false},
      {"StepDriveRelative", "a c:x", false},
      {"StepReplaceProgram", "r hv", true},
      {"StepDeleteBelowData", "d data/x", true},
      {"StepBundle", "a Halvane PC Zeda.app", true},
  };
  // The value goes behind kValid's two good steps, so a refusal shows that one bad step rejects
  // the whole journal rather than being skipped.
  for (const StepCase& s : steps) cases.push_back({s.name, kValid + "step=" + s.value + "\n", s.valid});
  return cases;
}

class ReadJournalFile : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadJournalFile, AcceptsOrRefuses) {
  UpdateFolders f;
  // The path {root}/other/../inst resolves only if `other` exists, and InstallElsewhere then names
  // a real folder that is simply not the one holding the journal.
  fs::create_directories(f.root / "other" / "data");
  // `link` leads to the installation and is accepted; .hv-update-link has a valid staging name but
  // leads into the installation's data folder and is refused.
  fs::create_directory_symlink(f.install, f.root / "link");
  fs::create_directory_symlink(f.install / "data", f.root / ".hv-update-link");
  hv::test::WriteFileText(f.journal, Fill(GetParam().text, f.root));

  const std::optional<Journal> read = ReadJournal(f.journal);
  ASSERT_EQ(read.has_value(), GetParam().valid);
  if (!read) return;
  // The folders come back resolved: for InstallThroughLink the text says {root}/link and the
  // result is {root}/inst.
  EXPECT_EQ(read->install, f.install);
  EXPECT_EQ(read->staging, f.staging);
  EXPECT_EQ(read->backup, f.backup);
  EXPECT_EQ(read->old_version, "1.0.0");
  EXPECT_EQ(read->new_version, "1.1.0");
  EXPECT_EQ(read->pid, 4242u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadJournalFile, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A line splits at its first equals sign, so "new_version=1.1=beta=2" gives "1.1=beta=2". The pid
// skips leading blanks and stops at the first character that is no digit, so " \t77 apples" gives
// 77. Step paths are kept as written, doubled separator included; only the carriage return at the
// line's end is dropped.
TEST(ReadJournal, KeepsValuesAndStepsAsWritten) {
  UpdateFolders f;
  hv::test::WriteFileText(f.journal, Fill(kHeader +
                                              "state=started\n"
                                              "old_version=first\n" +
                                              kFolders +
                                              "old_version=0.9\n"  // a key seen again replaces its value
                                              "new_version=1.1=beta=2\n"
                                              "pid= \t77 apples\n"
                                              "step=r hv\n"
                                              "step=d data/x//y\n"
                                              "step=a Halvane PC Zeda.app\r\n"
                                              "step=a new/deep/file.bin",  // no line feed at the end
                                          f.root));
  const std::optional<Journal> read = ReadJournal(f.journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, JournalState::Started);
  EXPECT_EQ(read->old_version, "0.9");
  EXPECT_EQ(read->new_version, "1.1=beta=2");
  EXPECT_EQ(read->pid, 77u);
  EXPECT_EQ(read->download, f.download);
  const std::vector<JournalStep> steps = {
      {'r', "hv"}, {'d', "data/x//y"}, {'a', "Halvane PC Zeda.app"}, {'a', "new/deep/file.bin"}};
  EXPECT_EQ(read->steps, steps);
}

// An unreadable pid does not make the journal invalid; it becomes 0, which JournalWriterRunning
// takes for no updater.
TEST(ReadJournal, PidWithoutDigitsIsZero) {
  UpdateFolders f;
  hv::test::WriteFileText(f.journal, Fill(Replace("pid=4242", "pid=none"), f.root));
  const std::optional<Journal> read = ReadJournal(f.journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pid, 0u);
}

// The updater is known by its id and its start time: a dead updater's id
// that another process was given is no updater, and the interrupted swap is
// undone. A journal written before the start time was kept goes by the id.
TEST(JournalWriterRunning, TheIdAndTheStartTimeNameTheUpdater) {
  const std::uint64_t self = static_cast<std::uint64_t>(::getpid());
  const std::uint64_t started = ProcessStartTime(static_cast<std::uint32_t>(self));
  ASSERT_NE(started, 0u) << "this process's start time cannot be read";
  // A journal's pid has 64 bits, the process query 32. A larger value counts as not running
  // instead of being cut down to the id of some other process: 2^32 + 5 would become 5.
  const auto running = [](std::uint64_t pid) { return pid <= UINT32_MAX && IsProcessRunning(static_cast<std::uint32_t>(pid)); };
  struct Case {
    const char* name;
    std::uint64_t pid, start;
    bool writerRunning;
  };
  const Case cases[] = {
      {"this very process", self, started, true},
      {"its id, given again to a later process", self, started + 1, false},
      {"its id, given again to an earlier one", self, started - 1, false},
      {"a journal without the start time", self, 0, true},
      {"no updater", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal j;
    j.pid = c.pid;
    j.pid_start = c.start;
    // The id is running in the first four cases, so the start time decides: it must be exactly the
    // process's own, one off either way means another process, and 0 leaves the decision to the
    // id.
    EXPECT_EQ(JournalWriterRunning(j, running), c.writerRunning);
  }
  Journal gone;
  gone.pid = self;
  gone.pid_start = started;
  EXPECT_FALSE(JournalWriterRunning(gone, [](std::uint64_t) { return false; })) << "an id that runs nothing";
  // An empty function cannot be called; without a way to ask, the answer is that no writer runs.
  EXPECT_FALSE(JournalWriterRunning(gone, {}));
}

// Nothing at the path and a folder at the path both give nullopt, not an exception.
TEST(ReadJournal, MissingFileOrFolderIsRefused) {
  UpdateFolders f;
  EXPECT_FALSE(ReadJournal(f.journal));
  fs::create_directory(f.journal);
  EXPECT_FALSE(ReadJournal(f.journal));
}

// A journal is read only up to 16 MiB: a valid one padded with blank lines
// to exactly the limit is read; one byte more, or a 300 MB file (sparse, its
// NUL bytes would read as a line to skip), is refused before it is read.
TEST(ReadJournal, AFileLargerThan16MiBIsRefused) {
  UpdateFolders f;
  const std::string text = Fill(kValid, f.root);
  // Keeps the subtraction below from wrapping around, since size() is unsigned.
  ASSERT_LT(text.size(), kMaxJournalBytes);
  std::string padded = text + std::string(kMaxJournalBytes - text.size(), '\n');
  hv::test::WriteFileText(f.journal, padded);
  EXPECT_TRUE(ReadJournal(f.journal));
  padded += '\n';
  hv::test::WriteFileText(f.journal, padded);
  EXPECT_FALSE(ReadJournal(f.journal));

  hv::test::WriteFileText(f.journal, text);
  // The valid text still stands at the front, so the size alone is the reason for the refusal.
  fs::resize_file(f.journal, 300'000'000);
  EXPECT_FALSE(ReadJournal(f.journal));
}

TEST(ReadJournal, JournalMovedToAnotherInstallationIsRefused) {
  UpdateFolders f;
  // The text is the same in both places and names {root}/inst. Under copy/data it lies in another
  // folder than the one it describes, so `install` is tied to where the journal lies.
  const fs::path moved = f.root / "copy" / "data" / "update-journal.txt";
  hv::test::WriteFileText(moved, Fill(kValid, f.root));
  EXPECT_FALSE(ReadJournal(moved));
  hv::test::WriteFileText(f.journal, Fill(kValid, f.root));
  EXPECT_TRUE(ReadJournal(f.journal));
}

TEST(WriteJournal, WritesTheFormatAndReadsBackTheSameRecord) {
  UpdateFolders f;
  fs::remove_all(f.install / "data");  // the writer makes the folder
  Journal j = f.Record();
  j.state = JournalState::Swapped;
  // The largest 64-bit value: passed through a narrower type on the way out or in, it would not
  // come back.
  j.pid = 18446744073709551615u;
  j.pid_start = 987654321;
  j.steps = {{'r', "hv"}, {'a', "data/new/x.bin"}, {'d', "old.txt"}, {'r', "Halvane PC Zeda.app"}};
  ASSERT_TRUE(WriteJournal(f.journal, j));

  // Comparing the exact text fixes the order of the keys as well, which reading back alone would
  // not notice.
  EXPECT_EQ(hv::test::ReadFileText(f.journal), Fill(kHeader +
                                                        "state=swapped\n" + kFolders +
                                                        "old_version=1.0.0\n"
                                                        "new_version=1.1.0\n"
                                                        "pid=18446744073709551615\n"
                                                        "pid_start=987654321\n"
                                                        "step=r hv\n"
                                                        "step=a data/new/x.bin\n"
                                                        "step=d old.txt\n"
                                                        "step=r Halvane PC Zeda.app\n",
                                                    f.root));
  // No helper file may stay beside the journal after a successful write.
  EXPECT_FALSE(fs::exists(f.journal.string() + ".new"));
  const std::optional<Journal> read = ReadJournal(f.journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, j);
}

TEST(WriteJournal, ReadBackGivesCanonicalFolders) {
  UpdateFolders f;
  fs::create_directory_symlink(f.install, f.root / "link");
  Journal j = f.Record();
  // Both paths reach the right folders by a detour, one through the link and one through "..",
  // while the record read back holds the resolved ones and so equals the plain fixture record.
  j.install = f.root / "link";
  j.staging = f.install / ".." / ".hv-update-t";
  j.download.clear();
  ASSERT_TRUE(WriteJournal(f.journal, j));
  const std::optional<Journal> read = ReadJournal(f.journal);
  ASSERT_TRUE(read);
  Journal expected = f.Record();
  expected.download.clear();
  EXPECT_EQ(*read, expected);

  // And the next write replaces it.
  expected.state = JournalState::Started;
  ASSERT_TRUE(WriteJournal(f.journal, expected));
  EXPECT_EQ(ReadJournal(f.journal), expected);
}

TEST(WriteJournal, FailedWriteLeavesTheOldJournal) {
  UpdateFolders f;
  Journal j = f.Record();
  j.steps = {{'r', "hv"}};
  ASSERT_TRUE(WriteJournal(f.journal, j));
  const std::string before = hv::test::ReadFileText(f.journal);

  // No file may grow past 64 bytes: the new text does not fit.
  j.state = JournalState::Started;
  // The limit holds for a whole process, so it is set in a child and the test itself can go on
  // writing files. The exit codes tell the outcomes apart: 0 for a write that reported failure, 1
  // for one that claimed success, 2 for a limit that could not be set.
  const int status = RunInChild([&] {
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    // By default SIGXFSZ ends the process; once ignored, the write fails with EFBIG and
    // WriteJournal can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    return WriteJournal(f.journal, j) ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "the write must report its failure";
  EXPECT_EQ(hv::test::ReadFileText(f.journal), before);
  // The failed record said Started, so Swapping shows that the old journal is still the one in
  // force.
  EXPECT_EQ(ReadJournal(f.journal)->state, JournalState::Swapping);
}

TEST(WriteJournal, RenameRefusedReportsFailure) {
  UpdateFolders f;
  hv::test::WriteFileText(f.journal / "in-the-way", "x");  // a folder with content stands at the journal's name
  // A plain file cannot be renamed over a folder, so the new text cannot take its place; the call
  // must return false and leave the folder.
  EXPECT_FALSE(WriteJournal(f.journal, f.Record()));
  EXPECT_TRUE(fs::is_directory(f.journal));
}

TEST(WriteJournal, TextsThatWouldBreakTheirLineAreRefused) {
  UpdateFolders f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record()));
  const std::string before = hv::test::ReadFileText(f.journal);
  // Each record spoils one text. A line feed in a version, a step or a folder would begin a line
  // of its own, as "1.1\nstate=started" would set the state. A carriage return at the end would be
  // lost, since the reader drops it there.
  std::vector<Journal> records(4, f.Record());
  records[0].new_version = "1.1\nstate=started";
  records[1].old_version = "1.0\r";
  records[2].steps = {{'a', "x\nstep=d hv"}};
  records[3].staging = f.root / ".hv-update-a\nb";
  for (const Journal& j : records) {
    EXPECT_FALSE(WriteJournal(f.journal, j));
    EXPECT_EQ(hv::test::ReadFileText(f.journal), before);
  }
  // A carriage return inside a text reads back unchanged and is written.
  Journal inside = f.Record();
  inside.new_version = "1.1\r-beta";
  ASSERT_TRUE(WriteJournal(f.journal, inside));
  EXPECT_EQ(ReadJournal(f.journal), inside);
}

// One question to IsUpdateTemporary: is `candidate` a folder directly beside `install` whose name
// starts with `prefix` and goes on after it?
struct TemporaryCase {
  const char* install;
  const char* candidate;
  const char* prefix;
  bool expected;
};

// Paths are compared as text, case included, so one that only resolves to a neighbour of the
// installation is refused. Empty paths and a null prefix give false.
TEST(IsUpdateTemporary, Rules) {
  const TemporaryCase cases[] = {
      {"/g/inst", "/g/.hv-update-a", kStagingPrefix, true},
      {"/g/inst", "/g/.hv-update-old-a", kBackupPrefix, true},
      {"/g/inst", "/g/.hv-update-dl-a", kDownloadPrefix, true},
      {"/g/inst", "/g/.hv-update-old-a", kStagingPrefix, true},  // a backup name passes the staging rule
      {"/g/inst", "/g/.hv-update-a", kBackupPrefix, false},
      {"/g/inst", "/g/.hv-update-", kStagingPrefix, false},  // nothing after the prefix
      {"/g/inst", "/g/.hv-update-old-", kBackupPrefix, false},
      {"/g/inst", "/g/.HV-UPDATE-a", kStagingPrefix, false},
      {"/g/inst", "/g/x.hv-update-a", kStagingPrefix, false},
      {"/g/inst", "/g/inst/.hv-update-a", kStagingPrefix, false},  // inside the installation
      {"/g/inst", "/h/.hv-update-a", kStagingPrefix, false},
      {"/g/inst", "/g/x/../.hv-update-a", kStagingPrefix, false},  // compared as written
      {"/g/inst", "/g/.hv-update-a/", kStagingPrefix, false},
      {"/g/inst", "/g/.hv-update-a\\b", kStagingPrefix, false},
      {"/g/inst", "", kStagingPrefix, false},
      {"", "/g/.hv-update-a", kStagingPrefix, false},
      {"/g/inst", "/g/.hv-update-a", nullptr, false},
      {"/g/.hv-update-a", "/g/.hv-update-a", kStagingPrefix, false},  // the installation itself
  };
  for (const TemporaryCase& c : cases) {
    // The message replaces a null prefix, since streaming a null char pointer is undefined.
    EXPECT_EQ(IsUpdateTemporary(c.install, c.candidate, c.prefix), c.expected)
        << c.install << " | " << c.candidate << " | " << (c.prefix ? c.prefix : "(null)");
  }
}

TEST(IsSafeRelativePath, Rules) {
  // Components are judged whole: "..x" and "y.." merely contain dots and pass, while "." and ".."
  // are refused wherever they stand. A colon is refused in any component, which rules out drive
  // paths such as "c:x". The explicit length 4 keeps the zero byte in the last case.
  const std::pair<std::string, bool> cases[] = {
      {"hv", true},
      {"data/x.pak", true},
      {"Halvane PC Zeda.app", true},
      {"a/b/c.d", true},
      {"..x/y..", true},
      {"", false},
      {"/abs", false},
      {"/", false},
      {"a/", false},
      {".", false},
      {"..", false},
      {"./x", false},
      {"x/.", false},
      {"../x", false},
      {"a/../b", false},
      {"c:x", false},
      {"c:/x", false},
      {"a/b:c", false},
      {std::string("a\0/b", 4), false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsSafeRelativePath(text), expected) << '"' << text << '"';
}

TEST(PathFromUtf8, KeepsTheBytes) {
  // The escapes are UTF-8 bytes of accented letters and a Japanese character; \xA9 ends before `t`
  // because t is no hex digit.
  const std::string text = "data/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.bin";
  EXPECT_EQ(PathFromUtf8(text).native(), text);
  EXPECT_EQ(GenericUtf8(PathFromUtf8(text)), text);
}

}  // namespace
}  // namespace hv::update
