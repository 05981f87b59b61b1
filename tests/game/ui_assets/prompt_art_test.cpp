// RGBA pictures as UI textures, the PC page button icons and the measures of
// the console button art, over the button sheets of tests/support.
#include "game/ui_assets/prompt_art.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gpu/types.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/button_sheets.h"
#include "support/ui/synthetic_fonts.h"
#include "vfs/vfs.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets up the fonts and Init but no button sheets. Each test adds the sheets itself, because the
// first LoadPcButtonIcons call decides the outcome for good and the sheets have to be there by
// then.
class PromptArtTest : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    assets.Init(&vfs, &textures);
  }

  // Both sheets are needed for success. The defaults give a pair that loads, and the separate
  // options allow the two to differ.
  void PutSheets(const test::ui::ButtonSheetOptions& icons = {}, const test::ui::ButtonSheetOptions& glow = {}) {
    overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet(icons));
    overrides->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet(glow));
  }

  // The overrides count by file name, hence the added extension. Tests compare this sum before and
  // after a call to show that neither sheet was looked up again.
  int SheetLookups() const {
    return overrides->Lookups(std::string(UiAssets::kButtonIconSheet) + ".ftex") +
           overrides->Lookups(std::string(UiAssets::kButtonGlowSheet) + ".ftex");
  }

  UiAssets assets;
};

// A linear picture from raw RGBA bytes; callers pass w x h x 4 of them, and set srgb afterwards
// where it matters.
RgbaImage Picture(int w, int h, std::vector<std::uint8_t> pixels) { return {w, h, false, std::move(pixels)}; }

// ---- AddRgbaImage ----

TEST(RgbaMips, ChainRunsDownToOneByOne) {
  // A single texel is already the end of the chain, so no further level is added.
  EXPECT_EQ(BuildRgbaMips(Picture(1, 1, {1, 2, 3, 4})).size(), 1u);
  // Each side halves on its own and stops at 1: the height reaches 1 at level 7 and stays there
  // while the width goes from 2 to 1, which makes nine levels.
  const std::vector<RgbaImage> mips = BuildRgbaMips(Picture(256, 128, std::vector<std::uint8_t>(256 * 128 * 4, 9)));
  std::vector<std::pair<int, int>> sizes;
  for (const RgbaImage& m : mips) sizes.emplace_back(m.width, m.height);
  EXPECT_THAT(sizes, ElementsAre(std::pair(256, 128), std::pair(128, 64), std::pair(64, 32), std::pair(32, 16),
                                 std::pair(16, 8), std::pair(8, 4), std::pair(4, 2), std::pair(2, 1), std::pair(1, 1)));
}

TEST(RgbaMips, TexelsAreRoundedMeansWithClampedEdges) {
  // 3 x 1: the second texel of level 1 would read column 3, clamped to 2;
  // every channel alike, no linear-light conversion even for sRGB.
  RgbaImage image = Picture(3, 1, {0, 10, 255, 1, 3, 20, 255, 2, 7, 31, 0, 200});
  image.srgb = true;
  const std::vector<RgbaImage> mips = BuildRgbaMips(image);
  // Half of 3 rounds down to 1, so level 1 is one texel, made from columns 0 and 1. The only row
  // is read twice, so both values count double in the mean. The third column's 7, 31, 0 and 200
  // would show up if it were mixed in.
  ASSERT_EQ(mips.size(), 2u);
  EXPECT_EQ(mips[1].width, 1);
  EXPECT_EQ(mips[1].height, 1);
  // (0 + 3 + 0 + 3 + 2) >> 2 = 2, (10 + 20 + 10 + 20 + 2) >> 2 = 15, 255, (1 + 2 + 1 + 2 + 2) >> 2 = 2
  EXPECT_THAT(mips[1].pixels, ElementsAre(2, 15, 255, 2));

  // The same case turned upright: rows 0 and 1 are averaged, the single column is read twice and
  // the 250s are left out.
  const std::vector<RgbaImage> tall = BuildRgbaMips(Picture(1, 3, {0, 0, 0, 0, 1, 1, 1, 1, 250, 250, 250, 250}));
  ASSERT_EQ(tall.size(), 2u);
  EXPECT_THAT(tall[1].pixels, ElementsAre(1, 1, 1, 1));  // (0 + 0 + 1 + 1 + 2) >> 2
}

