// A release build as docs/updates.md makes it, and its in-game update, end
// to end. The test makes an Ed25519 key of its own and configures a build
// tree of the same sources with the recipe's six release-service settings:
// every host 127.0.0.1, the built-in query https://127.0.0.1/repos/...
// /releases/latest and the key's public half. It builds the recipe's targets
// there, checks that that hv-updater passes its self-test, and makes two
// releases with scripts/make_release.py: the build as it is (this program's
// version), and 9.9.9 whose "hv" differs (bytes appended past the end of the
// program, which its loader ignores). Then, in a network and mount namespace
// of the test's own, where the loopback server's HTTPS listens on port 443
// and its authority stands in for the system's certificate store, the first
// release's setup program installs the synthetic game, the installed
// updater's update check finds 9.9.9 at the built-in address, and the
// installed game hands over to the installed hv-updater, which asks that
// address itself, verifies the release under its built-in key and replaces
// the changed files; the new version starts and confirms, and nothing stays
// staged. No HV_ variable is set for any of these programs.
//
// The tree has the test build's compiler and flags (the sanitizers too), so
// that the compiler cache gives every object but the few the settings change;
// it lies beside the test build, because the cache keys paths relative to the
// build folder: a folder of the test's own at the same depth (so the paths are
// those of the test build), removed when the test ends and kept, named in
// the failure, when it failed. A whole tree takes about a gigabyte.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/process.h"
#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "updater/setup/install_folder.h"
#include "updater/win_updater/log.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kPackage[] = "HalvanePC.Zeda.Setup-linux";
constexpr char kQueryTarget[] = "/repos/halvane/halvane-pc/releases/latest";
constexpr char kNewVersion[] = "9.9.9";
constexpr char kNewProgramMark[] = "\nthe game program of release 9.9.9\n";

// A value of the test build's CMake cache; empty when it has none.
std::string TestBuildSetting(const std::string& name) {
  std::ifstream cache(fs::path(HV_BINARY_DIR) / "CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return {};
}

// The release's files as make_release.py packs them from a build's bin
// folder, names with "/".
std::vector<std::string> ReleaseFiles(const fs::path& bin) {
  std::vector<std::string> names = {"hv", "hv_message_box", "hv-updater", "hv-data.hvdp", "libopenxr_loader.so.1"};
  for (const char* folder : {"fonts", "shaders", "licenses"}) {
    for (const auto& entry : fs::recursive_directory_iterator(bin / folder)) {
      if (!entry.is_regular_file()) continue;
      if (std::string_view(folder) == "shaders" && entry.path().extension() != ".spv") continue;
      names.push_back(fs::relative(entry.path(), bin).generic_string());
    }
  }
  return names;
}

// A fresh folder beside the test build for the recipe's build tree,
// "<test build>-recipe-XXXXXX", readable by all as a build tree is (the
// installation's checks read it as an unprivileged user). The test removes
// it when it passed; on the way out of a test that failed it is kept and
// its path reported.
class RecipeTree {
 public:
  RecipeTree() {
    const fs::path testBuild = HV_BINARY_DIR;
    std::string pattern = (testBuild.parent_path() / (testBuild.filename().string() + "-recipe-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = "cannot make " + pattern + ": " + std::strerror(errno);
      return;
    }
    path_ = pattern;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
    if (ec) error_ = "cannot open " + path_.string() + " to all: " + ec.message();
  }
  ~RecipeTree() {
    if (path_.empty() || removed_) return;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the recipe's build tree is kept for a look: " << path_.string();
    } else {
      Remove();
    }
  }
  RecipeTree(const RecipeTree&) = delete;
  RecipeTree& operator=(const RecipeTree&) = delete;

  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }
  void Remove() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    removed_ = true;
  }

 private:
  fs::path path_;
  std::string error_;
  bool removed_ = false;
};

bool BringUpLoopback() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  ::close(s);
  return ok;
}

