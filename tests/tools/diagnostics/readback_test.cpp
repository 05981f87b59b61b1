// The diagnostics' GPU readback on lavapipe with the validation layer:
// images of known contents are made and filled here, their patches or rows
// copied within a submission as the renderer's frame would, then collected
// and the rows, tiles and stage rows read back from the files.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include "gpu/vk/check.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/handles.h"
#include "render/output/renderer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

using test::ReadFileText;
using test::ScratchDir;

// Eight bytes a pixel: four 16-bit floats, red first. The picture sizes, the row offsets and the
// hash below count on that size when they branch on this format, and on four bytes for the other
// formats they handle.
constexpr VkFormat kHalf = VK_FORMAT_R16G16B16A16_SFLOAT;
// The three layouts the images are left in. A capture is told the layout its image is in, so a
// test that makes an image in another one than the default has to pass that layout on as well.
constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
constexpr VkImageLayout kCopied = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
constexpr VkImageLayout kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

// Nits of a scRGB colour, as the logs define them.
double Nits(double r, double g, double b) { return 80.0 * (0.2126 * r + 0.7152 * g + 0.0722 * b); }

// Keeps empty fields, since an empty column is a result the tests look for. "a,,b" gives three
// strings, "a\n" split at newlines gives "a" and "", and an empty text gives one empty string,
// never an empty vector.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A log's rows as column name -> value, by its own header.
using Row = std::map<std::string, std::string>;
// Looking values up by column name keeps the tests independent of column order. Commas are split
// without regard to quotes, so a prefix such as "p1,...,p20" fills twenty columns, and the field
// count check catches a prefix or tail that does not match the header.
std::vector<Row> ReadRows(const std::filesystem::path& path) {
  std::vector<std::string> lines = Split(ReadFileText(path), '\n');
  std::vector<Row> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = Split(lines[0], ',');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The text after the last newline comes out of Split as an empty string and is no row.
    if (lines[i].empty()) continue;
    const std::vector<std::string> fields = Split(lines[i], ',');
    EXPECT_EQ(fields.size(), header.size()) << lines[i];
    Row row;
    // The count check above does not stop the function, so the loop ends at the shorter of the two
    // lists rather than index past a short row.
    for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c) row[header[c]] = fields[c];
    rows.push_back(row);
  }
  return rows;
}
// A missing column is reported as a failure and read as 0. An empty value makes std::stod throw,
// so columns that may be blank are compared as text where a blank is expected.
double Num(const Row& row, const std::string& column) {
  const auto it = row.find(column);
  if (it == row.end()) {
    ADD_FAILURE() << "no column " << column;
    return 0.0;
  }
  return std::stod(it->second);
}

// The twenty columns of the frames log's prefix and its sixteen of the tail.
std::string Fields(const char* stem, int count) {
  std::string out;
  // Fields("p", 3) gives "p1,p2,p3". Numbered values show which column a field landed in: "p20"
  // under metered_luminance proves that the whole prefix was written in order before the
  // recorder's own columns.
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "," : "") + std::string(stem) + std::to_string(i);
  return out;
}

// Pixels of an RGBA16F image as floats, written out as halfs.
struct HalfPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> halfs;
  // The members are initialised in the order they are declared, so the width and the storage are
  // both in place when the body calls Set, which needs them.
  HalfPicture(std::uint32_t w, std::uint32_t h, float r, float g, float b) : width(w), height(h), halfs(w * h * 4) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) Set(x, y, r, g, b);
  }
  // Writes one pixel without a bounds check, so x and y must lie inside the picture. Alpha goes
  // back to 1 unless it is given.
  void Set(std::uint32_t x, std::uint32_t y, float r, float g, float b, float a = 1.0f) {
    // Rows are stored one after another with no padding: pixel (24, 24) of a 96 wide picture
    // starts at half (24 * 96 + 24) * 4 = 9312. The cast comes before the multiplication so that
    // the index is computed in size_t.
    std::uint16_t* p = &halfs[(static_cast<std::size_t>(y) * width + x) * 4];
    // The largest finite half is 65504, so the 60000 used in the tile test stays finite, while NaN
    // and infinity remain what they are.
    p[0] = glm::packHalf1x16(r);
    p[1] = glm::packHalf1x16(g);
    p[2] = glm::packHalf1x16(b);
    p[3] = glm::packHalf1x16(a);
  }
  void Fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, float r, float g, float b) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
      for (std::uint32_t x = x0; x < x0 + w; ++x) Set(x, y, r, g, b);
  }
  // Two bytes a half in the host's own byte order, width * height * 8 in all, which is the tightly
  // packed layout MakeImage uploads.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out(halfs.size() * 2);
    std::memcpy(out.data(), halfs.data(), out.size());
    return out;
  }
};

// The tests pass side 0 or 1 for the two fixture points and -1 for other regions. The tile and
// stage tests show the difference: a region with -1 gives a lamp row but no tile and no stage row.
// Fields not set here keep their defaults.
SampleRegion Region(const char* name, float x, float y, std::int32_t side) {
  SampleRegion r;
  r.name = name;
  r.x = x;
  r.y = y;
  r.side = side;
  return r;
}

// Sets the sample set the next captures copy.
void SetSamples(LampDiagnostics& recorder, std::uint64_t sequence, std::vector<SampleRegion> regions,
                float aspect, float paper = 100.0f) {
  // Has to run before the captures of a frame, and again for the next frame, because collecting a
  // frame sets the count back to 0. A capture already recorded keeps its own samples: the stage
  // test sets sequence 21 while the waiting capture still says 20.
  SampleSet& s = recorder.mutableSamples();
  s.count = static_cast<std::uint32_t>(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) s.regions[i] = regions[i];
  s.sequence = sequence;
  s.aspect = aspect;
  s.paperNits = paper;
  // Frame mode's log takes seven prefix columns and no tail, lamp mode's twenty and sixteen.
  // Another count would shift the recorder's own values under the wrong names.
  s.prefix = recorder.frameMode() ? Fields("p", 7) : Fields("p", 20);
  s.tail = recorder.frameMode() ? "" : Fields("t", 16);
}

// Owns the images a test makes until the test ends, and wraps the recorder's calls in submissions
// of their own, so that a test decides when a copy is recorded and when it is collected.
class LampReadback : public test::VulkanContextTest {
 protected:
  void TearDown() override {
    // The context can be null if the setup did not get one, and then there is nothing to release.
    if (ctx != nullptr) {
      // Images must not be destroyed while the GPU may still use them, so the device is idle
      // before the loop.
      vkDeviceWaitIdle(ctx->device);
      for (vk::Image& image : images_) ctx->DestroyImage(image);
      // A test that stops at a failed ASSERT may leave the injection on. Turning it off here keeps
      // it from failing the allocations of the next test. The base class is torn down last,
      // because the steps above need the context.
      ctx->SetAllocationFailureInjection("0");
    }
    VulkanContextTest::TearDown();
  }

