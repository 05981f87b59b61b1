// The install entry and its hooks over the own payload: a program without a
// payload, the payload's defects, the fetch of chosen entries, the request
// Install fills and runs on, the path-length rule, the test hooks, the
// registration, the result text and the result-file guard.
#include "updater/setup/install_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/game_source_files.h"
#include "support/updater/setup_payload.h"
#include "support/updater/update_scratch.h"
#include "updater/entry/entry.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_hooks.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Runs the call and turns its end into text: "passed" when it returns, otherwise the exception's
// message. One EXPECT_EQ can then check success and the exact refusal alike. Anything the call
// returns is dropped.
std::string ResultOf(const std::function<void()>& run) {
  try {
    run();
    return "passed";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A setup program made by the release tool from the built hv-updater with
// the payload of `plan`.
fs::path MakeSetupProgram(const fs::path& dir, const test::PayloadPlan& plan) {
  // Some callers pass a folder that does not exist yet, such as dir / "made"; one that is already
  // there is fine too.
  fs::create_directories(dir);
  const std::optional<test::WrittenPayload> payload = test::WriteSetupPayload(dir, plan);
  // The helpers throw instead of using EXPECT, since a caller could do nothing useful with the
  // path of a program that was not made.
  if (!payload) throw std::runtime_error("the payload writer failed");
  // The release tool takes the payload by path, so the bytes go to disk first. The result is a new
  // file beside it, and HV_UPDATER_EXE itself stays without a payload, which
  // AProgramWithoutPayload depends on.
  test::WriteFileText(dir / "setup.payload", payload->bytes);
  test::RunOptions options;
  options.workDir = dir;
  options.program = HV_MAKE_SETUP_PROGRAM;
  const fs::path out = dir / "hv-setup";
  if (test::RunProgram({HV_UPDATER_EXE, (dir / "setup.payload").string(), out.string()}, options).exitCode != 0) {
    throw std::runtime_error("the release tool failed");
  }
  return out;
}

// Fills only the file list and leaves the rest of the plan at its defaults. Tests that need a
// defect build the plan themselves and call the overload above.
fs::path MakeSetupProgram(const fs::path& dir, const test::FileTree& files) {
  test::PayloadPlan plan;
  for (const auto& [name, data] : files) plan.files.push_back({name, data});
  return MakeSetupProgram(dir, plan);
}

// The shared payload of the tests below. They rely on the names as well as the bytes:
// "shaders/a.spv" is the file that gets picked out, made older and fetched again.
const test::FileTree& ProgramFiles() {
  static const test::FileTree files = {
      {"hv", "the game program"},
      {"hv-updater", "the updater"},
      {"shaders/a.spv", "shader a"},
      {"voice/en-us/mdef", "acoustic model"},
  };
  return files;
}

// Each hook has to give the same message, whichever way it reaches the payload. The last two take
// no program argument and so look at the running program, here the test binary.
TEST(InstallHooks, AProgramWithoutPayload) {
  test::ScratchDir dir;
  const fs::path program = HV_UPDATER_EXE;
  const std::vector<std::pair<const char*, std::function<void()>>> hooks = {
      {"total", [&] { EmbeddedPayloadTotal(program); }},
      {"entries", [&] { EmbeddedPayloadEntries(program); }},
      {"extract all", [&] { ExtractEmbeddedPayload(program, dir / "all"); }},
      {"fetch", [&] { FetchEmbeddedEntries(program, dir / "some", {{"hv", 1, std::string(64, '0')}}); }},
      {"own total", [] { EmbeddedPayloadTotal(); }},
      {"own extract", [&] { ExtractEmbeddedPayload(dir / "own"); }},
  };
  for (const auto& [name, hook] : hooks) EXPECT_EQ(ResultOf(hook), "Installer payload missing.") << name;
  // The refusal comes before the target folder is created, so a failed extraction leaves no empty
  // folder behind.
  EXPECT_FALSE(fs::exists(dir / "all"));
}

TEST(InstallHooks, TooManyEntriesAreRefusedByTheTotal) {
  test::ScratchDir dir;
  test::PayloadPlan plan;
  plan.files.push_back({"hv", "x"});
  // The count is set apart from the file list: the plan holds one small file but claims 10001. The
  // total alone has to refuse it, before any extraction is asked for.
  plan.count = 10001;
  const fs::path program = MakeSetupProgram(dir.path(), plan);
  EXPECT_EQ(ResultOf([&] { EmbeddedPayloadTotal(program); }), "Invalid payload count.");
}

TEST(InstallHooks, ThePayloadOfACopyOfTheUpdater) {
  test::ScratchDir dir;
  const fs::path program = MakeSetupProgram(dir / "made", ProgramFiles());
  std::uint64_t sum = 0;
  // The total is measured in unpacked bytes: 16 + 11 + 8 + 14 = 49 for the four files, whatever
  // size their packed streams have.
  for (const auto& [name, data] : ProgramFiles()) sum += data.size();
  EXPECT_EQ(EmbeddedPayloadTotal(program), sum);

  const std::vector<PayloadEntry> entries = EmbeddedPayloadEntries(program);
  // An assertion that stops the test, because entries[0] is read further down.
  ASSERT_EQ(entries.size(), ProgramFiles().size());
  const std::vector<InstalledFile> all = ExtractEmbeddedPayload(program, dir / "all");
  EXPECT_EQ(all.size(), entries.size());
  // Comparing whole trees also catches a file that was written but does not belong to the payload,
  // which a check name by name would miss.
  EXPECT_EQ(test::ReadTree(dir / "all"), ProgramFiles());

  // Names are matched byte for byte; an empty choice touches nothing.
  EXPECT_TRUE(FetchEmbeddedEntries(program, dir / "none", {}).empty());
  EXPECT_FALSE(fs::exists(dir / "none"));
  // Keeps a real entry's size and digest and changes the name alone, so an empty result can only
  // come from matching the name. An unknown name is passed over without an exception.
  PayloadEntry upper = entries[0];
  upper.path = "HV";
  EXPECT_TRUE(FetchEmbeddedEntries(program, dir / "upper", {upper}).empty());
  EXPECT_TRUE(test::ReadTree(dir / "upper").empty());
  // The entry is copied whole from the payload's own list, so its size and digest are the true
  // ones. Were the name not found, shader would stay blank and the size assertion below would stop
  // the test.
  PayloadEntry shader;
  for (const PayloadEntry& e : entries) {
    if (e.path == "shaders/a.spv") shader = e;
  }
  const std::vector<InstalledFile> some = FetchEmbeddedEntries(program, dir / "some", {shader});
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].path, "shaders/a.spv");
  EXPECT_EQ(test::ReadTree(dir / "some"), (test::FileTree{{"shaders/a.spv", "shader a"}}));
}

