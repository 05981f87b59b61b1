// The updater's modes with their work replaced: which command line runs
// which mode and ends with which code, the result-file guard, the install
// report of a fresh install and of an update, the update check's report
// (also when the check never ends, and a report that cannot be written) and
// the integrity check; the real update
// check and range test against loopback servers; the self-test mode.
#include "updater/modes/modes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/updater/game_release.h"
#include "support/updater/range_package.h"
#include "support/updater/update_scratch.h"
#include "update/net/test_certificates.h"
#include "update/release/build_settings.h"
#include "updater/entry/entry.h"
#include "updater/selftest/run_self_test.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Runs the updater's command lines inside the test process through RunUpdaterMode and checks the
// exit code, the calls that reached the replaced seams and the exact text of the result file. The
// program name is put in front here, so the tests list only the arguments after it. Tests of the
// dispatch take their seams from a Recorder, whose lambdas count calls and answer with harmless
// defaults. Tests that pass {} or a plain ModeSeams run the real work for whatever they leave
// unset, with servers on the loopback where one is needed. Environment variables choose the
// release address and test mode, so they are set or cleared before the mode runs.
int RunMode(std::vector<std::string> args, const ModeSeams& seams) {
  args.insert(args.begin(), "hv-updater");
  return RunUpdaterMode(args, seams);
}

// Seams that record what ran and never reach outside the process.
struct Recorder {
  int notices = 0;
  int installs = 0;
  int checks = 0;
  // The lambdas hold a pointer to this Recorder, so it must outlive the seams it returns. The
  // defaults describe a run where everything goes well: the check is done at the first poll and
  // finds no release, and the setup file is intact. With neither payload nor desktop, a start
  // without arguments ends at the notice.
  ModeSeams Seams() {
    ModeSeams seams;
    seams.notice = [this] { ++notices; };
    seams.install = [this](const fs::path&, const fs::path&) {
      ++installs;
      return InstallOutcome{};
    };
    seams.startCheck = [this] { ++checks; };
    seams.checkDone = [] { return true; };
    seams.newRelease = [] { return std::optional<update::Release>{}; };
    seams.wait = [] {};
    seams.setupFileIntact = [] { return true; };
    seams.carriesPayload = [] { return false; };
    seams.desktop = [] { return false; };
    seams.wizard = [this](std::string&) {
      ++wizards;
      return kExitSuccess;
    };
    return seams;
  }
  int wizards = 0;
};

// Started without arguments: a setup program shows its wizard where a
// window can open; the updater, a setup program without a desktop and one
// whose window fails tell what they are.
TEST(UpdaterModes, NoArgumentsOpensTheWizardOfASetupProgramOnADesktop) {
  // The wizard runs only when payload and desktop are both true. The notice runs in the other rows
  // and also after a wizard that failed, so the second row expects one of each.
  struct Case {
    bool payload, desktop;
    int wizardCode;
    int wizards, notices;
  };
  const Case cases[] = {
      {true, true, kExitSuccess, 1, 0},
      {true, true, kExitFailure, 1, 1},  // no window: the notice still says something
      {true, false, kExitSuccess, 0, 1},
      {false, true, kExitSuccess, 0, 1},
      {false, false, kExitSuccess, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "payload " << c.payload << " desktop " << c.desktop << " wizard "
                                    << c.wizardCode);
    Recorder recorder;
    ModeSeams seams = recorder.Seams();
    seams.carriesPayload = [&] { return c.payload; };
    seams.desktop = [&] { return c.desktop; };
    seams.wizard = [&](std::string& error) {
      // This lambda takes the place of the recorder's own, so it has to do the counting itself.
      ++recorder.wizards;
      if (c.wizardCode != kExitSuccess) error = "no display";
      return c.wizardCode;
    };
    // Success is expected in each row, even where the wizard returned kExitFailure, because the
    // notice that follows settles the run.
    EXPECT_EQ(RunMode({}, seams), kExitSuccess);
    EXPECT_EQ(recorder.wizards, c.wizards);
    EXPECT_EQ(recorder.notices, c.notices);
  }
}