  // An image of `format` filled with `bytes`, left in `layout`.
  vk::Image MakeImage(VkFormat format, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bytes,
                      VkImageLayout layout, VkImageUsageFlags extraUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT) {
    vk::Image image;
    // The transfer destination use is for the upload below. The transfer source use comes in
    // through the default argument, so a caller passing 0 gets an image that cannot be copied
    // from, as the stage test needs.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | extraUsage;
    // Vulkan allows the attachment layout only for images created with the attachment use, so the
    // barrier at the end would be invalid without this.
    if (layout == kAttachment) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // The EXPECT forms are used here because gtest's fatal ASSERT forms need a function that
    // returns void.
    EXPECT_TRUE(ctx->CreateImage(image, format, {width, height, 1}, usage, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, false));
    vk::Buffer staging;
    EXPECT_TRUE(ctx->CreateBuffer(staging, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
    // The buffer is exactly as large as the bytes given, so the caller must supply width * height
    // pixels of the format; the copy below reads that many.
    std::memcpy(staging.mapped, bytes.data(), bytes.size());
    // Where the memory is not host coherent, the GPU sees the written bytes only after a flush.
    ctx->allocator->Flush(staging.allocation, 0, VK_WHOLE_SIZE);
    EXPECT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      // Coming from the undefined layout discards the old contents, which is harmless as the copy
      // fills the whole image. The barrier has to precede the copy, which writes in the transfer
      // destination layout.
      vk::CmdImageBarrier(cb, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_NONE, 0,
                          VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                          VK_ACCESS_2_TRANSFER_WRITE_BIT, kCopied, 1, 1);
      // The zeroed row length and image height mean tightly packed rows, as the pictures are laid
      // out.
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {width, height, 1};
      vkCmdCopyBufferToImage(cb, staging.buffer, image.image, kCopied, 1, &copy);
      // The image is already in the transfer destination layout after the copy, so a request for
      // that layout needs no second barrier. Otherwise the wide destination scope makes the filled
      // pixels visible to whatever command uses the image next.
      if (layout != kCopied) {
        vk::CmdImageBarrier(cb, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                            VK_ACCESS_2_TRANSFER_WRITE_BIT, kCopied, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                            VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, layout, 1, 1);
      }
    }));
    // This relies on the upload having completed when SubmitOneTime returns, since the copy reads
    // from this buffer.
    ctx->DestroyBuffer(staging);
    // The list keeps a copy of the handles for TearDown and the caller gets another. The
    // references the tests bind therefore refer to their own copies and stay good when the list
    // grows; they must not be destroyed by the test.
    images_.push_back(image);
    return image;
  }
  vk::Image MakeHalfImage(const HalfPicture& picture, VkImageLayout layout = kAttachment) {
    return MakeImage(kHalf, picture.width, picture.height, picture.Bytes(), layout);
  }

  // The copy of an output image as the renderer records it, in one submission.
  void Capture(LampDiagnostics& recorder, const vk::Image& image, std::uint32_t slot, std::uint32_t kind = 0,
               bool repeat = false, VkImageLayout layout = kAttachment) {
    // Kind 0 is the rendered frame and kind 1 the generated one, logged as "repeat" when that flag
    // is set. Each slot holds one capture of either kind until it is collected. A failed ASSERT
    // here leaves this helper, not the calling test.
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      recorder.RecordOutputReadback(*ctx, cb, image.image, image.format, image.extent.width, image.extent.height,
                                    slot, kind, repeat, layout);
    }));
  }

  // Describes an image without owning it. The layout must be the one the image is really in. The
  // use flags are carried over because the recorder leaves out a stage that lacks the transfer
  // source use, and the cast needs gpu::Format to number its formats as Vulkan does.
  static gpu::RenderTarget Stage(const vk::Image& image, VkImageLayout layout) {
    gpu::RenderTarget t;
    t.image = gpu::vk::FromVk(image.image);
    t.format = static_cast<gpu::Format>(image.format);
    t.width = image.extent.width;
    t.height = image.extent.height;
    t.usage = image.usage;
    t.layout = layout;
    t.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    return t;
  }
  void CaptureStages(LampDiagnostics& recorder, std::uint32_t slot, int outputHeight,
                     const LampDiagnosticsHooks::Stages& stages) {
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      // The list wraps the same command buffer that is passed beside it, so what is recorded
      // through either ends up in this one submission. Stages left at their defaults are not read,
      // and the output height sets the scale: a 48 high stage of a 96 high output gets patches of
      // 24 instead of 48 pixels.
      gpu::vk::CommandList list(cb);
      recorder.RecordStageReadback(*ctx, list, cb, slot, outputHeight, stages);
    }));
  }

  std::vector<vk::Image> images_;
};

// ------------------------------------------------------------- lamp rows

TEST_F(LampReadback, EachRegionsRowHoldsItsPatchsMeanPeakAndPixelsOverPaper) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  HalfPicture picture(128, 96, 1.0f, 1.0f, 1.0f);
  // The tube's patch covers x 8 to 55 (0.25 * 128 - 24 = 8) and the centre's x 40 to 87, so
  // columns 28 to 35 fall in the first alone and the centre's row must stay at the base level.
  picture.Fill(28, 44, 8, 8, 4.0f, 2.0f, 1.0f);  // inside the door-tube patch only
  const vk::Image& image = MakeHalfImage(picture);
  SampleRegion tube = Region("door-tube", 0.25f, 0.5f, 0);
  tube.depth = 3.5f;
  tube.alpha = 0.25f;
  // Logged in hexadecimal without a prefix, hence "abc" below.
  tube.lightId = 0xabc;
  tube.lightIntensity = 12.5f;
  SetSamples(recorder, 12, {Region("center", 0.5f, 0.5f, -1), tube}, 128.0f / 96.0f);
  Capture(recorder, image, 0);
  // A kind that is not null marks a capture waiting to be collected.
  EXPECT_EQ(recorder.outputCapture(0, 0).kind, std::string("rendered"));
  recorder.CollectFrame(*ctx, 0);
  EXPECT_EQ(recorder.outputCapture(0, 0).kind, nullptr) << "free again once written";
  EXPECT_EQ(recorder.samples().count, 0u) << "the frame's regions end with its collection";
  // The log is read after Finish because rows may be held back until then; the renderer test below
  // picks sequences that are flushed at once for that reason.
  recorder.Finish(*ctx);

  const std::vector<Row> rows = ReadRows(dir / "frames-0.csv");
  ASSERT_EQ(rows.size(), 2u);
  // The weights add up to 1, so this is 80 nits, below the paper's 100, and the bright pixels are
  // 80 * 2.353 = 188.24. The tube's mean is (2240 * 80 + 64 * 188.24) / 2304 = 83.0067, with its
  // 64 bright pixels over paper.
  const double base = Nits(1, 1, 1);
  const double bright = Nits(4, 2, 1);
  struct Expect {
    const char* region;
    const char* x;
    double mean;
    double peak;
    const char* over;
    const char* depth;
    const char* alpha;
    const char* light;
    const char* intensity;
  };
  const Expect expected[] = {
      {"center", "40", base, base, "0", "0.0000", "0.0000", "0", "0"},
      {"door-tube", "8", (2240 * base + 64 * bright) / 2304, bright, "64", "3.5000", "0.2500", "abc", "12.5"},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    const Row& row = rows[i];
    const Expect& e = expected[i];
    EXPECT_EQ(row.at("sequence"), "12");
    EXPECT_EQ(row.at("scene_seconds"), "p1");
    EXPECT_EQ(row.at("metered_luminance"), "p20");
    EXPECT_EQ(row.at("kind"), "rendered");
    EXPECT_EQ(row.at("width"), "128");
    EXPECT_EQ(row.at("height"), "96");
    EXPECT_EQ(row.at("region"), e.region);
    EXPECT_EQ(row.at("x"), e.x);
    EXPECT_EQ(row.at("y"), "24");
    EXPECT_EQ(row.at("side"), "48");
    EXPECT_EQ(row.at("source_depth"), e.depth);
    EXPECT_EQ(row.at("source_alpha"), e.alpha);
    EXPECT_EQ(row.at("nearby_light_id"), e.light);
    EXPECT_EQ(row.at("nearby_light_intensity"), e.intensity);
    EXPECT_NEAR(Num(row, "mean_nits"), e.mean, 2e-4) << e.region;
    EXPECT_NEAR(Num(row, "peak_nits"), e.peak, 2e-4) << e.region;
    EXPECT_EQ(row.at("paper_nits"), "100.00");
    EXPECT_EQ(row.at("pixels_over_paper"), e.over);
    EXPECT_EQ(row.at("mean_pixel_change_nits"), "") << "a first patch has nothing to compare";
    EXPECT_EQ(row.at("pixels_changed_over_20_nits"), "");
    EXPECT_EQ(row.at("focus_m"), "t1");
    EXPECT_EQ(row.at("grain_offset_y"), "t16");
  }
}

