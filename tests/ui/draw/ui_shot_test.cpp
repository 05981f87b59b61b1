// The UI draw list on lavapipe through ui-shot: where the vertex shader puts
// pixels, what each effect writes, the mip level an image samples, the six
// blend pipelines, the image word's flag bits and out-of-range indices, and
// the output image at binding 1.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/ui_shot/ui_shot.h"

namespace hv::ui {
namespace {

using test::PixelNear;

class UiShot : public test::UiShotTest {};

// 4 x 4 texels, each distinct: red rises with x, green with y.
std::vector<std::uint8_t> Checker4x4() {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(40 + 60 * x), static_cast<std::uint8_t>(30 + 70 * y),
                               static_cast<std::uint8_t>(200 - 40 * x), static_cast<std::uint8_t>(255 - 20 * y)});
    }
  }
  return rgba;
}

glm::vec4 Texel(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (y * 4 + x) * 4;
  return glm::vec4(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]) / 255.0f;
}

TEST_F(UiShot, PixelZeroIsTheTopLeftCorner) {
  Begin(8, 6);
  list.AddQuad({0, 0}, {1, 1}, {0, 0}, {1, 1}, glm::vec4(1, 1, 0, 1), UiDrawState(0), kUiEffectFill, 0);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 1));
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const glm::vec4 expected = x == 0 && y == 0 ? glm::vec4(1, 1, 0, 1) : glm::vec4(0, 0, 0, 1);
      EXPECT_TRUE(PixelNear(shot, x, y, expected));
    }
  }
}

TEST_F(UiShot, FillsWriteTheirVertexColourAndBlendBetweenCorners) {
  Begin(17, 4);
  // One opaque fill, and below it a quad red on the left and blue on the right.
  list.AddQuad({0, 0}, {17, 2}, {0, 0}, {1, 1}, glm::vec4(0.2f, 0.6f, 0.4f, 1), UiDrawState(0), kUiEffectFill, 0);
  const glm::vec4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
  const UiVertex quad[6] = {{{0, 2}, {0, 0}, red},  {{17, 2}, {1, 0}, blue}, {{17, 4}, {1, 1}, blue},
                            {{0, 2}, {0, 0}, red},  {{17, 4}, {1, 1}, blue}, {{0, 4}, {0, 1}, red}};
  list.AddTriangles(quad, UiDrawState(0), kUiEffectFill, 0);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 1));
  EXPECT_TRUE(PixelNear(shot, 3, 1, glm::vec4(0.2f, 0.6f, 0.4f, 1)));
  // The middle column's centre lies halfway between the two colours.
  EXPECT_TRUE(PixelNear(shot, 8, 3, glm::vec4(0.5f, 0, 0.5f, 1)));
}

TEST_F(UiShot, AnImageDrawShowsItsTexels) {
  const std::vector<std::uint8_t> rgba = Checker4x4();
  const std::uint32_t image = MakeTexture("test:checker", 4, 4, rgba);
  ASSERT_NE(image, 0u);
  Begin(6, 6);
  list.AddQuad({1, 1}, {5, 5}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(image), kUiEffectImage, 0);
  // Opaque black under the texture, so colour is what the blend of 0 leaves.
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 0));
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const glm::vec4 t = Texel(rgba, x, y);
      // Pipeline 0: colour = texel x alpha, destination alpha kept (0).
      EXPECT_TRUE(PixelNear(shot, x + 1, y + 1, glm::vec4(glm::vec3(t) * t.a, 0.0f))) << "texel " << x << ", " << y;
    }
  }
  EXPECT_TRUE(PixelNear(shot, 0, 0, glm::vec4(0)));
}