TEST(InstallHooks, ProgramsAreInstalledRunnable) {
  test::ScratchDir dir;
  // The ELF mark is split into two literals because E is a hex digit: written together, "\x7fE"
  // would be read as one longer escape. The other files probe the edges: "#!" counts as a script,
  // "#" followed by another character does not, and a single 0x7f byte is too short to be a
  // program.
  const fs::path program = MakeSetupProgram(
      dir / "made", test::FileTree{{"tool", std::string("\x7f" "ELF") + "rest"}, {"run.sh", "#!/bin/sh\nexit 0\n"},
                                   {"notes.txt", "#not a script"}, {"tiny", "\x7f"}});
  ExtractEmbeddedPayload(program, dir / "out");
  auto runnable = [&dir](const char* name) {
    return (fs::status(dir / "out" / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  EXPECT_TRUE(runnable("tool"));
  EXPECT_TRUE(runnable("run.sh"));
  EXPECT_FALSE(runnable("notes.txt"));
  EXPECT_FALSE(runnable("tiny"));
}

// The measure counts UTF-16 units, not bytes, and includes the "/hv" of the program inside the
// folder.
TEST(InstallEntry, TheMeasureOfThePath) {
  EXPECT_EQ(Utf16Units("abc"), 3u);
  EXPECT_EQ(Utf16Units("\xc3\xa9\xe2\x82\xac"), 2u);  // two characters of the BMP
  EXPECT_EQ(Utf16Units("\xf0\x9f\x8e\xae"), 2u);      // one beyond it: a surrogate pair
  // 0xff can never start a UTF-8 sequence, and 0xc3 announces a second byte that the string does
  // not have. Neither may be dropped or read past the end.
  EXPECT_EQ(Utf16Units("\xff\xc3"), 2u);               // stray bytes count one each
  // "/games/HV" has 9 units and "/hv" adds 3, giving 12. Slashes at the end are not counted, and
  // the root folder gives 3, not 4.
  EXPECT_EQ(InstallPathUnits("/games/HV"), std::string("/games/HV/hv").size());
  EXPECT_EQ(InstallPathUnits("/games/HV///"), std::string("/games/HV/hv").size());
  EXPECT_EQ(InstallPathUnits("/"), std::string("/hv").size());
}

TEST(InstallEntry, TooLongAPathIsRefusedBeforeAnythingHappens) {
  test::ScratchDir dir;
  const std::string base = (dir / "").string();  // ends in "/"
  // Folders whose measure (with "/hv") is 249 and 250.
  const fs::path fits = base + std::string(249 - base.size() - 3, 'a');
  // With a base of 20 characters this adds 250 - 20 - 3 = 227 letters, and 20 + 227 + 3 = 250, the
  // first length that is refused.
  const fs::path tooLong = base + std::string(250 - base.size() - 3, 'b');
  // The padding above was computed from bytes, which equal UTF-16 units only while the scratch
  // path is plain ASCII. These assertions stop the test if that does not hold.
  ASSERT_EQ(InstallPathUnits(fits), 249u);
  ASSERT_EQ(InstallPathUnits(tooLong), 250u);
  ASSERT_EQ(InstallPathUnits(tooLong.string() + "//"), 250u);

  std::vector<fs::path> ran;
  InstallEnvironment environment;
  environment.program = HV_UPDATER_EXE;
  // Stands in for the real transaction and notes each destination that gets past the path rule, so
  // nothing is installed in this part.
  environment.transaction = [&ran](const fs::path&, const fs::path& destination, bool, const InstallRequest&) {
    ran.push_back(destination);
    return InstallOutcome{};
  };
  EXPECT_EQ(ResultOf([&] { Install({}, fits, false, false, environment); }), "passed");
  EXPECT_EQ(ResultOf([&] { Install({}, fits.string() + "///", false, false, environment); }), "passed");
  EXPECT_EQ(ResultOf([&] { Install({}, tooLong, false, false, environment); }),
            "This installation folder's path is too long: the game cannot start when its path has 250 characters or "
            "more. Choose a folder with a shorter path.");
  // The two accepted calls are the ones recorded; the refused folder never reached the
  // transaction.
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_FALSE(fs::exists(tooLong));
  // An empty destination reaches the transaction, which refuses it.
  EXPECT_EQ(ResultOf([] {
              // The transaction is left unset here, so Install runs its real one. The recorder
              // above would have accepted the empty folder.
              InstallEnvironment real;
              real.program = HV_UPDATER_EXE;
              Install({}, {}, false, false, real);
            }),
            "Choose an installation folder.");
}

TEST(InstallEntry, TokensAreNewVersionFourGuids) {
  const std::string a = NewInstallToken();
  const std::string b = NewInstallToken();
  // The 4 is the version digit. The digit after the next dash carries the variant in its top two
  // bits, binary 10, which leaves 8, 9, A and B. Letters must be upper case.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
  // Each request is made with a token of its own. Tests that run a second transaction on the same
  // request therefore set a new token first.
  EXPECT_NE(MakeInstallRequest(HV_UPDATER_EXE).token, MakeInstallRequest(HV_UPDATER_EXE).token);
}

TEST(InstallEntry, LeadingNumbers) {
  // Leading blanks are skipped, a sign is accepted and reading stops at the first character that
  // is not a digit. Text without a number gives 0, and a value too large for 32 bits is held at
  // INT32_MAX instead of wrapping.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"3", 3}, {"12x", 12}, {"abc", 0}, {"", 0}, {" 7", 7}, {"-2", -2}, {"99999999999", INT32_MAX},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(LeadingNumber(text), value) << text;
}

TEST(InstallEntry, TestHooksOnlyInTestModeAndUnprivileged) {
  struct Case {
    std::optional<std::string> mode;
    std::string failAt;
    // -1 means that the hook is off. It has to differ from 0, which is a real step.
    std::int32_t expected;
  };
  // Only the exact text "1" turns the hooks on; "11" and "1 " do not. In test mode "abc" reads as
  // 0 and so names step 0, it does not switch the hook off.
  const std::vector<Case> cases = {
      {"1", "3", 3},   {"1", "12x", 12}, {"1", "abc", 0},   {std::nullopt, "3", -1},
      {"0", "3", -1},  {"11", "3", -1},  {"1 ", "3", -1},
  };
  test::RunUnprivileged([&cases] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mode.value_or("unset") + " / " + c.failAt);
      // The unset case has to remove the variable, since the cases before it left "1" in place.
      if (c.mode) {
        ::setenv("HV_UPDATE_TEST", c.mode->c_str(), 1);
      } else {
        ::unsetenv("HV_UPDATE_TEST");
      }
      ::setenv("HV_UPDATE_TEST_FAIL_AT", c.failAt.c_str(), 1);
      ::setenv("HV_UPDATE_TEST_PAUSE_AT", c.failAt.c_str(), 1);
      ::setenv("HV_UPDATE_TEST_CORRUPT", "shaders/a.spv ", 1);
      const InstallTestHooks hooks = ReadInstallTestHooks();
      EXPECT_EQ(hooks.failAt, c.expected);
      EXPECT_EQ(hooks.pauseAt, c.expected);
      // The file name is taken as it stands, with its trailing blank, unlike the step numbers,
      // which are parsed. Outside test mode it is empty.
      EXPECT_EQ(hooks.corruptFile, c.expected == -1 ? "" : "shaders/a.spv ");
    }
  });
  // The other half of the rule: the same settings that gave 3 above give -1 to a root process. It
  // can be checked only when the tests themselves run as root. The variables are removed
  // afterwards so that later tests do not see them.
  if (::geteuid() == 0) {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    ::setenv("HV_UPDATE_TEST_FAIL_AT", "3", 1);
    EXPECT_EQ(ReadInstallTestHooks().failAt, -1);
    ::unsetenv("HV_UPDATE_TEST");
    ::unsetenv("HV_UPDATE_TEST_FAIL_AT");
  }
}