// Where the patches go: clamped inside the image at its edges, as large as
// its smaller side when that is under 48, and scaled when the sample set's
// aspect is not the image's.
TEST_F(LampReadback, PatchesStayInsideTheImageAndFollowTheSampleSetsAspect) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    float aspect, x, y;
    std::uint32_t side, cornerX, cornerY;
  };
  // A corner is the centre less half the side, rounded down and clamped. At the right edge 128 -
  // 24 = 104 becomes 128 - 48 = 80. For the 16:9 set on a 4:3 image, y 0.1 becomes 0.5 - 0.4 *
  // 0.75 = 0.2, so 0.2 * 192 - 24 = 14.4 gives 14. For the square set x is scaled instead: 0.2 *
  // 256 - 24 = 27.2 gives 27, while y is clamped to 0.
  const Case cases[] = {
      {"left edge", 128, 96, 128.0f / 96.0f, 0.0f, 0.5f, 48, 0, 24},
      {"x = 1", 128, 96, 128.0f / 96.0f, 1.0f / 128.0f, 0.5f, 48, 0, 24},
      {"right and bottom edge", 128, 96, 128.0f / 96.0f, 1.0f, 1.0f, 48, 80, 48},
      {"40 x 30", 40, 30, 40.0f / 30.0f, 0.5f, 0.5f, 30, 5, 0},
      {"wider sample set", 256, 192, 16.0f / 9.0f, 0.1f, 0.1f, 48, 1, 14},
      {"square sample set", 256, 192, 1.0f, 0.1f, 0.1f, 48, 27, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    LampDiagnostics recorder(dir.path(), false);
    const vk::Image& image = MakeHalfImage(HalfPicture(c.width, c.height, 1, 1, 1));
    // The second region is there for its buffer offset: it must start at the same byte for 30
    // pixel patches as for 48 pixel ones.
    SetSamples(recorder, 1, {Region("a", c.x, c.y, -1), Region("b", 0.5f, 0.5f, -1)}, c.aspect);
    Capture(recorder, image, 1);
    const OutputCapture& capture = recorder.outputCapture(1, 0);
    EXPECT_EQ(capture.side, c.side) << c.what;
    EXPECT_EQ(capture.regions[0].imageOffset.x, static_cast<std::int32_t>(c.cornerX)) << c.what;
    EXPECT_EQ(capture.regions[0].imageOffset.y, static_cast<std::int32_t>(c.cornerY)) << c.what;
    EXPECT_EQ(capture.regions[0].imageExtent.width, c.side) << c.what;
    // 18432 is 48 * 48 pixels of 8 bytes, the largest patch. The buffer holds fifteen of them
    // although two regions are set.
    EXPECT_EQ(capture.regions[1].bufferOffset, 18432u) << c.what;
    EXPECT_EQ(capture.buffer.size, 15u * 18432u) << c.what;
    // Finish frees the readback buffers before the recorder of this case goes out of scope. Each
    // case has its own recorder and directory, so nothing carries over to the next.
    recorder.Finish(*ctx);
  }
}

// A 40 x 30 image: two 30-pixel patches, the second read from byte 18432
// whatever its size; each mean is that of its own columns.
TEST_F(LampReadback, SmallImagePatchesKeepThe18432ByteStride) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  HalfPicture picture(40, 30, 1.0f, 1.0f, 1.0f);
  // The left patch covers columns 0 to 29, ten of them at 2.0 and twenty at 1.0. The right one
  // covers 10 to 39, twenty at 1.0 and ten at 0.5. Their means, about 106.67 and 66.67 nits,
  // differ, so a read at the wrong offset shows.
  picture.Fill(0, 0, 10, 30, 2.0f, 2.0f, 2.0f);
  picture.Fill(30, 0, 10, 30, 0.5f, 0.5f, 0.5f);
  const vk::Image& image = MakeHalfImage(picture);
  SetSamples(recorder, 1, {Region("left", 0.0f, 0.5f, -1), Region("right", 1.0f, 0.5f, -1)}, 40.0f / 30.0f);
  Capture(recorder, image, 0);
  recorder.Finish(*ctx);
  const std::vector<Row> rows = ReadRows(dir / "frames-0.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("x"), "0");
  EXPECT_EQ(rows[1].at("x"), "10");
  EXPECT_EQ(rows[1].at("side"), "30");
  EXPECT_NEAR(Num(rows[0], "mean_nits"), (10 * Nits(2, 2, 2) + 20 * Nits(1, 1, 1)) / 30, 2e-4);
  EXPECT_NEAR(Num(rows[1], "mean_nits"), (20 * Nits(1, 1, 1) + 10 * Nits(0.5, 0.5, 0.5)) / 30, 2e-4);
}

// The tile of a fixture patch: its header, then four times each 2 x 2
// block's mean in nits, high byte first; NaN and infinity read as 0, the
// top clamped. Regions that are not fixture points give none.
TEST_F(LampReadback, FixturePatchesWriteSixteenBitTiles) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  HalfPicture picture(96, 96, 1.0f, 1.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The patch starts at (24, 24); block (c, 0) covers x 24 + 2c, 25 + 2c.
  picture.Set(24, 24, nan, 1, 1);
  // Red alone gives 80 * 0.2126 * 60000, about a million nits. Even averaged over four pixels and
  // multiplied by four that is far above 65535, so the code must stop at the top instead of
  // wrapping.
  picture.Set(26, 25, 60000.0f, 1, 1);
  picture.Set(29, 24, inf, 1, 1);
  // Block 3 has 40 nits throughout, which gives code 160. Block 4, filled next, has a negative
  // mean and must give 0.
  picture.Fill(30, 24, 2, 2, 0.5f, 0.5f, 0.5f);
  picture.Fill(32, 24, 2, 2, -1.0f, -1.0f, -1.0f);
  const vk::Image& image = MakeHalfImage(picture);
  SetSamples(recorder, 12, {Region("center", 0.5f, 0.5f, -1), Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
  Capture(recorder, image, 0);
  recorder.Finish(*ctx);

  // A binary PGM with a maximum of 65535 stores two bytes a sample, the high one first. The
  // comment line carries the sequence, the kind and the region, which the file format itself has
  // no place for.
  const std::string header = "P5\n# 12 rendered door-tube nits=code/4\n24 24\n65535\n";
  const std::string tiles = ReadFileText(dir / "tiles-0.pgm");
  // The exact size rules out a second tile and also keeps the indexing below inside the text, so
  // it has to be fatal.
  ASSERT_EQ(tiles.size(), header.size() + 24 * 24 * 2) << "one tile: the centre is no fixture point";
  EXPECT_EQ(tiles.substr(0, header.size()), header);
  const auto sample = [&](std::size_t column, std::size_t row) {
    const std::size_t at = header.size() + (row * 24 + column) * 2;
    // The bytes pass through uint8_t because char may be signed: 0xff would otherwise widen to a
    // negative number and spoil the combined code.
    return static_cast<unsigned>(static_cast<std::uint8_t>(tiles[at])) << 8 |
           static_cast<std::uint8_t>(tiles[at + 1]);
  };
  // One NaN pixel makes the whole block 0. Had the pixel alone counted as 0, the other three at 80
  // nits would give a mean of 60 and code 240.
  EXPECT_EQ(sample(0, 0), 0u) << "NaN";
  EXPECT_EQ(sample(1, 0), 65535u) << "clamped";
  EXPECT_EQ(sample(2, 0), 0u) << "infinite";
  EXPECT_EQ(sample(3, 0), 160u) << "four times 40 nits";
  EXPECT_EQ(sample(4, 0), 0u) << "negative";
  EXPECT_EQ(sample(5, 0), 320u);
  EXPECT_EQ(sample(23, 23), 320u);
  EXPECT_EQ(static_cast<std::uint8_t>(tiles[header.size() + 10]), 0x01) << "320 = 0x0140, high byte first";
  EXPECT_EQ(static_cast<std::uint8_t>(tiles[header.size() + 11]), 0x40);
}

// The change columns: a second frame at the same place compares pixel by
// pixel; a moved patch starts again; a generated and a rendered capture of
// one frame continue each other.
TEST_F(LampReadback, ConsecutivePatchesAtOnePlaceLogTheirChange) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  const vk::Image& dim = MakeHalfImage(HalfPicture(96, 96, 1.0f, 1.0f, 1.0f));
  HalfPicture brighter(96, 96, 1.0f, 1.0f, 1.0f);
  // These 100 pixels lie inside the tube's patch, which covers 24 to 71 both ways. Each rises by
  // 80 nits, so the mean change is 100 * 80 / 2304 = 3.47 nits, and all 100 pass the 20 nit mark.
  brighter.Fill(40, 40, 10, 10, 2.0f, 2.0f, 2.0f);
  const vk::Image& lit = MakeHalfImage(brighter);

  SetSamples(recorder, 5, {Region("door-tube", 0.5f, 0.5f, 0), Region("flare0", 0.3f, 0.5f, -1)}, 1.0f);
  Capture(recorder, dim, 0);
  recorder.CollectFrame(*ctx, 0);
  // The flare's corner goes from 0.3 * 96 - 24 = 4.8 to 0.35 * 96 - 24 = 9.6, thus from column 4
  // to 9, and so its second patch has nothing to compare with. The tube stays where it was.
  SetSamples(recorder, 6, {Region("door-tube", 0.5f, 0.5f, 0), Region("flare0", 0.35f, 0.5f, -1)}, 1.0f);
  Capture(recorder, lit, 1);
  recorder.CollectFrame(*ctx, 1);
  // Sequence 9 follows no earlier capture; its generated frame is written first.
  SetSamples(recorder, 9, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
  // The lit image is recorded first, yet the log puts the generated frame's row before it. The dim
  // repeat therefore starts a new comparison, and the lit frame is compared with the dim one,
  // giving the same 100 changed pixels as before.
  Capture(recorder, lit, 0, 0);
  Capture(recorder, dim, 0, 1, true);
  recorder.Finish(*ctx);

  const std::vector<Row> rows = ReadRows(dir / "frames-0.csv");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].at("mean_pixel_change_nits"), "");
  EXPECT_EQ(rows[2].at("region"), "door-tube");
  EXPECT_NEAR(Num(rows[2], "mean_pixel_change_nits"), 100 * (Nits(2, 2, 2) - Nits(1, 1, 1)) / 2304, 2e-4);
  EXPECT_EQ(rows[2].at("pixels_changed_over_20_nits"), "100");
  EXPECT_EQ(rows[3].at("region"), "flare0");
  EXPECT_EQ(rows[3].at("mean_pixel_change_nits"), "") << "moved";
  EXPECT_EQ(rows[3].at("pixels_changed_over_20_nits"), "");
  EXPECT_EQ(rows[4].at("kind"), "repeat");
  EXPECT_EQ(rows[4].at("mean_pixel_change_nits"), "") << "sequence 6 is not the one before 9";
  EXPECT_EQ(rows[5].at("kind"), "rendered");
  EXPECT_NEAR(Num(rows[5], "mean_pixel_change_nits"), 100 * (Nits(2, 2, 2) - Nits(1, 1, 1)) / 2304, 2e-4);
  EXPECT_EQ(rows[5].at("pixels_changed_over_20_nits"), "100");
}

