// Built-in lookup textures, image uploads, the colour LUT and the scene
// resource textures on the fake device: bytes and copy regions compared
// exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/output/renderer.h"
#include "render/scene/builtin_tables.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using gpu::Format;
using test::FakeDevice;
using test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Values of the tables quoted by hand.
TEST(BuiltinTables, Fresnel) {
  const auto t = FresnelTable();
  ASSERT_EQ(t.size(), 4096u);
  EXPECT_EQ(t[0], 255);          // (0, 0)
  EXPECT_EQ(t[63], 0);           // (63, 0)
  EXPECT_EQ(t[63 * 64 + 63], 255);  // (63, 63)
  EXPECT_EQ(t[32], 7);           // (32, 0) = floor(255 * (31/63)^5)
}

TEST(BuiltinTables, LobeFirstColumn) {
  const auto t = LobeTable();
  ASSERT_EQ(t.size(), 16384u * 2);
  for (int z = 0; z < 16; ++z) {
    for (int y = 0; y < 16; ++y) {
      const std::size_t at = static_cast<std::size_t>(z * 2048 + y * 128);
      EXPECT_EQ(t[at], 0) << y << " " << z;
      EXPECT_EQ(t[at + 1], 255) << y << " " << z;
    }
  }
  // The smallest exponent, a = b = 1, at the far corner: s = 1, P = Q = 2,
  // A = 0.125 * (2 + 2.04) = 0.505, B = 0.7106: (181, 255).
  EXPECT_EQ(t[15 * 2048 + 15 * 128 + 63 * 2], 181);
  EXPECT_EQ(t[15 * 2048 + 15 * 128 + 63 * 2 + 1], 255);
}

TEST(BuiltinTables, DitherAndMaterialPlaceholder) {
  const auto d = DitherTable();
  ASSERT_EQ(d.size(), 256u);
  EXPECT_THAT(std::vector<std::uint8_t>(d.begin(), d.begin() + 4), ElementsAre(2, 1, 64, 64));
  const std::size_t row7 = 7 * 8 * 4;
  EXPECT_THAT(std::vector<std::uint8_t>(d.begin() + row7, d.begin() + row7 + 4), ElementsAre(254, 127, 64, 64));
  const auto m = MaterialTablePlaceholder();
  ASSERT_EQ(m.size(), 2048u);
  EXPECT_THAT(std::vector<std::uint8_t>(m.begin(), m.begin() + 4), ElementsAre(255, 255, 255, 0));
  EXPECT_EQ(m[1024], 10);
  EXPECT_EQ(m[1025], 0);
}

TEST(ColorLutMath, CurveAndBytes) {
  EXPECT_FLOAT_EQ(CurveBlend(0.0f, 0.4f, 0.6f), 0.0f);
  EXPECT_FLOAT_EQ(CurveBlend(1.0f, 0.4f, 0.6f), 1.0f);
  for (float t : {0.1f, 0.5f, 0.9f}) EXPECT_NEAR(CurveBlend(t, 1.0f, 1.0f), t, 1e-6);
  EXPECT_EQ(UnitToByte(-1.0f), 0);
  EXPECT_EQ(UnitToByte(2.0f), 255);
  EXPECT_EQ(UnitToByte(0.5f), 128);
  const auto s = SampleColorLut({}, 20.0f, 7.5f, -1.0f);
  EXPECT_FLOAT_EQ(s[0], 1.0f);
  EXPECT_FLOAT_EQ(s[1], 0.5f);
  EXPECT_FLOAT_EQ(s[2], 0.0f);
  EXPECT_FLOAT_EQ(s[3], 1.0f);
}

// NaN coordinates read cell 0 of a loaded table instead of an index far
// outside it; infinities clamp to the table's edges.
TEST(ColorLutMath, NonFiniteInputsStayInTheTable) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> table(4096 * 4);
  for (std::size_t t = 0; t < 4096; ++t) table[t * 4] = static_cast<float>(t);
  EXPECT_FLOAT_EQ(SampleColorLut(table, kNan, kNan, kNan)[0], 0.0f);
  EXPECT_FLOAT_EQ(SampleColorLut(table, kInf, 0.0f, -kInf)[0], 15.0f);
  EXPECT_FLOAT_EQ(SampleColorLut(table, 2.0f, kNan, 1.0f)[0], 256.0f + 2.0f);
  EXPECT_EQ(UnitToByte(kNan), 0);
  EXPECT_EQ(UnitToByte(kInf), 255);
  EXPECT_EQ(UnitToByte(-kInf), 0);
}

