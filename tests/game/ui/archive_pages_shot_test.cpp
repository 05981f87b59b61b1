// The Museum's hall grid and an exhibit shelf showing the music player, drawn
// on lavapipe with the synthetic fonts, written as pictures to look at; the
// probes read a card's border and the player's knob at their computed pixels.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/ui/archive_previews.h"
#include "game/ui_assets/ui_assets.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "support/formats/ftex_writer.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/pc_menu/pc_menu.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class ShotResources : public PreviewResources {
 public:
  explicit ShotResources(UiAssets& assets) : assets_(assets) {}
  Vfs* Files() override { return nullptr; }
  std::uint32_t Texture(std::string_view path) override {
    const auto it = textures.find(std::string(path));
    return it != textures.end() ? it->second : 0;
  }
  std::uint32_t Preview(std::string_view) override { return 0; }
  const ui::BitmapFont* Font(int language) override { return assets_.Font(2, language); }
  ui::PromptGlyphSource* Glyphs() override { return nullptr; }
  const PromptFamily* GlyphStyle() override { return nullptr; }
  std::map<std::string, std::uint32_t> textures;

 private:
  UiAssets& assets_;
};

class MuseumSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out = pages; }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  std::int32_t ArchiveMode() override { return mode; }
  Row RowPreview(std::int32_t id) override {
    const auto it = rows.find(id);
    return it != rows.end() ? it->second : Row{};
  }
  std::int32_t mode = 1;
  std::vector<Page> pages;
  std::map<std::int32_t, Row> rows;
};

class MuseumOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    // A 4 x 2 picture: red on the left, blue on the right.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(x < 2 ? 255 : 0), 0, std::uint8_t(x < 2 ? 0 : 255), 255});
    }
    resources = std::make_unique<ShotResources>(assets);
    resources->textures["/t/exhibit"] = MakeTexture("exhibit", 4, 2, rgba);
  }

  // The rgb of a pixel, for probes over blended fills.
  static bool RgbNear(const test::UiShotImage& shot, std::uint32_t x, std::uint32_t y, float v, float e = 3.0f / 255) {
    const glm::vec4 p = shot.At(x, y);
    return std::abs(p.r - v) <= e && std::abs(p.g - v) <= e && std::abs(p.b - v) <= e;
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  std::unique_ptr<ShotResources> resources;
  ArchivePreviews previews;
  MuseumSource source;
};

TEST_F(MuseumOnScreen, HallGrid) {
  PcSettingsSource::Page page;
  for (int i = 0; i < 10; ++i) {
    PcSettingsSource::Item item(i, "Hall " + std::to_string(i), {i < 8 ? "2/5" : ""}, 0, "");
    if (i >= 8) item.choices.clear();
    item.isAction = i < 8;
    page.items.push_back(item);
  }
  source.pages.push_back(page);
  PcSettingsSource::Row picture;
  picture.texture = "/t/exhibit";
  picture.aspect = 2.0f;
  source.rows[1] = picture;
  PcSettingsSource::Row locked;
  locked.locked = true;
  source.rows[2] = locked;
  PcMenu menu;
  menu.Attach(&source);
  menu.SetFocus(0);
  Begin(1280, 720);
  previews.DrawMuseumList(list, FitUiCanvas(1280, 720), *resources, menu, 0);
  const test::UiShotImage shot = Shoot({0.0f, 0.0f, 0.0f, 1.0f}, "grid");
  // Card 3 (not focused, no picture): its top border bar at 0.38 over the
  // background, the card's inside black.
  const float x3 = (1280.0f - (4 * 280.0f + 3 * 26.0f)) * 0.5f + 3 * 306.0f;
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(x3) + 140, 158, 0.38f));
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(x3) + 140, 162, 0.0f));
  // The focused card 0: a border of 2 pixels at 0.95.
  const float x0 = (1280.0f - (4 * 280.0f + 3 * 26.0f)) * 0.5f;
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(x0) + 140, 159, 0.95f));
  // Card 1 hugs its 2:1 picture (264 x 132 centred in the inner box).
  const float x1 = x0 + 306.0f;
  const glm::vec4 red = shot.At(static_cast<std::uint32_t>(x1 + 60), 228);
  EXPECT_GT(red.r, 0.6f);
  EXPECT_LT(red.b, 0.1f);
}

TEST_F(MuseumOnScreen, ShelfWithTheMusicPlayer) {
  source.mode = 2;
  PcSettingsSource::Page page;
  for (int i = 0; i < 3; ++i) {
    PcSettingsSource::Item item(i, "Track " + std::to_string(i), {}, 0, "");
    item.isAction = true;
    page.items.push_back(item);
  }
  source.pages.push_back(page);
  PcSettingsSource::Row music;
  music.isMusic = true;
  music.position = 61.0f;
  music.length = 185.9f;
  music.playing = true;
  music.looping = true;
  for (int i = 0; i < 3; ++i) source.rows[i] = music;
  PcMenu menu;
  menu.Attach(&source);
  menu.SetFocus(1);
  Begin(1280, 720);
  previews.DrawMuseumList(list, FitUiCanvas(1280, 720), *resources, menu, 0);
  const test::UiShotImage shot = Shoot({0.0f, 0.0f, 0.0f, 1.0f}, "shelf");
  // The knob: 8 units wide centred on 360 + 560 x 61 / 185.9, y 329 to 343,
  // white at 0.92 over the player's black.
  const float knob = 360.0f + 560.0f * 61.0f / 185.9f;
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(knob), 341, 0.92f));
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(knob + 8.0f), 341, 0.0f));
  // The track beyond the knob at 0.22.
  EXPECT_TRUE(RgbNear(shot, static_cast<std::uint32_t>(knob + 40.0f), 336, 0.22f));
}

}  // namespace
}  // namespace hv::game