TEST(RecipeRelease, TheInstalledReleaseUpdatesItselfFromTheReleaseServer) {
  test::ScratchDir dir;
  const fs::path scratch = fs::weakly_canonical(dir.path());
  test::RunOptions python;
  python.workDir = scratch;
  python.program = "/usr/bin/python3";
  const test::RunResult key = test::RunProgram(
      {"-c",
       "from cryptography.hazmat.primitives import serialization as s\n"
       "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
       "k = Ed25519PrivateKey.generate()\n"
       "open('release-key.pem','wb').write(k.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8, "
       "s.NoEncryption()))\n"
       "print(k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex())\n"},
      python);
  ASSERT_EQ(key.exitCode, 0) << key.err;
  const std::string publicKey = key.out.substr(0, key.out.find('\n'));
  ASSERT_EQ(publicKey.size(), 64u) << key.out;

  // The recipe's build.
  const fs::path testBuild = HV_BINARY_DIR;
  // Where an earlier version of this test kept its tree for good.
  std::error_code ignored;
  fs::remove_all(testBuild.parent_path() / (testBuild.filename().string() + "-recipe"), ignored);
  RecipeTree recipeTree;
  ASSERT_TRUE(recipeTree.error().empty()) << recipeTree.error();
  const fs::path tree = recipeTree.path();
  std::string type = TestBuildSetting("CMAKE_BUILD_TYPE");
  ASSERT_FALSE(type.empty()) << "the test build has no build type";
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> configure = {"-G", "Ninja", "-S", HV_SOURCE_DIR, "-B", tree.string()};
  for (const std::string& name : {std::string("CMAKE_BUILD_TYPE"), std::string("CMAKE_C_COMPILER"),
                                  std::string("CMAKE_CXX_COMPILER"), "CMAKE_C_FLAGS_" + type, "CMAKE_CXX_FLAGS_" + type,
                                  std::string("CMAKE_EXE_LINKER_FLAGS"), std::string("HV_SANITIZE")}) {
    configure.push_back("-D" + name + "=" + TestBuildSetting(name));
  }
  for (const char* setting : {"-DHV_UPDATE_WEB_HOST=127.0.0.1", "-DHV_UPDATE_ASSET_HOST=127.0.0.1",
                              "-DHV_UPDATE_STORAGE_HOST=127.0.0.1", "-DHV_UPDATE_API_HOST=127.0.0.1"}) {
    configure.push_back(setting);
  }
  configure.push_back(std::string("-DHV_UPDATE_RELEASE_QUERY_URL=https://127.0.0.1") + kQueryTarget);
  configure.push_back("-DHV_UPDATE_RELEASE_KEY=" + publicKey);
  test::RunOptions cmake;
  cmake.workDir = scratch;
  cmake.program = HV_CMAKE_COMMAND;
  cmake.env = {{"CCACHE_BASEDIR", HV_SOURCE_DIR}, {"CCACHE_NOHASHDIR", "1"}};
  cmake.timeLimitMs = 480000;
  const test::RunResult configured = test::RunProgram(configure, cmake);
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  const test::RunResult built =
      test::RunProgram({"--build", tree.string(), "-j", "4", "--target", "hv", "hv-updater", "hv_message_box",
                        "hv_fonts", "hv_data_pack", "make_setup_program"},
                       cmake);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const fs::path bin = tree / "bin";

  // Its updater passes the self-test, the build-identity case included.
  test::RunOptions selfTest;
  selfTest.workDir = scratch;
  selfTest.program = bin / "hv-updater";
  const test::RunResult tested = test::RunProgram({"--self-test", (scratch / "self-test.txt").string()}, selfTest);
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  const std::string selfTestResult = test::ReadFileText(scratch / "self-test.txt");
  EXPECT_TRUE(selfTestResult.starts_with("PASS ")) << selfTestResult;

  // The two releases: this build, and 9.9.9 with a changed game program.
  const std::string packageUrl = std::string("https://127.0.0.1/_/part/") + kPackage;
  auto makeRelease = [&](const fs::path& build, const std::string& version, const fs::path& out) {
    const test::RunResult made = test::RunProgram(
        {fs::path(HV_SOURCE_DIR) / "scripts/make_release.py", "--build", build.string(), "--version", version, "--key",
         (scratch / "release-key.pem").string(), "--out", out.string(), "--package-url", packageUrl, "--page",
         "https://127.0.0.1/halvane/v" + version},
        python);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, publicKey + "\n");
  };
  makeRelease(tree, std::string(VersionText()), scratch / "release-old");
  const fs::path newBin = scratch / "newer/bin";
  fs::create_directories(newBin);
  for (const char* name :
       {"hv", "hv_message_box", "hv-updater", "hv-data.hvdp", "libopenxr_loader.so.1", "make_setup_program"}) {
    fs::copy_file(bin / name, newBin / name);
  }
  for (const char* folder : {"fonts", "shaders", "licenses"}) {
    fs::copy(bin / folder, newBin / folder, fs::copy_options::recursive);
  }
  {
    std::ofstream program(newBin / "hv", std::ios::binary | std::ios::app);
    program << kNewProgramMark;
  }
  makeRelease(scratch / "newer", kNewVersion, scratch / "release-new");
  if (HasFailure()) return;
  const std::vector<std::string> releaseFiles = ReleaseFiles(newBin);

  test::RunOptions make;
  make.workDir = scratch;
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({(scratch / "synthetic").string()}, make).exitCode, 0);

  // From here on the test process has a loopback of its own, on which the
  // release service listens at its standard port, and trusts only the
  // server's authority. Nothing reaches beyond this loopback. (ctest runs
  // each test as a process of its own.)
  ASSERT_EQ(::unshare(CLONE_NEWNS | CLONE_NEWNET), 0)
      << "a mount and network namespace of the test's own: " << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  ASSERT_TRUE(BringUpLoopback()) << std::strerror(errno);
  test::ClearProxyEnvironment();
  test::HttpTestServer server(scratch, 443);
  ASSERT_TRUE(server.started()) << server.error();
  ASSERT_EQ(server.HttpsUrl(kQueryTarget), std::string("https://127.0.0.1") + kQueryTarget);
  ASSERT_EQ(::mount(server.CaFile().c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  fs::copy_file(scratch / "release-new" / kPackage, server.FilesFolder() / kPackage);
  fs::create_directories((server.FilesFolder() / (kQueryTarget + 1)).parent_path());
  fs::copy_file(scratch / "release-new/release.json", server.FilesFolder() / (kQueryTarget + 1));

  const fs::path installation = scratch / "games/Halvane PC Zeda";
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The game and what it starts: the software Vulkan driver (which leaks
  // objects of its own, so no leak check), no memory gate and a runtime
  // folder of its own.
  const std::map<std::string, std::optional<std::string>> gameEnv = {
      {"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
      {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(scratch / "runtime").string()},
      {"HV_MEMORY_GATE", "0"},
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  test::RunUnprivileged(
      [&] {
        test::RunOptions setup;
        setup.workDir = scratch;
        setup.program = scratch / "release-old" / kPackage;
        const test::RunResult installed = test::RunProgram(
            {"--install", (scratch / "synthetic").string(), installation.string(), (scratch / "install.txt").string()},
            setup);
        ASSERT_EQ(installed.exitCode, 0) << test::ReadFileText(scratch / "install.txt");
        ASSERT_TRUE(test::ReadFileText(installation / "hv") == test::ReadFileText(bin / "hv"));

        // The update check the game makes at a windowed start finds 9.9.9 at
        // the built-in address.
        test::RunOptions check;
        check.workDir = installation;
        check.program = installation / "hv-updater";
        const test::RunResult checked = test::RunProgram({"--check-update", (scratch / "check.txt").string()}, check);
        EXPECT_EQ(checked.exitCode, 0) << checked.err;
        EXPECT_EQ(test::ReadFileText(scratch / "check.txt"),
                  std::string("url https://127.0.0.1") + kQueryTarget + "\nthis " + std::string(VersionText()) +
                      "\ndone 1\nnewer v" + kNewVersion + " https://127.0.0.1/halvane/v" + kNewVersion);

        // The player's game, told that 9.9.9 is out and to update now (a
        // headless run makes no check of its own), hands over to its
        // updater, which asks the release service itself.
        test::RunOptions game;
        game.workDir = installation;
        game.program = installation / "hv";
        game.env = gameEnv;
        const test::RunResult run =
            test::RunProgram({"--headless", "--frames", "20", "--fake-update", kNewVersion, "--update-now"}, game);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("update: " + (installation / "hv-updater").string() + " started"), std::string::npos)
            << run.err;
        ASSERT_TRUE(test::WaitUntilNoneRuns(installation / "hv-updater", 240000)) << "the updater did not end";

        const std::string log = test::ReadFileText(installation / "data" / win_updater::kUpdaterLogName);
        for (const std::string& line : {std::string("installed ") + kNewVersion + ": ",
                                       std::string("the new version started; backup removed")}) {
          EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        for (const std::string& name : releaseFiles) {
          EXPECT_TRUE(test::ReadFileText(installation / name) == test::ReadFileText(newBin / name)) << name;
        }
        EXPECT_TRUE(test::ReadFileText(installation / "hv").ends_with(kNewProgramMark));
        EXPECT_NE(test::ReadFileText(installation / "hv-install-manifest.txt")
                      .find(std::string("\nversion=") + kNewVersion + "\n"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(UpdateJournalPath(installation)));
        for (const auto& entry : fs::directory_iterator(installation.parent_path())) {
          EXPECT_EQ(entry.path(), installation) << "left beside the installation";
        }
        for (const auto& entry : fs::directory_iterator(installation)) {
          EXPECT_FALSE(entry.path().filename().string().starts_with(".hv-")) << entry.path();
        }

        // The updated game starts on its own.
        game.env = gameEnv;
        const test::RunResult again = test::RunProgram({"--headless", "--frames", "3"}, game);
        EXPECT_EQ(again.exitCode, 0) << again.err;
      },
      {scratch, server.CaFile().parent_path()});

  // The updater asked the built-in address and fetched parts of the package.
  bool queried = false;
  bool ranged = false;
  for (const test::ServedRequest& request : server.Requests()) {
    queried = queried || request.target == kQueryTarget;
    ranged = ranged || (request.target == std::string("/_/part/") + kPackage && !request.range.empty() &&
                        request.range != "-");
  }
  EXPECT_TRUE(queried);
  EXPECT_TRUE(ranged);

  // A test that passed leaves nothing of the recipe's build under the build
  // folder.
  if (HasFailure()) return;
  recipeTree.Remove();
  EXPECT_FALSE(fs::exists(tree)) << tree;
}

}  // namespace
}  // namespace hv::setup