TEST(UpdaterModes, OnlyAProgramWithAPayloadLocatorIsASetupProgram) {
  test::ScratchDir dir;
  const std::string elf = std::string("\x7f" "ELF") + std::string(60, 'x');
  std::string payload = "HVSETUP1";
  // The length is given explicitly, since a plain literal would end at its first zero byte and add
  // nothing.
  payload += std::string("\0\0\0\0", 4);
  std::string locator = "HVPAYLD1";
  // Writes the payload's offset as eight bytes, lowest first. The payload begins right behind the
  // 64-byte program, so the first byte is 64 and the other seven are 0. Only the lowest byte is
  // ever filled in, so the program part must stay below 256 bytes.
  for (int i = 0; i < 8; ++i) locator.push_back(static_cast<char>(i == 0 ? elf.size() : 0));
  test::WriteFileText(dir / "setup", elf + payload + locator);
  test::WriteFileText(dir / "updater", elf);
  test::WriteFileText(dir / "text", "HVSETUP1 but no program");
  EXPECT_TRUE(CarriesSetupPayload(dir / "setup"));
  // A program without a locator, a text that merely begins with the payload's mark and a path with
  // no file behind it each give a plain false, the last without an exception.
  EXPECT_FALSE(CarriesSetupPayload(dir / "updater"));
  EXPECT_FALSE(CarriesSetupPayload(dir / "text"));
  EXPECT_FALSE(CarriesSetupPayload(dir / "missing"));
}

