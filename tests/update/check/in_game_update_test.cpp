// Whether this installation may update itself, over scratch program folders.
// The outcome is decided once per process and the program folder is the
// process's own, so each case runs in a child of its own, as an unprivileged
// user (root writes everywhere, and the read-only cases mean nothing as
// root). The log lines are compared word for word.
#include "update/check/in_game_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/check/install_files.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// The path has to be exactly "hv" for the list to mark a portable copy; the cases below with "HV"
// and "bin/hv" are refused.
const std::string kGameList = R"({"files": [{"path": "hv", "sha256": ")" + std::string(64, 'a') + R"("}]})";

// <scratch>/parent/inst, the program folder of a case.
struct Folders {
  // Members are initialized in the order they are declared, and each path is built from the one
  // before, so the order must stay. The extra "parent" level lets a case make the folder above the
  // installation read-only without touching the scratch folder itself.
  test::ScratchDir scratch;
  fs::path parent = scratch / "parent";
  fs::path inst = parent / "inst";
  Folders() { fs::create_directories(inst); }
};

// Runs `check` in an unprivileged child whose program folder is `inst`; its
// working folder stays the test's own.
void InChild(const Folders& folders, const std::function<void()>& check) {
  test::RunUnprivileged(
      [&] {
        // Set inside the child, so the override ends with that process. The path is made canonical
        // because the log lines quote it and are compared with canonical paths.
        OverrideProgramFolderForTests(fs::canonical(folders.inst));
        check();
      },
      {folders.scratch.path()});
}

// Looks in the three folders the detection may probe: the program folder, its data folder and its
// parent. A folder that is missing or cannot be listed sets the error code and is passed over,
// which is normal for "data", as few cases create it.
std::vector<std::string> ProbeLeftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (const fs::path& dir : {folder, folder / "data", folder.parent_path()}) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // rfind with position 0 matches at the start of the name only, so this is a prefix test.
      if (name.rfind(".hv-write-probe-", 0) == 0) found.push_back(it->path().string());
    }
  }
  return found;
}

struct Case {
  const char* name;
  // Runs in the child before the detection. Permissions are taken away last, since nothing more
  // could be written into the folder afterwards.
  std::function<void(const fs::path& inst)> prepare;  // as the unprivileged owner
  InGameUpdate mode;
  // The expected log line and reason; "<inst>" and "<parent>" stand for the
  // folders' paths.
  std::string line;
  // Empty when the update can go ahead or when there is none to offer. The mode tells these two
  // apart, so a case needs both members.
  std::string reason;
  bool raiseRights = false;  // whether the platform could raise the updater's rights
};

std::string Fill(std::string text, const fs::path& inst) {
  for (const auto& [mark, path] : {std::pair<std::string, fs::path>{"<inst>", inst}, {"<parent>", inst.parent_path()}}) {
    // Searches from the start after each replacement, which ends as long as the path put in does
    // not contain the mark itself.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), PathUtf8(path));
    }
  }
  return text;
}

void Write(const fs::path& path, const std::string& text) { test::WriteFileText(path, text); }

