// The install entry for real: a copy of the built hv-updater made into a
// stamped setup program whose payload holds the built game program and its
// message box program installs the game from the synthetic game folder; the
// installed game starts; a second run is an update that changes nothing, a
// damaged file is fetched again, and a simulated failure leaves every file
// as it was.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/common/test_driver.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "updater/setup/install_entry.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

void PutLittle(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// A payload of the named files, written from the layout (zlib level 1: the
// sanitizer build's game program is large).
std::string PayloadOf(const std::vector<std::pair<std::string, fs::path>>& files) {
  std::string out = "HVSETUP1";
  PutLittle(out, files.size(), 4);
  for (const auto& [name, source] : files) {
    const std::string data = test::ReadFileText(source);
    uLongf packed = compressBound(static_cast<uLong>(data.size()));
    std::string stream(packed, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &packed,
                        reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 1),
              Z_OK);
    stream.resize(packed);
    PutLittle(out, name.size(), 2);
    out += name;
    PutLittle(out, data.size(), 8);
    PutLittle(out, stream.size(), 8);
    out += Sha256Hex(data);
    out += stream;
  }
  return out;
}

// The release step: the release tool appends the payload and stamps the
// integrity slot with the digest of the whole file.
fs::path MakeStampedSetup(const fs::path& dir, const std::string& payload) {
  test::WriteFileText(dir / "setup.payload", payload);
  test::RunOptions options;
  options.workDir = dir;
  options.program = HV_MAKE_SETUP_PROGRAM;
  const fs::path setup = dir / "hv-setup";
  EXPECT_EQ(test::RunProgram({HV_UPDATER_EXE, (dir / "setup.payload").string(), setup.string()}, options).exitCode, 0);
  fs::remove(dir / "setup.payload");
  return setup;
}

// Every file of a folder with the digest of its bytes.
std::map<std::string, std::string> Digests(const fs::path& folder) {
  std::map<std::string, std::string> digests;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      digests[fs::relative(entry.path(), folder).generic_string()] = Sha256Hex(test::ReadFileText(entry.path()));
    }
  }
  return digests;
}

std::vector<std::string> TemporaryNames(const fs::path& parent) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".hv-")) names.push_back(name);
  }
  return names;
}

TEST(InstallEntryRun, InstallStartUpdateRefetchAndAFailedUpdate) {
  test::ScratchDir dir;
  const fs::path hv = test::HvExe();
  const fs::path messageBox = hv.parent_path() / "hv_message_box";
  InstallEnvironment environment;
  environment.program =
      MakeStampedSetup(dir.path(), PayloadOf({{"hv", hv}, {"hv_message_box", messageBox}}));

  const fs::path game = dir / "synthetic";
  test::RunOptions make;
  make.workDir = dir.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({game.string()}, make).exitCode, 0);

  const fs::path installation = dir / "games/HV";
  const InstallOutcome fresh = Install(game, installation, false, false, environment);
  EXPECT_EQ(fresh.updated, 0);
  EXPECT_TRUE(fs::is_regular_file(installation / "hv-install-manifest.txt"));
  for (const char* name : {"chunk1.psarc", "texture.qar"}) {
    EXPECT_EQ(Sha256Hex(test::ReadFileText(installation / "CUSA58203" / name)),
              Sha256Hex(test::ReadFileText(game / name)))
        << name;
  }
  EXPECT_TRUE(fs::is_regular_file(installation / "CUSA58203/source.txt"));
  EXPECT_EQ(Sha256Hex(test::ReadFileText(installation / "hv")), Sha256Hex(test::ReadFileText(hv)));
  EXPECT_EQ(Sha256Hex(test::ReadFileText(installation / "hv_message_box")),
            Sha256Hex(test::ReadFileText(messageBox)));
  EXPECT_TRUE(TemporaryNames(installation.parent_path()).empty());

  // The installed game starts (Mesa's software driver leaks objects of its own).
  test::RunOptions run;
  run.workDir = installation;
  run.program = installation / "hv";
  const char* asan = std::getenv("ASAN_OPTIONS");
  run.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
             {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
             {"HV_MEMORY_GATE", "0"},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  const test::RunResult started =
      test::RunProgram({"--headless", "--game", (installation / "CUSA58203").string(), "--frames", "3"}, run);
  EXPECT_EQ(started.exitCode, 0) << started.err;
  // As the player starts it: from its folder or its desktop entry, told
  // nothing of where its game is, and from elsewhere by its path.
  for (const fs::path& workDir : {installation, dir.path()}) {
    run.workDir = workDir;
    const test::RunResult unaided = test::RunProgram({"--headless", "--frames", "3"}, run);
    EXPECT_EQ(unaided.exitCode, 0) << workDir << "\n" << unaided.err;
  }

  const InstallOutcome again = Install({}, installation, false, false, environment);
  // No program file differs: nothing fetched, only the record rewritten.
  EXPECT_EQ(again.updated, 1);
  EXPECT_EQ(again.unchanged, 2u);
  EXPECT_EQ(again.fetchedBytes, 0u);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.removed, 0);
  EXPECT_EQ(again.refetched, 0u);
  EXPECT_EQ(Sha256Hex(test::ReadFileText(installation / "hv")), Sha256Hex(test::ReadFileText(hv)));

  // The test hooks, which only an unprivileged process honours.
  test::RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        ::setenv("HV_UPDATE_TEST_CORRUPT", "hv", 1);
        const InstallOutcome repaired = Install({}, installation, false, false, environment);
        EXPECT_EQ(repaired.refetched, 1u);
        EXPECT_EQ(Sha256Hex(test::ReadFileText(installation / "hv")), Sha256Hex(test::ReadFileText(hv)));
        ::unsetenv("HV_UPDATE_TEST_CORRUPT");

        // An older message box program and two files an earlier release
        // installed, so the swap has steps 0 to 4: the message box, the
        // record, the two removals and its last step.
        test::WriteFileText(installation / "hv_message_box", "an older message box");
        std::string record = test::ReadFileText(installation / "hv-install-manifest.txt");
        for (const char* name : {"old-helper-a", "old-helper-b"}) {
          test::WriteFileText(installation / name, name);
          record += "file=" + Sha256Hex(name) + " " + name + "\n";
        }
        test::WriteFileText(installation / "hv-install-manifest.txt", record);
        const std::map<std::string, std::string> before = Digests(installation);
        ::setenv("HV_UPDATE_TEST_FAIL_AT", "4", 1);
        std::string failure;
        try {
          Install({}, installation, false, false, environment);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        EXPECT_EQ(failure, "Test failure during the update.");
        std::map<std::string, std::string> after = Digests(installation);
        after.erase("data/hv-update.log");
        std::map<std::string, std::string> expected = before;
        expected.erase("data/hv-update.log");
        EXPECT_EQ(after, expected);
        EXPECT_FALSE(fs::exists(installation / "data/update-journal.txt"));
        EXPECT_TRUE(TemporaryNames(installation.parent_path()).empty());
      },
      {dir.path()});
}