TEST(InstallEntry, RegistrationOnlyAfterATransactionThatReturned) {
  struct Case {
    bool registerEntry;
    bool throws;
    std::size_t registered;
  };
  // The third case matters most: registration was asked for, but the transaction threw, so the
  // folder must not be registered.
  for (const Case& c : std::vector<Case>{{true, false, 1}, {false, false, 0}, {true, true, 0}}) {
    std::vector<fs::path> registered;
    InstallEnvironment environment;
    environment.program = HV_UPDATER_EXE;
    environment.transaction = [&c](const fs::path&, const fs::path&, bool, const InstallRequest&) {
      if (c.throws) throw std::runtime_error("Installation cancelled.");
      return InstallOutcome{};
    };
    environment.registerEntry = [&registered](const fs::path& folder) { registered.push_back(folder); };
    const std::string result = ResultOf([&] { Install({}, "/games/HV", false, c.registerEntry, environment); });
    // Install passes the transaction's exception on with its message unchanged.
    EXPECT_EQ(result, c.throws ? "Installation cancelled." : "passed");
    EXPECT_EQ(registered.size(), c.registered);
    if (!registered.empty()) { EXPECT_EQ(registered[0], fs::path("/games/HV")); }
  }
}

// The request's callables run a real install from a copy of the updater:
// which payload hook each reaches, counted.
TEST(InstallEntry, TheRequestReachesTheOwnPayload) {
  test::ScratchDir dir;
  const fs::path program = MakeSetupProgram(dir / "made", ProgramFiles());
  // The request is bound to the made copy, so its callables read that file's payload and not the
  // test binary's.
  InstallRequest request = MakeInstallRequest(program);
  EXPECT_EQ(request.version, "1.1.3");
  // The release tool stamped the copy's integrity digest.
  EXPECT_EQ(ResultOf(request.verifySetup), "passed");

  std::map<std::string, int> calls;
  // Wraps a callable so that each call is counted under its name and then passed on. `inner` is
  // captured by value: the wrapper is assigned over the very member it was made from, and a
  // reference would end up calling itself.
  auto count = [&calls](const char* name, auto inner) {
    return [&calls, name, inner](auto&&... args) {
      ++calls[name];
      return inner(std::forward<decltype(args)>(args)...);
    };
  };
  // The real check has already passed once above; from here on it is only counted.
  request.verifySetup = [&calls] { ++calls["verifySetup"]; };
  request.payloadBytes = count("payloadBytes", request.payloadBytes);
  request.extractPayload = count("extractPayload", request.extractPayload);
  request.payloadEntries = count("payloadEntries", request.payloadEntries);
  std::vector<std::string> fetched;
  // Written out instead of using count, because the test also needs the paths that were asked for.
  // The init-capture copies the old callable before the member is replaced.
  request.extractEntries = [&calls, &fetched, inner = request.extractEntries](const fs::path& folder,
                                                                             const std::vector<PayloadEntry>& entries) {
    ++calls["extractEntries"];
    for (const PayloadEntry& entry : entries) fetched.push_back(entry.path);
    return inner(folder, entries);
  };
  // No folders to search, so the result depends on the given source and not on what this machine
  // holds.
  request.searchFolders = [] { return std::vector<fs::path>{}; };

  test::GameSourceFiles files(dir / "source");
  ASSERT_TRUE(files.Dump("dump").TitleInfo("dump", "CUSA58203").Write());
  InstallSeams seams;
  // Reports a fixed amount of free space, so the test does not depend on the disk it runs on.
  seams.freeSpace = [](const fs::path&) { return kInstallFreeSpace; };
  const fs::path installation = dir / "HV";
  RunInstallTransaction(dir / "source/dump", installation, false, request, seams);
  // A fresh install unpacks the payload in one go and does not pick out entries.
  EXPECT_EQ(calls["extractPayload"], 1);
  EXPECT_EQ(calls["extractEntries"], 0);
  for (const auto& [name, data] : ProgramFiles()) EXPECT_EQ(test::ReadFileText(installation / name), data) << name;

  // An update: the entries are read and only the changed one is fetched.
  test::WriteFileText(installation / "shaders/a.spv", "an older shader");
  // Makes the counts below belong to the update alone. `fetched` needs no clearing, as the fresh
  // install did not call extractEntries.
  calls.clear();
  request.token = NewInstallToken();
  const InstallOutcome update = RunInstallTransaction({}, installation, false, request, seams);
  EXPECT_EQ(calls["extractPayload"], 0);
  // At least once, not exactly once: how often the list is read is left open, while the number of
  // fetches is fixed.
  EXPECT_GE(calls["payloadEntries"], 1);
  EXPECT_EQ(calls["extractEntries"], 1);
  EXPECT_EQ(fetched, std::vector<std::string>{"shaders/a.spv"});
  EXPECT_EQ(update.updated, 1);
  EXPECT_EQ(test::ReadFileText(installation / "shaders/a.spv"), "shader a");
}

