/*
 * Turns a recorded UI draw list into pixels that tests can probe. SetUp joins three members: the
 * texture manager, a renderer that borrows the test device, and the list, which is initialised on
 * both. A test then makes its textures, calls Begin to fix the frame's extent, fills the list and
 * calls Shoot, which takes the target's size from the list. The probes read the returned picture
 * through At, so they share its rule for pixels outside the picture. TearDown takes the members
 * apart in the reverse order once the device is idle.
 */
#include "support/ui_shot/ui_shot.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <system_error>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "gpu/device.h"

namespace hv::test {
namespace {

constexpr std::uint32_t kColourAttachmentLayout = 2;  // VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
constexpr std::uint32_t kAspectColour = 1;

// The output colour image's 4 x 4 texels: each a colour no UI texture of the
// tests uses.
constexpr std::uint8_t kOutputPattern[16][4] = {
    {10, 200, 30, 255},  {40, 10, 220, 255},  {250, 120, 0, 255},  {90, 90, 90, 255},
    {0, 60, 120, 255},   {180, 20, 140, 255}, {20, 220, 220, 255}, {230, 230, 30, 255},
    {120, 0, 0, 255},    {0, 120, 0, 255},    {0, 0, 120, 255},    {200, 160, 100, 255},
    {60, 30, 10, 255},   {140, 240, 60, 255}, {255, 255, 255, 255}, {30, 30, 60, 255},
};

// Names the file after the running test, or "ui-shot" when no test is running. Parameterised tests
// have slashes in their names, which would otherwise be read as folders: suite "Sizes/Blend", test
// "Draws/0" and name "a" give "Sizes_Blend.Draws_0-a.png".
std::string ShotFileName(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "ui-shot";
  if (!name.empty()) file += "-" + name;
  std::replace(file.begin(), file.end(), '/', '_');
  return file + ".png";
}

}  // namespace

// The first check covers coordinates outside the picture, the second a byte vector shorter than
// the stated size. A picture from a failed Shoot is 0 x 0, so every probe of it reads zeros, alpha
// included. In a picture 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
glm::vec4 UiShotImage::At(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) return glm::vec4(0.0f);
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  if (i + 4 > rgba.size()) return glm::vec4(0.0f);
  return glm::vec4(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]) / 255.0f;
}

// Gives a plain bool with no message, so it suits conditions and searches; PixelNear explains a
// mismatch.
bool RgbNear(const UiShotImage& image, std::uint32_t x, std::uint32_t y, glm::vec3 expected, float tolerance) {
  const glm::vec4 p = image.At(x, y);
  return std::abs(p.r - expected.r) <= tolerance && std::abs(p.g - expected.g) <= tolerance &&
         std::abs(p.b - expected.b) <= tolerance;
}

// The edges are cut to whole pixels and must not be negative, because they are cast to unsigned.
// The comparison is strict, so a channel exactly at `level` does not count.
int BrightPixels(const UiShotImage& image, glm::vec4 rect, float level) {
  int n = 0;
  for (auto y = static_cast<std::uint32_t>(rect.y); y < static_cast<std::uint32_t>(rect.w); ++y)
    for (auto x = static_cast<std::uint32_t>(rect.x); x < static_cast<std::uint32_t>(rect.z); ++x) {
      const glm::vec4 p = image.At(x, y);
      n += p.r > level && p.g > level && p.b > level ? 1 : 0;
    }
  return n;
}

::testing::AssertionResult PixelNear(const UiShotImage& image, std::uint32_t x, std::uint32_t y, glm::vec4 expected,
                                     float tolerance) {
  const glm::vec4 got = image.At(x, y);
  for (int c = 0; c < 4; ++c) {
    // The small extra keeps rounding in the division by 255 from failing a pixel that is off by
    // exactly the tolerance, such as 12/255 against 10/255 with 2/255 allowed. The first channel
    // that is off ends the check, and the message shows all four on the 0 to 255 scale.
    if (std::fabs(got[c] - expected[c]) > tolerance + 1e-6f) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is (" << got.r * 255 << ", " << got.g * 255 << ", "
             << got.b * 255 << ", " << got.a * 255 << ")/255, expected (" << expected.r * 255 << ", "
             << expected.g * 255 << ", " << expected.b * 255 << ", " << expected.a * 255 << ")/255";
    }
  }
  return ::testing::AssertionSuccess();
}

std::filesystem::path UiShotFolder() { return std::filesystem::path(HV_TEST_OUTPUT_DIR) / "ui-shot"; }

// Coordinates wrap every 4 texels, so a test can pass target positions for a repeated pattern: (5,
// 2) takes row 2, column 1, entry 9, which is (0, 120, 0, 255).
glm::vec4 UiShotTest::OutputTexel(std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* t = kOutputPattern[(y % 4) * 4 + x % 4];
  return glm::vec4(t[0], t[1], t[2], t[3]) / 255.0f;
}

