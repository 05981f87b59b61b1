// ui-shot: draws a UI draw list on lavapipe and hands the picture to probes.
//
// The fixture makes, on the shared Vulkan test context (validation on; any
// error fails the test in TearDown), a texture manager, a renderer stand-in
// that borrows the context's device, and a UI draw list initialised on both.
// The renderer's output colour image is a texture of its own (4 x 4, a
// pattern of distinct colours), so effects that read it see something that
// is neither the target nor a UI texture.
//
// Shoot records the list into an offscreen RGBA8 target cleared to a given
// colour, reads the target back, writes it as
// <build>/test-output/ui-shot/<suite>.<test>[-<name>].png to be looked at,
// and returns the pixels. Probes compare a pixel with a colour within 2/255
// per channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/vulkan_context.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::test {

// A read-back RGBA8 picture, rows top to bottom.
struct UiShotImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel as four floats 0..1; zeros outside the picture.
  glm::vec4 At(std::uint32_t x, std::uint32_t y) const;
};

// Whether pixel (x, y) is `expected` within `tolerance` on every channel.
::testing::AssertionResult PixelNear(const UiShotImage& image, std::uint32_t x, std::uint32_t y, glm::vec4 expected,
                                     float tolerance = 2.0f / 255.0f);

// Whether pixel (x, y) is `expected` within `tolerance` on red, green and
// blue (alpha not read).
bool RgbNear(const UiShotImage& image, std::uint32_t x, std::uint32_t y, glm::vec3 expected,
             float tolerance = 3.0f / 255.0f);

// How many pixels of the rectangle (x0, y0, x1, y1; ends excluded) are
// brighter than `level` on red, green and blue.
int BrightPixels(const UiShotImage& image, glm::vec4 rect, float level);

// `colour` at `alpha` over `below`: what a blend of straight alpha gives.
inline glm::vec3 Over(glm::vec3 below, glm::vec3 colour, float alpha) { return colour * alpha + below * (1.0f - alpha); }

// The folder the pictures go to.
std::filesystem::path UiShotFolder();

class UiShotTest : public VulkanContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A texture of w x h RGBA8 texels (rows top to bottom) in the texture
  // manager; its index.
  std::uint32_t MakeTexture(const std::string& name, std::uint32_t w, std::uint32_t h,
                            const std::vector<std::uint8_t>& rgba, gpu::Format format = gpu::Format::R8G8B8A8_UNORM);
  // BeginFrame of the list for a target of w x h.
  void Begin(std::uint32_t w, std::uint32_t h);
  // Records the list with `record` (RecordAll when empty) into a target of
  // the frame's extent cleared to `clear`; the read-back picture, also
  // written as a PNG (`name` tells shots of one test apart).
  using RecordFn = std::function<void(gpu::CommandList&, gpu::Extent2D)>;
  UiShotImage Shoot(glm::vec4 clear, const std::string& name = "", const RecordFn& record = {});

  // The output colour image's texel (x, y) of its 4 x 4 pattern.
  static glm::vec4 OutputTexel(std::uint32_t x, std::uint32_t y);

  TextureManager textures;
  Renderer renderer;
  hv::ui::UiDrawList list;
  std::uint32_t outputTexture = 0;
};

}  // namespace hv::test
