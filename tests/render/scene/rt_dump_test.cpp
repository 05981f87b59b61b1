// The target dump's ray-traced parts on the fake device and ray tracer: the
// Full tier's images after the scene targets, and the light table built
// from the ray tracer's light statistics and the frame's light records.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/scene/dumps.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_lighting.h"
#include "rt_frames.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using test::RtFrames;

// Builds the bytes of a light record from (word index, value) pairs. Words not listed stay zero,
// and the values are copied bit for bit at byte 4 * word, so an index must stay below
// kLightRecordBytes / 4. Word 28 is an integer and is written last, so it would replace a float
// given for the same word.
std::array<std::uint8_t, kLightRecordBytes> Record(const std::vector<std::pair<std::size_t, float>>& floats,
                                                   std::int32_t word28) {
  std::array<std::uint8_t, kLightRecordBytes> r{};
  for (const auto& [word, value] : floats) std::memcpy(r.data() + word * 4, &value, 4);
  std::memcpy(r.data() + 28 * 4, &word28, 4);
  return r;
}

TEST(RtLightTable, EntryLines) {
  SceneLight light;
  light.name = "hall_spot";
  light.castShadow = 1;
  const std::array<float, 4> stats{0.25f, 0.5f, 0.125f, 2.0f};
  // The values differ from each other so that a field printed from the wrong word shows up. Words
  // 0 to 2 become the position, 8 to 10 the axis, 13 the inner cosine and 16 the cone. The info
  // word (5 << 16) | 3 is 327683: the entry prints it raw on the gpu line and its upper half as
  // "rays 5".
  const auto spot = Record({{0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {3, 1.0f}, {8, 0.0f}, {9, -1.0f}, {13, 0.9f},
                            {16, 0.8f}, {22, 1.5f}, {23, 0.25f}, {36, 7.0f}, {68, 9.0f}},
                           (5 << 16) | 3);
  const std::string text = RtLightTableEntry(4, light, stats, spot);
  const std::vector<std::string> lines = test::SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "hall_spot back 0.250 blocked 0.500 light 0.12500 factor 2.000 strength 1.500 bounce 0.25 rays 5 cast 1 at "
            "1.00 2.00 3.00 spot axis 0.00 -1.00 0.00 inner 0.900 cone 0.800");
  // rfind(prefix, 0) looks at position 0 alone, so a result of 0 means "starts with". The gpu line
  // keeps nine significant digits (0.9f prints as 0.899999976), while the first line rounds for
  // reading.
  EXPECT_EQ(lines[1].rfind("gpu 4 info 327683 0 0 0 position 1 2 3 1 color 0 0 0 0 range 0 0.899999976 0 0 scales 0 0 0 0 "
                           "direction 0 -1 0 0 cone 0.800000012 0 0 0 shadow_cone 0 0 1.5 0.25 area_column 7 0 0 0 "
                           "mask_column 9 0 0 0 area_column 0 0 0 0 mask_column",
                           0),
            0u)
      << lines[1];
  EXPECT_EQ(text.back(), '\n');

  // An effect light (no name) with a negative info word: rays 0, a point.
  light.name.clear();
  // The same light still has castShadow set, so "cast 1" stays; just the name and the record
  // change.
  const auto point = Record({{3, 0.5f}}, -1);
  const std::string effect = RtLightTableEntry(0, light, stats, point);
  EXPECT_EQ(effect.rfind("(effect) back", 0), 0u);
  EXPECT_NE(effect.find(" rays 0 cast 1 at 0.00 0.00 0.00 point axis"), std::string::npos);
  EXPECT_NE(effect.find("gpu 0 info -1 0 0 0"), std::string::npos);
}

class RtDump : public ::testing::Test {
 protected:
  // The features are switched on after start-up and before the first frame. A name filter left in
  // the caller's environment would drop images from the dump, so it is removed here.
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.rt, nullptr);
    RtFeatures& o = f.scene.options.rtFeatures;
    o.shadows = o.full = o.fullShadows = o.bounceLight = o.glossyReflections = true;
    ::unsetenv("HV_TARGET_DUMP_NAMES");
  }
  // Runs before the members are destroyed, so the device is still there to take the buffer back. A
  // test that never called MakeStats leaves the handle at 0.
  void TearDown() override {
    if (stats.handle != 0) f.device.DestroyBuffer(stats);
  }
  // The ray tracer's light statistics: four floats per light.
  void MakeStats(const std::vector<float>& values) {
    // The size is in bytes: one light is 4 floats, so 16 bytes.
    gpu::BufferDesc desc;
    desc.size = values.size() * 4;
    desc.usage = gpu::kUsageTransferDst | gpu::kUsageTransferSrc;
    desc.readback = true;
    ASSERT_TRUE(f.device.CreateBuffer(desc, stats));
    std::memcpy(stats.mapped, values.data(), desc.size);
    // The ray tracer is pointed at the same buffer; the fixture keeps ownership and destroys it in
    // TearDown.
    f.rt->fullTier = stats;
  }
  RtFrames f;
  gpu::BufferResource stats;
  test::ScratchDir dir;
};