TEST_F(PromptArtTest, AddRgbaImageUploadsTheChainAndEntersTheCache) {
  struct Case {
    std::string name;
    bool srgb;
    gpu::Format format;
  };
  for (const Case& c : {Case{"ui:test:linear", false, gpu::Format::R8G8B8A8_UNORM},
                        Case{"ui:test:srgb", true, gpu::Format::R8G8B8A8_SRGB}}) {
    SCOPED_TRACE(c.name);
    const int id = assets.AddRgbaImage(c.name, 256, 128, c.srgb, std::vector<std::uint8_t>(256 * 128 * 4, 50));
    ASSERT_GT(id, 0);
    EXPECT_EQ(device.imageDescs.back().format, static_cast<std::uint32_t>(c.format));
    // Nine levels, as the chain test above finds for 256 x 128.
    EXPECT_EQ(device.imageDescs.back().mipCount, 9u);
    EXPECT_EQ(assets.TextureFlags(static_cast<std::uint32_t>(id)), 0xC0000000u);
    const int lookups = overrides->Lookups(c.name);
    // The lookup count is taken just before, so an unchanged count shows that the id came from the
    // cache and no file of that name was sought.
    EXPECT_EQ(assets.Texture(c.name), id);
    EXPECT_EQ(overrides->Lookups(c.name), lookups);
  }
  // Image descriptions hold the format as a plain integer, so the enumerators' numeric values
  // matter and are pinned here.
  EXPECT_EQ(static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM), 37u);
  EXPECT_EQ(static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_SRGB), 43u);

  const int one = assets.AddRgbaImage("ui:test:one", 1, 1, false, {1, 2, 3, 4});
  ASSERT_GT(one, 0);
  EXPECT_EQ(device.imageDescs.back().mipCount, 1u);
}

TEST_F(PromptArtTest, AddRgbaImageThatFailsIsRegisteredAsZero) {
  device.failImageCreates = 1;
  // 64 bytes is right for 4 x 4 pixels, so the zero comes from the failing upload and not from the
  // size check.
  EXPECT_EQ(assets.AddRgbaImage("ui:test:failed", 4, 4, false, std::vector<std::uint8_t>(64, 1)), 0);
  const int lookups = overrides->Lookups("ui:test:failed");
  // The failed name stays registered with id 0, and later requests get that answer at once.
  EXPECT_EQ(assets.Texture("ui:test:failed"), 0);
  EXPECT_EQ(overrides->Lookups("ui:test:failed"), lookups);  // not looked for as a file
  EXPECT_EQ(assets.TextureFlags(0), 0u);
}

TEST_F(PromptArtTest, AddRgbaImageRefusesAWrongByteCount) {
  const std::size_t images = device.imageDescs.size();
  // 2 x 2 pixels need 16 bytes; this is one short.
  EXPECT_EQ(assets.AddRgbaImage("ui:test:bad", 2, 2, false, std::vector<std::uint8_t>(15, 0)), 0);
  // The byte count agrees here, 0 x 2 x 4 = 0, so an empty picture has to be refused for its size.
  EXPECT_EQ(assets.AddRgbaImage("ui:test:bad", 0, 2, false, {}), 0);
  // Refusal comes before the device is asked for an image.
  EXPECT_EQ(device.imageDescs.size(), images);
}

// ---- LoadPcButtonIcons ----