class SceneImages : public ::testing::Test {
 protected:
  void Start(bool enhanced = false, int hdrKind = 0) {
    renderer.UseDevice(&device, enhanced, hdrKind);
    ASSERT_TRUE(textures.Init(&device));
    scene.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(scene.Init(renderer, textures));
  }
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
  }
  std::vector<std::uint8_t> Bytes(SceneRenderer::Builtin b) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device.ReadImage(scene.BuiltinImage(b), out));
    return out;
  }

  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(SceneImages, BuiltinsAreUploadedWithTheirBytes) {
  Start();
  EXPECT_EQ(Bytes(SceneRenderer::kFresnel), FresnelTable());
  EXPECT_EQ(Bytes(SceneRenderer::kLobe), LobeTable());
  EXPECT_EQ(Bytes(SceneRenderer::kDither), DitherTable());
  EXPECT_EQ(Bytes(SceneRenderer::kMaterialTable), MaterialTablePlaceholder());
  EXPECT_THAT(Bytes(SceneRenderer::kWhite), ElementsAre(255, 255, 255, 255));
  const gpu::RenderTarget& lobe = scene.BuiltinImage(SceneRenderer::kLobe);
  EXPECT_EQ(lobe.format, Format::R8G8_UNORM);
  EXPECT_EQ(lobe.depth, 16u);
  // Original pipeline: both LUTs hold the same 16-step strip.
  const auto current = Bytes(SceneRenderer::kLutCurrent);
  EXPECT_EQ(current.size(), 16384u);
  EXPECT_EQ(current, Bytes(SceneRenderer::kLutPrevious));
}

TEST_F(SceneImages, IdentityStripAndLifts) {
  Start();
  ColorGrading g;
  g.gains = {1.0f, 1.0f, 1.0f};
  g.startSlope = g.endSlope = 1.0f;
  std::vector<std::uint8_t> strip;
  std::vector<float> floats;
  EXPECT_FALSE(scene.BuildColorLut("", g, strip, &floats));
  ASSERT_EQ(strip.size(), 16384u);
  ASSERT_EQ(floats.size(), 64u * 64 * 64 * 4);
  for (int gi = 0; gi < 16; ++gi) {
    for (int b = 0; b < 16; ++b) {
      for (int r = 0; r < 16; ++r) {
        const std::size_t at = static_cast<std::size_t>((gi * 256 + b * 16 + r) * 4);
        ASSERT_EQ(strip[at], r * 17);
        ASSERT_EQ(strip[at + 1], gi * 17);
        ASSERT_EQ(strip[at + 2], b * 17);
        ASSERT_EQ(strip[at + 3], 255);
      }
    }
  }
  g.lifts = {1.0f, 0.0f, 0.0f};
  std::vector<float> lifted;
  scene.BuildColorLut("", g, strip, &lifted);
  for (std::size_t t = 0; t < 4096; ++t) ASSERT_EQ(strip[t * 4], 255);
  EXPECT_EQ(lifted, floats);  // lifts never reach the float strip
}

