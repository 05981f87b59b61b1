// What a chosen folder holds (new, an installation with or without its
// record, a portable copy, something else), the check of an interrupted
// update's journal, the write tests of a game folder and the comparison of
// installed files with payload entries.
#include "updater/setup/install_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/game_source_files.h"
#include "update/check/install_files.h"
#include "update/journal/journal.h"
#include "updater/entry/setup_hooks.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Expected texts are compared whole with what the inspection throws, so a reworded message fails
// the rows that use it. This one is expected for a regular file, a link and a folder that can't be
// listed; the next one is for a real folder with content that shows no sign of an installation.
constexpr char kChooseNew[] = "Choose a new installation folder. Existing folders are never overwritten.";
constexpr char kSomethingElse[] =
    "This folder holds something else. Choose a new installation folder, or a folder with a Halvane install to "
    "update it.";

// Turns the outcome into one string, so a single EXPECT_EQ covers both a normal return and the
// exact message of a throw. Something thrown that isn't a std::exception passes through and fails
// the test.
template <typename Check>
std::string ResultOf(Check&& check) {
  try {
    check();
    return "passed";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Parent folders are made first, so a row can write a nested file straight into an install folder
// that doesn't exist yet. Folders that are already there are no error.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  test::WriteFileText(file, text);
}

// 64 characters is the length of a SHA-256 digest in hex. A different character per file shows
// which digest was read with which name: Digest('b') appears as "bb" in a summary.
std::string Digest(char c) { return std::string(64, c); }

// A short summary of an inspection, so that one table states every field.
std::string Summary(const InstallFolderInfo& info) {
  // Empty fields leave no trace in the text, so a bare "-" states that no field was filled in, and
  // an unexpected extra field breaks the comparison just as a missing one does.
  std::ostringstream out;
  out << (info.isInstall ? "install" : "-") << (info.hasRecord ? " record" : "") << (info.portable ? " portable" : "");
  if (!info.version.empty()) out << " version=" << info.version;
  if (!info.source.empty()) out << " source=" << info.source;
  for (const auto& [name, sha] : info.recordFiles) out << " file=" << name << ":" << sha.substr(0, 2);
  for (const update::FileEntry& entry : info.listedFiles) out << " listed=" << entry.path;
  return out.str();
}

// A refusal's message takes the place of the summary, so the table needs only one expected column
// for accepted and refused folders.
std::string Inspect(const fs::path& folder) {
  try {
    return Summary(InspectInstallFolder(folder));
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The two signs of an installation made without a record.
void ProgramSign(const fs::path& folder) { Write(folder / "hv", "program"); }
// Both archives have to be regular files for this sign to count; a row below turns one of them
// into a folder and expects a refusal.
void ArchiveSign(const fs::path& folder) {
  Write(folder / "CUSA58203/chunk1.psarc", "chunk");
  Write(folder / "CUSA58203/texture.qar", "texture");
}

// The size matches the 7 bytes of "program" that ProgramSign writes, while the digest is far too
// short to match. The entry is still expected in listedFiles, so reading the list doesn't depend
// on comparing it with the file on disk.
constexpr char kFilesList[] = R"({"files": [{"path": "hv", "size": 7, "sha256": "ab"}]})";

TEST(InspectInstallFolder, TellsFoldersApart) {
  struct Case {
    const char* label;
    // The folder is passed as a path that doesn't exist yet; each row decides whether it becomes a
    // folder, a file or a link. The scratch path is for things that must lie outside it, such as
    // the target of a link.
    std::function<void(const fs::path& folder, const fs::path& scratch)> make;
    std::string expected;
  };
  const std::string header = std::string(kInstallRecordHeader) + "\n";
  const Case cases[] = {
      {"missing", [](const fs::path&, const fs::path&) {}, "-"},
      {"empty", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, "-"},
      {"only an empty sub-folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f / "sub"); },
       kSomethingElse},
      {"a regular file", [](const fs::path& f, const fs::path&) { Write(f, "x"); }, kChooseNew},
      {"a link to an empty folder",
       [](const fs::path& f, const fs::path& s) {
         // An empty folder is accepted when named directly, so the refusal here comes from the
         // link alone.
         fs::create_directory(s / "empty");
         fs::create_directory_symlink(s / "empty", f);
       },
       kChooseNew},
      {"a record",
       [&](const fs::path& f, const fs::path&) {
         // One record covers several reading rules. The later version=1.2 and source=/games/dump
         // replace the earlier values, a carriage return at a line's end is dropped, and the blank
         // line and "other line" are passed over. The files under data/ and Data/ are left out of
         // the result whatever their case, while a name with a space, "shaders/a b.spv", is kept
         // whole.
         Write(f / "hv-install-manifest.txt",
               header + "version=1.0\nsource=/old\r\n\nfile=" + Digest('a') + " hv\nversion=1.2\r\nsource=/games/dump\n" +
                   "file=" + Digest('b') + " data/settings.ini\nfile=" + Digest('c') + " Data/saves/x\n" +
                   "file=" + Digest('d') + " shaders/a b.spv\r\nother line\n");
         // Listed files come from this list and recorded files from the record; the two are
         // reported separately even when both name hv.
         Write(f / "hv-files.json", kFilesList);
       },
       "install record version=1.2 source=/games/dump file=hv:aa file=shaders/a b.spv:dd listed=hv"},
      {"a record found ignoring case",
       [&](const fs::path& f, const fs::path&) { Write(f / "HV-Install-Manifest.TXT", header + "version=2\n"); },
       "install record version=2"},
      {"file lines of 70 and 71 bytes",
       [&](const fs::path& f, const fs::path&) {
         // "file=" is 5 bytes, the digest 64 and the space 1, which makes 70 with an empty name;
         // that line is dropped. One more byte gives the name "x", the shortest that is accepted.
         Write(f / "hv-install-manifest.txt", header + "file=" + Digest('e') + " \nfile=" + Digest('f') + " x\n");
       },
       "install record file=x:ff"},
      {"an unsafe name",
       [&](const fs::path& f, const fs::path&) {
         // The backslash counts as a separator here, although it is an ordinary character in a
         // Linux file name. One such line refuses the whole folder instead of being skipped.
         Write(f / "hv-install-manifest.txt", header + "file=" + Digest('a') + " ..\\x\n");
       },
       "Unsafe payload path."},
      {"a header with a carriage return, no signs",
       [](const fs::path& f, const fs::path&) {
         // A carriage return is dropped on later lines but not on the header, which must match
         // exactly. Without a header the file is no record, so the folder is judged by its signs,
         // and it has none.
         Write(f / "hv-install-manifest.txt", "hv-port-install 1\r\nversion=1\n");
       },
       kSomethingElse},
      {"a header with a carriage return, both signs",
       [](const fs::path& f, const fs::path&) {
         // The same broken header, but now the signs decide: the folder is an installation without
         // a record, and version=1 is not taken from the file.
         Write(f / "hv-install-manifest.txt", "hv-port-install 1\r\nversion=1\n");
         ProgramSign(f);
         ArchiveSign(f);
       },
       "install"},
      {"no record: program and archives",
       [](const fs::path& f, const fs::path&) {
         ProgramSign(f);
         ArchiveSign(f);
         Write(f / "hv-files.json", kFilesList);
       },
       "install listed=hv"},
      {"no record: program and a title folder",
       [](const fs::path& f, const fs::path&) {
         ProgramSign(f);
         // A title folder serves in place of the two archives as the second sign. A failed ASSERT
         // leaves only this lambda, so the row's comparison still runs afterwards.
         ASSERT_TRUE(test::GameSourceFiles(f).Dump("CUSA58214").Write());
       },
       "install"},
      {"no record: the program is a link",
       [](const fs::path& f, const fs::path& s) {
         Write(s / "real-hv", "program");
         // Unlike Write, create_symlink doesn't make the parent folder, so the folder has to exist
         // first.
         fs::create_directories(f);
         // The link leads to a regular file and the archives are in place, so the refusal shows
         // that the program itself must not be a link.
         fs::create_symlink(s / "real-hv", f / "hv");
         ArchiveSign(f);
       },
       kSomethingElse},
      {"no record: the program alone", [](const fs::path& f, const fs::path&) { ProgramSign(f); }, kSomethingElse},
      {"no record: the archives alone", [](const fs::path& f, const fs::path&) { ArchiveSign(f); }, kSomethingElse},
      {"no record: an archive is a folder",
       [](const fs::path& f, const fs::path&) {
         ProgramSign(f);
         Write(f / "CUSA58203/chunk1.psarc", "chunk");
         // The name is there, but as a folder; a check for existence alone would wrongly accept
         // this row.
         fs::create_directories(f / "CUSA58203/texture.qar");
       },
       kSomethingElse},
  };
  // Each row gets its own scratch folder, so nothing a former row wrote can count as a sign or a
  // record in the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchDir dir;
    const fs::path folder = dir / "install";
    c.make(folder, dir.path());
    EXPECT_EQ(Inspect(folder), c.expected);
  }
}

// Runs without privileges because root isn't held back by permission bits and would list the
// folder anyway.
TEST(InspectInstallFolder, AFolderThatCannotBeListedIsRefused) {
  test::ScratchDir dir;
  ProgramSign(dir / "install");
  test::RunUnprivileged(
      [&] {
        // Write and execute without read lets a file be opened by name but doesn't let the folder
        // be listed. What can't be listed can't be told apart, so the answer is to choose another
        // folder.
        fs::permissions(dir / "install", fs::perms::owner_write | fs::perms::owner_exec);
        EXPECT_EQ(Inspect(dir / "install"), kChooseNew);
        // Read access is given back so that later steps can list the folder again.
        fs::permissions(dir / "install", fs::perms::owner_all);
      },
      {dir.path()});
}

TEST(ReadInstallRecord, LeavesTheInfoAloneWithoutTheHeader) {
  // Near misses of the header: nothing at all, a carriage return, another number and a leading
  // space. Each must be taken as no record.
  for (const std::string text : {"", "hv-port-install 1\r\n", "hv-port-install 2\n", " hv-port-install 1\n"}) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    InstallFolderInfo info;
    // A value set beforehand shows that a refused record neither clears nor changes the info it
    // was given.
    info.version = "kept";
    EXPECT_FALSE(ReadInstallRecord(in, "/games/hv", info));
    EXPECT_EQ(Summary(info), "- version=kept");
  }
  // The header counts even when the stream ends right after it, and it alone is enough to set both
  // the install and the record flag.
  std::istringstream bare("hv-port-install 1");  // no line feed at all
  InstallFolderInfo info;
  EXPECT_TRUE(ReadInstallRecord(bare, "/games/hv", info));
  EXPECT_EQ(Summary(info), "install record");
}

// A known release table for the portable copies below.
const std::string kReleaseDigest = Digest('7');
// Built from kReleaseDigest, which therefore has to stay defined above it: within one source file
// such objects are initialised in the order of their definitions.
const update::KnownRelease kReleases[] = {{kReleaseDigest, "0.9.1"}};

// Passes the small table above instead of a real one, so the versions expected below depend only
// on this file. There is no catch here: a portable check that throws fails the test.
std::string InspectPortable(const fs::path& folder,
                            const std::function<std::string(const fs::path&)>& hash = [](const fs::path&) {
                              return kReleaseDigest;
                            }) {
  return Summary(InspectPortableFolder(folder, hash, kReleases));
}

TEST(InspectPortableFolder, TellsPortableCopiesApart) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& scratch)> make;
    std::function<std::string(const fs::path&)> hash;
    std::string expected;
  };
  const auto known = [](const fs::path&) { return kReleaseDigest; };
  const auto unknown = [](const fs::path&) { return Digest('0'); };
  // The return type is written out because a lambda that only throws would otherwise be deduced to
  // return void and wouldn't fit the hash type.
  const auto throws = [](const fs::path&) -> std::string { throw std::runtime_error("no hash"); };
  // The smallest portable copy: a program and a list that names it, with no archives needed. Many
  // rows below start from it and change one thing.
  const auto portable = [](const fs::path& f, const fs::path&) {
    ProgramSign(f);
    Write(f / "hv-files.json", kFilesList);
  };
  // The first four rows differ only in the hash. The digest serves to look up a version, so an
  // unknown digest, a throw or a null hash leaves the version empty and the copy still portable.
  const Case cases[] = {
      {"a portable copy", portable, known, "install portable version=0.9.1 listed=hv"},
      {"an unknown release", portable, unknown, "install portable listed=hv"},
      {"a hash that throws", portable, throws, "install portable listed=hv"},
      {"no hash", portable, nullptr, "install portable listed=hv"},
      {"a record beside it",
       [&](const fs::path& f, const fs::path& s) {
         portable(f, s);
         // The content is no valid record, yet the copy is no longer portable: something standing
         // under the record's name is enough.
         Write(f / "hv-install-manifest.txt", "not even a header");
       },
       known, "-"},
      {"a record that is a folder",
       [&](const fs::path& f, const fs::path& s) {
         portable(f, s);
         fs::create_directories(f / "hv-install-manifest.txt");
       },
       known, "-"},
      {"a record that is a dangling link",
       [&](const fs::path& f, const fs::path& s) {
         portable(f, s);
         // fs::exists follows links and reports a dangling one as absent, so this row needs a
         // check that looks at the link itself.
         fs::create_symlink(s / "gone", f / "hv-install-manifest.txt");
       },
       known, "-"},
      {"the list names HV only",
       [](const fs::path& f, const fs::path&) {
         ProgramSign(f);
         // Names in the list are compared with exact case, so "HV" doesn't stand for the program
         // "hv". The record's own file name, in contrast, is found ignoring case.
         Write(f / "hv-files.json", R"({"files": [{"path": "HV", "size": 7}, {"path": "lib.so", "size": 1}]})");
       },
       known, "-"},
      {"no program",
       [](const fs::path& f, const fs::path&) { Write(f / "hv-files.json", kFilesList); }, known, "-"},
      {"the program is a folder",
       [](const fs::path& f, const fs::path&) {
         fs::create_directories(f / "hv");
         Write(f / "hv-files.json", kFilesList);
       },
       known, "-"},
      {"a link to a portable copy",
       [&](const fs::path& f, const fs::path& s) {
         // The real copy is built elsewhere in the scratch folder and would pass if it were named
         // directly. Reached through a link it gives "-", where InspectInstallFolder refuses a
         // link with a message.
         portable(s / "real", s);
         fs::create_directory_symlink(s / "real", f);
       },
       known, "-"},
      {"missing", [](const fs::path&, const fs::path&) {}, known, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchDir dir;
    const fs::path folder = dir / "copy";
    c.make(folder, dir.path());
    EXPECT_EQ(InspectPortable(folder, c.hash), c.expected);
  }
}