// The scripted modes of a stamped setup program, run as the program: its
// integrity check passes, and fails once one byte changed; "--install"
// reports a fresh install and then an update of the same release.
TEST(InstallEntryRun, TheSetupProgramsScriptedInstallAndIntegrityCheck) {
  test::ScratchDir dir;
  const fs::path hv = test::HvExe();
  const fs::path messageBox = hv.parent_path() / "hv_message_box";
  const fs::path setup = MakeStampedSetup(dir.path(), PayloadOf({{"hv", hv}, {"hv_message_box", messageBox}}));
  fs::permissions(setup, fs::perms::owner_all);
  const fs::path game = dir / "synthetic";
  test::RunOptions make;
  make.workDir = dir.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({game.string()}, make).exitCode, 0);

  test::RunOptions options;
  options.workDir = dir.path();
  options.program = setup;
  const fs::path result = dir / "result.txt";
  test::RunResult run = test::RunProgram({"--verify-integrity", result.string()}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::ReadFileText(result), "PASS integrity verified");

  const fs::path installation = dir / "games/HV";
  run = test::RunProgram({"--install", game.string(), installation.string(), result.string()}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err << test::ReadFileText(result);
  const std::string fresh = test::ReadFileText(result);
  EXPECT_EQ(fresh.rfind("PASS installed\n", 0), 0u) << fresh;
  EXPECT_NE(fresh.find("\nprogress events "), std::string::npos) << fresh;
  EXPECT_NE(fresh.back(), '\n');

  test::RunOptions play;
  play.workDir = installation;
  play.program = installation / "hv";
  const char* asan = std::getenv("ASAN_OPTIONS");
  play.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
              {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
              {"HV_MEMORY_GATE", "0"},
              {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  const test::RunResult started =
      test::RunProgram({"--headless", "--game", (installation / "CUSA58203").string(), "--frames", "3"}, play);
  EXPECT_EQ(started.exitCode, 0) << started.err;

  run = test::RunProgram({"--install", game.string(), installation.string(), result.string()}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err << test::ReadFileText(result);
  const std::string update = test::ReadFileText(result);
  EXPECT_EQ(update.rfind("PASS updated\nfrom ", 0), 0u) << update;
  EXPECT_NE(update.find(" repaired 0 written "), std::string::npos) << update;

  // One byte of the program changed: refused, with the message alone.
  std::string bytes = test::ReadFileText(setup);
  const std::size_t inPayload = bytes.size() - 4096;  // inside the packed message box program
  bytes[inPayload] = static_cast<char>(bytes[inPayload] ^ 0x01);
  test::WriteFileText(setup, bytes);
  run = test::RunProgram({"--verify-integrity", result.string()}, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(test::ReadFileText(result), "This setup file is damaged or was modified. Please download it again.");
}

}  // namespace
}  // namespace hv::setup