// ------------------------------------------------------------ frame mode

// The byte order of an 8-bit format: red, green, blue at these offsets.
struct ByteOrder {
  int r, g, b;
};

// 64 x 48 pictures whose rows tell which row was read: red y div 2, green
// 2x in codes (20 (y div 2) and 10x nits for the half-float format), blue 0.
// The rows read are y = 4i + 2.
std::vector<std::uint8_t> FrameModePicture(VkFormat format, std::uint8_t alpha) {
  const std::uint32_t w = 64, h = 48;
  if (format == kHalf) {
    HalfPicture p(w, h, 0, 0, 0);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) p.Set(x, y, (y / 2) * 0.25f, x * 0.125f, 0.0f, alpha / 255.0f);
    return p.Bytes();
  }
  // The BGRA formats store blue in byte 0 and red in byte 2. Writing through the offsets gives the
  // same colours in all the 8-bit formats, so one set of expected means serves them.
  const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
  const ByteOrder order = bgra ? ByteOrder{2, 1, 0} : ByteOrder{0, 1, 2};
  std::vector<std::uint8_t> bytes(w * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &bytes[(y * w + x) * 4];
      p[order.r] = static_cast<std::uint8_t>(y / 2);
      // The largest codes are 47 / 2 = 23 and 2 * 63 = 126, so neither narrowing loses anything.
      p[order.g] = static_cast<std::uint8_t>(2 * x);
      p[order.b] = 0;
      p[3] = alpha;
    }
  }
  return bytes;
}

// FNV-1a over the read rows, one step per pixel.
std::uint64_t RowHash(VkFormat format, const std::vector<std::uint8_t>& bytes, std::uint32_t width) {
  std::uint64_t hash = 14695981039346656037ull;
  const std::uint32_t pixelBytes = format == kHalf ? 8 : 4;
  // Twelve rows of a 48 high picture: one in every four, from row 2 to row 46. The pictures hashed
  // here must have that height.
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t y = 4 * i + 2;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &bytes[(y * width + x) * pixelBytes];
      std::uint64_t value = 0;
      if (format == kHalf) {
        // Six bytes are the red, green and blue halfs; alpha, the last two, stays out. The value
        // is zeroed before, so its two upper bytes are 0 on a little-endian host.
        std::memcpy(&value, p, 6);
      } else {
        // The bytes are taken in the order they are stored, not as red, green and blue, so a BGRA
        // image hashes differently from an RGBA one of the same colours. The fourth byte, alpha,
        // is left out.
        value = static_cast<std::uint64_t>(p[0]) << 16 | static_cast<std::uint64_t>(p[1]) << 8 | p[2];
      }
      hash = (hash ^ value) * 1099511628211ull;
    }
  }
  return hash;
}