// The setup's journal names its own process: a journal check made while it
// swaps files (the game's start, a second setup) refuses instead of undoing
// the swap under it.
TEST(InstallEntry, TheJournalOfTheSwapNamesThisProcess) {
  test::ScratchDir dir;
  const fs::path program = MakeSetupProgram(dir / "made", ProgramFiles());
  InstallRequest request = MakeInstallRequest(program);
  EXPECT_EQ(request.processId, static_cast<std::uint64_t>(::getpid()));
  request.verifySetup = [] {};
  request.searchFolders = [] { return std::vector<fs::path>{}; };
  test::GameSourceFiles files(dir / "source");
  ASSERT_TRUE(files.Dump("dump").TitleInfo("dump", "CUSA58203").Write());
  InstallSeams seams;
  seams.freeSpace = [](const fs::path&) { return kInstallFreeSpace; };
  const fs::path installation = dir / "HV";
  RunInstallTransaction(dir / "source/dump", installation, false, request, seams);

  test::WriteFileText(installation / "shaders/a.spv", "an older shader");
  request.token = NewInstallToken();
  std::optional<std::string> checked;
  // Uses the first rename of the swap as the moment to look at the journal, from inside the
  // running update. `checked` is set on both paths, so later renames skip the probe.
  seams.renames.rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (!checked) {
      // Says "running" for this process id alone. The refusal expected below can therefore only
      // come from a journal that already names this process when the first rename happens.
      const auto running = [](std::uint64_t id) { return id == static_cast<std::uint64_t>(::getpid()); };
      try {
        checked = CheckUpdateJournal(installation, running) ? "rolled back" : "no journal";
      } catch (const std::exception& e) {
        checked = e.what();
      }
    }
    // The rename is still carried out, so the update can finish after the probe.
    fs::rename(from, to, ec);
  };
  const InstallOutcome update = RunInstallTransaction({}, installation, false, request, seams);
  // "no rename" would show that the swap never went through the seam and that nothing was checked.
  EXPECT_EQ(checked.value_or("no rename"), "Another update of this install is running.");
  EXPECT_EQ(update.updated, 1);
  EXPECT_EQ(test::ReadFileText(installation / "shaders/a.spv"), "shader a");
}

