// scripts/run.sh's choice of Vulkan driver, run as a user runs it: on a
// machine whose driver list offers only a software device it starts hv on
// the set-up's current software driver and says so in one line; a driver
// list the user set is left alone. The script's build step is skipped by a
// build folder of its own whose stamp is newer than every source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/vfs/synthetic_game.h"

namespace hv {
namespace {

const std::filesystem::path kSourceDir = HV_SOURCE_DIR;
// The system's own software driver (Debian's Mesa), the only device the
// system list of these runs holds.
const std::filesystem::path kSystemCpuIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr char kPickedLine[] = "run.sh: no GPU, only a software Vulkan device: using the set-up's current software driver (";

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSystemCpuIcd)) GTEST_SKIP() << "the system has no software Vulkan driver";
    const std::filesystem::path setUpIcd = kSourceDir / ".deps" / "mesa-vulkan" / "lvp_icd.json";
    ASSERT_TRUE(std::filesystem::exists(setUpIcd)) << setUpIcd;
    setUpVersion_ = test::ReadFileText(kSourceDir / ".deps" / "mesa-vulkan" / "version");
    setUpVersion_ = setUpVersion_.substr(0, setUpVersion_.find_first_of("-~\n"));
    ASSERT_FALSE(setUpVersion_.empty());
    test::InstallHvCopy(dir_ / "build" / "bin");
    test::WriteFileText(dir_ / "build" / ".run-built", "");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_ / "game", &error)) << error;
    // The loader's system list: only the folders named here, holding only
    // the system's software driver.
    std::filesystem::create_directories(dir_ / "share" / "vulkan" / "icd.d");
    std::filesystem::copy_file(kSystemCpuIcd, dir_ / "share" / "vulkan" / "icd.d" / "cpu.json");
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "home");
  }

  test::RunResult Run(const std::optional<std::string>& userIcd) {
    test::RunOptions options{dir_.path(), "/bin/bash"};
    options.env = test::HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_BUILD_DIR"] = (dir_ / "build").string();
    options.env["XDG_DATA_DIRS"] = (dir_ / "share").string();
    options.env["XDG_CONFIG_DIRS"] = (dir_ / "config").string();
    options.env["HOME"] = (dir_ / "home").string();
    options.env["VK_ICD_FILENAMES"] = userIcd;
    options.env["VK_DRIVER_FILES"] = std::nullopt;
    options.env["VK_LOADER_LAYERS_DISABLE"] = std::nullopt;
    return test::RunProgram({(kSourceDir / "scripts" / "run.sh").string(), "--headless", "--game",
                             (dir_ / "game").string(), "--frames", "1"},
                            options);
  }

  // The log's device line.
  std::string DeviceLine() const {
    const std::string log = test::ReadFileText(dir_ / "hv.log");
    const std::size_t at = log.find("vulkan: using ");
    if (at == std::string::npos) return log;
    return log.substr(at, log.find('\n', at) - at);
  }

  test::ScratchDir dir_;
  std::string setUpVersion_;
};

TEST_F(RunScript, WithOnlyASoftwareDeviceItUsesTheSetUpsCurrentDriver) {
  const test::RunResult r = Run(std::nullopt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::Count(r.err, kPickedLine), 1) << r.err;
  EXPECT_NE(DeviceLine().find("Mesa " + setUpVersion_), std::string::npos) << DeviceLine();
}

TEST_F(RunScript, ADriverListTheUserSetIsLeftAlone) {
  const test::RunResult r = Run(kSystemCpuIcd.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::Count(r.err, "run.sh:"), 0) << r.err;
  EXPECT_EQ(DeviceLine().find("Mesa " + setUpVersion_), std::string::npos)
      << "the system's driver, not the set-up's: " << DeviceLine();
}

}  // namespace
}  // namespace hv
