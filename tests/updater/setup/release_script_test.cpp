// The release recipe end to end, from the built programs: scripts/
// make_release.py with a signing key of the test's own makes a setup program
// whose integrity check passes, whose signed manifest verifies under the
// key's public half and places every file's bytes where they are, and which
// installs the synthetic game, with the files the game loads from beside
// itself, into a folder from which the game starts without being told where
// its game is.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/common/unprivileged.h"
#include "update/release/release.h"
#include "update/release/signed_package.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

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

std::string Inflate(const std::string& stream, std::uint64_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK ||
      length != size) {
    return "(does not inflate)";
  }
  return out;
}

// The files the built game loads from its own folder, as release names: the
// OpenXR loader, every compiled shader and every licence text. Each folder
// must hold something, or the build made none of it and the check is empty.
std::vector<std::string> RunTimeFilesOfTheBuild() {
  const fs::path bin = fs::path(HV_BINARY_DIR) / "bin";
  std::vector<std::string> names = {"libopenxr_loader.so.1"};
  for (const char* folder : {"shaders", "licenses"}) {
    EXPECT_TRUE(fs::is_directory(bin / folder)) << "the build has no " << folder << " folder";
    std::size_t found = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(bin / folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (std::string_view(folder) == "shaders" && !name.ends_with(".spv")) continue;
      names.push_back(std::string(folder) + "/" + name);
      ++found;
    }
    EXPECT_GT(found, 0u) << "the build's " << folder << " folder is empty";
  }
  return names;
}

// The credits send the player to the licenses folder beside the game: the
// build puts there the licence text of each font it copies and the OpenXR
// loader's, the same texts as their sources.
TEST(ReleaseScript, TheBuildHoldsTheLicenceTextsOfWhatItShips) {
  const fs::path bin = fs::path(HV_BINARY_DIR) / "bin";
  ASSERT_TRUE(fs::is_directory(bin / "licenses"));
  const std::string loader = test::ReadFileText(bin / "licenses/OpenXR-Loader-LICENSE.txt");
  EXPECT_NE(loader.find("Khronos"), std::string::npos) << "the OpenXR loader's licence text";
  std::size_t fonts = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(bin / "fonts", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-LICENSE.txt")) continue;
    ++fonts;
    ASSERT_TRUE(fs::is_regular_file(bin / "licenses" / name)) << name;
    EXPECT_EQ(test::ReadFileText(bin / "licenses" / name), test::ReadFileText(entry.path())) << name;
  }
  EXPECT_GT(fonts, 0u) << "the build copied no font";
}

TEST(ReleaseScript, MakesASignedStampedSetupProgramThatInstallsTheGame) {
  test::ScratchDir dir;
  test::RunOptions python;
  python.workDir = dir.path();
  python.program = "/usr/bin/python3";
  ASSERT_EQ(test::RunProgram({"-c",
                              "from cryptography.hazmat.primitives import serialization as s\n"
                              "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
                              "open('release-key.pem','wb').write(Ed25519PrivateKey.generate().private_bytes("
                              "s.Encoding.PEM, s.PrivateFormat.PKCS8, s.NoEncryption()))\n"},
                             python)
                .exitCode,
            0);
  const test::RunResult made =
      test::RunProgram({fs::path(HV_SOURCE_DIR) / "scripts/make_release.py", "--build", HV_BINARY_DIR, "--version",
                        "9.9.9", "--key", (dir / "release-key.pem").string(), "--out", (dir / "release").string(),
                        "--package-url", "https://releases.invalid/HalvanePC.Zeda.Setup-linux"},
                       python);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string publicKey = made.out;
  while (!publicKey.empty() && publicKey.back() == '\n') publicKey.pop_back();
  ASSERT_EQ(publicKey.size(), 64u) << made.out;
  const fs::path setup = dir / "release/HalvanePC.Zeda.Setup-linux";

  // The integrity digest, stamped by the release tool, holds with the signed
  // manifest behind it.
  test::RunOptions run;
  run.workDir = dir.path();
  run.program = setup;
  ASSERT_EQ(test::RunProgram({"--verify-integrity", (dir / "integrity.txt").string()}, run).exitCode, 0);
  EXPECT_EQ(test::ReadFileText(dir / "integrity.txt"), "PASS integrity verified");

  // The manifest verifies under the key's public half (the test hooks stand
  // in for the build's release key) and places each file's bytes.
  test::RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", publicKey.c_str(), 1);
        update::Release release;
        release.version = "v9.9.9";
        release.packageUrl = "https://releases.invalid/" + std::string(update::PackageAssetName("linux"));
        std::string error;
        const std::optional<update::UpdateManifest> manifest = update::ReadSignedManifestFile(release, setup, &error);
        ::unsetenv("HV_UPDATE_TEST_PUBLIC_KEY");
        ::unsetenv("HV_UPDATE_TEST");
        ASSERT_TRUE(manifest.has_value()) << error;
        EXPECT_EQ(manifest->version, "9.9.9");
        const std::string bytes = test::ReadFileText(setup);
        std::vector<std::string> paths;
        for (const update::FileEntry& file : manifest->files.at("linux")) {
          paths.push_back(file.path);
          ASSERT_LE(file.offset + file.packed, bytes.size()) << file.path;
          const std::string data = Inflate(bytes.substr(file.offset, file.packed), file.size);
          EXPECT_EQ(Sha256Hex(data), file.sha256) << file.path;
          const fs::path built = fs::path(HV_BINARY_DIR) / "bin" / file.path;
          EXPECT_EQ(file.sha256, Sha256Hex(test::ReadFileText(built))) << file.path;
        }
        ASSERT_GE(paths.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4),
                  (std::vector<std::string>{"hv", "hv_message_box", "hv-updater", "hv-data.hvdp"}));
        // What the game reads from beside itself at run time travels with it.
        for (const std::string& wanted : RunTimeFilesOfTheBuild()) {
          EXPECT_NE(std::find(paths.begin(), paths.end(), wanted), paths.end()) << wanted << " is not in the release";
        }
      },
      {dir.path()});

  // It installs the game, which then starts on its own.
  test::RunOptions make;
  make.workDir = dir.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({(dir / "synthetic").string()}, make).exitCode, 0);
  const fs::path installation = dir / "games/Halvane PC Zeda";
  const test::RunResult installed =
      test::RunProgram({"--install", (dir / "synthetic").string(), installation.string(), (dir / "install.txt").string()},
                       run);
  ASSERT_EQ(installed.exitCode, 0) << test::ReadFileText(dir / "install.txt");
  EXPECT_TRUE(test::ReadFileText(dir / "install.txt").starts_with("PASS installed"));
  for (const std::string& wanted : RunTimeFilesOfTheBuild()) {
    EXPECT_TRUE(fs::is_regular_file(installation / wanted)) << wanted << " is not installed";
  }
  test::RunOptions game;
  game.workDir = installation;
  game.program = installation / "hv";
  const char* asan = std::getenv("ASAN_OPTIONS");
  game.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
              {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
              {"HV_MEMORY_GATE", "0"},
              {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  const test::RunResult started = test::RunProgram({"--headless", "--frames", "3"}, game);
  EXPECT_EQ(started.exitCode, 0) << started.err;
}

}  // namespace
}  // namespace hv::setup