// A 64 x 64 texture whose first level is white and every smaller level
// black: the level a pixel samples shows in its colour.
TEST_F(UiShot, AMipmappedImageSamplesTheLevelOfItsScaleEverywhere) {
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<TextureLevel> levels;
  for (std::uint32_t side = 64, level = 0; side >= 1; side /= 2, ++level) {
    pixels.emplace_back(std::size_t{side} * side * 4, level == 0 ? 255 : 0);
    for (std::size_t i = 3; i < pixels.back().size(); i += 4) pixels.back()[i] = 255;
  }
  for (std::uint32_t side = 64, level = 0; side >= 1; side /= 2, ++level) {
    levels.push_back({side, side, pixels[level].data(), pixels[level].size()});
  }
  const std::uint32_t image = textures.Create("test:mips", gpu::Format::R8G8B8A8_UNORM, levels);
  ASSERT_NE(image, 0u);
  textures.FlushMaterialTable();
  Begin(160, 80);
  // One texel a pixel: level 0 at every pixel, along the quad's diagonal too.
  list.AddQuad({0, 0}, {64, 64}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(image), kUiEffectImage, 0);
  // Four texels a pixel: level 2.
  list.AddQuad({70, 0}, {86, 16}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(image), kUiEffectImage, 0);
  // One texel a pixel, repeated four times: level 2 as well.
  UiDrawState repeated(image);
  repeated.parameters[4] = repeated.parameters[5] = 4.0f;
  list.AddQuad({90, 0}, {154, 64}, {0, 0}, {1, 1}, glm::vec4(1), repeated, kUiEffectImage, 0);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 1, 1));
  for (std::uint32_t y = 1; y < 63; ++y) {
    for (std::uint32_t x = 1; x < 63; ++x) {
      ASSERT_TRUE(PixelNear(shot, x, y, glm::vec4(1, 1, 1, 1))) << x << ", " << y;
    }
  }
  for (std::uint32_t i = 2; i < 14; ++i) EXPECT_TRUE(PixelNear(shot, 70 + i, i, glm::vec4(0, 0, 0, 1))) << i;
  for (std::uint32_t i = 2; i < 62; ++i) EXPECT_TRUE(PixelNear(shot, 90 + i, i, glm::vec4(0, 0, 0, 1))) << i;
}

TEST_F(UiShot, TheEffectRules) {
  // Text reads coverage from the atlas's red channel; a picture multiplies
  // two images; the surround effect is white inside the glyph and black
  // around it.
  const std::vector<std::uint8_t> coverage = {0, 64, 128, 255};
  const std::uint32_t atlas = MakeTexture("test:atlas", 4, 1, coverage, gpu::Format::R8_UNORM);
  const std::vector<std::uint8_t> half(4 * 4 * 4, 128);
  const std::uint32_t grey = MakeTexture("test:grey", 4, 4, half);
  const std::vector<std::uint8_t> rgba = Checker4x4();
  const std::uint32_t checker = MakeTexture("test:checker", 4, 4, rgba);
  ASSERT_NE(atlas, 0u);
  ASSERT_NE(grey, 0u);
  ASSERT_NE(checker, 0u);

  Begin(12, 8);
  list.AddQuad({0, 0}, {4, 1}, {0, 0}, {1, 1}, glm::vec4(0, 1, 0, 1), UiDrawState(atlas), kUiEffectText, 0);
  UiDrawState picture(checker);
  picture.images[1] = grey;
  list.AddQuad({4, 0}, {8, 4}, {0, 0}, {1, 1}, glm::vec4(1), picture, kUiEffectPicture, 0);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 1));
  for (std::uint32_t x = 0; x < 4; ++x) {
    const float a = coverage[x] / 255.0f;
    EXPECT_TRUE(PixelNear(shot, x, 0, glm::vec4(0, a, 0, 1))) << "glyph texel " << x;
  }
  const glm::vec4 t = Texel(rgba, 2, 1) * (128.0f / 255.0f);
  EXPECT_TRUE(PixelNear(shot, 6, 1, glm::vec4(glm::vec3(t) * t.a, 1), 3.0f / 255.0f));
}

TEST_F(UiShot, FlashNoiseShowsOnlyAsStrongAsItsEnvelopes) {
  // A flat noise (200 of 255) with a flat normal map: the quad's opacity is
  // the first envelope, its colour the noise times the output level. With
  // both envelopes at 0 the picture is untouched.
  const std::vector<std::uint8_t> noise(4 * 4 * 4, 200);
  std::vector<std::uint8_t> normal;
  for (int i = 0; i < 16; ++i) normal.insert(normal.end(), {128, 128, 255, 255});
  const std::uint32_t noiseImage = MakeTexture("test:noise", 4, 4, noise);
  const std::uint32_t normalImage = MakeTexture("test:noise_nrm", 4, 4, normal);
  ASSERT_NE(noiseImage, 0u);
  ASSERT_NE(normalImage, 0u);
  struct Case {
    float first, second, level;
    glm::vec4 expected;  // over opaque blue
  };
  const float n = 200.0f / 255.0f;
  for (const Case& c : {Case{0.0f, 0.0f, 1.0f, {0, 0, 1, 1}}, Case{0.5f, 0.0f, 1.0f, {0.5f * n, 0.5f * n, 0.5f * n + 0.5f, 1}},
                        Case{0.5f, 0.0f, 0.5f, {0.25f * n, 0.25f * n, 0.25f * n + 0.5f, 1}}, Case{1.0f, 0.0f, 1.0f, {n, n, n, 1}}}) {
    Begin(8, 8);
    UiDrawState state(noiseImage);
    state.images[1] = normalImage;
    state.effectParameters[0] = 0.3f;  // phase
    state.effectParameters[1] = c.second;
    state.effectParameters[2] = c.first;
    state.effectParameters[3] = 1.0f;  // aspect
    state.effectParameters[6] = c.level;
    list.AddQuad({0, 0}, {8, 8}, {0, 0}, {1, 1}, glm::vec4(1), state, kUiEffectFlashNoise, 0);
    const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 1, 1));
    EXPECT_TRUE(PixelNear(shot, 4, 4, c.expected, 3.0f / 255.0f)) << c.first << " " << c.level;
  }
}