// Grading values that are not finite bake as a gain of 1 and the default
// slopes and lifts, on the byte strip and both float strips.
TEST_F(SceneImages, NonFiniteGradingBakesAsItsNeutralValues) {
  Start(true);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    void (*spoil)(ColorGrading&);
    void (*neutral)(ColorGrading&);
  };
  const Case cases[] = {
      {"infinite red gain", [](ColorGrading& g) { g.gains[0] = kInf; }, [](ColorGrading& g) { g.gains[0] = 1.0f; }},
      {"NaN blue gain", [](ColorGrading& g) { g.gains[2] = kNan; }, [](ColorGrading& g) { g.gains[2] = 1.0f; }},
      {"NaN start slope", [](ColorGrading& g) { g.startSlope = kNan; }, [](ColorGrading&) {}},
      {"infinite end slope", [](ColorGrading& g) { g.endSlope = -kInf; }, [](ColorGrading&) {}},
      {"NaN green lift", [](ColorGrading& g) { g.lifts[1] = kNan; }, [](ColorGrading&) {}},
  };
  for (const Case& c : cases) {
    ColorGrading spoilt;
    c.spoil(spoilt);
    ColorGrading neutral;
    c.neutral(neutral);
    std::vector<std::uint8_t> bytes, wantBytes;
    std::vector<float> floats, wantFloats, enhanced, wantEnhanced;
    scene.BuildColorLut("", spoilt, bytes, &floats);
    scene.BuildColorLut("", neutral, wantBytes, &wantFloats);
    scene.BuildColorLutEnhanced(spoilt, enhanced);
    scene.BuildColorLutEnhanced(neutral, wantEnhanced);
    EXPECT_EQ(bytes, wantBytes) << c.name;
    EXPECT_EQ(floats, wantFloats) << c.name;
    EXPECT_EQ(enhanced, wantEnhanced) << c.name;
    EXPECT_TRUE(std::ranges::all_of(floats, [](float v) { return std::isfinite(v); })) << c.name;
    EXPECT_TRUE(std::ranges::all_of(enhanced, [](float v) { return std::isfinite(v); })) << c.name;
  }
}

TEST_F(SceneImages, RefreshBakesOncePerKeyAndAgainAfterAnHdrSwitch) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  ColorGrading g;
  const std::size_t before = device.imageDescs.size();
  scene.RefreshColorLut(g);
  // The first bake fills both images (the built-ins are reused: same
  // format and extent).
  const std::size_t stagings = device.bufferDescs.size();
  scene.RefreshColorLut(g);
  EXPECT_EQ(device.bufferDescs.size(), stagings);  // same key: nothing baked
  g.gains[0] = 1.00001f;                           // below the fourth decimal
  scene.RefreshColorLut(g);
  EXPECT_EQ(device.bufferDescs.size(), stagings);
  g.gains[0] = 1.5f;
  scene.RefreshColorLut(g);
  EXPECT_EQ(device.bufferDescs.size(), stagings + 1);  // only the current image
  EXPECT_EQ(device.imageDescs.size(), before);
  EXPECT_NE(Bytes(SceneRenderer::kLutCurrent), Bytes(SceneRenderer::kLutPrevious));

  scene.SetHdrOutput(true);
  scene.RefreshColorLut(g);
  // Both images are baked again as 4096 x 64 float strips.
  EXPECT_EQ(device.bufferDescs.size(), stagings + 3);
  for (auto b : {SceneRenderer::kLutCurrent, SceneRenderer::kLutPrevious}) {
    EXPECT_EQ(scene.BuiltinImage(b).format, Format::R32G32B32A32_SFLOAT);
    EXPECT_EQ(scene.BuiltinImage(b).width, 4096u);
  }
  EXPECT_EQ(Bytes(SceneRenderer::kLutCurrent), Bytes(SceneRenderer::kLutPrevious));
  // With the HDR chain a change of the lifts alone changes nothing.
  g.lifts = {0.5f, 0.5f, 0.5f};
  const std::size_t after = device.bufferDescs.size();
  scene.RefreshColorLut(g);
  EXPECT_EQ(device.bufferDescs.size(), after);
}