TEST(InstallEntry, TheWizardsInstallThread) {
  WindowQueue queue;
  // The install thread reports through this global pointer, so it has to be set before the thread
  // starts.
  WizardQueue.store(&queue);
  struct Case {
    bool throws;
    std::uint64_t success;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{false, 1, "Installed. Launch hv or the desktop shortcut."},
                                         {true, 0, "Installation cancelled."}}) {
    SetupStatusView view;
    InstallThread thread;
    std::vector<fs::path> registered;
    InstallEnvironment environment;
    environment.program = HV_UPDATER_EXE;
    // Runs on the install thread and checks that the wizard's choices arrive unchanged, the wish
    // for a shortcut included.
    environment.transaction = [&c](const fs::path& source, const fs::path& destination, bool wantShortcut,
                                   const InstallRequest&) {
      EXPECT_EQ(source, fs::path("/downloads/game.pkg"));
      EXPECT_EQ(destination, fs::path("/games/HV"));
      EXPECT_TRUE(wantShortcut);
      if (c.throws) throw std::runtime_error("Installation cancelled.");
      return InstallOutcome{};
    };
    environment.registerEntry = [&registered](const fs::path& folder) { registered.push_back(folder); };
    StartWizardInstall(view, thread, "/downloads/game.pkg", "/games/HV", true, environment);
    // These are read before Join: the view shows a running install as soon as StartWizardInstall
    // returns, and it is not the end of the thread that sets them.
    EXPECT_TRUE(view.installing);
    EXPECT_TRUE(view.bar.marquee);
    // The join has to come before the queue and `registered` are read. Without it the message
    // might not have been posted yet, and the vector could be read while the thread writes to it.
    thread.Join();
    const std::vector<WindowMessage> messages = queue.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kWizardEndedMessage);
    // Success travels as 1 or 0 in wParam, and the text to show travels as the payload. A failure
    // carries the exception's message there.
    EXPECT_EQ(messages[0].wParam, c.success);
    ASSERT_NE(messages[0].PayloadAs<std::string>(), nullptr);
    EXPECT_EQ(*messages[0].PayloadAs<std::string>(), c.text);
    EXPECT_EQ(registered.size(), c.throws ? 0u : 1u);
  }
  // The queue is a local of this test, so the global pointer must be cleared before it goes out of
  // scope.
  WizardQueue.store(nullptr);
}