TEST_F(PromptArtTest, SheetSizesAcceptedAndRefused) {
  struct Case {
    int width;
    int height;
    bool accepted;
  };
  // The second and third cases fall one short of 128 x 256 on one side each; a sheet of twice that
  // size is accepted.
  for (const Case& c : {Case{128, 256, true}, Case{127, 256, false}, Case{128, 255, false}, Case{256, 512, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Every case gets its own overrides, Vfs and UiAssets, because a UiAssets keeps the result of
    // its first load.
    auto fresh = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) fresh->Put(path, std::move(bytes));
    test::ui::ButtonSheetOptions size;
    size.width = c.width;
    size.height = c.height;
    fresh->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet(size));
    // The glow sheet has its default size throughout, so only the icon sheet decides the result.
    fresh->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet());
    Vfs files;
    files.SetOverrides(fresh);
    UiAssets ui;
    ui.Init(&files, &textures);
    test::LogCapture log;
    EXPECT_EQ(ui.LoadPcButtonIcons(), c.accepted);
    // The art exists exactly when the load succeeded, so callers can test the pointer.
    EXPECT_EQ(ui.Art() != nullptr, c.accepted);
    if (!c.accepted) {
      EXPECT_THAT(log.Lines("warn"), ElementsAre("ui: PC page button icons failed (formats 0 and 0)"));
    }
  }
}

TEST_F(PromptArtTest, FailureIsRememberedAndNotLoggedAgain) {
  test::LogCapture log;
  // No sheets have been put yet, so the first call must fail.
  EXPECT_FALSE(assets.LoadPcButtonIcons());
  EXPECT_THAT(log.Lines("warn"), ElementsAre("ui: PC page button icons failed (formats 0 and 0)"));
  PutSheets();  // too late: not tried again
  const std::size_t lines = log.Lines().size();
  EXPECT_FALSE(assets.LoadPcButtonIcons());
  EXPECT_EQ(log.Lines().size(), lines);
  EXPECT_EQ(assets.Art(), nullptr);
}

TEST_F(PromptArtTest, MissingGlowSheetFails) {
  // A good icon sheet alone is not enough, and the warning is the same as when both are absent.
  overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet());
  test::LogCapture log;
  EXPECT_FALSE(assets.LoadPcButtonIcons());
  EXPECT_THAT(log.Lines("warn"), ElementsAre("ui: PC page button icons failed (formats 0 and 0)"));
}

TEST_F(PromptArtTest, SuccessMakesTheIconsAndReadsNothingLater) {
  PutSheets();
  test::LogCapture log;
  ASSERT_TRUE(assets.LoadPcButtonIcons());
  // The last two numbers are measured from the pixels: the fixture's disc radius, and its ink of
  // 226 / 255 = 0.886.
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("ui: PC page button icons from /Assets/qorv/ui/texture/ButtonIcon/cmn_btn_icon_a_ps4_alp "
                          "(format 0), glow format 0, prompt edge disc 25.50 ink 0.886"));
  const int icons = assets.Texture(UiAssets::kButtonIconsTexture);
  const int glow = assets.Texture(UiAssets::kButtonGlowTexture);
  EXPECT_GT(icons, 0);
  EXPECT_GT(glow, 0);
  EXPECT_EQ(assets.TextureFlags(static_cast<std::uint32_t>(icons)), 0xC0000000u);
  ASSERT_NE(assets.Art(), nullptr);
  EXPECT_TRUE(assets.Art()->iconsSrgb);
  EXPECT_TRUE(assets.Art()->glowSrgb);

  const int lookups = SheetLookups();
  const std::size_t lines = log.Lines().size();
  // The second call returns the first one's result without touching the sheets or the log.
  EXPECT_TRUE(assets.LoadPcButtonIcons());
  EXPECT_EQ(SheetLookups(), lookups);
  EXPECT_EQ(log.Lines().size(), lines);
}

// ---- The icons picture ----