TEST(InspectPortableFolder, HashesTheProgram) {
  test::ScratchDir dir;
  ProgramSign(dir / "copy");
  Write(dir / "copy/hv-files.json", kFilesList);
  const std::string digest = HashWholeFile(dir / "copy/hv");
  // The table is made from the digest of the file just written, so the version 1.4 can only be
  // found by hashing the real program.
  const update::KnownRelease releases[] = {{digest, "1.4"}};
  fs::path hashed;
  const InstallFolderInfo info = InspectPortableFolder(
      dir / "copy",
      [&](const fs::path& file) {
        hashed = file;
        return HashWholeFile(file);
      },
      releases);
  // Hashing another file, such as the list, would show up here as a different path.
  EXPECT_EQ(hashed, dir / "copy/hv");
  EXPECT_EQ(info.version, "1.4");
}

// The game offers an in-game update only to copies that the updater accepts
// as portable: both read hv-files.json the same way.
TEST(InspectPortableFolder, AgreesWithTheGameOnFileLists) {
  // Variations around one valid list: order, case, "./", a trailing space, wrong types, text or
  // blanks after the end, a cut-off text and an empty file. Only the agreement of the two readers
  // is checked, so a change in how one of them reads a list has to be made in the other too.
  const std::string texts[] = {
      kFilesList,
      R"({"files": [{"path": "lib.so"}, {"path": "hv"}]})",
      R"({"files": [{"path": "HV"}]})",
      R"({"files": [{"path": "./hv"}]})",
      R"({"files": [{"path": "hv "}]})",
      R"({"files": [{"path": 5}, {"name": "hv"}]})",
      R"({"files": {"path": "hv"}})",
      R"({"files": [{"path": "hv"}]} trailing)",
      R"({"files": [{"path": "hv"}]}   )",
      R"([{"path": "hv"}])",
      R"({"files": [{"path": "hv")",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    test::ScratchDir dir;
    ProgramSign(dir / "copy");
    Write(dir / "copy/hv-files.json", text);
    // The program is in place in each round, so the list alone decides. A null hash is enough
    // because the digest affects only the version.
    EXPECT_EQ(InspectPortableFolder(dir / "copy", nullptr).portable,
              update::FilesListNamesGame(dir / "copy/hv-files.json"));
  }
}