TEST(InstallResultMessage, UpdatesAndFreshInstalls) {
  InstallOutcome update;
  // This field chooses between the two sentences. A default InstallOutcome has 0 here and reads as
  // a fresh install, as the second half shows.
  update.updated = 1;
  update.replaced = 3;
  update.removed = 1;
  update.archivesRestored = 1;
  EXPECT_EQ(InstallResultMessage(update),
            "Updated to version 1.1.3: 3 files replaced, 0 added, 1 removed, game archives restored. Your settings and "
            "saves are unchanged.");
  update.archivesRestored = 0;
  EXPECT_EQ(InstallResultMessage(update),
            "Updated to version 1.1.3: 3 files replaced, 0 added, 1 removed. Your settings and saves are unchanged.");

  InstallOutcome fresh;
  EXPECT_EQ(InstallResultMessage(fresh), "Installed. Launch hv or the desktop shortcut.");
  // The note's own text is not quoted in the message, which only points to install-notes.txt. The
  // sentence about the picture is added independently after it.
  fresh.notes = {"a package note"};
  fresh.pictureMissing = 1;
  EXPECT_EQ(InstallResultMessage(fresh),
            "Installed. Launch hv or the desktop shortcut. Your copy differs from the tested US release; "
            "install-notes.txt in the install folder lists how. The start picture (sce_sys/pic1.png) is still "
            "missing: select your PKG or dump folder above and press Install again to add it.");
}