TEST(DetectInGameUpdate, Table) {
  const std::string kNone =
      "info update: no in-game update here (no hv-install-manifest.txt and no hv-files.json naming the game in "
      "<inst>); the notice links the release page";
  const std::string kMissing =
      "info update: no in-game update here (<inst>/hv-updater is missing); the notice links the release page";
  const std::string kPortable = "info update: in-game update for this portable copy (<inst>)";
  const std::string kCannot =
      "warn update: this portable copy cannot update itself: {}; the Update button says so and the notice links the "
      "release page";
  // Puts the reason in place of the two characters "{}" in the shared line, so that the cases
  // spell out only what differs.
  const auto cannot = [&](const std::string& reason) {
    return kCannot.substr(0, kCannot.find("{}")) + reason + kCannot.substr(kCannot.find("{}") + 2);
  };
  const auto updater = [](const fs::path& inst) {
    Write(inst / "hv-updater", "#!/bin/sh\n");
    ::chmod((inst / "hv-updater").c_str(), 0755);
  };

  // The expected outcomes show the order of the checks. Without a runnable updater the mode is
  // None, whatever else is there. Next a record file makes an install, or a list naming the game
  // makes a portable copy. Missing write access comes last: it keeps the mode and adds a reason.
  const std::vector<Case> cases = {
      {"no updater", [](const fs::path& inst) { Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n"); },
       InGameUpdate::None, kMissing, ""},
      {"updater is a symbolic link",
       [](const fs::path& inst) {
         Write(inst / "real-updater", "#!/bin/sh\n");
         // The target exists and is a regular file, yet the line says the updater is missing: a
         // link in its place does not count as one.
         fs::create_symlink(inst / "real-updater", inst / "hv-updater");
         Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n");
       },
       InGameUpdate::None, kMissing, ""},
      // "Update now" would close the game for an updater that never starts.
      {"updater that cannot be run",
       [](const fs::path& inst) {
         Write(inst / "hv-updater", "#!/bin/sh\n");
         ::chmod((inst / "hv-updater").c_str(), 0644);
         Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n");
       },
       InGameUpdate::None,
       "warn update: no in-game update here (<inst>/hv-updater cannot be run: Permission denied); the notice links "
       "the release page",
       ""},
      // Without a rights prompt the updater would fail here at every offer.
      {"install in a read-only folder",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n");
         ::chmod(inst.c_str(), 0555);
       },
       InGameUpdate::Install,
       "warn update: this install cannot update itself: <inst> is not writable (Permission denied); the Update "
       "button says so and the notice links the release page",
       "<inst> is not writable (Permission denied)"},
      {"install under a read-only parent",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n");
         ::chmod(inst.parent_path().c_str(), 0555);
       },
       InGameUpdate::Install,
       "warn update: this install cannot update itself: <parent> is not writable (Permission denied); the Update "
       "button says so and the notice links the release page",
       "<parent> is not writable (Permission denied)"},
      // The updater asks for administrator rights there.
      {"install in a read-only folder, rights can be raised",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-install-manifest.txt", "hv-port-install 1\n");
         ::chmod(inst.c_str(), 0555);
       },
       InGameUpdate::Install, "info update: in-game update for this install (<inst>)", "", true},
      {"install record that is a folder",
       [&](const fs::path& inst) {
         updater(inst);
         // A folder of that name is not a record, so the detection goes on to the list and finds a
         // portable copy.
         fs::create_directory(inst / "hv-install-manifest.txt");
         Write(inst / "hv-files.json", kGameList);
       },
       InGameUpdate::PortableCopy, kPortable, ""},
      {"files list of 16 MiB + 1",
       [&](const fs::path& inst) {
         updater(inst);
         // The blanks bring the file to 16777217 bytes, one over the limit. The next case is one
         // byte shorter and is accepted.
         Write(inst / "hv-files.json", kGameList + std::string(16777217 - kGameList.size(), ' '));
       },
       InGameUpdate::None, kNone, ""},
      {"files list of exactly 16 MiB",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", kGameList + std::string(16777216 - kGameList.size(), ' '));
       },
       InGameUpdate::PortableCopy, kPortable, ""},
      {"text after the object",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", kGameList + " x");
       },
       InGameUpdate::None, kNone, ""},
      {"list names HV",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", R"({"files": [{"path": "HV"}]})");
       },
       InGameUpdate::None, kNone, ""},
      {"list names bin/hv",
       [&](const fs::path& inst) {
         // The last part of the path is not enough, and the two malformed items are skipped
         // without rejecting the list.
         updater(inst);
         Write(inst / "hv-files.json", R"({"files": [{"path": "bin/hv"}, 7, {"path": 1}]})");
       },
       InGameUpdate::None, kNone, ""},
      {"read-only portable copy",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", kGameList);
         ::chmod(inst.c_str(), 0555);
       },
       InGameUpdate::PortableCopy, cannot("<inst> is not writable (Permission denied)"),
       "<inst> is not writable (Permission denied)"},
      {"read-only data folder",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", kGameList);
         // The data folder is probed separately when it exists. Here the program folder stays
         // writable, so the reason must name the subfolder.
         fs::create_directory(inst / "data");
         ::chmod((inst / "data").c_str(), 0555);
       },
       InGameUpdate::PortableCopy, cannot("<inst>/data is not writable (Permission denied)"),
       "<inst>/data is not writable (Permission denied)"},
      {"writable copy under a read-only parent",
       [&](const fs::path& inst) {
         updater(inst);
         Write(inst / "hv-files.json", kGameList);
         ::chmod(inst.parent_path().c_str(), 0555);
       },
       InGameUpdate::PortableCopy, cannot("<parent> is not writable (Permission denied)"),
       "<parent> is not writable (Permission denied)"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    // Worked out before the child starts, so that the preparation, the filled-in lines and the
    // program folder use the same spelling of the path.
    const fs::path inst = fs::canonical(folders.inst);
    InChild(folders, [&] {
      c.prepare(inst);
      // Starts after the preparation, so that the comparison below sees the lines of the detection
      // alone.
      test::LogCapture log;
      DetectInGameUpdateOnce(c.raiseRights);
      // A second call must change nothing. It leaves out raiseRights, so a repeated detection
      // would add a log line and could replace the outcome of the first.
      DetectInGameUpdateOnce();
      EXPECT_EQ(InGameUpdateMode(), c.mode);
      EXPECT_EQ(InGameUpdateReason(), Fill(c.reason, inst));
      EXPECT_EQ(log.LevelLines(), std::vector<std::string>{Fill(c.line, inst)});
      EXPECT_EQ(CanUpdateAutomatically(true), c.mode != InGameUpdate::None && c.reason.empty());
      EXPECT_EQ(CannotUpdateHere(true), !c.reason.empty());
      // With false the answer is no, even in the cases where the update would work.
      EXPECT_FALSE(CanUpdateAutomatically(false));
      // The write test has to clean up after itself, in the cases that fail as well.
      EXPECT_EQ(ProbeLeftovers(inst), std::vector<std::string>());
    });
  }
}