// A table whose upload failed keeps no key: the next refresh with the same
// grading bakes again and fills both images.
TEST_F(SceneImages, AFailedLutUploadIsRetriedOnTheNextRefresh) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  ColorGrading g;
  scene.SetHdrOutput(true);  // float strips: both images are made anew
  // Two refreshes (two frames) fail, each making both images: the grading
  // is warned about once.
  device.failImageCreates = 4;
  LogCapture log;
  scene.RefreshColorLut(g);
  EXPECT_TRUE(scene.LutKey().empty());
  scene.RefreshColorLut(g);
  EXPECT_TRUE(scene.LutKey().empty());
  EXPECT_THAT(log.Lines("warn"), ElementsAre("scene renderer: color LUT upload failed, retrying on the next refresh"));
  scene.RefreshColorLut(g);
  EXPECT_FALSE(scene.LutKey().empty());
  for (auto b : {SceneRenderer::kLutCurrent, SceneRenderer::kLutPrevious}) {
    ASSERT_FALSE(scene.BuiltinImage(b).Empty()) << b;
    EXPECT_EQ(scene.BuiltinImage(b).format, Format::R32G32B32A32_SFLOAT) << b;
  }
  EXPECT_EQ(Bytes(SceneRenderer::kLutCurrent), Bytes(SceneRenderer::kLutPrevious));
  EXPECT_EQ(scene.RenderTable()[27].view, scene.BuiltinImage(SceneRenderer::kLutCurrent).view);
}

TEST_F(SceneImages, ColourTablesFromTheGameAndTheirChecks) {
  Start();
  test::MemoryTextureArchive archive;
  auto table = [](std::uint16_t depth, std::size_t bytes) {
    test::FtexDesc desc;
    desc.format = 0;  // BGRA8
    desc.width = 16;
    desc.height = 16;
    desc.depth = depth;
    std::vector<std::uint8_t> data(bytes, 0);
    for (std::size_t t = 0; t * 4 < bytes; ++t) data[t * 4 + 2] = 255;  // red everywhere
    desc.mips = {{data, 0}};
    return test::WriteFtex(desc);
  };
  archive.PutTexture("/Assets/lut/red", table(16, 16384));
  archive.PutTexture("/Assets/lut/flat", table(8, 8192));
  scene.LoadResources(archive, nullptr);
  ColorGrading g;
  g.gains = {1.0f, 1.0f, 1.0f};
  g.startSlope = g.endSlope = 1.0f;
  std::vector<std::uint8_t> strip;
  LogCapture log;
  EXPECT_TRUE(scene.BuildColorLut("/Assets/lut/red", g, strip, nullptr));
  EXPECT_EQ(strip[0], 255);
  EXPECT_EQ(strip[1], 0);
  EXPECT_FALSE(scene.BuildColorLut("/Assets/lut/flat", g, strip, nullptr));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("scene renderer: color LUT /Assets/lut/flat unavailable, using identity"));
  EXPECT_EQ(strip[4], 17);  // the identity
}

TEST_F(SceneImages, UploadsCheckEveryMipAndCopyTheChain) {
  Start();
  gpu::RenderTarget image;
  // A 300 x 100 RGBA8 chain of nine levels.
  std::vector<std::vector<std::uint8_t>> mips;
  for (std::uint32_t m = 0; m < 9; ++m) {
    mips.emplace_back(std::size_t{std::max(1u, 300u >> m)} * std::max(1u, 100u >> m) * 4, std::uint8_t(m));
  }
  device.submitted.clear();
  ASSERT_TRUE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {300, 100, 1}, mips));
  EXPECT_EQ(image.mipCount, 9u);
  const auto copies = [&] {
    std::vector<test::FakeCommand> found;
    for (const auto& c : device.submitted) {
      if (c.op == "CopyBufferToImage") found.push_back(c);
    }
    return found;
  }();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[3], 9u);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device.ReadImage(image, bytes));
  std::size_t offset = 0;
  for (std::uint32_t m = 0; m < 9; ++m) {
    EXPECT_EQ(bytes[offset], m);
    offset += mips[m].size();
  }
  EXPECT_EQ(bytes.size(), offset);

  // Game data that is short of its extent is refused before anything is
  // made; the held image stays.
  const std::uint64_t held = image.image;
  mips[2].pop_back();
  EXPECT_FALSE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {300, 100, 1}, mips));
  EXPECT_EQ(image.image, held);
  std::vector<std::uint8_t> blocks(8 * 2, 0);  // BC1 8 x 5 needs 2 x 2 blocks
  gpu::RenderTarget bc;
  EXPECT_FALSE(scene.UploadImage(bc, Format::BC1_RGBA_UNORM_BLOCK, {8, 5, 1}, blocks.data(), blocks.size()));
  blocks.resize(8 * 4);
  EXPECT_TRUE(scene.UploadImage(bc, Format::BC1_RGBA_UNORM_BLOCK, {8, 5, 1}, blocks.data(), blocks.size()));
  EXPECT_FALSE(scene.UploadImage(bc, Format::UNDEFINED, {1, 1, 1}, blocks.data(), blocks.size()));
  // The same format and extent reuse the image; another depth makes a new one.
  const std::uint64_t bcImage = bc.image;
  EXPECT_TRUE(scene.UploadImage(bc, Format::BC1_RGBA_UNORM_BLOCK, {8, 5, 1}, blocks.data(), blocks.size()));
  EXPECT_EQ(bc.image, bcImage);
  // An empty mip list destroys the held image and fails.
  EXPECT_FALSE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {300, 100, 1}, {}));
  EXPECT_TRUE(image.Empty());
  device.DestroyImage(bc);
}