// A result may go to a new path or over a regular file of at most 65536 bytes; one byte more is
// refused. The link is refused although its target, "empty", would be accepted by itself, so links
// are not followed.
TEST(MayWriteResult, WhatMayBeOverwritten) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "empty", "");
  test::WriteFileText(dir / "limit", std::string(65536, 'r'));
  test::WriteFileText(dir / "over", std::string(65537, 'r'));
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "empty", dir / "link");
  const std::vector<std::pair<const char*, bool>> cases = {
      {"missing", true}, {"empty", true}, {"limit", true}, {"folder", false}, {"link", false}, {"over", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(MayWriteResult(dir / name), expected) << name;

  // The writes come after the table because they change what it describes: "missing" exists from
  // here on.
  EXPECT_TRUE(WriteResultFile(dir / "missing", "PASS\n"));
  EXPECT_EQ(test::ReadFileText(dir / "missing"), "PASS\n");
  EXPECT_TRUE(WriteResultFile(dir / "limit", "PASS"));
  // The old 65536 bytes are gone and four remain, so the file is replaced as a whole and not
  // overwritten from its start.
  EXPECT_EQ(test::ReadFileText(dir / "limit"), "PASS");
  EXPECT_FALSE(WriteResultFile(dir / "link", "PASS"));
  // Read through the target's own name, to show that nothing was written through the link.
  EXPECT_EQ(test::ReadFileText(dir / "empty"), "");
  EXPECT_FALSE(WriteResultFile(dir / "over", "PASS"));
  EXPECT_EQ(fs::file_size(dir / "over"), 65537u);
}

}  // namespace
}  // namespace hv::setup