// Each format goes through three frames: the picture, the same with another alpha, and one with a
// single bit changed. The first row is checked against values worked out from the picture's
// pattern; the other two only by their hash, which must stay equal and then differ.
TEST_F(LampReadback, FrameModeLogsTwelveRowsOfEachDrawableFormat) {
  struct Case {
    VkFormat format;
    VkImageLayout layout;
    double red, green;  // per code of the picture
    const char* unit;
    const char* black;
  };
  // The black counts differ because pixel (0, 2) has red 1 and green 0: code 1 still counts as
  // black, while the same step in the half-float picture is 20 nits. The BGRA cases are captured
  // from the transfer destination layout, so the layout argument is tried with two values.
  const Case cases[] = {
      {kHalf, kAttachment, 20, 10, "scrgb_nits", "0"},
      {VK_FORMAT_R8G8B8A8_UNORM, kAttachment, 1, 2, "sdr_code_0_255", "1"},
      {VK_FORMAT_R8G8B8A8_SRGB, kAttachment, 1, 2, "sdr_code_0_255", "1"},
      {VK_FORMAT_B8G8R8A8_UNORM, kCopied, 1, 2, "sdr_code_0_255", "1"},
      {VK_FORMAT_B8G8R8A8_SRGB, kCopied, 1, 2, "sdr_code_0_255", "1"},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.format);
    ScratchDir dir;
    LampDiagnostics recorder(dir.path(), true);
    const std::vector<std::uint8_t> bytes = FrameModePicture(c.format, 255);
    const vk::Image& first = MakeImage(c.format, 64, 48, bytes, c.layout);
    const vk::Image& alphaOnly = MakeImage(c.format, 64, 48, FrameModePicture(c.format, 7), c.layout);
    std::vector<std::uint8_t> changedBytes = bytes;
    // Row 6 is 4 * 1 + 2, the second row read. The flipped bit is the lowest of the pixel's first
    // stored byte, the smallest change a copied colour can have, and it must still reach the hash.
    changedBytes[(6 * 64 + 5) * (c.format == kHalf ? 8 : 4)] ^= 1;  // row 6 is read
    const vk::Image& changed = MakeImage(c.format, 64, 48, changedBytes, c.layout);

    // The regions keep their default positions; what frame mode copies are the full-width rows
    // checked just below.
    SetSamples(recorder, 3, std::vector<SampleRegion>(12), 64.0f / 48.0f);
    Capture(recorder, first, 0, 0, false, c.layout);
    const OutputCapture& capture = recorder.outputCapture(0, 0);
    for (std::uint32_t i = 0; i < 12; ++i) {
      EXPECT_EQ(capture.regions[i].imageOffset.y, static_cast<std::int32_t>(4 * i + 2)) << what << " row " << i;
      // The rows lie back to back, 256 bytes apart for the 8-bit formats and 512 for half floats,
      // not at the fixed stride of the lamp patches.
      EXPECT_EQ(capture.regions[i].bufferOffset, i * 64u * (c.format == kHalf ? 8 : 4)) << what;
      EXPECT_EQ(capture.regions[i].imageExtent.width, 64u) << what;
    }
    recorder.CollectFrame(*ctx, 0);
    SetSamples(recorder, 4, std::vector<SampleRegion>(12), 64.0f / 48.0f);
    Capture(recorder, alphaOnly, 1, 0, false, c.layout);
    recorder.CollectFrame(*ctx, 1);
    SetSamples(recorder, 5, std::vector<SampleRegion>(12), 64.0f / 48.0f);
    Capture(recorder, changed, 0, 0, false, c.layout);
    recorder.Finish(*ctx);

    const std::vector<Row> rows = ReadRows(dir / "screen-0.csv");
    ASSERT_EQ(rows.size(), 3u) << what;
    const Row& row = rows[0];
    EXPECT_EQ(row.at("sequence"), "3") << what;
    EXPECT_EQ(row.at("scene_seconds"), "p1") << what;
    EXPECT_EQ(row.at("headroom"), "p7") << what;
    EXPECT_EQ(row.at("kind"), "rendered") << what;
    EXPECT_EQ(row.at("swapchain"), std::to_string(ctx->swapchainNumber)) << what;
    EXPECT_EQ(row.at("width"), "64") << what;
    EXPECT_EQ(row.at("height"), "48") << what;
    EXPECT_EQ(row.at("unit"), c.unit) << what;
    // Twelve rows of 64 pixels.
    EXPECT_EQ(row.at("samples"), "768") << what;
    EXPECT_EQ(row.at("black_pixels"), c.black) << what << ": (1, 0, 0) is black in codes only";
    EXPECT_EQ(row.at("invalid_pixels"), "0") << what;
    // Rows 2, 6, ..., 46: red codes 1, 3, ..., 23, their mean 12; green 63.
    EXPECT_NEAR(Num(row, "mean_r"), 12 * c.red, 1e-4) << what;
    // The columns' mean is 31.5, from 0 to 63. The peak is the last pixel of row 46, with red step
    // 23 and column 63.
    EXPECT_NEAR(Num(row, "mean_g"), 31.5 * c.green, 1e-4) << what;
    EXPECT_NEAR(Num(row, "mean_b"), 0.0, 1e-6) << what;
    EXPECT_NEAR(Num(row, "peak_luma"), 0.2126 * 23 * c.red + 0.7152 * 63 * c.green, 1e-3) << what;
    // The hash is written as sixteen hexadecimal digits, with leading zeros kept.
    EXPECT_EQ(row.at("rgb_hash"), fmt::format("{:016x}", RowHash(c.format, bytes, 64))) << what;
    const std::vector<std::string> grid = Split(row.at("grid_luma"), ' ');
    ASSERT_EQ(grid.size(), 48u) << what;
    // Each of the 48 cells averages 16 of the 768 pixels: two of the rows read by eight columns.
    // Cell (0, 0) in codes has red 2 and green 3.5 * 2 = 7, so 0.2126 * 2 + 0.7152 * 7 = 5.43.
    for (std::uint32_t band = 0; band < 6; ++band) {
      for (std::uint32_t column = 0; column < 8; ++column) {
        // Red codes 4b + 1 and 4b + 3, columns 8c .. 8c + 7.
        const double luma = 0.2126 * (4 * band + 2) * c.red + 0.7152 * (8 * column + 3.5) * c.green;
        EXPECT_NEAR(std::stod(grid[8 * band + column]), luma, 1e-3) << what << " cell " << band << "," << column;
      }
    }
    EXPECT_EQ(rows[1].at("rgb_hash"), row.at("rgb_hash")) << what << ": alpha is left out";
    EXPECT_NE(rows[2].at("rgb_hash"), row.at("rgb_hash")) << what;
  }
}

// Half floats with an infinite or NaN channel: counted in the samples and
// the hash, left out of the means, the peak and the grid.
TEST_F(LampReadback, FrameModeCountsNonFinitePixelsAsInvalid) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two pictures differ in nothing but the bits of one NaN, so a difference between their
  // hashes can come from that pixel alone.
  const auto picture = [&](std::uint16_t nanBits) {
    HalfPicture p(64, 48, 0.5f, 0.25f, 1.0f);
    // Row 2 is the first one read.
    p.Set(3, 2, nan, 0.25f, 1.0f);
    // The bits are written straight into the red half, because packing a float NaN gives no say in
    // which NaN comes out. 0x7e00 and 0x7e01 are both NaN.
    p.halfs[(2 * 64 + 3) * 4] = nanBits;
    p.Set(9, 2, 0.5f, std::numeric_limits<float>::infinity(), 1.0f);
    p.Set(20, 2, 0.0f, 0.0f, 0.0f);
    p.Set(21, 2, 1.0f / 8192, 0.0f, 0.0f);  // 0.0098 nits: black
    p.Set(22, 2, 1.0f / 4096, 0.0f, 0.0f);  // 0.0195 nits
    return p;
  };
  SetSamples(recorder, 1, std::vector<SampleRegion>(12), 64.0f / 48.0f);
  Capture(recorder, MakeHalfImage(picture(0x7e00)), 0);
  recorder.CollectFrame(*ctx, 0);
  SetSamples(recorder, 2, std::vector<SampleRegion>(12), 64.0f / 48.0f);
  Capture(recorder, MakeHalfImage(picture(0x7e01)), 1);
  recorder.Finish(*ctx);

  const std::vector<Row> rows = ReadRows(dir / "screen-0.csv");
  ASSERT_EQ(rows.size(), 2u);
  const Row& row = rows[0];
  EXPECT_EQ(row.at("samples"), "768");
  EXPECT_EQ(row.at("invalid_pixels"), "2");
  // The zero pixel and the one at 0.0098 nits count as black, the one at 0.0195 nits does not, so
  // the limit is held between these two values.
  EXPECT_EQ(row.at("black_pixels"), "2");
  // Of the 768 samples two are invalid. Of the remaining 766, three are the dark pixels set above
  // and 763 have the fill's 40 nits of red and 20 of green.
  const double valid = 766;
  EXPECT_NEAR(Num(row, "mean_r"), (763 * 40.0 + 80.0 / 8192 + 80.0 / 4096) / valid, 1e-5);
  EXPECT_NEAR(Num(row, "mean_g"), 763 * 20.0 / valid, 1e-5);
  const double baseLuma = Nits(0.5, 0.25, 1.0);
  EXPECT_NEAR(Num(row, "peak_luma"), baseLuma, 1e-4);
  const std::vector<std::string> grid = Split(row.at("grid_luma"), ' ');
  ASSERT_EQ(grid.size(), 48u);
  // Columns 0 to 7 hold the NaN pixel and 8 to 15 the infinite one; leaving them out of the sum
  // and of the count keeps both cells at 28.58. Columns 16 to 23 hold three dark pixels among
  // sixteen, which lowers that cell to about 23.2.
  EXPECT_NEAR(std::stod(grid[0]), baseLuma, 1e-4) << "the NaN pixel is left out";
  EXPECT_NEAR(std::stod(grid[1]), baseLuma, 1e-4) << "the infinite one too";
  EXPECT_LT(std::stod(grid[2]), baseLuma - 1.0) << "the black pixels count";
  EXPECT_NE(rows[1].at("rgb_hash"), row.at("rgb_hash")) << "an invalid pixel still feeds the hash";
  EXPECT_EQ(rows[1].at("mean_r"), row.at("mean_r"));
}

// -------------------------------------------------------------- refusals