// A copy whose submission went in but whose end is not known may still read
// its staging buffer and write its image: neither is freed and the upload
// fails. A copy that never went in frees both, as before.
TEST_F(SceneImages, UploadsKeepWhatACopyThatMayStillRunUses) {
  Start();
  const std::vector<std::uint8_t> texels(4 * 4 * 4, 7);
  const std::vector<std::vector<std::uint8_t>> mips{std::vector<std::uint8_t>(64, 1),
                                                    std::vector<std::uint8_t>(16, 2),
                                                    std::vector<std::uint8_t>(4, 3)};
  const auto single = [&](gpu::RenderTarget& image) {
    return scene.UploadImage(image, Format::R8G8B8A8_UNORM, {4, 4, 1}, texels.data(), texels.size());
  };
  const auto chain = [&](gpu::RenderTarget& image) {
    return scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {4, 4, 1}, mips);
  };
  const auto destroys = [&](std::size_t from, const char* op) {
    return std::count(device.calls.begin() + static_cast<std::ptrdiff_t>(from), device.calls.end(), op);
  };
  gpu::RenderTarget held;
  ASSERT_TRUE(single(held));
  const std::uint64_t heldImage = held.image;

  struct Case {
    const char* what;
    bool unknown;  // else not submitted
    bool mips;
    bool reuse;    // into the held image of the same format and extent
  };
  const Case cases[] = {
      {"one level, may still run", true, false, false},  {"one level, not submitted", false, false, false},
      {"mip chain, may still run", true, true, false},   {"mip chain, not submitted", false, true, false},
      {"reused image, may still run", true, false, true}, {"reused image, not submitted", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.unknownSubmits = c.unknown;
    device.failSubmits = !c.unknown;
    const std::size_t live = device.LiveObjects();
    const std::size_t from = device.calls.size();
    LogCapture log;
    gpu::RenderTarget fresh;
    gpu::RenderTarget& image = c.reuse ? held : fresh;
    EXPECT_FALSE(c.mips ? chain(image) : single(image));
    EXPECT_EQ(destroys(from, "DestroyBuffer"), c.unknown ? 0 : 1);
    EXPECT_EQ(destroys(from, "DestroyImage"), c.unknown || c.reuse ? 0 : 1);
    // What may still be in use stays live: the staging buffer, and a new image.
    EXPECT_EQ(device.LiveObjects(), live + (c.unknown ? (c.reuse ? 1 : 2) : 0));
    if (c.reuse) {
      EXPECT_EQ(held.image, heldImage);
    } else {
      EXPECT_TRUE(fresh.Empty());  // a new image is forgotten or destroyed
    }
    EXPECT_EQ(log.Contains("may still be copying; its staging buffer is never freed"), c.unknown);
  }
  device.unknownSubmits = false;
  device.failSubmits = false;
  device.DestroyImage(held);
}

