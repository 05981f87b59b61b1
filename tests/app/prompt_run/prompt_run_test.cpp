// `hv --headless` on the synthetic game, whose hallway model loads the label
// texture: the R3 label is painted for the run's prompt style (Xbox with
// --prompts xbox, else keyboard with zoom on mouse button 3), on the main
// thread or with HV_PROMPT_TEXTURE_WORKER on a pool thread, and
// HV_PROMPT_TEXTURE_DUMP leaves the painted regions as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "support/common/scratch.h"

namespace hv::test {
namespace {

constexpr const char* kBase = "qorvsb_labl001_p1_bsm_alp";
// The painted region of the label's level 0 and the last column the pad
// prompts keep.
constexpr int kX0 = 51, kY0 = 256, kX1 = 553, kY1 = 597, kSplit = 340;

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  unsigned char At(int x, int y, int c) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; }
};

std::optional<Image> ReadPng(const std::filesystem::path& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.string().c_str(), &w, &h, &n, 4);
  if (data == nullptr) return std::nullopt;
  Image image{w, h, std::vector<unsigned char>(data, data + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(data);
  return image;
}

class PromptRun : public testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::create_directories(dump_);
  }

  // 240 headless frames at most 60 a second, so that a paint on the pool
  // thread has long finished before the run ends.
  std::string Play(const std::vector<std::string>& args, std::optional<std::string> worker) {
    RunOptions options{dir_.path()};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_HEADLESS_FPS_LIMIT"] = "60";
    options.env["HV_PROMPT_TEXTURE_DUMP"] = dump_.string();
    options.env["HV_PROMPT_TEXTURE_WORKER"] = std::move(worker);
    options.timeLimitMs = 300000;
    std::vector<std::string> all = {"--headless", "--game", game_.string(), "--frames", "240"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = RunProgram(all, options);
    const std::string log = ReadFileText(dir_ / "hv.log");
    EXPECT_EQ(result.exitCode, 0) << result.err << log;
    return log;
  }

  // The "painted with" line of `prompt`, with or without the worker's mark,
  // and the "shows" line right after it.
  static void ExpectPainted(const std::string& log, const std::string& prompt, const std::string& family, bool worker) {
    const std::regex painted("prompt textures: the fallen frame's R3 painted with " + prompt + " in \\d+ ms" +
                             (worker ? " \\(worker\\)" : "") + "\n");
    EXPECT_TRUE(std::regex_search(log, painted)) << log;
    const std::regex both("painted with " + prompt + " in \\d+ ms.*\n.*prompt textures: the fallen frame's R3 shows " +
                          prompt + " \\(" + family + "\\)\n");
    EXPECT_TRUE(std::regex_search(log, both)) << log;
    EXPECT_EQ(log.find("not readable"), std::string::npos) << log;
  }

  // The dumped region against the unpainted level 0: colour kept, alpha
  // changed somewhere; `keepLeft`: alpha left of the split never lower.
  void ExpectRegion(const std::string& prompt, bool keepLeft) {
    const std::optional<Image> level0 = ReadPng(dump_ / (std::string(kBase) + "_level0.png"));
    const std::optional<Image> region = ReadPng(dump_ / (std::string(kBase) + "_" + prompt + "_0.png"));
    ASSERT_TRUE(level0 && region) << prompt;
    ASSERT_EQ(level0->width, 1024);
    ASSERT_EQ(region->width, kX1 - kX0);
    ASSERT_EQ(region->height, kY1 - kY0);
    int changed = 0, colourChanged = 0, lowered = 0;
    for (int y = 0; y < region->height; ++y) {
      for (int x = 0; x < region->width; ++x) {
        for (int c = 0; c < 3; ++c) colourChanged += region->At(x, y, c) != level0->At(kX0 + x, kY0 + y, c);
        const int before = level0->At(kX0 + x, kY0 + y, 3), after = region->At(x, y, 3);
        changed += after != before;
        if (kX0 + x <= kSplit && after < before) ++lowered;
      }
    }
    EXPECT_GT(changed, 1000) << prompt;
    EXPECT_EQ(colourChanged, 0) << prompt;
    if (keepLeft) {
      EXPECT_EQ(lowered, 0) << prompt;
    }
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
  std::filesystem::path dump_ = dir_ / "dump";
};

TEST_F(PromptRun, XboxThenKeyboardPaintAndDumpTheLabel) {
  const std::string xbox = Play({"--prompts", "xbox"}, std::nullopt);
  ExpectPainted(xbox, "rs", "Xbox", false);
  ExpectRegion("rs", true);
  const std::string keyboard = Play({}, "0");
  ExpectPainted(keyboard, "mouse3", "keyboard", false);
  ExpectRegion("mouse3", false);
}

TEST_F(PromptRun, TheWorkerVariablePaintsOnAPoolThreadInAHeadlessRun) {
  const std::string log = Play({}, "1");
  ExpectPainted(log, "mouse3", "keyboard", true);
  const std::string playstation = Play({"--prompts", "playstation"}, "1");
  EXPECT_NE(playstation.find("prompt textures: the fallen frame's R3 shows the data's button (PlayStation)\n"),
            std::string::npos)
      << playstation;
  EXPECT_EQ(playstation.find("painted with"), std::string::npos) << playstation;
}

}  // namespace
}  // namespace hv::test