TEST_F(LampReadback, LampModeRefusesEightBitOutputOnceAndThenSkipsSilently) {
  ScratchDir dir;
  test::LogCapture log;
  LampDiagnostics recorder(dir.path(), false);
  std::vector<std::uint8_t> bytes(64 * 64 * 4, 100);
  const vk::Image& image = MakeImage(VK_FORMAT_R8G8B8A8_UNORM, 64, 64, bytes, kAttachment);
  SetSamples(recorder, 1, {Region("center", 0.5f, 0.5f, -1)}, 1.0f);
  Capture(recorder, image, 0);
  Capture(recorder, image, 1);
  // 37 is the number of VK_FORMAT_R8G8B8A8_UNORM, the format of the image above.
  const std::string line = "lamp diagnostics: output format 37 is outside the scRGB luminance capture";
  // Comparing the whole list of warnings shows both that the first capture logs this line and that
  // the second, in the other slot, adds none.
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{line}) << log.Text();
  EXPECT_EQ(recorder.outputCapture(0, 0).kind, nullptr);
  EXPECT_EQ(recorder.outputCapture(0, 0).buffer.buffer, VK_NULL_HANDLE);
  // The refusal concerns the format and leaves no capture and no buffer behind, but unlike a
  // failed allocation it does not switch the readback off.
  EXPECT_FALSE(recorder.readbackDisabled());
  recorder.Finish(*ctx);
}

// The two failures reach differently far. A failed output buffer stops the output and the stage
// captures alike, while a failed stage buffer stops the stages and lets the output rows go on.
TEST_F(LampReadback, RefusedBuffersTurnTheirReadbackOff) {
  // The images are made before the injection is turned on, since their own allocations would fail
  // under it too.
  const vk::Image& output = MakeHalfImage(HalfPicture(64, 64, 1, 1, 1));
  const vk::Image& stage = MakeHalfImage(HalfPicture(64, 64, 1, 1, 1), kShaderRead);
  LampDiagnosticsHooks::Stages stages{};
  stages[1] = Stage(stage, kShaderRead);
  {
    ScratchDir dir;
    test::LogCapture log;
    LampDiagnostics recorder(dir.path(), false);
    SetSamples(recorder, 1, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
    ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));
    Capture(recorder, output, 0);
    ctx->SetAllocationFailureInjection("0");
    EXPECT_TRUE(log.Contains("lamp diagnostics: readback allocation failed")) << log.Text();
    EXPECT_TRUE(recorder.readbackDisabled());
    // Allocations work again by now, so a capture that still does not happen shows that the
    // recorder remembers the failure.
    Capture(recorder, output, 0);
    EXPECT_EQ(recorder.outputCapture(0, 0).kind, nullptr) << "off for the rest of the run";
    CaptureStages(recorder, 0, 64, stages);
    EXPECT_EQ(recorder.stageCapture(0).count, 0u);
    recorder.Finish(*ctx);
  }
  // A new recorder, directory and log, as the first recorder's readback stays off and its warning
  // would otherwise satisfy the check below.
  ScratchDir dir;
  test::LogCapture log;
  LampDiagnostics recorder(dir.path(), false);
  SetSamples(recorder, 1, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));
  CaptureStages(recorder, 0, 64, stages);
  ctx->SetAllocationFailureInjection("0");
  EXPECT_TRUE(log.Contains("lamp diagnostics: cannot allocate stage readback")) << log.Text();
  EXPECT_TRUE(recorder.stageReadbackDisabled());
  EXPECT_FALSE(recorder.readbackDisabled()) << "the output captures go on";
  CaptureStages(recorder, 0, 64, stages);
  EXPECT_EQ(recorder.stageCapture(0).count, 0u);
  Capture(recorder, output, 0);
  EXPECT_NE(recorder.outputCapture(0, 0).kind, nullptr);
  recorder.Finish(*ctx);
  // The later output capture was written after the stage failure, and no stage row came with it.
  EXPECT_EQ(ReadRows(dir / "frames-0.csv").size(), 1u);
  EXPECT_EQ(ReadRows(dir / "stages-0.csv").size(), 0u);
}

// ---------------------------------------------------------------- stages

TEST_F(LampReadback, StagesReadTheFixturePatchesOfHalfFloatAndMaskImages) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  // Left half 1.0, right half 3.0: stage 6 reads where the patch is shown,
  // stages 0 to 5 where it was before the lens distortion.
  HalfPicture halves(128, 96, 1.0f, 1.0f, 1.0f);
  // The tube is shown at 0.75 * 128 - 24 = 72, in the right half, and was at 0.25 * 128 - 24 = 8
  // before the distortion, in the left half. The mean alone, 3.0 or 1.0, thus tells which position
  // was read.
  halves.Fill(64, 0, 64, 96, 3.0f, 3.0f, 3.0f);
  const vk::Image& scene = MakeHalfImage(halves, kShaderRead);
  HalfPicture changedPicture = halves;
  changedPicture.Fill(0, 0, 64, 96, 1.5f, 1.5f, 1.5f);
  const vk::Image& changed = MakeHalfImage(changedPicture, kShaderRead);
  // Code 51 of 255 is 0.2. At 64 x 48 the patch shrinks to 24 pixels and the tube's corner to 0.25
  // * 64 - 12 = 4 and 0.5 * 48 - 12 = 12.
  const vk::Image& mask = MakeImage(VK_FORMAT_R8_UNORM, 64, 48, std::vector<std::uint8_t>(64 * 48, 51), kShaderRead);
  const vk::Image& other = MakeImage(VK_FORMAT_R16G16_SFLOAT, 128, 96, std::vector<std::uint8_t>(128 * 96 * 4, 0),
                                     kShaderRead);
  const vk::Image& uncopyable = MakeImage(kHalf, 128, 96, halves.Bytes(), kShaderRead, 0);

  // The set is built anew for each call, because it is needed three times: twice for slot 0 while
  // it waits or fills, and once more after the collection has ended the frame's regions.
  const auto regions = [] {
    SampleRegion tube = Region("door-tube", 0.75f, 0.5f, 0);
    tube.undistortedX = 0.25f;
    tube.undistortedY = 0.5f;
    SampleRegion halo = Region("door-halo", 0.75f, 0.25f, 1);
    halo.undistortedX = 0.25f;
    halo.undistortedY = 0.25f;
    return std::vector<SampleRegion>{Region("center", 0.5f, 0.5f, -1), tube, halo};
  };
  LampDiagnosticsHooks::Stages stages{};
  stages[0] = Stage(scene, kShaderRead);
  stages[2] = Stage(mask, kShaderRead);         // half the output's height
  stages[4] = Stage(other, kShaderRead);        // a format not read
  stages[5] = Stage(uncopyable, kShaderRead);   // no transfer-source use
  stages[6] = Stage(scene, kShaderRead);
  SetSamples(recorder, 20, regions(), 128.0f / 96.0f);
  CaptureStages(recorder, 0, 96, stages);
  // Two fixture regions in three stages. The centre is no fixture point, and stages 4 and 5 are
  // passed over for their format and their missing transfer use without costing the others their
  // copies.
  ASSERT_EQ(recorder.stageCapture(0).count, 6u);

  // Waiting: a second call for the slot leaves it as it is.
  SetSamples(recorder, 21, regions(), 128.0f / 96.0f);
  CaptureStages(recorder, 0, 96, stages);
  EXPECT_EQ(recorder.stageCapture(0).samples.sequence, 20u);
  EXPECT_EQ(recorder.stageCapture(0).count, 6u);
  recorder.CollectFrame(*ctx, 0);
  EXPECT_EQ(recorder.stageCapture(0).count, 0u);

  SetSamples(recorder, 21, regions(), 128.0f / 96.0f);
  // Stage 0 alone gets the new picture, whose left half rises from 1.0 to 1.5. The mask and stage
  // 6 stay as they were, so their steps must be 0.
  stages[0] = Stage(changed, kShaderRead);
  CaptureStages(recorder, 0, 96, stages);
  recorder.Finish(*ctx);

  const std::vector<Row> rows = ReadRows(dir / "stages-0.csv");
  ASSERT_EQ(rows.size(), 12u);
  struct Expect {
    const char* stage;
    const char* region;
    const char* x;
    const char* y;
    const char* side;
    const char* width;
    const char* unit;
    double mean;
  };
  // The rows go by stage, then by region. The values are the passes' own, not nits: 1.0 is logged
  // as 1.0, where the lamp log would say 80.
  const Expect first[] = {
      {"diffuse-light", "door-tube", "8", "24", "48", "128", "pass_rgb_luma", 1.0},
      {"diffuse-light", "door-halo", "8", "0", "48", "128", "pass_rgb_luma", 1.0},
      {"reactive-mask", "door-tube", "4", "12", "24", "64", "mask_0_1", 0.2},
      {"reactive-mask", "door-halo", "4", "0", "24", "64", "mask_0_1", 0.2},
      {"pre-composite", "door-tube", "72", "24", "48", "128", "pass_rgb_luma", 3.0},
      {"pre-composite", "door-halo", "72", "0", "48", "128", "pass_rgb_luma", 3.0},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const Expect& e = first[i];
    const Row& row = rows[i];
    EXPECT_EQ(row.at("sequence"), "20");
    EXPECT_EQ(row.at("stage"), e.stage) << i;
    EXPECT_EQ(row.at("region"), e.region) << i;
    EXPECT_EQ(row.at("x"), e.x) << i;
    EXPECT_EQ(row.at("y"), e.y) << i;
    EXPECT_EQ(row.at("side"), e.side) << i;
    EXPECT_EQ(row.at("width"), e.width) << i;
    EXPECT_EQ(row.at("unit"), e.unit) << i;
    EXPECT_NEAR(Num(row, "mean"), e.mean, 1e-5) << i;
    EXPECT_NEAR(Num(row, "peak"), e.mean, 1e-5) << i;
    EXPECT_EQ(row.at("mean_abs_pixel_step"), "") << i;
  }
  // The second frame's rows start at 6, and each compares with the row six before it: 6 with 0 for
  // the light, 8 with 2 for the mask, 10 with 4 for the last stage.
  EXPECT_EQ(rows[6].at("sequence"), "21");
  EXPECT_NEAR(Num(rows[6], "mean"), 1.5, 1e-5);
  EXPECT_NEAR(Num(rows[6], "mean_abs_pixel_step"), 0.5, 1e-5) << "the continued patch's step";
  EXPECT_NEAR(Num(rows[8], "mean_abs_pixel_step"), 0.0, 1e-7) << "the mask did not change";
  EXPECT_NEAR(Num(rows[10], "mean_abs_pixel_step"), 0.0, 1e-7);
}