// A held image stays, bytes and all, through every failure of a new chain
// (a side of 0, an image, a staging buffer or a copy that cannot be made);
// a chain that uploads replaces it and frees it.
TEST_F(SceneImages, AFailedMipUploadKeepsTheHeldImage) {
  Start();
  const std::vector<std::vector<std::uint8_t>> heldMips{std::vector<std::uint8_t>(64, 5)};
  gpu::RenderTarget image;
  ASSERT_TRUE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {4, 4, 1}, heldMips));
  const std::uint64_t held = image.image;
  const std::size_t live = device.LiveObjects();

  struct Case {
    const char* what;
    gpu::Extent3D extent;
    int imageFailures, bufferFailures;
    bool submitFails;
  };
  const Case cases[] = {
      {"no width", {0, 16, 1}, 0, 0, false},
      {"no height", {16, 0, 1}, 0, 0, false},
      {"the image", {4, 4, 1}, 1, 0, false},
      {"the staging buffer", {4, 4, 1}, 0, 1, false},
      {"the copy", {4, 4, 1}, 0, 0, true},
  };
  // One level that holds a 16 x 1 or 1 x 16 row as well as 4 x 4.
  const std::vector<std::vector<std::uint8_t>> mips{std::vector<std::uint8_t>(64, 9)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.failImageCreates = c.imageFailures;
    device.failBufferCreates = c.bufferFailures;
    device.failSubmits = c.submitFails;
    EXPECT_FALSE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, c.extent, mips));
    EXPECT_EQ(image.image, held);
    EXPECT_EQ(device.LiveObjects(), live);  // nothing left behind
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(device.ReadImage(image, bytes));
    EXPECT_EQ(bytes, heldMips[0]);
  }
  device.failImageCreates = 0;
  device.failBufferCreates = 0;
  device.failSubmits = false;

  ASSERT_TRUE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {4, 4, 1}, mips));
  EXPECT_NE(image.image, held);
  EXPECT_EQ(device.LiveObjects(), live);  // the held image was freed
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device.ReadImage(image, bytes));
  EXPECT_EQ(bytes, mips[0]);
  device.DestroyImage(image);
}

// A file that lists more levels than its extent halves into (up to 255 by
// its mip count): the image takes the chain's nine, never a shift past 31.
TEST_F(SceneImages, EntriesBeyondTheChainAreNotLevels) {
  Start();
  gpu::RenderTarget image;
  std::vector<std::vector<std::uint8_t>> mips;
  for (std::uint32_t m = 0; m < 40; ++m) {
    mips.emplace_back(std::size_t{std::max(1u, 300u >> std::min(m, 31u))} * std::max(1u, 100u >> std::min(m, 31u)) * 4,
                      std::uint8_t(m));
  }
  ASSERT_TRUE(scene.UploadImageMips(image, Format::R8G8B8A8_UNORM, {300, 100, 1}, mips));
  EXPECT_EQ(image.mipCount, 9u);
  device.DestroyImage(image);
}

TEST_F(SceneImages, MipChainExtents) {
  Start();
  gpu::RenderTarget image;
  std::vector<std::vector<std::uint8_t>> mips;
  for (std::uint32_t m = 0; m < 9; ++m) {
    mips.emplace_back(std::size_t{std::max(1u, 300u >> m)} * std::max(1u, 100u >> m), 0);
  }
  device.submitted.clear();
  ASSERT_TRUE(scene.UploadImageMips(image, Format::R8_UNORM, {300, 100, 1}, mips));
  std::vector<std::uint64_t> regions;
  for (const auto& c : device.submitted) {
    if (c.op == "CopyBufferToImage") regions.assign(c.args.begin() + 4, c.args.end());
  }
  const std::uint64_t expected[9][2] = {{300, 100}, {150, 50}, {75, 25}, {37, 12}, {18, 6},
                                        {9, 3},     {4, 1},    {2, 1},   {1, 1}};
  ASSERT_EQ(regions.size(), 9u * 5);
  std::uint64_t offset = 0;
  for (std::uint32_t m = 0; m < 9; ++m) {
    EXPECT_EQ(regions[m * 5 + 0], offset) << m;
    EXPECT_EQ(regions[m * 5 + 1], m);
    EXPECT_EQ(regions[m * 5 + 2], expected[m][0]) << m;
    EXPECT_EQ(regions[m * 5 + 3], expected[m][1]) << m;
    EXPECT_EQ(regions[m * 5 + 4], 1u);
    offset += expected[m][0] * expected[m][1];
  }
  device.DestroyImage(image);
}