TEST(UpdaterModes, ADesktopIsADisplayOrAWaylandDisplay) {
  // The optional keeps a variable that was unset apart from one that was set but empty, so the
  // loop at the end can restore either state exactly.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  EXPECT_FALSE(HasDesktop());
  ::setenv("DISPLAY", "", 1);
  // An empty DISPLAY counts as no display at all.
  EXPECT_FALSE(HasDesktop());
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  // DISPLAY is still empty here, so the Wayland variable alone is enough.
  EXPECT_TRUE(HasDesktop());
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("DISPLAY", ":7", 1);
  EXPECT_TRUE(HasDesktop());
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Test mode is switched off first because the --range-test row expects to be unrecognised outside
// it.
TEST(UpdaterModes, CommandLinesAndTheirExitCodes) {
  ::unsetenv("HV_UPDATE_TEST");
  test::ScratchDir dir;
  const std::string result = (dir / "result.txt").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    int notices, installs, checks;
  };
  // The result file is the last argument, and the number of arguments must fit the mode exactly:
  // --install with one folder too few or too many is unrecognised, and no install runs. Mode names
  // are case-sensitive, as the --Install row shows.
  const std::vector<Case> cases = {
      {{}, kExitSuccess, 1, 0, 0},
      {{"--install", "src", "dst", result}, kExitSuccess, 0, 1, 0},
      {{"--install", "src", result}, kExitUnrecognised, 0, 0, 0},
      {{"--install", "src", "dst", "x", result}, kExitUnrecognised, 0, 0, 0},
      {{"--check-update", result}, kExitSuccess, 0, 0, 1},
      {{"--check-update", "x", result}, kExitUnrecognised, 0, 0, 0},
      {{"--verify-integrity", result}, kExitSuccess, 0, 0, 0},
      {{"--verify-integrity"}, kExitUnrecognised, 0, 0, 0},
      {{"--game-update"}, kExitUnrecognised, 0, 0, 0},
      {{"--game-update", ""}, kExitUnrecognised, 0, 0, 0},  // no folder to make absolute
      {{"--range-test", "http://127.0.0.1/", "a", "b", result}, kExitUnrecognised, 0, 0, 0},  // no test mode
      {{"--bogus", result}, kExitUnrecognised, 0, 0, 0},
      {{"--Install", "src", "dst", result}, kExitUnrecognised, 0, 0, 0},
      {{""}, kExitUnrecognised, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Recorder recorder;
    EXPECT_EQ(RunMode(c.args, recorder.Seams()), c.code);
    EXPECT_EQ(recorder.notices, c.notices);
    EXPECT_EQ(recorder.installs, c.installs);
    EXPECT_EQ(recorder.checks, c.checks);
    // The path is a usable one in several of these rows, so a missing file shows that the command
    // line was refused before anything was written.
    if (c.code == kExitUnrecognised) { EXPECT_FALSE(fs::exists(result)) << "nothing written"; }
    // Without this, the file of a successful row would still exist when a later unrecognised row
    // checks that there is none.
    fs::remove(result);
  }
}

TEST(UpdaterModes, AnExceptionWritesItsMessageAloneAndEndsWithOne) {
  test::ScratchDir dir;
  const fs::path result = dir / "result.txt";
  Recorder recorder;
  ModeSeams seams = recorder.Seams();
  // The return type is spelled out because the body only throws, and a lambda deduced as returning
  // void would not fit the seam.
  seams.install = [](const fs::path&, const fs::path&) -> InstallOutcome {
    throw std::runtime_error("Not enough free space.");
  };
  EXPECT_EQ(RunMode({"--install", "src", "dst", result.string()}, seams), kExitFailure);
  // The message stands alone, with no PASS line and no progress summary around it.
  EXPECT_EQ(test::ReadFileText(result), "Not enough free space.");

  seams.setupFileIntact = [] { return false; };
  EXPECT_EQ(RunMode({"--verify-integrity", result.string()}, seams), kExitFailure);
  // The same path is used twice, so this also shows that the second message replaces the first and
  // is not appended.
  EXPECT_EQ(test::ReadFileText(result), "This setup file is damaged or was modified. Please download it again.");
}

TEST(UpdaterModes, AResultFileThatIsNoSmallRegularFileIsNeverWritten) {
  test::ScratchDir dir;
  fs::create_directories(dir / "folder");
  test::WriteFileText(dir / "target.txt", "mine");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  // One byte above the largest file that is still overwritten; the end of this test covers the
  // limit itself, 65,536 bytes.
  test::WriteFileText(dir / "large.txt", std::string(65537, 'x'));
  for (const char* name : {"folder", "link.txt", "large.txt"}) {
    SCOPED_TRACE(name);
    Recorder recorder;
    // The snapshot includes target.txt, so a write that followed the link would show up just as a
    // change to the link would.
    const test::FileTree before = test::ReadTree(dir.path());
    EXPECT_EQ(RunMode({"--install", "src", "dst", (dir / name).string()}, recorder.Seams()), kExitFailure);
    EXPECT_EQ(recorder.installs, 0) << "refused before the install";
    // The recorder reports an intact setup file, so the check itself would pass and the failure
    // can only come from the result path.
    EXPECT_EQ(RunMode({"--verify-integrity", (dir / name).string()}, recorder.Seams()), kExitFailure);
    EXPECT_EQ(test::ReadTree(dir.path()), before);
  }
  // A regular file of 65,536 bytes is one of ours and is overwritten.
  test::WriteFileText(dir / "large.txt", std::string(65536, 'x'));
  Recorder recorder;
  EXPECT_EQ(RunMode({"--verify-integrity", (dir / "large.txt").string()}, recorder.Seams()), kExitSuccess);
  EXPECT_EQ(test::ReadFileText(dir / "large.txt"), kIntegrityVerified);
}

TEST(UpdaterModes, InstallReports) {
  ProgressTrace trace;
  trace.Record(5, 10);
  trace.Record(10, 10);
  // The summary is the last line of each install report, so the newline in front of it belongs to
  // the expected text.
  const std::string summary = "\n" + trace.Summary();

  InstallOutcome fresh;
  // A default outcome gives only the headline and the summary. The notes, the missing picture and
  // the recovered update add their lines, in that order, only when they are set.
  EXPECT_EQ(InstallReport(fresh, trace), "PASS installed" + summary);
  fresh.notes = {"your copy differs", "second"};
  fresh.pictureMissing = 1;
  fresh.rolledBackEarlierUpdate = 1;
  EXPECT_EQ(InstallReport(fresh, trace), "PASS installed\nnote: your copy differs\nnote: second\ntitle picture "
                                         "missing\nrecovered an interrupted update" +
                                             summary);

  // Some fields appear under other words in the report: checked as verified, refetched as repaired
  // and fetchedBytes as written. The distinct numbers would expose two swapped fields.
  InstallOutcome update;
  update.updated = 1;
  update.oldVersion = "0.0.9";
  update.replaced = 2;
  update.added = 1;
  update.removed = 4;
  update.unchanged = 3;
  update.checked = 6;
  update.refetched = 0;
  update.fetchedBytes = 1234;
  EXPECT_EQ(InstallReport(update, trace),
            "PASS updated\nfrom 0.0.9 replaced 2 added 1 removed 4 archives kept\nunchanged 3 verified 6 repaired 0 "
            "written 1234 bytes" +
                summary);
  // With no old version to name, the report says "older install" in its place.
  update.oldVersion.clear();
  update.archivesRestored = 1;
  // rfind with position 0 can match only at the start, so a result of 0 means the report begins
  // with this text.
  EXPECT_EQ(InstallReport(update, trace).rfind("PASS updated\nfrom older install replaced 2 added 1 removed 4 ", 0), 0u);
  EXPECT_NE(InstallReport(update, trace).find(" archives restored\n"), std::string::npos);
}

TEST(UpdaterModes, TheCheckReportAfterTheCheckAndWhenItNeverEnds) {
  test::ScratchDir dir;
  const fs::path result = dir / "result.txt";
  ::setenv("HV_UPDATE_MANIFEST_URL", "https://127.0.0.1:1/release.json", 1);
  // These two lines open the check report however the check ends. The address is only printed
  // here: startCheck is the recorder's counter, so nothing connects to it.
  const std::string head = "url https://127.0.0.1:1/release.json\nthis " + std::string(VersionText()) + "\n";

  int polls = 0;
  Recorder recorder;
  ModeSeams seams = recorder.Seams();
  // False, false, then true: the third poll ends the loop.
  seams.checkDone = [&polls] { return ++polls >= 3; };
  seams.newRelease = [] {
    update::Release release;
    release.version = "9.9.9";
    release.url = "https://example.invalid/setup";
    release.page = "https://example.invalid/v9.9.9";
    return std::optional<update::Release>(release);
  };
  EXPECT_EQ(RunMode({"--check-update", result.string()}, seams), kExitSuccess);
  EXPECT_EQ(polls, 3) << "the polls stop once the check is done";
  // The line names the release's page, not the url of its download; the two differ in the seam
  // above so that a mix-up would show.
  EXPECT_EQ(test::ReadFileText(result), head + "done 1\nnewer 9.9.9 https://example.invalid/v9.9.9");

  polls = 0;
  int waits = 0;
  seams.checkDone = [&polls] {
    ++polls;
    return false;
  };
  seams.wait = [&waits] { ++waits; };
  // A check that does not end in time is still a success for the exit code. Only the line "done 0"
  // tells it apart from a finished check that found nothing.
  EXPECT_EQ(RunMode({"--check-update", result.string()}, seams), kExitSuccess);
  EXPECT_EQ(polls, kCheckPolls);
  // There is one wait for each poll. Replacing the wait lets the loop run through all its polls
  // without real delays.
  EXPECT_EQ(waits, kCheckPolls);
  EXPECT_EQ(test::ReadFileText(result), head + "done 0\nnewer none");
  ::unsetenv("HV_UPDATE_MANIFEST_URL");
}

// A check report that cannot be written is a failure, whatever the check
// found; nothing is left where it was asked for.
TEST(UpdaterModes, ACheckReportThatCannotBeWrittenFails) {
  test::ScratchDir dir;
  fs::create_directories(dir / "locked");
  fs::create_directories(dir / "folder");
  // Permission bits do not stop root from creating files, so the locked folder proves something
  // only when the block runs without those rights.
  test::RunUnprivileged(
      [&] {
        // Reading and entering the folder stay possible while creating a file in it does not, so
        // the failure comes from the write and not from looking up the path.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        for (const fs::path& result : {dir / "missing" / "result.txt", dir / "locked" / "result.txt"}) {
          SCOPED_TRACE(result.string());
          Recorder recorder;
          EXPECT_EQ(RunMode({"--check-update", result.string()}, recorder.Seams()), kExitFailure);
          // The check did run, so the failure comes from writing the report afterwards and not
          // from refusing the command line.
          EXPECT_EQ(recorder.checks, 1);
          EXPECT_FALSE(fs::exists(result));
        }
        // A result path that names a folder.
        Recorder recorder;
        EXPECT_EQ(RunMode({"--check-update", (dir / "folder").string()}, recorder.Seams()), kExitFailure);
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        fs::permissions(dir / "locked", fs::perms::owner_all);
      },
      {dir.path()});
}