class PcIconsPicture : public ::testing::Test {
 protected:
  // Paints straight from pixels, without textures or files. The target is two 128 x 128 icons side
  // by side, the cross in half 0 and the circle in half 1, and both calls write into the same
  // picture.
  void SetUp() override {
    sheet = {128, 256, true, test::ui::ButtonIconPixels({})};
    icons = {256, 128, true, std::vector<std::uint8_t>(256 * 128 * 4, 0)};
    PaintPcIcon(sheet, 0, icons);
    PaintPcIcon(sheet, 1, icons);
  }
  // Points at the pixel's four bytes inside icons, so it holds only while that vector is not
  // resized.
  const std::uint8_t* At(int x, int y) const { return &icons.pixels[(static_cast<std::size_t>(y) * 256 + x) * 4]; }

  RgbaImage sheet;
  RgbaImage icons;
};

TEST_F(PcIconsPicture, FaceIsOpaqueWhiteAwayFromTheSymbol) {
  // (64 + 20, 64): r = 20.5, far from both symbols.
  for (int half : {0, 1}) {
    const std::uint8_t* p = At(half * 128 + 84, 64);
    EXPECT_THAT(std::vector<std::uint8_t>(p, p + 4), ElementsAre(255, 255, 255, 255)) << half;
  }
}

TEST_F(PcIconsPicture, CrossAndCircleDifferOnlyInTheirSymbol) {
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      // The distance runs from the pixel's centre, hence the added half, to the middle of its
      // icon.
      const float r = std::hypot(x + 0.5f - 64.0f, y + 0.5f - 64.0f);
      // The circle's stroke has radius 11.5 and fades out 2.5 further, at 14, so a limit of 18
      // leaves it well behind.
      if (r < 18.0f) continue;  // the symbols
      for (int c = 0; c < 4; ++c) ASSERT_EQ(At(x, y)[c], At(128 + x, y)[c]) << x << ", " << y;
    }
  }
  // The cross's centre is on its stroke, the circle's centre is not.
  EXPECT_EQ(At(64, 64)[0], 0);
  // Ink is black with alpha 226, so the picture is slightly see-through on the stroke and opaque
  // on the face around it.
  EXPECT_EQ(At(64, 64)[3], 226);
  EXPECT_EQ(At(128 + 64, 64)[0], 255);
}

TEST_F(PcIconsPicture, SymbolPixelsBlendTheBaseTowardsInk) {
  // Circle pixel (128 + 64 + 13, 64): p = (13.5, 0.5), r = 13.509, d = 2.009,
  // s = 0.491; base 255 (inside 24.5).
  const float r = std::hypot(13.5f, 0.5f);
  const double s = std::clamp(2.5 - std::abs(r - 11.5), 0.0, 1.0);
  const std::uint8_t* p = At(128 + 64 + 13, 64);
  // Colour goes from 255 towards 0 and alpha from 255 towards 226, both by s. Here colour is 255 x
  // 0.509 = 130 and alpha 130 + 226 x 0.491 = 241.
  EXPECT_EQ(p[0], std::lround(255.0 * (1.0 - s)));
  EXPECT_EQ(p[3], std::lround(255.0 * (1.0 - s) + 226.0 * s));
}

// ---- MeasurePromptArt ----

TEST(MeasurePromptArt, FixtureGivesItsEdgeAndInk) {
  UiAssets::PromptArt art;
  const test::ui::ButtonSheetOptions o;
  // Measures the pixels directly, with the icon sheet first and the glow sheet second.
  MeasurePromptArt(art, {128, 256, true, test::ui::ButtonIconPixels(o)}, {128, 256, true, test::ui::ButtonGlowPixels(o)});
  EXPECT_NEAR(art.edgeDisc, 25.5f, 0.05f);
  // The ink comes from 8-bit pixels, so one step of 1 / 255 is allowed.
  EXPECT_NEAR(art.ink, 226.0f / 255.0f, 1.0f / 255.0f);
  // Bins are 0.25 wide and start at radius 21, so 108 of them reach 48. Bin i is centred on 21 +
  // (i + 0.5) x 0.25, which puts bin 10 at 23.6. The sizes are asserted because fixed indices are
  // read below.
  ASSERT_EQ(art.whiteProfile.size(), 108u);
  ASSERT_EQ(art.blackProfile.size(), 108u);
  ASSERT_EQ(art.glowProfile.size(), 108u);
  EXPECT_NEAR(art.whiteProfile[0], 1.0f, 0.01f);   // radius 21.1: face
  EXPECT_NEAR(art.blackProfile[30], 1.0f, 0.01f);  // radius 28.6: the dark rim
  EXPECT_NEAR(art.glowProfile[10], 128.0f / 255.0f, 0.01f);
}