void UiShotTest::SetUp() {
  VulkanContextTest::SetUp();
  // A fatal assertion in the base SetUp returns from that function alone, so this check keeps the
  // rest from running without a usable device.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(textures.Init(device));
  renderer.UseDevice(device, false, 0);
  // Must stay the same format as the target that Shoot creates.
  renderer.layerFormat = gpu::Format::R8G8B8A8_UNORM;
  std::vector<std::uint8_t> pattern(&kOutputPattern[0][0], &kOutputPattern[0][0] + sizeof kOutputPattern);
  outputTexture = MakeTexture("ui-shot:output", 4, 4, pattern);
  // Index 0 is treated as a failed creation.
  ASSERT_NE(outputTexture, 0u);
  renderer.sceneColour = gpu::RenderTarget{*textures.Image(outputTexture), 0, 0};
  ASSERT_TRUE(list.Init(&renderer, &textures));
}

// GoogleTest calls this even after a fatal failure in SetUp, hence the null check on the device.
// The wait comes first because submitted work may still use what the next calls release, and the
// renderer lets go of the borrowed device before the base class ends.
void UiShotTest::TearDown() {
  if (device != nullptr) device->WaitIdle();
  list.Shutdown();
  textures.Release();
  renderer.UseDevice(nullptr, false, 0);
  VulkanContextTest::TearDown();
}

std::uint32_t UiShotTest::MakeTexture(const std::string& name, std::uint32_t w, std::uint32_t h,
                                      const std::vector<std::uint8_t>& rgba, gpu::Format format) {
  // The level points into `rgba` without copying it, and it is the texture's single mip level.
  const TextureLevel level{w, h, rgba.data(), rgba.size()};
  const std::uint32_t index = textures.Create(name, format, std::span(&level, 1));
  // The texture set is written only while no submitted work reads it.
  textures.FlushMaterialTable();
  return index;
}

void UiShotTest::Begin(std::uint32_t w, std::uint32_t h) { list.BeginFrame(gpu::Extent2D{w, h}); }

// Begin must have run for this frame, since the extent is read from the list. If the target cannot
// be made or read back, the test is marked failed and an empty picture is returned; a failed PNG
// write also marks the test but still returns the pixels.
UiShotImage UiShotTest::Shoot(glm::vec4 clear, const std::string& name, const RecordFn& record) {
  UiShotImage shot;
  const gpu::Extent2D extent = list.Extent();
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM);
  // Vulkan allows no image of zero width or height, so an empty frame gets a target of 1 x 1. The
  // recording still receives the list's own extent.
  desc.width = std::max(extent.width, 1u);
  desc.height = std::max(extent.height, 1u);
  // Drawing needs the attachment usage, and copying the pixels out needs the transfer source
  // usage.
  desc.usage = gpu::kUsageColorAttachment | gpu::kUsageTransferSrc;
  desc.aspectMask = kAspectColour;
  desc.name = "ui-shot target";
  gpu::RenderTarget target;
  if (!device->CreateImage(desc, target)) {
    ADD_FAILURE() << "ui-shot: no target of " << desc.width << "x" << desc.height;
    return shot;
  }
  target.aspectMask = kAspectColour;
  // Pending texture entries have to be written before the commands that read them are submitted.
  textures.FlushMaterialTable();
  device->Submit([&](gpu::CommandList& commands) {
    // The image must be in the attachment layout before the pass begins.
    const gpu::ImageTransition toAttachment{&target, kColourAttachmentLayout};
    commands.TransitionImages(std::span(&toAttachment, 1));
    gpu::PassColorTarget colour{&target, gpu::kLoadOpClear, {}};
    for (int c = 0; c < 4; ++c) colour.clear.float32[c] = clear[c];
    commands.BeginPass(gpu::Rect2D{0, 0, desc.width, desc.height}, std::span(&colour, 1), nullptr, false,
                       gpu::kLoadOpDontCare);
    // A custom `record` runs inside the open pass and must leave it open, because EndRendering
    // below closes it for both branches.
    if (record) {
      record(commands, extent);
    } else {
      list.RecordAll(commands, extent);
    }
    commands.EndRendering();
  });
  std::vector<std::uint8_t> bytes;
  if (!device->ReadImage(target, bytes)) {
    ADD_FAILURE() << "ui-shot: the target could not be read back";
    device->DestroyImage(target);
    return shot;
  }
  device->DestroyImage(target);
  shot.width = desc.width;
  shot.height = desc.height;
  shot.rgba = std::move(bytes);

  // The error is not looked at here: without the folder the PNG write below fails and reports it.
  std::error_code error;
  std::filesystem::create_directories(UiShotFolder(), error);
  const std::filesystem::path path = UiShotFolder() / ShotFileName(name);
  // Rows are tightly packed at width * 4 bytes. Two shots of one test with the same `name` write
  // to the same file, and the later one stays.
  if (stbi_write_png(path.string().c_str(), static_cast<int>(shot.width), static_cast<int>(shot.height), 4,
                     shot.rgba.data(), static_cast<int>(shot.width * 4)) == 0) {
    ADD_FAILURE() << "ui-shot: " << path << " could not be written";
  }
  return shot;
}

}  // namespace hv::test