TEST(ProbeWritable, NotAFolder) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "file", "x");
  // The link leads to a writable folder and is still refused, because the path itself has to be a
  // folder.
  fs::create_symlink(dir.path(), dir / "link");
  EXPECT_EQ(ProbeWritable(dir / "file"), PathUtf8(dir / "file") + " is not a folder");
  EXPECT_EQ(ProbeWritable(dir / "missing"), PathUtf8(dir / "missing") + " is not a folder");
  EXPECT_EQ(ProbeWritable(dir / "link"), PathUtf8(dir / "link") + " is not a folder");
  // An empty string means writable; otherwise the text is the reason.
  EXPECT_EQ(ProbeWritable(dir.path()), "");
  EXPECT_TRUE(fs::is_empty(dir.path()) || !fs::exists(dir / (".hv-write-probe-" + std::to_string(::getpid()))));
}

// Probes of this process id as an earlier run that ended during its write
// test leaves them: removed, and the test made again. Anything else there
// stays and the folder counts as not writable.
TEST(ProbeWritable, LeftoverProbeOfThisProcessId) {
  struct ProbeCase {
    const char* name;
    std::map<std::string, std::string> files;  // inside the probe
    bool writable;
  };
  // A leftover is recognized by its content: nothing, or a "write-test" that is empty or holds the
  // single byte x. With "xy" it is one byte too long and is treated as somebody else's.
  const ProbeCase cases[] = {
      {"empty folder", {}, true},
      {"write test written", {{"write-test", "x"}}, true},
      {"write test created", {{"write-test", ""}}, true},
      {"other file", {{"notes.txt", "x"}}, false},
      {"longer write test", {{"write-test", "xy"}}, false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    // The name ends in the process id, so the test can put a folder exactly where the probe is
    // about to be made.
    const fs::path probe = dir / (".hv-write-probe-" + std::to_string(::getpid()));
    fs::create_directory(probe);
    for (const auto& [name, text] : c.files) test::WriteFileText(probe / name, text);
    const std::string reason = ProbeWritable(dir.path());
    if (c.writable) {
      EXPECT_EQ(reason, "");
      EXPECT_FALSE(fs::exists(probe));
    } else {
      // No error text in brackets here, unlike the permission failures: the name is taken, access
      // is not denied.
      EXPECT_EQ(reason, PathUtf8(dir.path()) + " is not writable");
      EXPECT_TRUE(fs::exists(probe / c.files.begin()->first));
    }
  }

  // A link in the probe's place is never followed nor removed.
  test::ScratchDir dir;
  // The link's target is empty, so following the link would make it look like the empty leftover
  // that may be removed.
  test::ScratchDir elsewhere;
  const fs::path probe = dir / (".hv-write-probe-" + std::to_string(::getpid()));
  fs::create_directory_symlink(elsewhere.path(), probe);
  EXPECT_EQ(ProbeWritable(dir.path()), PathUtf8(dir.path()) + " is not writable");
  EXPECT_TRUE(fs::is_symlink(probe));
}

TEST(AvailableMessage, KeyLabelAndVersion) {
  struct MessageCase {
    const char* name;
    bool installable;  // the working folder has the updater and an install record
    bool packaged;
    std::uint64_t bytes;
    std::string message;
    bool detects;  // the detection ran (its log line)
  };
  // Sizes are in millions of bytes and rounded up: 12345678 gives 13 MB and a single byte 1 MB,
  // while 0 leaves the size out. The literals are split after \x1f because a hexadecimal escape
  // takes in the digits that follow, and the 9 or 1 of a version would become part of it.
  const std::vector<MessageCase> cases = {
      {"no verified package", true, false, 12345678, "pc_update_available\x1f" "9.9\x1f" "1.1.3", false},
      {"installable", true, true, 12345678, "pc_update_available_auto\x1f" "9.9 (13 MB)\x1f" "1.1.3", true},
      {"installable, one byte", true, true, 1, "pc_update_available_auto\x1f" "9.9 (1 MB)\x1f" "1.1.3", true},
      {"installable, 0 bytes", true, true, 0, "pc_update_available_auto\x1f" "9.9\x1f" "1.1.3", true},
      {"not installable here", false, true, 12345678, "pc_update_available\x1f" "9.9\x1f" "1.1.3", true},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    if (c.installable) {
      Write(folders.inst / "hv-updater", "#!/bin/sh\n");
      ::chmod((folders.inst / "hv-updater").c_str(), 0755);
      Write(folders.inst / "hv-install-manifest.txt", "hv-port-install 1\n");
    }
    InChild(folders, [&] {
      test::LogCapture log;
      Release release;
      release.version = "9.9";
      release.packaged = c.packaged;
      release.downloadBytes = c.bytes;
      const std::string message = AvailableMessage(release);
      EXPECT_EQ(message, c.message);
      // The label is the middle field of the message, between the first and the last separator.
      EXPECT_EQ(ReleaseLabel(release), message.substr(message.find('\x1f') + 1, message.rfind('\x1f') - message.find('\x1f') - 1));
      // The unpackaged release must be answered without the detection, even in a folder that could
      // update itself. The detection logs an outcome when it runs, so the absence of such a line
      // shows that it did not.
      EXPECT_EQ(!log.LinesStartingWith("update: ").empty(), c.detects) << log.Text();
    });
  }
}

}  // namespace
}  // namespace hv::update