TEST(MeasurePromptArt, DefaultsStayWithoutAFallOrASymbol) {
  test::ui::ButtonSheetOptions o;
  // A face that never drops through one half has no edge to find, and without a symbol there is no
  // ink to read.
  o.faceFalls = false;
  o.symbol = false;
  UiAssets::PromptArt art;
  MeasurePromptArt(art, {128, 256, true, test::ui::ButtonIconPixels(o)}, {128, 256, true, test::ui::ButtonGlowPixels(o)});
  // Compared exactly, because the fields must keep their initial values and not receive a
  // measurement that comes close.
  EXPECT_EQ(art.edgeDisc, 25.5f);
  EXPECT_EQ(art.ink, 226.0f / 255.0f);
}

TEST(MeasurePromptArt, EmptyBinsBorrowOneStepBack) {
  std::array<PromptArtBin, UiAssets::PromptArt::kBins> bins{};
  // Starting at 3 leaves bin 0 empty, the one bin that has nothing before it to borrow from.
  for (std::size_t i = 3; i < bins.size(); ++i) bins[i] = {4.0, 2.0, 1.0, 4.0};  // white 0.5, black 0, glow 0.25
  bins[2] = {};
  // Its glow of 1 differs from the 0.25 of bin 3, so the check on bin 2 shows which neighbour was
  // used.
  bins[1] = {2.0, 1.0, 2.0, 2.0};  // white 0.5, black (1 - 0.5) / 0.5 = 1, glow 1
  // Two empty bins in a row: the first can borrow from bin 4, the second finds only another empty
  // one.
  bins[5] = {};
  bins[6] = {};
  UiAssets::PromptArt art;
  ProfilesFromBins(art, bins);
  EXPECT_EQ(art.whiteProfile[0], 0.0f);  // empty bin 0 gives zeros
  EXPECT_EQ(art.blackProfile[0], 0.0f);
  EXPECT_EQ(art.glowProfile[0], 0.0f);
  EXPECT_EQ(art.blackProfile[2], 1.0f);  // bin 1's values
  EXPECT_EQ(art.glowProfile[2], 1.0f);
  EXPECT_EQ(art.glowProfile[5], 0.25f);  // bin 4's
  EXPECT_EQ(art.glowProfile[6], 0.0f);   // bin 5 is empty too: only one step back
  EXPECT_EQ(art.whiteProfile[6], 0.0f);
}

TEST(MeasurePromptArt, EdgeInterpolatesBetweenBinCentres) {
  std::array<PromptArtBin, UiAssets::PromptArt::kBins> bins{};
  for (std::size_t i = 0; i < bins.size(); ++i) {
    // White falls from 0.9 to 0.1 between two neighbouring bins and passes one half after (0.9 -
    // 0.5) / 0.8 = 0.5 of the step, so an edge taken at either bin's centre would miss the
    // expected value by 0.125.
    const double white = i <= 10 ? 0.9 : 0.1;
    bins[i] = {1.0, white, 0.0, 1.0};
  }
  UiAssets::PromptArt art;
  // Besides the three profiles this call sets edgeDisc, so the edge can be tested without any
  // sheet.
  ProfilesFromBins(art, bins);
  // Crossing between bins 10 and 11, halfway: (10.5 + 0.5) x 0.25 + 21.
  EXPECT_NEAR(art.edgeDisc, 23.75f, 1e-5f);
}

}  // namespace
}  // namespace hv::game