// An installation with an update cut off at some point: old files in the
// backup, new ones in staging, a journal in data/.
struct JournalFolders {
  JournalFolders() {
    // Links in the scratch path are resolved once, so that the paths written into the journal are
    // the real ones.
    root = fs::canonical(scratch.path());
    install = root / "hv";
    staging = root / ".hv-update-1";
    backup = root / ".hv-update-old-1";
    download = root / ".hv-update-dl-1";
    // Staging, backup and download lie beside the installation, not in it; data/ is made because
    // the journal is stored there.
    for (const fs::path& f : {install / "data", staging, backup, download}) fs::create_directories(f);
  }
  // Gives a journal without steps and with pid_start as it is by default. A test adds the steps
  // that match the files it has laid out.
  update::Journal Record(update::JournalState state, std::uint64_t pid) const {
    update::Journal j;
    j.state = state;
    j.install = install;
    j.staging = staging;
    j.backup = backup;
    j.download = download;
    j.old_version = "1.0";
    j.new_version = "1.1";
    j.pid = pid;
    return j;
  }
  // "hv" replaced: the new program in place, the old one in the backup.
  void Swapped() {
    // Staging stays empty, as it would after the new program was moved out of it. Different texts
    // in the two files let a test tell by reading install/hv whether the swap was undone.
    Write(install / "hv", "new program");
    Write(backup / "hv", "old program");
    Write(download / "package", "bytes");
  }
  fs::path Journal() const { return install / "data/update-journal.txt"; }
  bool TemporariesGone() const { return !fs::exists(staging) && !fs::exists(backup) && !fs::exists(download); }