TEST_F(UiShot, StaticLinesShowOnlyAsStrongAsTheirEnvelopesInTheirColour) {
  // The date's lines: the flash noise's state with the date's last four
  // parameters (1, 1, window aspect, 0). A flat noise (200 of 255) with a
  // flat normal map: the opacity is the first envelope plus the second
  // times how bright the noise is (smoothstep(0.6, 1, 200 / 255) = 0.44),
  // the colour the noise times the vertex colour. The window aspect
  // stretches the pattern only, never the brightness.
  const std::vector<std::uint8_t> noise(4 * 4 * 4, 200);
  std::vector<std::uint8_t> normal;
  for (int i = 0; i < 16; ++i) normal.insert(normal.end(), {128, 128, 255, 255});
  const std::uint32_t noiseImage = MakeTexture("test:noise", 4, 4, noise);
  const std::uint32_t normalImage = MakeTexture("test:noise_nrm", 4, 4, normal);
  ASSERT_NE(noiseImage, 0u);
  ASSERT_NE(normalImage, 0u);
  struct Case {
    float first, second, aspect, alpha;
    float opacity;
  };
  const float n = 200.0f / 255.0f;
  const float bright = 0.44f;
  const glm::vec3 tint(1.0f, 0.9f, 0.92f);
  for (const Case& c : {Case{0.0f, 0.0f, 1.0f, 1.0f, 0.0f}, Case{0.05f, 0.0f, 1.0f, 1.0f, 0.05f},
                        Case{0.6f, 0.0f, 1.0f, 1.0f, 0.6f}, Case{0.6f, 0.0f, 2.37f, 1.0f, 0.6f},
                        Case{0.3f, 0.5f, 1.0f, 1.0f, 0.3f + 0.5f * bright}, Case{0.6f, 0.0f, 1.0f, 0.5f, 0.3f},
                        Case{0.9f, 1.0f, 1.0f, 1.0f, 1.0f}}) {
    Begin(8, 8);
    UiDrawState state(noiseImage);
    state.images[1] = normalImage;
    state.effectParameters[0] = 0.3f;
    state.effectParameters[1] = c.second;
    state.effectParameters[2] = c.first;
    state.effectParameters[3] = 1.0f;
    state.effectParameters[4] = 1.0f;
    state.effectParameters[5] = 1.0f;
    state.effectParameters[6] = c.aspect;
    list.AddQuad({0, 0}, {8, 8}, {0.1f, 0.2f}, {1.1f, 0.3f}, glm::vec4(tint, c.alpha), state, kUiEffectStaticLines, 0);
    const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 1, 1));
    const glm::vec3 expected = n * tint * c.opacity + glm::vec3(0, 0, 1) * (1.0f - c.opacity);
    EXPECT_TRUE(PixelNear(shot, 4, 4, glm::vec4(expected, 1), 4.0f / 255.0f))
        << c.first << " " << c.second << " " << c.aspect << " " << c.alpha;
  }
}

TEST_F(UiShot, SurroundTextIsTheTextColourOnABlackSurround) {
  // An 8 x 8 atlas with one 2 x 2 glyph in the middle.
  std::vector<std::uint8_t> coverage(64, 0);
  for (int y = 3; y < 5; ++y) {
    for (int x = 3; x < 5; ++x) coverage[y * 8 + x] = 255;
  }
  const std::uint32_t atlas = MakeTexture("test:glyph", 8, 8, coverage, gpu::Format::R8_UNORM);
  ASSERT_NE(atlas, 0u);
  // White, a subtitle colour, and a half-transparent white over the blue.
  struct Case {
    glm::vec4 text;
    glm::vec4 glyph;
    glm::vec4 surround;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}},
      {{1.0f, 0.8f, 0.2f, 1.0f}, {1.0f, 0.8f, 0.2f, 1.0f}, {0, 0, 0, 1}},
      {{1, 1, 1, 0.5f}, {0.5f, 0.5f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    Begin(10, 8);
    UiDrawState state(atlas);
    state.effectParameters[0] = 4.0f / 8.0f;
    state.effectParameters[1] = 4.0f / 8.0f;
    for (int i = 0; i < 4; ++i) state.effectParameters[4 + i] = c.text[i];
    // The quad covers the whole atlas; the glyph rectangle is the inner 6 x 6.
    const glm::vec4 rect(1.0f / 8, 1.0f / 8, 7.0f / 8, 7.0f / 8);
    list.AddQuad({0, 0}, {8, 8}, {0, 0}, {1, 1}, rect, state, kUiEffectSurroundText, 0);
    const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 1, 1));
    EXPECT_TRUE(PixelNear(shot, 3, 3, c.glyph, 3.0f / 255.0f)) << c.text.g;     // inside the glyph
    EXPECT_TRUE(PixelNear(shot, 1, 3, c.surround, 3.0f / 255.0f)) << c.text.g;  // the surround over the blue
    EXPECT_TRUE(PixelNear(shot, 9, 0, glm::vec4(0, 0, 1, 1))) << c.text.g;     // beside the quad: untouched
  }
}