TEST_F(SceneImages, LoadResources) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  test::MemoryTextureArchive archive;
  // No material table; a noise texture whose third mip is empty; a flare.
  test::FtexDesc noise;
  noise.format = 0;
  noise.width = 8;
  noise.height = 8;
  noise.mipCount = 4;
  noise.mips = {{std::vector<std::uint8_t>(256, 1), 0}, {std::vector<std::uint8_t>(64, 2), 0},
                {{}, 0}, {std::vector<std::uint8_t>(4, 4), 0}};
  archive.PutTexture("/Assets/qorv/effect/vfx_pic/view/fx_viwfilnis01_iy", test::WriteFtex(noise));
  test::FtexDesc flare = noise;
  flare.mipCount = 1;
  flare.mips = {{std::vector<std::uint8_t>(256, 9), 0}};
  archive.PutTexture("/Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp", test::WriteFtex(flare));
  LogCapture log;
  EXPECT_TRUE(scene.LoadResources(archive, nullptr));
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("scene renderer: resource /Assets/zelk/effect/gr_pic/materials_alp_rgba32_nomip_nrt missing"));
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("scene renderer: resource /Assets/qorv/effect/vfx_pic/view/fx_viwfilnis01_iy 8x8 format 44 "
                          "with 2 levels",
                          "scene renderer: resource /Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp 8x8 format 44 "
                          "with 1 levels"));
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kNoisePlaceholder).mipCount, 2u);
  EXPECT_EQ(scene.RenderTable()[29].view, scene.BuiltinImage(SceneRenderer::kNoisePlaceholder).view);
  EXPECT_EQ(renderer.sceneView(), scene.RenderTable()[29].view);
  EXPECT_TRUE(scene.LutKey().empty());

  // A material table stored as BC1 is refused with its own line.
  test::FtexDesc bc1;
  bc1.format = 2;
  bc1.width = 4;
  bc1.height = 4;
  bc1.mips = {{std::vector<std::uint8_t>(8, 0), 0}};
  archive.PutTexture("/Assets/zelk/effect/gr_pic/materials_alp_rgba32_nomip_nrt", test::WriteFtex(bc1));
  LogCapture second;
  const std::uint64_t placeholder = scene.BuiltinImage(SceneRenderer::kMaterialTable).image;
  scene.LoadResources(archive, nullptr);
  EXPECT_THAT(second.Lines("warn"),
              ElementsAre("scene renderer: resource /Assets/zelk/effect/gr_pic/materials_alp_rgba32_nomip_nrt "
                          "unexpected format"));
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kMaterialTable).image, placeholder);

  // A flare of no width with a level of bytes is refused; the image held
  // for it stays, and a later good one replaces it.
  const std::uint64_t heldFlare = scene.BuiltinImage(SceneRenderer::kFlarePlaceholder).image;
  const std::vector<std::uint8_t> heldBytes = Bytes(SceneRenderer::kFlarePlaceholder);
  test::FtexDesc narrow = flare;
  narrow.width = 0;
  narrow.height = 16;
  narrow.mips = {{std::vector<std::uint8_t>(64, 3), 0}};
  archive.PutTexture("/Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp", test::WriteFtex(narrow));
  scene.LoadResources(archive, nullptr);
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kFlarePlaceholder).image, heldFlare);
  EXPECT_EQ(Bytes(SceneRenderer::kFlarePlaceholder), heldBytes);
  archive.PutTexture("/Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp", test::WriteFtex(flare));
  scene.LoadResources(archive, nullptr);
  EXPECT_NE(scene.BuiltinImage(SceneRenderer::kFlarePlaceholder).image, heldFlare);
  EXPECT_EQ(Bytes(SceneRenderer::kFlarePlaceholder), std::vector<std::uint8_t>(256, 9));
}

}  // namespace
}  // namespace hv