// The real update check against the loopback server over https, in test
// mode (the check asks only https; the test trusts the server's authority).
TEST(UpdaterModes, TheCheckReportOfARealCheck) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  test::ClearProxyEnvironment();
  test::ScratchDir dir;
  fs::copy_file(server.CaFile(), dir / "ca.pem");
  test::WriteFileText(server.FilesFolder() / "release.json", test::ReleaseAnswer("9.9.9", "", 0));
  const std::string url = server.HttpsUrl("/release.json");
  test::RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        ::setenv("HV_UPDATE_MANIFEST_URL", url.c_str(), 1);
        net::SetTestCertificateAuthority(dir / "ca.pem");
        const fs::path result = dir / "result.txt";
        // Empty seams leave the real checker in place, so this run covers the https request, the
        // parsing of the answer and the comparison of versions together.
        EXPECT_EQ(RunMode({"--check-update", result.string()}, {}), kExitSuccess);
        EXPECT_EQ(test::ReadFileText(result), "url " + url + "\nthis " + std::string(VersionText()) +
                                                  "\ndone 1\nnewer 9.9.9 https://releases.invalid/halvane/9.9.9");
      },
      {dir.path()});
}

// A listening socket on the loopback that never accepts: a connection to it
// is made by the system and then never answered.
class SilentServer {
 public:
  // The port in the address stays 0, which lets the system choose a free one, and getsockname then
  // reads it back. If a step fails, port_ keeps its 0, which the test checks before it goes on,
  // and the destructor still closes a socket that was opened.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor, and both destructors would close it.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The real checker against a server that never answers: the polls run out
// (their waits replaced) and the report says so.
TEST(UpdaterModes, TheCheckReportWhenTheServerNeverAnswers) {
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  test::ClearProxyEnvironment();
  test::ScratchDir dir;
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/release.json";
  test::RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        ::setenv("HV_UPDATE_MANIFEST_URL", url.c_str(), 1);
        int waits = 0;
        // Only the wait is replaced, so the request is real and stays unanswered while the polls
        // are counted down.
        ModeSeams seams;
        seams.wait = [&waits] { ++waits; };
        const fs::path result = dir / "result.txt";
        EXPECT_EQ(RunMode({"--check-update", result.string()}, seams), kExitSuccess);
        EXPECT_EQ(waits, kCheckPolls);
        EXPECT_EQ(test::ReadFileText(result),
                  "url " + url + "\nthis " + std::string(VersionText()) + "\ndone 0\nnewer none");
      },
      {dir.path()});
}