TEST_F(RtDump, FullTierImagesFollowTheSceneTargetsAndTheLightTableIsWritten) {
  (void)f.Render();
  // Without a Full tier frame there would be neither rt_ images nor a light table to look at.
  ASSERT_TRUE(f.scene.rtFrame.AnyFull());
  ASSERT_GE(f.scene.Lights().lights.size(), 1u);
  MakeStats(std::vector<float>(4 * f.scene.Lights().lights.size(), 0.5f));
  const std::string prefix = (dir / "shot").string();
  ASSERT_TRUE(f.scene.DumpTargets(prefix));

  const std::vector<std::string> index = test::SplitLines(test::ReadFileText(prefix + ".targets.txt"));
  std::vector<std::string> rt;
  for (const std::string& line : index) {
    if (line.rfind("rt_", 0) == 0) rt.push_back(line);
  }
  // Indices 0 to 6 have the render extent and 7 to 16 the bounce extent, half of it: 320x180
  // becomes 160x90.
  ASSERT_EQ(rt.size(), 17u);
  EXPECT_EQ(rt.front(), "rt_unshadowed 320 180 97");
  EXPECT_EQ(rt[4], "rt_depth0 320 180 100");  // R32F
  EXPECT_EQ(rt[7], "rt_gi_raw 160 90 97");    // the bounce extent
  EXPECT_EQ(rt.back(), "rt_glossy 160 90 97");
  // After the scene targets ("flare" is the last one made here).
  const auto at = [&](const std::string& name) {
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (index[i].rfind(name + " ", 0) == 0) return i;
    }
    return index.size();
  };
  EXPECT_LT(at("hdr"), at("rt_unshadowed"));
  // The raw files hold pixels without a header: 4 bytes each for the one-float depth (230400 in
  // all) and 8 for the four half floats of the glossy image (115200).
  EXPECT_EQ(std::filesystem::file_size(prefix + ".rt_depth0.bin"), 320u * 180 * 4);
  EXPECT_EQ(std::filesystem::file_size(prefix + ".rt_glossy.bin"), 160u * 90 * 8);

  const std::vector<std::string> table = test::SplitLines(test::ReadFileText(prefix + ".rt_lights.txt"));
  // RtLightTableEntry gives two lines per light, so the first light owns table[0] and table[1].
  ASSERT_EQ(table.size(), 2 * f.scene.Lights().lights.size());
  EXPECT_EQ(table[0].rfind("lamp back 0.500 blocked 0.500 light 0.50000 factor 0.500 ", 0), 0u) << table[0];
  EXPECT_NE(table[0].find(" at 1.00 0.00 -4.00 point "), std::string::npos) << table[0];
  EXPECT_EQ(table[1].rfind("gpu 0 info ", 0), 0u);
}

TEST_F(RtDump, FilterSelectsFullTierImagesByName) {
  (void)f.Render();
  ::setenv("HV_TARGET_DUMP_NAMES", "rt_gi,depth", 1);
  const std::string prefix = (dir / "shot").string();
  f.scene.DumpTargets(prefix);
  ::unsetenv("HV_TARGET_DUMP_NAMES");
  // Names match whole: "rt_gi" does not bring in rt_gi_raw, nor "depth" rt_depth0. The index keeps
  // the order of the dump, not that of the filter, so depth comes first.
  EXPECT_EQ(test::ReadFileText(prefix + ".targets.txt"), "depth 320 180 126\nrt_gi 160 90 97\n");
}

TEST_F(RtDump, NoLightTableWithoutStatisticsOrWithoutTheFullTier) {
  (void)f.Render();
  const std::string prefix = (dir / "none").string();
  f.scene.DumpTargets(prefix);  // the ray tracer has no statistics buffer
  EXPECT_FALSE(std::filesystem::exists(prefix + ".rt_lights.txt"));

  // The second half turns the condition round: statistics are present but the tier is off. Traced
  // shadows stay on, so the ray tracer itself is still in use.
  RtFeatures& o = f.scene.options.rtFeatures;
  o.full = o.fullShadows = o.bounceLight = o.glossyReflections = false;
  (void)f.Render();
  ASSERT_FALSE(f.scene.rtFrame.AnyFull());
  // Sixteen floats would serve four lights, so the table is not left out for want of data.
  MakeStats(std::vector<float>(16, 1.0f));
  const std::string off = (dir / "off").string();
  f.scene.DumpTargets(off);
  EXPECT_FALSE(std::filesystem::exists(off + ".rt_lights.txt"));
}

}  // namespace
}  // namespace hv