// -------------------------------------------------------------- collecting

TEST_F(LampReadback, DisabledReadbackDropsWaitingCapturesUnwritten) {
  ScratchDir dir;
  test::LogCapture log;
  LampDiagnostics recorder(dir.path(), false);
  const vk::Image& image = MakeHalfImage(HalfPicture(64, 64, 1, 1, 1));
  SetSamples(recorder, 1, {Region("center", 0.5f, 0.5f, -1)}, 1.0f);
  // This capture succeeds and is left waiting in slot 0. The failure in slot 1 then switches the
  // readback off, and collecting slot 0 afterwards must drop it rather than write it.
  Capture(recorder, image, 0);
  SetSamples(recorder, 2, {Region("center", 0.5f, 0.5f, -1)}, 1.0f);
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));
  Capture(recorder, image, 1);
  ctx->SetAllocationFailureInjection("0");
  ASSERT_TRUE(recorder.readbackDisabled());
  recorder.CollectFrame(*ctx, 0);
  recorder.Finish(*ctx);
  // Not even the header is there, so the log is not created before there is a row to write.
  EXPECT_FALSE(std::filesystem::exists(dir / "frames-0.csv")) << "nothing was written";
}

// Expects a log's rows in order: each row's sequence, and its kind where
// one is given.
struct ExpectedRow {
  const char* sequence;
  const char* kind = nullptr;
};
void ExpectRows(const std::filesystem::path& path, const std::vector<ExpectedRow>& expected) {
  // Names the log in any failure below, since tests call this for two logs in turn. A failed size
  // check ends this helper but not the test that called it.
  SCOPED_TRACE(path.filename().string());
  const std::vector<Row> rows = ReadRows(path);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("sequence"), expected[i].sequence) << "row " << i;
    // The stage rows are given no kind, and for them the column is not looked up.
    if (expected[i].kind != nullptr) {
      EXPECT_EQ(rows[i].at("kind"), expected[i].kind) << "row " << i;
    }
  }
}

// Commands that never reached the GPU ran none of their copies: a frame's
// output and stage captures, or its generated frame's capture alone, are
// dropped unwritten, and the rest stay.
TEST_F(LampReadback, AFrameNotSubmittedDropsItsCapturesUnwritten) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  const vk::Image& image = MakeHalfImage(HalfPicture(96, 96, 1, 1, 1));
  LampDiagnosticsHooks::Stages stages{};
  stages[1] = Stage(MakeHalfImage(HalfPicture(96, 96, 1, 1, 1), kShaderRead), kShaderRead);
  // Both slots are filled alike with a rendered, a generated and a stage capture, so that the two
  // calls below can be compared.
  for (const std::uint32_t slot : {0u, 1u}) {
    SetSamples(recorder, 5 + slot, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
    Capture(recorder, image, slot);
    Capture(recorder, image, slot, 1);
    CaptureStages(recorder, slot, 96, stages);
  }
  // With true the generated frame's capture alone is dropped, so slot 0 keeps its rendered row and
  // its stages. With false the rendered capture and the stages go, and slot 1 keeps its generated
  // row.
  recorder.FrameNotSubmitted(0, true);
  recorder.FrameNotSubmitted(1, false);
  EXPECT_EQ(recorder.outputCapture(0, 1).kind, nullptr);
  EXPECT_NE(recorder.outputCapture(0, 0).kind, nullptr);
  EXPECT_NE(recorder.outputCapture(1, 1).kind, nullptr) << "its own commands went in";
  EXPECT_EQ(recorder.outputCapture(1, 0).kind, nullptr);
  EXPECT_EQ(recorder.stageCapture(1).count, 0u);
  recorder.Finish(*ctx);
  ExpectRows(dir / "frames-0.csv", {{"5", "rendered"}, {"6", "generated"}});
  ExpectRows(dir / "stages-0.csv", {{"5"}});
}

TEST_F(LampReadback, FinishCollectsTheOlderSlotFirstAndDestroysEveryBuffer) {
  ScratchDir dir;
  LampDiagnostics recorder(dir.path(), false);
  const vk::Image& image = MakeHalfImage(HalfPicture(96, 96, 1, 1, 1));
  LampDiagnosticsHooks::Stages stages{};
  stages[1] = Stage(MakeHalfImage(HalfPicture(96, 96, 1, 1, 1), kShaderRead), kShaderRead);
  // Counted after the images exist, so that the differences below are the recorder's buffers and
  // nothing else.
  const std::size_t withImages = ctx->allocationMap.size();
  SetSamples(recorder, 7, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
  // The older sequence is put in slot 1 on purpose: a collection in slot order would write 8
  // before 7 and fail the rows expected at the end.
  Capture(recorder, image, 1);
  CaptureStages(recorder, 1, 96, stages);
  SetSamples(recorder, 8, {Region("door-tube", 0.5f, 0.5f, 0)}, 1.0f);
  Capture(recorder, image, 0);
  Capture(recorder, image, 0, 1);
  CaptureStages(recorder, 0, 96, stages);
  EXPECT_EQ(ctx->allocationMap.size(), withImages + 5) << "three output buffers and two stage buffers";
  recorder.Finish(*ctx);
  EXPECT_EQ(ctx->allocationMap.size(), withImages) << "every readback buffer is gone";
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(recorder.stageCapture(slot).buffer.buffer, VK_NULL_HANDLE);
    for (std::uint32_t kind = 0; kind < 2; ++kind)
      EXPECT_EQ(recorder.outputCapture(slot, kind).buffer.buffer, VK_NULL_HANDLE);
  }
  // Within sequence 8 the generated frame comes before the rendered one, although it was recorded
  // after it.
  ExpectRows(dir / "frames-0.csv", {{"7"}, {"8", "generated"}, {"8"}});
  ExpectRows(dir / "stages-0.csv", {{"7"}, {"8"}});
}