// "--range-test" in test mode against the loopback server: the range
// test's own report, written as it is.
TEST(UpdaterModes, TheRangeTestWritesItsReportVerbatim) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  test::ClearProxyEnvironment();
  test::ScratchDir dir;
  const test::RangeStreams streams = test::MakeRangeStreams(dir / "streams", 2);
  // The first stream starts at byte 100 and the second exactly where the first ends. With no gap
  // between them one request can cover both, which is why the report expects 1 request and as many
  // fetched bytes as packed ones.
  const test::RangePackage package = test::LayOut(streams, {100, 100 + streams.streams[0].size()});
  test::WriteFileText(server.FilesFolder() / "pkg.bin", package.bytes);
  std::string index;
  std::uint64_t packed = 0;
  // Each index line holds offset, packed size, unpacked size, SHA-256 and path, separated by
  // single spaces. The packed sizes are added up here for the expected report.
  for (const update::FileEntry& e : package.entries) {
    index += std::to_string(e.offset) + " " + std::to_string(e.packed) + " " + std::to_string(e.size) + " " +
             e.sha256 + " " + e.path + "\n";
    packed += e.packed;
  }
  test::WriteFileText(dir / "index.txt", index);
  const std::string url = server.HttpUrl("/_/part/pkg.bin");
  test::InTestMode(
      [&] {
        const fs::path result = dir / "result.txt";
        EXPECT_EQ(RunMode({"--range-test", url, (dir / "index.txt").string(), (dir / "out").string(), result.string()},
                          {}),
                  kExitSuccess);
        EXPECT_EQ(test::ReadFileText(result), "PASS 2 files checked against their SHA-256; 1 requests, " +
                                                  std::to_string(packed) + " bytes for " + std::to_string(packed) +
                                                  " packed bytes");
        // Compares the unpacked files with the source contents directly, so the test does not rest
        // on the report's own PASS.
        for (const update::FileEntry& e : package.entries) {
          EXPECT_EQ(test::ReadFileText(dir / "out" / e.path), streams.contents.at(e.path)) << e.path;
        }
      },
      {dir.path()});
}

