// The date's screen on lavapipe with the synthetic fonts: a three-option
// choice under a line of Nerith's, with the glitch off and on, written as
// PNG files and compared with our references in tests/fixtures/date within
// 3/255 per channel on every pixel. Probes check what the references must
// show, so a wrong picture cannot become a reference unnoticed: the text
// box's pink border, the cursor's option fill and the others', the filled
// and empty hearts, and, with the glitch, the box's border moved away from
// where it stands without it.
//
// Remaking a reference after an intended change: run the test with
// HV_WRITE_REFERENCE=1 from build/test; it writes the pictures into
// tests/fixtures/date before comparing; look at them before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "game/date/nerith_date.h"
#include "game/ui_assets/ui_assets.h"
#include "render/output/screenshot.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "support/formats/ftex_writer.h"
#include "ui/canvas/ui_canvas.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/date";
constexpr glm::vec4 kBackdrop{0.18f, 0.2f, 0.26f, 1.0f};

class DateScreenOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    date = std::make_unique<NerithDate>(nullptr, nullptr, &assets, nullptr);
    date->texts.english = {{"name_nerith", "Nerith"},   {"l1", "Do you come here often?"},
                           {"o1", "Every morning."},    {"o2", "Only to see you."},
                           {"o3", "I got lost."},       {"ui_affection", "Affection"},
                           {"ui_auto", "Auto"},         {"ui_skip", "Skip"}};
    std::string error;
    ASSERT_TRUE(date->script.Parse("say nerith l1\nchoice c1\noption o1 1\noption o2 3\noption o3 -1\nend\n", &error))
        << error;
    date->runner = std::make_unique<DateRunner>(&date->script);
    date->runner->Reset();
    date->runner->affection = 6;  // two hearts filled
    date->phase = NerithDatePhase::Running;
    date->sceneShown = true;
    date->Advance();  // the line
    date->CompleteLine();
    date->NextStep();  // the menu
    ASSERT_EQ(date->wait, NerithDateWait::Choice);
    date->cursor = 1;
    date->totalTime = 1.25f;
  }

  test::UiShotImage ShootDate(const std::string& name) {
    Begin(1280, 720);
    const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
    date->Draw(list, canvas, {1280.0f, 720.0f}, ui::UiDrawState(0));
    return Shoot(kBackdrop, name);
  }

  // The shot against its reference (written first with HV_WRITE_REFERENCE).
  void CompareWithReference(const test::UiShotImage& shot, const std::string& name) {
    const std::filesystem::path path = kFixtures / (name + ".png");
    if (std::getenv("HV_WRITE_REFERENCE") != nullptr) {
      const std::vector<std::uint8_t> png = EncodeRgbaPng(shot.width, shot.height, shot.rgba);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.string().c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << path;
    const std::vector<std::uint8_t> reference(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    ASSERT_EQ(static_cast<std::uint32_t>(w), shot.width);
    ASSERT_EQ(static_cast<std::uint32_t>(h), shot.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (std::abs(int(reference[i]) - int(shot.rgba[i])) > 3) ++differing;
    }
    EXPECT_EQ(differing, 0u) << name;
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  std::unique_ptr<NerithDate> date;
};

// The pink border (0.96, 0.6, 0.74) over the backdrop, the fills over it
// at their alphas.
glm::vec4 Over(glm::vec4 colour) {
  return {glm::mix(glm::vec3(kBackdrop), glm::vec3(colour), colour.a), 1.0f};
}

TEST_F(DateScreenOnScreen, AThreeOptionChoice) {
  const test::UiShotImage shot = ShootDate("choice");
  // The text box's left border and its fill.
  EXPECT_TRUE(test::PixelNear(shot, 141, 600, {0.96f, 0.6f, 0.74f, 1.0f}, 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 150, 680, Over({1.0f, 0.97f, 0.98f, 0.93f}), 3.0f / 255.0f));
  // The options at y 198, 270 and 342 (their left ends): the cursor's fill
  // on the middle one, the plain fill on the others.
  EXPECT_TRUE(test::PixelNear(shot, 346, 248, Over({1.0f, 0.74f, 0.85f, 0.97f}), 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 344, 176, Over({1.0f, 0.98f, 0.99f, 0.93f}), 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 344, 320, Over({1.0f, 0.98f, 0.99f, 0.93f}), 3.0f / 255.0f));
  // The second heart filled, the third empty (their centres).
  EXPECT_TRUE(test::PixelNear(shot, 1116, 37, {1.0f, 0.38f, 0.6f, 1.0f}, 3.0f / 255.0f));
  const glm::vec3 outer = glm::mix(glm::vec3(kBackdrop), glm::vec3(1.0f), 0.7f);
  const glm::vec3 empty = glm::mix(outer, glm::vec3(0.55f, 0.45f, 0.5f), 0.6f);
  EXPECT_TRUE(test::PixelNear(shot, 1150, 37, glm::vec4(empty, 1.0f), 3.0f / 255.0f));
  CompareWithReference(shot, "choice");
}

TEST_F(DateScreenOnScreen, AThreeOptionChoiceUnderTheGlitch) {
  date->glitch = 1.0f;
  const test::UiShotImage shot = ShootDate("choice_glitch");
  // The menu does not shake: the cursor's fill stands where it did.
  EXPECT_TRUE(test::PixelNear(shot, 346, 248, Over({1.0f, 0.74f, 0.85f, 0.97f}), 3.0f / 255.0f));
  // The box moved: its top-left corner is no longer where it was.
  const glm::vec2 j = glm::vec2(date->autoRect.x, date->autoRect.y) - glm::vec2(886.0f, 502.0f);
  EXPECT_NE(j, glm::vec2(0.0f));
  CompareWithReference(shot, "choice_glitch");
}

}  // namespace
}  // namespace hv::game