TEST_F(UiShot, FlagBitsAreIgnoredAndAnIndexPastTheSetReadsSlotZero) {
  const std::vector<std::uint8_t> rgba = Checker4x4();
  const std::uint32_t checker = MakeTexture("test:checker", 4, 4, rgba);
  ASSERT_NE(checker, 0u);
  Begin(8, 4);
  list.AddQuad({0, 0}, {4, 4}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(checker | 0xC0000000u), kUiEffectImage, 0);
  // Slot 0 is the white texture: the draw shows its vertex colour.
  list.AddQuad({4, 0}, {8, 4}, {0, 0}, {1, 1}, glm::vec4(0.25f, 0.5f, 0.75f, 1),
               UiDrawState(textures.TextureCapacity() + 5), kUiEffectImage, 0);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 1));
  const glm::vec4 t = Texel(rgba, 1, 2);
  EXPECT_TRUE(PixelNear(shot, 1, 2, glm::vec4(glm::vec3(t) * t.a, 1)));
  EXPECT_TRUE(PixelNear(shot, 6, 1, glm::vec4(0.25f, 0.5f, 0.75f, 1)));
}

TEST_F(UiShot, TheOverlayEffectSeesTheOutputImageAndItsReplacement) {
  Begin(4, 4);
  list.AddQuad({0, 0}, {4, 4}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(0), kUiEffectOverlay, 0);
  const test::UiShotImage first = Shoot(glm::vec4(0, 0, 0, 1), "first");
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      EXPECT_TRUE(PixelNear(first, x, y, glm::vec4(glm::vec3(OutputTexel(x, y)), 1))) << x << ", " << y;
    }
  }
  // A new output image is bound before the next frame draws.
  const std::vector<std::uint8_t> rgba = Checker4x4();
  const std::uint32_t replacement = MakeTexture("test:output2", 4, 4, rgba);
  renderer.sceneColour = gpu::RenderTarget{*textures.Image(replacement), 0, 0};
  Begin(4, 4);
  list.AddQuad({0, 0}, {4, 4}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(0), kUiEffectOverlay, 0);
  const test::UiShotImage second = Shoot(glm::vec4(0, 0, 0, 1), "second");
  const glm::vec4 t = Texel(rgba, 3, 0);
  EXPECT_TRUE(PixelNear(second, 3, 0, glm::vec4(glm::vec3(t), 1)));
}

struct BlendCase {
  std::uint8_t layer;
  bool hdr;
  std::uint8_t additive;
  glm::vec4 expected;
};

void PrintTo(const BlendCase& c, std::ostream* os) {
  *os << "layer " << int(c.layer) << ", hdr " << c.hdr << ", additive " << int(c.additive);
}

class UiShotBlend : public test::UiShotTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(UiShotBlend, TargetHalfBlueUnderAHalfRedFill) {
  const BlendCase& c = GetParam();
  renderer.UseDevice(renderer.device(), false, (c.hdr) ? 1 : 0);
  Begin(4, 4);
  list.layerMode = c.layer;
  list.AddQuad({0, 0}, {4, 4}, {0, 0}, {1, 1}, glm::vec4(1, 0, 0, 0.5f), UiDrawState(0), kUiEffectFill, c.additive);
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 1, 0.5f));
  EXPECT_TRUE(PixelNear(shot, 2, 2, c.expected));
}

// Pipelines 0 to 5: direct, layer mode and HDR output, each plain then additive.
INSTANTIATE_TEST_SUITE_P(Pipelines, UiShotBlend,
                         ::testing::Values(BlendCase{0, false, 0, {0.5f, 0, 0.5f, 0.5f}},
                                           BlendCase{0, false, 1, {0.5f, 0, 1, 0.5f}},
                                           BlendCase{1, false, 0, {0.5f, 0, 0.5f, 0.75f}},
                                           BlendCase{1, false, 1, {0.5f, 0, 1, 0.5f}},
                                           BlendCase{0, true, 0, {0.5f, 0, 0.5f, 0.25f}},
                                           BlendCase{0, true, 1, {0.5f, 0, 1, 0.25f}}));

}  // namespace
}  // namespace hv::ui