// The whole self-test in this process with every real case. The build's
// identity decides its end: a build with a release host (the test builds)
// passes, one without fails at the identity check after every case passed.
TEST(SelfTestMode, TheRealRunEndsByTheBuildsIdentity) {
  ::unsetenv("HV_UPDATE_MANIFEST_URL");
  test::ScratchDir dir;
  const fs::path result = dir / "result.txt";
  // The expectation is worked out from the same build values, so the test holds for a build with a
  // release host and for one without.
  const bool identified =
      BuildIdentityHolds(VersionText(), update::ReleaseQueryUrl(), update::BuildReleaseHosts().api);
  EXPECT_EQ(RunMode({"--self-test", result.string()}, {}), identified ? kExitSuccess : kExitFailure);
  EXPECT_EQ(test::ReadFileText(result), identified ? kSelfTestPassed : kBuildIdentityFailure);
}

TEST(SelfTestMode, AFailureWritesItsMessageWhereTheGuardAllows) {
  test::ScratchDir dir;
  ModeSeams seams;
  // This join accepts any name, so the self-test's traversal case sees a name get through that has
  // to be refused, and the run ends with that message.
  seams.selfTest.safeJoin = [](const fs::path& base, const std::string& name) { return base / name; };
  EXPECT_EQ(RunMode({"--self-test", (dir / "result.txt").string()}, seams), kExitFailure);
  EXPECT_EQ(test::ReadFileText(dir / "result.txt"), kTraversalAccepted);

  // In a folder that does not exist: still 1, and nothing is made.
  EXPECT_EQ(RunMode({"--self-test", (dir / "missing/result.txt").string()}, seams), kExitFailure);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A folder, a link or a large file stays as it is.
  fs::create_directories(dir / "folder");
  test::WriteFileText(dir / "target.txt", "mine");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  test::WriteFileText(dir / "large.txt", std::string(65537, 'x'));
  const test::FileTree before = test::ReadTree(dir.path());
  // The self-test fails here in any case, so the exit code says nothing about the guard. The
  // comparison of the folder tree below is what shows that nothing was written.
  for (const char* name : {"folder", "link.txt", "large.txt"}) {
    EXPECT_EQ(RunMode({"--self-test", (dir / name).string()}, seams), kExitFailure) << name;
  }
  EXPECT_EQ(test::ReadTree(dir.path()), before);
  EXPECT_EQ(RunMode({"--self-test"}, {}), kExitUnrecognised);
  EXPECT_EQ(RunMode({"--self-test", "a", "b"}, {}), kExitUnrecognised);
}

}  // namespace
}  // namespace hv::setup