  test::ScratchDir scratch;
  fs::path root, install, staging, backup, download;
};

// Folds three outcomes into one string: "true" where a swap was undone, "false" where there was
// nothing to undo, and the message where the check refuses.
std::string Check(const fs::path& install, const std::function<bool(std::uint64_t)>& running) {
  try {
    return CheckUpdateJournal(install, running) ? "true" : "false";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CheckUpdateJournal, FinishesOrUndoesWhatItFinds) {
  test::ScratchDir none;
  EXPECT_EQ(Check(none.path(), nullptr), "false");

  {
    SCOPED_TRACE("a journal that does not read");
    JournalFolders f;
    // A journal that can't be read names no folders to act on, so only the journal itself is
    // removed.
    Write(f.Journal(), "hv-update-journal 2\n");
    EXPECT_EQ(Check(f.install, nullptr), "false");
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(fs::exists(f.staging)) << "folders a journal does not name are not the check's";
  }
  // In neither state is there a swap to take back: the new program stays, and the journal and the
  // temporary folders are removed.
  for (const update::JournalState state : {update::JournalState::Swapped, update::JournalState::Started}) {
    SCOPED_TRACE(static_cast<int>(state));
    JournalFolders f;
    f.Swapped();
    update::Journal j = f.Record(state, 4242);
    // The step 'r' stands for a replaced file, whose old version lies in the backup under the same
    // name.
    j.steps = {{'r', "hv"}};
    ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
    // The process check claims that the updater runs, yet no error is expected: in these two
    // states a live process id doesn't hold up the cleaning.
    EXPECT_EQ(Check(f.install, [](std::uint64_t) { return true; }), "false");
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(f.TemporariesGone());
    EXPECT_EQ(test::ReadFileText(f.install / "hv"), "new program");
  }
  {
    SCOPED_TRACE("swapping, a process id but no process check: undone");
    JournalFolders f;
    f.Swapped();
    update::Journal j = f.Record(update::JournalState::Swapping, 4242);
    j.steps = {{'r', "hv"}};
    ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
    // With no way to ask about process 4242, it is taken as ended and the swap is undone.
    EXPECT_EQ(Check(f.install, nullptr), "true");
    EXPECT_EQ(test::ReadFileText(f.install / "hv"), "old program");
  }
  {
    SCOPED_TRACE("swapping, pid 0: undone without asking");
    JournalFolders f;
    f.Swapped();
    update::Journal j = f.Record(update::JournalState::Swapping, 0);
    j.steps = {{'r', "hv"}};
    ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
    // The callback would answer that the process runs, which would turn the result into an error.
    // The flag shows more directly that id 0 is not asked about at all.
    bool asked = false;
    EXPECT_EQ(Check(f.install,
                    [&](std::uint64_t) {
                      asked = true;
                      return true;
                    }),
              "true");
    EXPECT_FALSE(asked);
    EXPECT_EQ(test::ReadFileText(f.install / "hv"), "old program");
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(f.TemporariesGone());
  }
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. A killed child
// still counts until it has been waited for, so the test below calls waitpid before it expects the
// journal to be undone.
bool ProcessRuns(std::uint64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(CheckUpdateJournal, AnUpdateStillRunningIsLeftAlone) {
  // A paused child gives a process id that is sure to be alive for as long as the test wants it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not run on into the rest of the test. It waits here to be killed, and _exit
  // would skip the exit handlers it shares with the parent.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Made after the fork, so the child holds no copy of the scratch folder object.
  JournalFolders f;
  f.Swapped();
  update::Journal j = f.Record(update::JournalState::Swapping, static_cast<std::uint64_t>(child));
  j.steps = {{'r', "hv"}};
  ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
  // Kept to show that a refusal leaves the journal unchanged to the byte, as well as the files it
  // speaks of.
  const std::string before = test::ReadFileText(f.Journal());
  EXPECT_EQ(Check(f.install, ProcessRuns), "Another update of this install is running.");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(test::ReadFileText(f.Journal()), before);
  EXPECT_EQ(test::ReadFileText(f.install / "hv"), "new program");
  EXPECT_EQ(test::ReadFileText(f.backup / "hv"), "old program");
  EXPECT_TRUE(fs::exists(f.download / "package"));
  // Once it has ended, the same journal is undone.
  EXPECT_EQ(Check(f.install, ProcessRuns), "true");
  EXPECT_EQ(test::ReadFileText(f.install / "hv"), "old program");
}

// A dead updater's id that a later, unrelated process was given: the journal
// knows its updater by the id and the start time, so the swap is undone
// instead of being left to that process; the same journal with the start
// time of the process that runs is left alone.
TEST(CheckUpdateJournal, AnIdGivenAgainToAnotherProcessIsNoUpdater) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Read while the child is alive. The next line insists on a non-zero value, so that both rounds
  // compare against a real start time.
  const std::uint64_t started = ProcessStartTime(static_cast<std::uint32_t>(child));
  ASSERT_NE(started, 0u);
  for (const bool sameProcess : {true, false}) {
    SCOPED_TRACE(sameProcess ? "the updater runs" : "another process has its id");
    // New folders for each round, because the second one undoes its swap; the child is shared by
    // both.
    JournalFolders f;
    f.Swapped();
    update::Journal j = f.Record(update::JournalState::Swapping, static_cast<std::uint64_t>(child));
    // ProcessRuns says yes in both rounds, so only the start time can tell them apart. With
    // started + 1 the id belongs to a process other than the recorded one, and the swap is undone.
    j.pid_start = sameProcess ? started : started + 1;
    j.steps = {{'r', "hv"}};
    ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
    EXPECT_EQ(Check(f.install, ProcessRuns), sameProcess ? "Another update of this install is running." : "true");
    EXPECT_EQ(test::ReadFileText(f.install / "hv"), sameProcess ? "new program" : "old program");
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(CheckUpdateJournal, AnUndoThatFailsKeepsTheJournal) {
  JournalFolders f;
  // A deleted file must come back, but something else stands in its place.
  Write(f.install / "lib.txt", "a stranger");
  // The old file waits in the backup while another file holds its place. Restoring would overwrite
  // that file, so the undo has to give up.
  Write(f.backup / "lib.txt", "old lib");
  update::Journal j = f.Record(update::JournalState::Swapping, 0);
  // The step 'd' stands for a deleted file: undoing it means bringing the old one back to a place
  // that should be empty.
  j.steps = {{'d', "lib.txt"}};
  ASSERT_TRUE(update::WriteJournal(f.Journal(), j));
  test::RunUnprivileged(
      [&] {
        // The message carries the inner reason, with the file's name, in parentheses, followed by
        // what the user can do.
        EXPECT_EQ(Check(f.install, nullptr),
                  "An earlier update could not be undone (could not restore lib.txt: the new file is still in "
                  "place). Close Halvane and try again.");
        // The journal and the backup must both survive a failed undo: without the journal a later
        // try wouldn't know the steps, and without the backup the old file would be lost.
        EXPECT_TRUE(fs::exists(f.Journal()));
        EXPECT_EQ(test::ReadFileText(f.backup / "lib.txt"), "old lib");
      },
      {f.root});
}

// An empty string means that all write tests passed; otherwise the text names the folder that
// failed.
std::string WriteTests(const fs::path& game) { return TestGameFolderWrites(game, "updater-7"); }

TEST(TestGameFolderWrites, NamesTheFirstFolderThatCannotBeWritten) {
  test::ScratchDir dir;
  const fs::path above = dir / "games";
  const fs::path game = above / "hv";
  fs::create_directories(game / "data");
  EXPECT_EQ(WriteTests(game), "");
  EXPECT_EQ(WriteTests(game.string() + "/"), "");
  struct Case {
    fs::path readOnly;
    std::string expected;
  };
  // Each row locks one folder while the other two stay writable, so the message has to name
  // exactly that one.
  const Case cases[] = {
      {game, "The game folder " + game.string() + " is not writable."},
      {game / "data", "The data folder " + (game / "data").string() + " is not writable."},
      {above, "The folder above the game, " + above.string() + ", is not writable."},
  };
  test::RunUnprivileged(
      [&] {
        for (const Case& c : cases) {
          SCOPED_TRACE(c.readOnly.string());
          // Read and execute are kept, so the folders below can still be reached and only writing
          // into this one fails.
          fs::permissions(c.readOnly, fs::perms::owner_read | fs::perms::owner_exec);
          EXPECT_EQ(WriteTests(game), c.expected);
          // Given back before the next row, which would otherwise meet two locked folders and
          // might report the wrong one.
          fs::permissions(c.readOnly, fs::perms::owner_all);
        }
        EXPECT_EQ(WriteTests(game), "");
      },
      {dir.path()});
  // A missing folder gets a wording of its own instead of "is not writable".
  EXPECT_EQ(WriteTests(dir / "missing"), "The game folder " + (dir / "missing").string() + " must be a writable folder.");
}

// The folder above is found from a relative path or one that ends in "/"
// or "/." as well, and the labels name the absolute folders.
TEST(TestGameFolderWrites, FindsTheFolderAboveAnyPathForm) {
  test::ScratchDir dir;
  const fs::path above = fs::canonical(dir.path()) / "games";  // as the working folder reads back
  fs::create_directories(above / "hv/data");
  // The working folder belongs to the whole process, so it is remembered here and set back at the
  // end for the tests that follow.
  const fs::path working = fs::current_path();
  fs::current_path(above);
  test::RunUnprivileged(
      [&] {
        // Only the folder above is locked; hv and data stay writable, so the expected message
        // appears only if the right parent was found.
        fs::permissions(above, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string expected = "The folder above the game, " + above.string() + ", is not writable.";
        // Taking parent_path of these forms as written would miss the folder above: "hv" gives an
        // empty path, "hv/" gives "hv", and "hv/data/.." gives "hv/data".
        for (const fs::path& game : {fs::path("hv"), fs::path("hv/"), above / "hv/.", above / "hv/data/.."}) {
          SCOPED_TRACE(game.string());
          EXPECT_EQ(WriteTests(game), expected);
        }
        fs::permissions(above, fs::perms::owner_all);
      },
      {dir.path()});
  fs::current_path(working);
}

TEST(TestGameFolderWrites, ADataLinkIsNotTested) {
  test::ScratchDir dir;
  const fs::path game = dir / "games/hv";
  fs::create_directories(game);
  fs::create_directories(dir / "elsewhere");
  // The link's target is locked below, so a write test that went through the link would fail. The
  // empty result shows that it was left out.
  fs::create_directory_symlink(dir / "elsewhere", game / "data");
  test::RunUnprivileged(
      [&] {
        fs::permissions(dir / "elsewhere", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(WriteTests(game), "");
        fs::permissions(dir / "elsewhere", fs::perms::owner_all);
      },
      {dir.path()});
}

// The cancel hook for one test; the process-wide hook is empty again after.
struct CancelFlag {
  CancelFlag() {
    // The hook holds a pointer to this object, so the flag has to outlive each use of the hook;
    // the destructor clears it before the object goes away.
    CancelHook = [this] { return cancelled; };
  }
  ~CancelFlag() { CancelHook = nullptr; }
  bool cancelled = false;
};

TEST(CompareInstalledFiles, ListsWhatIsMissingOrDiffers) {
  test::ScratchDir dir;
  const fs::path install = dir / "install";
  Write(install / "same.bin", "same");
  // Listed below as "case/same.TXT": a difference in case alone, in the folder or the file name,
  // doesn't make a file missing.
  Write(install / "Case/Same.txt", "case");
  // 18 bytes against a listed size of 4, so the size alone settles it and no digest is needed.
  Write(install / "size.bin", "longer than listed");
  // As long as the listed "FOUR" but with other content, so only the digest can tell them apart.
  Write(install / "digest.bin", "four");
  Write(install / "upper.bin", "UPPR");
  fs::create_directories(install / "folder.bin");
  Write(dir / "target.bin", "link");
  // The target's size and digest match the entry exactly; it is still reported because a link
  // doesn't count as the installed file.
  fs::create_symlink(dir / "target.bin", install / "link.bin");
  const FileHashHooks none;
  // Computes the real digest of a short text through a sample file that is overwritten each time
  // and lies outside the install folder, where it can't affect the comparison.
  const auto sha = [&](const char* text) {
    Write(dir / "sample", text);
    return HashWholeFile(dir / "sample");
  };
  std::string upper = sha("UPPR");
  // The cast to unsigned char keeps toupper defined for any char value. Only the letters' case
  // changes, yet upper.bin is expected to differ, so digests are compared exactly.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<PayloadEntry> entries = {
      {"same.bin", 4, sha("same")},       {"missing.bin", 4, sha("same")}, {"case/same.TXT", 4, sha("case")},
      {"folder.bin", 0, sha("")},         {"link.bin", 4, sha("link")},    {"size.bin", 4, sha("long")},
      {"digest.bin", 4, sha("FOUR")},     {"upper.bin", 4, upper},
  };
  std::vector<std::string> hashed;
  const std::vector<PayloadEntry> differing = CompareInstalledFiles(install, entries, [&](const fs::path& file) {
    // Records the path as found on disk, so the entry "case/same.TXT" appears as "Case/Same.txt".
    hashed.push_back(file.lexically_relative(install).string());
    return HashWholeFile(file);
  });
  std::vector<std::string> names;
  for (const PayloadEntry& e : differing) names.push_back(e.path);
  // The result keeps the order of the entries, which is also what lets differing[3] be read as
  // size.bin below.
  EXPECT_EQ(names, (std::vector<std::string>{"missing.bin", "folder.bin", "link.bin", "size.bin", "digest.bin",
                                             "upper.bin"}));
  // Digests only where the size matched.
  EXPECT_EQ(hashed, (std::vector<std::string>{"same.bin", "Case/Same.txt", "digest.bin", "upper.bin"}));
  EXPECT_EQ(differing[3].sha256, entries[5].sha256) << "the entry comes back as listed";
}

TEST(CompareInstalledFiles, ADigestThatThrowsKeepsTheEntry) {
  test::ScratchDir dir;
  Write(dir / "a", "aaaa");
  Write(dir / "b", "bbbb");
  const std::vector<PayloadEntry> entries = {{"a", 4, Digest('a')}, {"b", 4, Digest('b')}};
  const auto digest = [](const fs::path& file) -> std::string {
    // A file that can't be hashed is treated as differing. The comparison goes on to "b", whose
    // digest matches and which is therefore not returned.
    if (file.filename() == "a") throw std::runtime_error("Could not read or hash this file");
    return Digest('b');
  };
  const std::vector<PayloadEntry> differing = CompareInstalledFiles(dir.path(), entries, digest);
  // ASSERT instead of EXPECT, because the next line reads the first element.
  ASSERT_EQ(differing.size(), 1u);
  EXPECT_EQ(differing[0].path, "a");
}

TEST(CompareInstalledFiles, StopsWhenCancelled) {
  test::ScratchDir dir;
  Write(dir / "a", "aaaa");
  Write(dir / "b", "bbbb");
  const std::vector<PayloadEntry> entries = {{"a", 4, Digest('a')}, {"b", 4, Digest('b')}};
  CancelFlag flag;
  {
    SCOPED_TRACE("cancelled by a digest that finished");
    std::vector<std::string> hashed;
    EXPECT_EQ(ResultOf([&] {
                CompareInstalledFiles(dir.path(), entries, [&](const fs::path& file) {
                  hashed.push_back(file.filename().string());
                  // The digest returned for "a" matches its entry, so nothing but the cancel can
                  // end the run; "b" must not be hashed any more.
                  flag.cancelled = true;
                  return Digest('a');
                });
              }),
              "Installation cancelled.");
    EXPECT_EQ(hashed, std::vector<std::string>{"a"});
  }
  {
    SCOPED_TRACE("cancelled inside the digest, which throws");
    // The flag is shared by all the steps of this test and is still set from the one before.
    flag.cancelled = false;
    int calls = 0;
    EXPECT_EQ(ResultOf([&] {
                CompareInstalledFiles(dir.path(), entries, [&](const fs::path& file) -> std::string {
                  ++calls;
                  flag.cancelled = true;
                  // Here the hash itself notices the cancel and throws. Unlike the read error in
                  // the test above, this throw must end the comparison instead of marking "a" as
                  // differing.
                  return HashWholeFile(file, FileHashHooks{.cancelled = [] { return ShouldCancel(); }});
                });
              }),
              "Installation cancelled.");
    EXPECT_EQ(calls, 1);
  }
  // Cleared again, so that a cancel can't hide the message expected next. The null digest shows
  // that the name is refused before any hashing.
  flag.cancelled = false;
  EXPECT_EQ(ResultOf([&] { CompareInstalledFiles(dir.path(), {{"..\\x", 1, Digest('a')}}, nullptr); }),
            "Unsafe payload path.");
}

}  // namespace
}  // namespace hv::setup