// The renderer's own frames, headless: a frame's drawable row is written
// when its slot's next frame begins (after that slot's fence), two frames
// later; the shutdown writes the last two.
class RendererReadback : public testing::Test {
 protected:
  void SetUp() override {
    // The driver is pinned before the shared context is asked for. If no context comes back the
    // failure is fatal, and gtest then does not run the test's body.
    test::PinLavapipe();
    std::string why;
    ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  }

  // Hands the renderer's frames to the recorder, with no environment
  // switches and no screen tint; a test hooks the renderer further before
  // its Init.
  static void Attach(Renderer& renderer, const std::shared_ptr<LampDiagnostics>& recorder) {
    renderer.diagnostics = recorder;
    // Every lookup answers null, so variables set on the machine running the tests do not change
    // the frames.
    renderer.environment = [](const char*) -> const char* { return nullptr; };
    renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  }

  // A headless start with validation, its output width x height.
  static RendererOptions Headless(std::uint32_t width, std::uint32_t height) {
    RendererOptions options;
    options.headless = true;
    options.validation = true;
    options.targetSize = {width, height};
    return options;
  }
};

TEST_F(RendererReadback, ADrawableRowIsWrittenWhenItsSlotComesRound) {
  ScratchDir dir;
  test::LogCapture log;
  auto recorder = std::make_shared<LampDiagnostics>(dir.path(), true);
  Renderer renderer;
  Attach(renderer, recorder);
  ASSERT_TRUE(renderer.Init(nullptr, Headless(64, 48))) << log.Text();
  std::vector<std::size_t> rowsAfter;
  // The number of rows is taken after BeginFrame. Frames 1 and 2 find nothing to collect, frame 3
  // collects frame 1 and frame 4 collects frame 2, hence 0, 0, 1, 2.
  for (std::uint64_t frame = 1; frame <= 4; ++frame) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    rowsAfter.push_back(ReadRows(dir / "screen-0.csv").size());
    // Sequences that are multiples of 16 flush their row at once.
    SetSamples(*recorder, 16 * frame, std::vector<SampleRegion>(12), 64.0f / 48.0f);
    // The drawable's copy is recorded while the frame ends, so the samples must be set before this
    // call, and after BeginFrame, whose collection clears them.
    renderer.EndFrame(false);
  }
  EXPECT_EQ(rowsAfter, (std::vector<std::size_t>{0, 0, 1, 2}));
  renderer.Shutdown();
  const std::vector<Row> rows = ReadRows(dir / "screen-0.csv");
  ASSERT_EQ(rows.size(), 4u) << log.Text();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i].at("sequence"), std::to_string(16 * (i + 1)));
  EXPECT_EQ(rows[0].at("samples"), "768");
  EXPECT_EQ(rows[0].at("unit"), "sdr_code_0_255");
  // Validation messages logged as errors fail the test even when all rows are right.
  for (const std::string& line : log.Lines("error")) ADD_FAILURE() << line;
}

// A frame whose submission failed copied nothing: when its slot comes round
// no row is written under its sequence (of an earlier frame's bytes or of
// none), and the frames around it keep theirs.
TEST_F(RendererReadback, AFrameThatWasNotSubmittedWritesNoRow) {
  ScratchDir dir;
  test::LogCapture log;
  auto recorder = std::make_shared<LampDiagnostics>(dir.path(), true);
  Renderer renderer;
  Attach(renderer, recorder);
  bool failSubmit = false;
  // Stands in for the queue submission and must be set before Init. It passes submissions on to
  // the real queue unless the flag is set, and holds references to the flag and the renderer,
  // which both outlive its use.
  renderer.queueSubmit = [&](const VkSubmitInfo& submit, VkFence fence) {
    if (failSubmit) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return vkQueueSubmit(renderer.VulkanContext().queue, 1, &submit, fence);
  };
  ASSERT_TRUE(renderer.Init(nullptr, Headless(64, 48))) << log.Text();
  for (std::uint64_t frame = 1; frame <= 4; ++frame) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    SetSamples(*recorder, 16 * frame, std::vector<SampleRegion>(12), 64.0f / 48.0f);
    // The flag covers the end of frame 2 alone, so the submissions of the other frames and of the
    // shutdown go through.
    failSubmit = frame == 2;
    renderer.EndFrame(false);
    failSubmit = false;
  }
  renderer.Shutdown();
  std::vector<std::string> sequences;
  for (const Row& row : ReadRows(dir / "screen-0.csv")) sequences.push_back(row.at("sequence"));
  // Sequence 32 is missing. Frame 4 takes over the slot of the failed frame, and its own row must
  // still be written.
  EXPECT_EQ(sequences, (std::vector<std::string>{"16", "48", "64"})) << log.Text();
  EXPECT_TRUE(log.Contains("renderer: the frame could not be submitted")) << log.Text();
}

// Lamp mode through the renderer's own frame: the scene colour taken as the
// pre-composite stage in the layout the scene renderer hands it over in,
// through the renderer's command list, and the scRGB capture image.
TEST_F(RendererReadback, LampStagesAndPatchesComeFromTheRenderersFrame) {
  ScratchDir dir;
  test::LogCapture log;
  auto recorder = std::make_shared<LampDiagnostics>(dir.path(), false);
  Renderer renderer;
  Attach(renderer, recorder);
  // Replaces the lookup that Attach installed, so it has to come after Attach, and before Init,
  // where the capture image checked below gets its half-float format.
  renderer.environment = [](const char* name) -> const char* {
    return std::string(name) == "HV_HDR_HEADLESS" ? "scrgb" : nullptr;
  };
  ASSERT_TRUE(renderer.Init(nullptr, Headless(96, 64))) << log.Text();
  ASSERT_EQ(renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);
  for (std::uint64_t frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    SampleRegion tube = Region("door-tube", 0.5f, 0.5f, 0);
    tube.undistortedX = 0.5f;
    tube.undistortedY = 0.5f;
    SetSamples(*recorder, frame, {Region("center", 0.5f, 0.5f, -1), tube}, 96.0f / 64.0f);
    LampDiagnosticsHooks::Stages stages{};
    // A copy of the renderer's target: the layout and aspect set next describe the image for this
    // capture and leave the renderer's own record as it is.
    stages[6] = renderer.sceneColour;
    stages[6].layout = kAttachment;
    stages[6].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // The stage copies go into the commands of the open frame, so this has to happen between
    // BeginFrame and EndFrame and after the samples are set.
    recorder->CaptureStages(renderer, stages);
    renderer.EndFrame(false);
  }
  renderer.Shutdown();
  const std::vector<Row> rows = ReadRows(dir / "frames-0.csv");
  // Three frames of two regions. The last two are written by the shutdown, so it must come before
  // the logs are read.
  ASSERT_EQ(rows.size(), 6u) << log.Text();
  EXPECT_EQ(rows[0].at("region"), "center");
  EXPECT_EQ(rows[0].at("width"), "96");
  EXPECT_EQ(rows[0].at("side"), "48");
  EXPECT_EQ(rows[5].at("sequence"), "3");
  EXPECT_NE(rows[5].at("mean_pixel_change_nits"), "") << "the same place two frames running";
  const std::vector<Row> stageRows = ReadRows(dir / "stages-0.csv");
  ASSERT_EQ(stageRows.size(), 3u) << log.Text();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stageRows[i].at("sequence"), std::to_string(i + 1));
    EXPECT_EQ(stageRows[i].at("stage"), "pre-composite");
    EXPECT_EQ(stageRows[i].at("region"), "door-tube");
    EXPECT_EQ(stageRows[i].at("width"), "96");
  }
  EXPECT_NE(stageRows[2].at("mean_abs_pixel_step"), "");
  const std::string tileHeader = "P5\n# 1 rendered door-tube nits=code/4\n24 24\n65535\n";
  // The three tiles are equally long because the sequences 1, 2 and 3 have one digit each. The
  // centre region adds none.
  EXPECT_EQ(ReadFileText(dir / "tiles-0.pgm").size(), 3 * (tileHeader.size() + 24 * 24 * 2));
  for (const std::string& line : log.Lines("error")) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace hv
