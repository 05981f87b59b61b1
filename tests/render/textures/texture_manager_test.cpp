#include "render/textures/texture_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "formats/image/png_fixture.h"

namespace hv {
namespace {

using test::FakeDevice;
using test::FtexDesc;
using test::LogCapture;
using test::MemoryOverrides;
using test::MemoryTextureArchive;
using test::WriteFtex;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint32_t kCombined = 1;

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// A BGRA8 ftex of `w` x `h` with a full chain of `mips` levels.
test::FtexFiles Bgra8(std::uint16_t w, std::uint16_t h, std::uint8_t mips, std::uint8_t seed = 1) {
  FtexDesc d;
  d.format = 0;
  d.width = w;
  d.height = h;
  d.mipCount = mips;
  for (std::uint8_t m = 0; m < mips; ++m) {
    const std::size_t mw = std::max(1, w >> m);
    const std::size_t mh = std::max(1, h >> m);
    d.mips.push_back({Bytes(mw * mh * 4, static_cast<std::uint8_t>(seed + m))});
  }
  return WriteFtex(d);
}

int Count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

class TextureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    device.info.maxStageResources = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
  }

  std::uint32_t CreateRgba(const std::string& name, std::uint32_t w = 4, std::uint32_t h = 4) {
    const auto bytes = Bytes(std::size_t{w} * h * 4, 3);
    const TextureLevel level{w, h, bytes.data(), bytes.size()};
    return textures.Create(name, gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  }

  const MaterialRecord* GpuMaterials() const {
    return static_cast<const MaterialRecord*>(textures.MaterialBuffer().mapped);
  }

  FakeDevice device;
  TextureManager textures;
  MemoryTextureArchive archive;
};

TEST_F(TextureManagerTest, BuiltinsAndTheWholeSetAreMadeAtInit) {
  EXPECT_EQ(textures.Find("builtin:white"), 0u);
  EXPECT_EQ(textures.Find("builtin:clear"), 6u);
  EXPECT_EQ(textures.TexturesInUse(), TextureManager::kBuiltinCount);
  EXPECT_EQ(textures.TextureCapacity(), 8192u);
  EXPECT_EQ(textures.CubeCapacity(), 64u);
  // Material 0 is the default material; every slot of both arrays is written.
  EXPECT_EQ(textures.MaterialsInUse(), 1u);
  EXPECT_EQ(textures.Materials()[0].normalTexture, TextureManager::kFlatNormal);
  EXPECT_EQ((device.imageViews.count({textures.Set(), 0, 8191})), 1u);
  EXPECT_EQ((device.imageViews.count({textures.Set(), 2, 63})), 1u);
  EXPECT_TRUE(textures.LoadedTextureNames().empty());
}

TEST(TextureManagerInit, WithoutADeviceFailsWithItsLine) {
  LogCapture log;
  TextureManager textures;
  EXPECT_FALSE(textures.Init(nullptr));
  EXPECT_THAT(log.Lines("error"), Contains("textures: texture set layout failed"));
}

TEST(TextureManagerInit, ASetThatCannotBeMadeFailsWithItsLine) {
  LogCapture log;
  FakeDevice device;
  device.failSetAllocationCall = 1;
  TextureManager textures;
  EXPECT_FALSE(textures.Init(&device));
  EXPECT_THAT(log.Lines("error"), Contains("textures: texture set failed"));
  EXPECT_EQ(device.LiveObjects(), 0u);
}

// Where the device's per-stage limits cannot hold both arrays whole, they
// are sized from what the frame set (5 samplers, 65 sampled images, 73
// resources) and the subsurface set (2 combined samplers) leave: the
// textures are sampled images beside one sampler, so a device with few
// samplers (Mesa 22's lavapipe, without descriptor indexing: 32 samplers,
// 128 sampled images, 128 resources per stage) still holds what its other
// limits leave; the cubes are combined and count against all three. Without
// descriptor indexing the table holds at most the 128 slots the shaders'
// switch reaches. Logged once; a texture past the smaller table is refused.
struct LimitCase {
  const char* name;
  bool indexing;
  std::uint32_t samplers, images, resources;
  std::uint32_t textures, cubes;
};

class TextureManagerLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TextureManagerLimits, ArraysFollowTheLimits) {
  const LimitCase& c = GetParam();
  LogCapture log;
  FakeDevice device;
  device.info.descriptorIndexing = c.indexing;
  device.info.maxStageSamplers = c.samplers;
  device.info.maxStageSampledImages = c.images;
  device.info.maxStageResources = c.resources;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  EXPECT_EQ(textures.TextureCapacity(), c.textures);
  EXPECT_EQ(textures.CubeCapacity(), c.cubes);
  EXPECT_EQ(log.LinesStartingWith("textures: the device's limits").size(), 1u);
  // The layout asks what the limits allow: sampled images at binding 0,
  // one sampler at binding 3, and the cubes combined at binding 2.
  ASSERT_FALSE(device.setLayoutDescs.empty());
  const gpu::SetLayoutDesc& layout = device.setLayoutDescs.back();
  std::uint32_t samplers = 0, images = 0, resources = 0;
  for (const gpu::SetLayoutBinding& b : layout.bindings) {
    if (b.descriptorType == 0 || b.descriptorType == 1) samplers += b.descriptorCount;
    if (b.descriptorType == 1 || b.descriptorType == 2) images += b.descriptorCount;
    resources += b.descriptorCount;
  }
  EXPECT_LE(samplers + 7, c.samplers);
  EXPECT_LE(images + 67, c.images);
  EXPECT_LE(resources + 75, c.resources);
  const auto bytes = Bytes(4, 0);
  const TextureLevel level{1, 1, bytes.data(), 4};
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < textures.TextureCapacity() + 2; ++i) {
    last = textures.Create("t" + std::to_string(i), gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  }
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(textures.TexturesInUse(), textures.TextureCapacity());
}

const LimitCase kLimitCases[] = {
    {"LavapipeWithoutIndexing", false, 32, 128, 128, 45, 6},
    // Without indexing the shaders' slot switch bounds the table, however
    // large the limits (a current lavapipe told to hide indexing).
    {"LargeLimitsWithoutIndexing", false, 1000000, 1000000, 1000000, 128, 64},
    {"FewSamplersManyImages", true, 16, 1u << 20, 1u << 20, 8192, 8},
    {"FewSampledImages", true, 1u << 20, 96, 1u << 20, 26, 3},
    {"FewResources", true, 1u << 20, 1u << 20, 180, 91, 12},
};
INSTANTIATE_TEST_SUITE_P(Devices, TextureManagerLimits, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Every texture slot reads through the one sampler at binding 3, written
// with the whole set.
TEST_F(TextureManagerTest, TheSamplerOfEverySlotIsWrittenWithTheSet) {
  const auto sampler = std::find_if(device.writes.begin(), device.writes.end(), [&](const FakeDevice::ResolvedWrite& w) {
    return w.set == textures.Set() && w.binding == 3;
  });
  ASSERT_NE(sampler, device.writes.end());
  EXPECT_EQ(sampler->list, gpu::DescriptorList::Samplers);
  EXPECT_EQ(sampler->count, 1u);
}

TEST_F(TextureManagerTest, CreateOfAHeldNameUploadsNothing) {
  const std::uint32_t a = CreateRgba("a");
  ASSERT_GE(a, TextureManager::kBuiltinCount);
  const int submits = device.submits;
  EXPECT_EQ(CreateRgba("a", 8, 8), a);
  EXPECT_EQ(device.submits, submits);
  EXPECT_EQ(textures.Find("a"), a);
  EXPECT_EQ(textures.Find("b"), 0u);
}

// A texture whose upload did not run holds nothing: no index, no image kept,
// the slot free for the next one.
TEST_F(TextureManagerTest, AnUploadThatWasNotSubmittedMakesNoTexture) {
  const std::size_t live = device.LiveObjects();
  const std::uint32_t inUse = textures.TexturesInUse();
  device.failSubmits = true;
  test::LogCapture log;
  EXPECT_EQ(CreateRgba("lost"), 0u);
  EXPECT_EQ(device.LiveObjects(), live);
  EXPECT_EQ(textures.TexturesInUse(), inUse);
  EXPECT_EQ(textures.Find("lost"), 0u);
  EXPECT_THAT(log.Lines("warn"), Contains("texture: lost not loaded: its upload was not submitted"));
  device.failSubmits = false;
  EXPECT_GE(CreateRgba("lost"), TextureManager::kBuiltinCount);
}

// A texture that fails to load in the last slot of the table, freed just
// before, leaves that slot in place: the flush still writes the freed slot,
// and it shows white once the freed image is gone. Both ways an upload fails.
TEST_F(TextureManagerTest, AFailedCreateInAFreedLastSlotKeepsItsPendingWrite) {
  struct Case {
    const char* name;
    bool failImage;  // else the upload is not submitted
  };
  for (const Case c : {Case{"image not made", true}, Case{"upload not submitted", false}}) {
    SCOPED_TRACE(c.name);
    FakeDevice device;
    device.info.maxStageSamplers = device.info.maxStageSampledImages = device.info.maxStageResources = 1u << 20;
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    const auto bytes = Bytes(16 * 4, 3);
    const TextureLevel level{4, 4, bytes.data(), bytes.size()};
    ++textures.releasableCreations;
    const std::uint32_t last = textures.AddRef(textures.Create("last", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1)));
    --textures.releasableCreations;
    ASSERT_EQ(last, TextureManager::kBuiltinCount);  // the last entry of the table
    textures.FlushMaterialTable();
    ASSERT_GT(textures.Release(last), 0u);
    test::LogCapture log;
    device.failImageCreates = c.failImage ? 1 : 0;
    device.failSubmits = !c.failImage;
    EXPECT_EQ(textures.Create("x", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1)), 0u);
    device.failSubmits = false;
    textures.FlushMaterialTable();
    const auto key = std::make_tuple(textures.Set(), 0u, last);
    EXPECT_EQ(device.imageViews[key], textures.Image(TextureManager::kWhite)->view);
    EXPECT_TRUE(device.misuse.empty());
    EXPECT_EQ(textures.TexturesInUse(), TextureManager::kBuiltinCount);
    // The slot is taken again by the next texture.
    EXPECT_EQ(textures.Create("y", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1)), last);
  }
}

// A texture upload that went in but whose end is not known may still read its
// staging buffer and write its image: both stay, never freed, and no texture
// is made. One that never went in frees both.
TEST_F(TextureManagerTest, AnUploadThatMayStillRunKeepsItsBufferAndImage) {
  struct Case {
    const char* name;
    bool unknown;  // else not submitted
  };
  for (const Case c : {Case{"maybe", true}, Case{"never", false}}) {
    SCOPED_TRACE(c.name);
    device.unknownSubmits = c.unknown;
    device.failSubmits = !c.unknown;
    const std::size_t live = device.LiveObjects();
    const std::uint32_t inUse = textures.TexturesInUse();
    const std::size_t from = device.calls.size();
    test::LogCapture log;
    EXPECT_EQ(CreateRgba(c.name), 0u);
    const auto destroys = [&](const char* op) {
      return std::count(device.calls.begin() + static_cast<std::ptrdiff_t>(from), device.calls.end(), op);
    };
    EXPECT_EQ(destroys("DestroyBuffer"), c.unknown ? 0 : 1);
    EXPECT_EQ(destroys("DestroyImage"), c.unknown ? 0 : 1);
    EXPECT_EQ(device.LiveObjects(), live + (c.unknown ? 2 : 0));
    EXPECT_EQ(textures.TexturesInUse(), inUse);
    EXPECT_EQ(textures.Find(c.name), 0u);
    EXPECT_EQ(log.Contains("may still be copying; its staging buffer is never freed"), c.unknown);
  }
  device.unknownSubmits = false;
  device.failSubmits = false;
}

TEST_F(TextureManagerTest, CreateRefusesNoLevelsAndUnknownFormats) {
  EXPECT_EQ(textures.Create("none", gpu::Format::R8G8B8A8_UNORM, {}), 0u);
  const auto bytes = Bytes(64, 0);
  const TextureLevel level{4, 4, bytes.data(), bytes.size()};
  EXPECT_EQ(textures.Create("odd", static_cast<gpu::Format>(12345), std::span(&level, 1)), 0u);
  EXPECT_EQ(textures.Create("depth", gpu::Format::D32_SFLOAT, std::span(&level, 1)), 0u);
}

// The levels' sizes come from files: each is checked against its extent and
// format before any copy, and the chain starts at the first complete level.
TEST_F(TextureManagerTest, LevelsAreCheckedBeforeAnyCopy) {
  const auto l0 = Bytes(8 * 8 * 4, 1);
  const auto l1 = Bytes(4 * 4 * 4, 2);
  const auto l2 = Bytes(2 * 2 * 4, 3);
  struct Case {
    const char* name;
    std::vector<TextureLevel> levels;
    std::uint32_t width;  // of the uploaded top level; 0: refused
    std::uint32_t mips;
  };
  const Case cases[] = {
      {"whole", {{8, 8, l0.data(), l0.size()}, {4, 4, l1.data(), l1.size()}, {2, 2, l2.data(), l2.size()}}, 8, 3},
      {"short top", {{8, 8, l0.data(), l0.size() - 1}, {4, 4, l1.data(), l1.size()}}, 4, 1},
      {"empty top", {{8, 8, nullptr, 0}, {4, 4, l1.data(), l1.size()}, {2, 2, l2.data(), l2.size()}}, 4, 2},
      {"short middle", {{8, 8, l0.data(), l0.size()}, {4, 4, l1.data(), 3}, {2, 2, l2.data(), l2.size()}}, 8, 1},
      {"wrong extent", {{8, 8, l0.data(), l0.size()}, {8, 8, l0.data(), l0.size()}}, 8, 1},
      {"claims more than it holds", {{1024, 1024, l0.data(), l0.size()}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.imageDescs.clear();
    const std::uint32_t index = textures.Create(c.name, gpu::Format::R8G8B8A8_UNORM, c.levels);
    if (c.width == 0) {
      EXPECT_EQ(index, 0u);
      EXPECT_TRUE(device.imageDescs.empty());
      continue;
    }
    ASSERT_NE(index, 0u);
    ASSERT_EQ(device.imageDescs.size(), 1u);
    EXPECT_EQ(device.imageDescs[0].width, c.width);
    EXPECT_EQ(device.imageDescs[0].mipCount, c.mips);
  }
}

TEST_F(TextureManagerTest, BlockCompressedLevelsNeedWholeBlocks) {
  const auto blocks = Bytes(8, 1);  // one BC1 block covers 1 x 1 to 4 x 4
  const TextureLevel small[] = {{2, 2, blocks.data(), blocks.size()}, {1, 1, blocks.data(), blocks.size()}};
  EXPECT_NE(textures.Create("bc1 small", gpu::Format::BC1_RGBA_UNORM_BLOCK, small), 0u);
  const TextureLevel big{8, 4, blocks.data(), blocks.size()};  // needs two blocks
  EXPECT_EQ(textures.Create("bc1 big", gpu::Format::BC1_RGBA_UNORM_BLOCK, std::span(&big, 1)), 0u);
}

// The caller's level bytes are read only during the call: freeing them
// afterwards leaves the uploaded image intact (ASan reports any later read).
TEST_F(TextureManagerTest, CreateReadsTheLevelBytesOnlyDuringTheCall) {
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(Bytes(4 * 4 * 4, 9));
  const std::vector<std::uint8_t> copy = *bytes;
  const TextureLevel level{4, 4, bytes->data(), bytes->size()};
  const std::uint32_t index = textures.Create("kept", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  bytes.reset();
  textures.FlushMaterialTable();
  textures.Remap(index, 0);
  textures.FlushMaterialTable();
  const auto* memory = device.ImageMemory(textures.Image(index)->image);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(*memory, copy);
}

TEST_F(TextureManagerTest, LoadSetsTheFoundFlagExactlyWhenTheIndexIsNotZero) {
  archive.PutTexture("/Assets/qorv/tex/wall", Bgra8(4, 4, 3));
  std::uint8_t found = 7;
  const std::uint32_t wall = textures.Load(archive, "/Assets/qorv/tex/wall.ftex", found);
  EXPECT_NE(wall, 0u);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(textures.Load(archive, "/Assets/qorv/tex/wall", found), wall);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(archive.Reads("/Assets/qorv/tex/wall.ftex"), 1);
  EXPECT_EQ(textures.Load(archive, "/Assets/qorv/tex/missing", found), 0u);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(textures.Load(archive, "", found), 0u);
  EXPECT_EQ(found, 0);
  EXPECT_THAT(textures.LoadedTextureNames(), ElementsAre("/Assets/qorv/tex/wall"));
}

TEST_F(TextureManagerTest, ModeOneIsALinearVariantCachedApart) {
  test::FtexFiles files = Bgra8(4, 4, 1);
  files.main[28] |= 2;  // sRGB
  archive.PutTexture("/t/colour", files);
  std::uint8_t found = 0;
  device.imageDescs.clear();
  const std::uint32_t srgb = textures.Load(archive, "/t/colour", found, 0);
  const std::uint32_t raw = textures.Load(archive, "/t/colour", found, 1);
  EXPECT_NE(srgb, raw);
  ASSERT_EQ(device.imageDescs.size(), 2u);
  EXPECT_EQ(device.imageDescs[0].format, static_cast<std::uint32_t>(gpu::Format::B8G8R8A8_SRGB));
  EXPECT_EQ(device.imageDescs[1].format, static_cast<std::uint32_t>(gpu::Format::B8G8R8A8_UNORM));
  EXPECT_EQ(textures.Load(archive, "/t/colour", found, 1), raw);
  EXPECT_EQ(textures.LoadedTextureNames().size(), 1u);
}

TEST_F(TextureManagerTest, ACubeMapGetsASlotWhileThereIsRoom) {
  FtexDesc d;
  d.format = 0;
  d.width = d.height = 2;
  d.mipCount = 1;
  d.flags = 4;  // cube
  for (int f = 0; f < 6; ++f) d.mips.push_back({Bytes(16, static_cast<std::uint8_t>(f))});
  archive.PutTexture("/t/sky", WriteFtex(d));
  std::uint8_t found = 0;
  const std::uint32_t sky = textures.Load(archive, "/t/sky", found);
  ASSERT_NE(sky, 0u);
  EXPECT_EQ(textures.FindById(sky), 0);
  EXPECT_EQ(textures.Image(sky)->layerCount, 6u);
  EXPECT_EQ(device.imageDescs.back().cubeCompatible, true);
  EXPECT_EQ(textures.FindById(CreateRgba("flat")), -1);
  EXPECT_EQ(textures.FindById(99999), -1);
  // The cube's own view is written to the cube array; the 2D array shows white there.
  textures.FlushMaterialTable();
  EXPECT_EQ((device.imageViews[{textures.Set(), 2, 0}]), textures.Image(sky)->view);
  EXPECT_EQ((device.imageViews[{textures.Set(), 0, sky}]), textures.Image(0)->view);
}

TEST_F(TextureManagerTest, CubeSlotsRunOutAndAFreedOneIsTakenAgain) {
  const auto faces = Bytes(6 * 4, 1);
  const TextureLevel level{1, 1, faces.data(), faces.size()};
  std::vector<std::uint32_t> cubes;
  ++textures.releasableCreations;
  for (std::uint32_t i = 0; i <= TextureManager::kMaxCubes; ++i) {
    cubes.push_back(textures.Create("cube" + std::to_string(i), gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1), 6));
    ASSERT_NE(cubes.back(), 0u);
  }
  --textures.releasableCreations;
  EXPECT_EQ(textures.FindById(cubes[0]), 0);
  EXPECT_EQ(textures.FindById(cubes[63]), 63);
  EXPECT_EQ(textures.FindById(cubes[64]), -1);  // loaded, but no cube slot left
  textures.AddRef(cubes[5]);
  EXPECT_NE(textures.Release(cubes[5]), 0u);
  const std::uint32_t again = textures.Create("cube again", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1), 6);
  EXPECT_EQ(textures.FindById(again), 5);
}

TEST_F(TextureManagerTest, RemapReplacesTheFirstThreeTextureSlotsAtTheNextFlush) {
  MaterialRecord r;
  r.baseTexture = 10;
  r.normalTexture = 10;
  r.specularTexture = 11;
  r.texture4 = 10;
  const std::uint32_t m = textures.AddMaterial(r);
  struct Case {
    std::uint32_t from, to;
    std::uint32_t base, normal, specular, fourth;
  };
  const Case cases[] = {
      {10, 20, 20, 20, 11, 10},  // remapped, the fourth slot never
      {11, 30, 20, 20, 30, 10},  // a second remap adds to the first
      {10, 10, 10, 10, 30, 10},  // equal: the remap of 10 goes
      {11, 11, 10, 10, 11, 10},
  };
  for (const Case& c : cases) {
    textures.Remap(c.from, c.to);
    textures.FlushMaterialTable();
    const MaterialRecord& out = GpuMaterials()[m];
    EXPECT_EQ(out.baseTexture, c.base);
    EXPECT_EQ(out.normalTexture, c.normal);
    EXPECT_EQ(out.specularTexture, c.specular);
    EXPECT_EQ(out.texture4, c.fourth);
  }
  // The table itself keeps the records as given.
  EXPECT_EQ(textures.Materials()[m].baseTexture, 10u);
}

TEST_F(TextureManagerTest, FlushWritesOnlyAfterAChange) {
  textures.FlushMaterialTable();
  const std::size_t flushes = device.flushes.size();
  textures.FlushMaterialTable();
  EXPECT_EQ(device.flushes.size(), flushes);
  MaterialRecord r;
  r.color = glm::vec4(0.5f);
  const std::uint32_t m = textures.AddMaterial(r);
  textures.FlushMaterialTable();
  EXPECT_EQ(device.flushes.size(), flushes + 1);
  EXPECT_EQ(device.flushes.back().second, std::uint64_t{m + 1} * sizeof(MaterialRecord));
  EXPECT_EQ(GpuMaterials()[m].color.x, 0.5f);
  r.color = glm::vec4(0.25f);
  textures.SetMaterial(m, r);
  textures.FlushMaterialTable();
  EXPECT_EQ(device.flushes.size(), flushes + 2);
  EXPECT_EQ(GpuMaterials()[m].color.x, 0.25f);
  textures.SetMaterial(m + 1, r);  // past the end: ignored, nothing to flush
  EXPECT_EQ(textures.MaterialsInUse(), m + 1);
  textures.FlushMaterialTable();
  EXPECT_EQ(device.flushes.size(), flushes + 2);
}

// A change rewrites the table the frame still running reads: it is written
// with every record's remap already in place, and records that did not
// change keep their bytes.
TEST_F(TextureManagerTest, AChangedTableKeepsTheRemapAndTheUnchangedRecordsBytes) {
  MaterialRecord label;
  label.baseTexture = 9;
  const std::uint32_t m = textures.AddMaterial(label);
  const std::uint32_t other = textures.AddMaterial(MaterialRecord{});
  textures.Remap(9, 12);
  textures.FlushMaterialTable();
  ASSERT_EQ(GpuMaterials()[m].baseTexture, 12u);
  const auto recordBytes = [&](std::uint32_t index) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&GpuMaterials()[index]);
    return std::vector<std::uint8_t>(p, p + sizeof(MaterialRecord));
  };
  const std::vector<std::uint8_t> before = recordBytes(m);
  MaterialRecord highlight;
  highlight.color = glm::vec4(0.5f);
  textures.SetMaterial(other, highlight);
  textures.FlushMaterialTable();
  EXPECT_TRUE(recordBytes(m) == before);
  EXPECT_EQ(GpuMaterials()[m].baseTexture, 12u);
  EXPECT_EQ(GpuMaterials()[other].color.x, 0.5f);
}

TEST_F(TextureManagerTest, AFullMaterialTableGivesTheDefaultMaterialAndWarnsOnce) {
  LogCapture log;
  MaterialRecord r;
  std::uint32_t last = 0;
  while (textures.MaterialsInUse() < TextureManager::kMaxMaterials) last = textures.AddMaterial(r);
  EXPECT_EQ(last, TextureManager::kMaxMaterials - 1);
  EXPECT_EQ(textures.AddMaterial(r), 0u);
  EXPECT_EQ(textures.AddMaterial(r), 0u);
  EXPECT_EQ(
      log.Lines("warn"),
      std::vector<std::string>{"textures: material table full (16384 entries), further materials use the default one"});
}

TEST_F(TextureManagerTest, ReleaseFreesOnlyReleasableTexturesAboveFive) {
  const std::uint32_t fixed = CreateRgba("fixed");
  ++textures.releasableCreations;
  const std::uint32_t loose = CreateRgba("loose");
  --textures.releasableCreations;
  for (std::uint32_t i : {0u, 1u, 5u, fixed, loose}) textures.AddRef(i);
  for (std::uint32_t i : {0u, 1u, 5u, fixed}) {
    EXPECT_EQ(textures.Release(i), 0u) << i;
    EXPECT_EQ(textures.Release(i), 0u) << i;  // already at 0: nothing
  }
  EXPECT_EQ(textures.Find("builtin:white"), 0u);
  EXPECT_EQ(textures.Find("fixed"), fixed);
  EXPECT_EQ(textures.Release(loose), 4u * 4 * 4);
  EXPECT_EQ(textures.Find("loose"), 0u);
  EXPECT_EQ(textures.Release(loose), 0u);
  EXPECT_EQ(textures.AddRef(99999), 99999u);
  EXPECT_EQ(textures.Release(99999), 0u);
  // The image goes once the GPU is idle; the slot is taken again.
  const auto destroysBefore = Count(device.calls, "DestroyImage");
  textures.FlushMaterialTable();
  EXPECT_EQ(Count(device.calls, "DestroyImage"), destroysBefore + 1);
  EXPECT_EQ(CreateRgba("next"), loose);
}

// A freed slot loses its remap: the texture that takes the slot next is drawn
// as itself. The remaps of other slots stay.
TEST_F(TextureManagerTest, AFreedSlotIsNoLongerRemapped) {
  ++textures.releasableCreations;
  const std::uint32_t label = textures.AddRef(CreateRgba("label"));
  --textures.releasableCreations;
  const std::uint32_t other = CreateRgba("other");
  const std::uint32_t prompt = CreateRgba("prompt");
  MaterialRecord r;
  r.baseTexture = label;
  r.normalTexture = other;
  const std::uint32_t m = textures.AddMaterial(r);
  textures.Remap(label, prompt);
  textures.Remap(other, prompt);
  textures.FlushMaterialTable();
  ASSERT_EQ(GpuMaterials()[m].baseTexture, prompt);
  ASSERT_GT(textures.Release(label), 0u);
  const std::uint32_t next = CreateRgba("next");
  ASSERT_EQ(next, label);  // the lowest free slot
  textures.FlushMaterialTable();
  EXPECT_EQ(GpuMaterials()[m].baseTexture, next);
  EXPECT_EQ(GpuMaterials()[m].normalTexture, prompt);
  // The slot can be remapped again, and that remap removed.
  textures.Remap(next, prompt);
  textures.FlushMaterialTable();
  EXPECT_EQ(GpuMaterials()[m].baseTexture, prompt);
  textures.Remap(next, next);
  textures.Remap(other, other);
  textures.FlushMaterialTable();
  EXPECT_EQ(GpuMaterials()[m].baseTexture, next);
  EXPECT_EQ(GpuMaterials()[m].normalTexture, other);
}

// A texture made while a frame records (a UI font built on first use) draws
// in that frame: with descriptor indexing its slot is written when it is
// made. Without indexing, or while a freed image in the reused slot may
// still be read by a submitted frame, the next flush writes it.
struct NewSlotCase {
  const char* name;
  bool indexing;
  bool slotFreedFirst;
  bool writtenAtCreation;
};

class TextureManagerNewSlot : public ::testing::TestWithParam<NewSlotCase> {};

TEST_P(TextureManagerNewSlot, IsWrittenAtCreationWhenTheDeviceAllows) {
  const NewSlotCase& c = GetParam();
  FakeDevice device;
  device.info.descriptorIndexing = c.indexing;
  device.info.maxStageSamplers = device.info.maxStageSampledImages = device.info.maxStageResources = 1u << 20;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  const auto bytes = Bytes(16 * 4, 3);
  const TextureLevel level{4, 4, bytes.data(), bytes.size()};
  textures.FlushMaterialTable();
  if (c.slotFreedFirst) {
    ++textures.releasableCreations;
    const std::uint32_t old = textures.AddRef(textures.Create("old", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1)));
    --textures.releasableCreations;
    textures.FlushMaterialTable();
    ASSERT_GT(textures.Release(old), 0u);  // its image waits for the GPU
  }
  const auto key = [&](std::uint32_t index) { return std::make_tuple(textures.Set(), 0u, index); };
  const std::uint32_t font = textures.Create("ui:font", gpu::Format::R8_UNORM, std::span(&level, 1));
  ASSERT_NE(font, 0u);
  const std::uint64_t view = textures.Image(font)->view;
  EXPECT_EQ(device.imageViews[key(font)] == view, c.writtenAtCreation);
  textures.FlushMaterialTable();
  EXPECT_EQ(device.imageViews[key(font)], view) << "the flush writes it in any case";
}

const NewSlotCase kNewSlotCases[] = {
    {"WithDescriptorIndexing", true, false, true},
    {"WithoutDescriptorIndexing", false, false, false},
    {"WhileAFreedImageWaits", true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Devices, TextureManagerNewSlot, ::testing::ValuesIn(kNewSlotCases),
                         [](const ::testing::TestParamInfo<NewSlotCase>& info) { return std::string(info.param.name); });

TEST_F(TextureManagerTest, SetAnisotropyRebuildsTheSamplersAndLogs) {
  LogCapture log;
  for (int level : {0, 1, 2, 16}) textures.SetAnisotropy(level);
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"textures: anisotropic filtering 0", "textures: anisotropic filtering 1",
                                      "textures: anisotropic filtering 2", "textures: anisotropic filtering 16"}));
  EXPECT_EQ(textures.Anisotropy(), 16);
  EXPECT_TRUE(device.misuse.empty());
}

// ------------------------------------------------------------ video memory

TEST_F(TextureManagerTest, ALargeTextureLoadsWithoutItsLargestLevelsWhenMemoryIsShort) {
  archive.PutTexture("/t/big", Bgra8(1024, 1024, 3));
  device.imageTexelBudget = 512 * 512 + 256 * 256 + 10000;
  std::uint8_t found = 0;
  const std::uint32_t big = textures.Load(archive, "/t/big", found);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(textures.Image(big)->width, 512u);
  EXPECT_EQ(textures.Image(big)->mipCount, 2u);
}

TEST_F(TextureManagerTest, ATextureOf512OrLessIsNeverCut) {
  LogCapture log;
  archive.PutTexture("/t/mid", Bgra8(512, 256, 2));
  device.imageTexelBudget = 256 * 128 + 10000;
  std::uint8_t found = 1;
  EXPECT_EQ(textures.Load(archive, "/t/mid", found), 0u);
  EXPECT_EQ(found, 0);
  EXPECT_THAT(log.Lines("warn"), Contains("texture: /t/mid not loaded: out of video memory"));
}

TEST_F(TextureManagerTest, NothingFitsGivesZero) {
  LogCapture log;
  archive.PutTexture("/t/big", Bgra8(2048, 2048, 2));
  device.failImageCreates = 100;
  std::uint8_t found = 1;
  EXPECT_EQ(textures.Load(archive, "/t/big", found), 0u);
  EXPECT_EQ(device.failImageCreates, 98);  // 2048 tried, then 1024; never below 512 levels
  EXPECT_THAT(log.Lines("warn"), Contains("texture: /t/big not loaded: out of video memory"));
}

// ------------------------------------------------------------ mod images

TEST_F(TextureManagerTest, LoadImageFileRegistersThePngWithItsMipChain) {
  test::ScratchDir dir;
  const auto png = test::WriteRgbaPng(4, 2, Bytes(4 * 2 * 4, 5));
  const auto path = dir.path() / "a.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const std::uint32_t index = textures.LoadImageFile(path.string(), "script:a");
  ASSERT_NE(index, 0u);
  EXPECT_EQ(textures.Find("script:a"), index);
  EXPECT_EQ(textures.Image(index)->mipCount, 3u);  // 4x2, 2x1, 1x1
  EXPECT_EQ(textures.Image(index)->format, gpu::Format::R8G8B8A8_SRGB);

  LogCapture log;
  EXPECT_EQ(textures.LoadImageFile((dir.path() / "missing.png").string(), "script:b"), 0u);
  std::ofstream(dir.path() / "bad.png", std::ios::binary) << "not a png";
  EXPECT_EQ(textures.LoadImageFile((dir.path() / "bad.png").string(), "script:c"), 0u);
  EXPECT_EQ(textures.Find("script:b"), 0u);
}

TEST_F(TextureManagerTest, LoadImageFileOfAFileThatDoesNotReadIsNotLoaded) {
  test::ScratchDir dir;
  // A folder opens but its read fails.
  std::filesystem::create_directory(dir.path() / "folder.png");
  for (const char* name : {"missing.png", "folder.png"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    LogCapture log;
    std::uint32_t index = 1;
    EXPECT_NO_THROW(index = textures.LoadImageFile(path, "boot_splash"));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(textures.Find("boot_splash"), 0u);
    EXPECT_THAT(log.Lines("warn"), ElementsAre("textures: image " + path + " not loaded: cannot be read"));
  }
}

TEST_F(TextureManagerTest, LoadPrefersAModsPngAndFallsBackFromABrokenOne) {
  auto overrides = std::make_shared<MemoryOverrides>();
  overrides->Put("/t/a.png", test::WriteRgbaPng(2, 2, Bytes(16, 1)));
  overrides->Put("/t/b.png", {1, 2, 3});
  textures.SetOverrides(overrides);
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  archive.PutTexture("/t/b", Bgra8(4, 4, 1));
  LogCapture log;
  std::uint8_t found = 0;
  const std::uint32_t a = textures.Load(archive, "/t/a.ftex", found);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(textures.Image(a)->width, 2u);
  EXPECT_EQ(archive.Reads("/t/a.ftex"), 0);
  const std::uint32_t b = textures.Load(archive, "/t/b", found);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(textures.Image(b)->width, 4u);
  const auto warns = log.LinesStartingWith("mods: /t/b.png ignored: ");
  EXPECT_EQ(warns.size(), 1u);
}

// Two mods replace one texture, one as an image, one as an ftex: the stronger
// mod's file is used whichever kind it is (mods[0] is the strongest).
TEST_F(TextureManagerTest, TheStrongerModsTextureWinsWhicheverKindItIs) {
  struct Case {
    int pngMod, ftexMod;
    std::uint32_t width;  // of the texture loaded: the png is 2 wide, the ftex 4
  };
  const Case cases[] = {{0, 1, 2}, {1, 0, 4}, {0, 0, 2}};
  for (const Case& c : cases) {
    // A stem of its own per case: the manager keeps what it loaded by name.
    const std::string stem = "/Assets/t/wall" + std::to_string(c.pngMod) + std::to_string(c.ftexMod);
    mods::ModSet set;
    set.mods.resize(2);
    set.mods[0].folderName = "strong";
    set.mods[1].folderName = "weak";
    set.fileIndex[mods::OverrideKey(stem + ".png")] = mods::IndexedFile{"unused", c.pngMod};
    set.fileIndex[mods::OverrideKey(stem + ".ftex")] = mods::IndexedFile{"unused", c.ftexMod};
    mods::SetCurrentModSet(&set);
    auto overrides = std::make_shared<MemoryOverrides>();
    overrides->Put(stem + ".png", test::WriteRgbaPng(2, 2, Bytes(16, 1)));
    overrides->PutTexture(stem, Bgra8(4, 4, 1));
    textures.SetOverrides(overrides);
    std::uint8_t found = 0;
    const std::uint32_t index = textures.Load(archive, stem + ".ftex", found);
    mods::SetCurrentModSet(nullptr);
    ASSERT_NE(index, 0u) << stem;
    EXPECT_EQ(textures.Image(index)->width, c.width) << stem;
  }
}

// A mod's PNG is colour (sRGB) unless its name marks linear data; mode 1
// asks for the raw values and gets them from a PNG too, under its own key.
TEST_F(TextureManagerTest, AModsPngFollowsTheLoadMode) {
  auto overrides = std::make_shared<MemoryOverrides>();
  overrides->Put("/t/env_x.png", test::WriteRgbaPng(2, 2, Bytes(16, 1)));
  overrides->Put("/t/wall_nrm.png", test::WriteRgbaPng(2, 2, Bytes(16, 2)));
  textures.SetOverrides(overrides);
  struct Case {
    const char* name;
    int mode;
    gpu::Format format;
  };
  const Case cases[] = {
      {"/t/env_x", 0, gpu::Format::R8G8B8A8_SRGB},
      {"/t/env_x", 1, gpu::Format::R8G8B8A8_UNORM},
      {"/t/wall_nrm", 0, gpu::Format::R8G8B8A8_UNORM},
      {"/t/wall_nrm", 1, gpu::Format::R8G8B8A8_UNORM},
  };
  std::vector<std::uint32_t> indices;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    std::uint8_t found = 0;
    const std::uint32_t index = textures.Load(archive, c.name, found, c.mode);
    ASSERT_NE(index, 0u);
    EXPECT_EQ(textures.Image(index)->format, c.format);
    indices.push_back(index);
  }
  EXPECT_NE(indices[0], indices[1]);
  EXPECT_EQ(textures.Find("/t/env_x#raw"), indices[1]);
}

// ------------------------------------------------------------ decode-ahead

// A texture source whose reads wait until the test opens the gate.
class GatedArchive final : public TextureSource {
 public:
  explicit GatedArchive(const MemoryTextureArchive& inner) : inner_(inner) {}
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t code) const override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    ++reads_;
    lock.unlock();
    return inner_.Read(code);
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  const MemoryTextureArchive& inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
  mutable int reads_ = 0;
};

void WaitUntilDecoded(const TextureManager& textures, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    while (textures.IsDecoding(p)) std::this_thread::yield();
  }
}

TEST_F(TextureManagerTest, ALoadOfATextureStillDecodingTakesThatDecode) {
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  GatedArchive gated(archive);
  textures.DecodeAhead(gated, {"/t/a.ftex"});
  EXPECT_TRUE(textures.IsDecoding("/t/a"));
  EXPECT_TRUE(textures.IsDecoding("/t/a.ftex"));
  gated.Open();
  std::uint8_t found = 0;
  EXPECT_NE(textures.Load(gated, "/t/a", found), 0u);
  EXPECT_FALSE(textures.IsDecoding("/t/a"));
  EXPECT_EQ(archive.Reads("/t/a.ftex"), 1);  // decoded once
  // Loaded now: asking again starts nothing.
  textures.DecodeAhead(gated, {"/t/a"});
  EXPECT_FALSE(textures.IsDecoding("/t/a"));
  EXPECT_EQ(archive.Reads("/t/a.ftex"), 1);
}

TEST_F(TextureManagerTest, FinishDecodedUploadsAtMostNInQueueOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back("/t/n" + std::to_string(i));
    archive.PutTexture(paths.back(), Bgra8(4, 4, 1, static_cast<std::uint8_t>(i)));
  }
  textures.DecodeAhead(archive, paths);
  textures.DecodeAhead(archive, paths);  // already decoding: nothing new
  WaitUntilDecoded(textures, paths);
  EXPECT_EQ(textures.FinishDecoded(archive, 4), 4);
  std::vector<std::uint32_t> order;
  for (const auto& p : paths) order.push_back(textures.Find(p));
  EXPECT_NE(order[0], 0u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.begin() + 4));
  EXPECT_EQ(order[4], 0u);
  EXPECT_EQ(order[5], 0u);
  EXPECT_EQ(textures.FinishDecoded(archive, 4), 2);
  EXPECT_EQ(textures.FinishDecoded(archive, 4), 0);
  for (const auto& p : paths) EXPECT_EQ(archive.Reads(p + ".ftex"), 1) << p;
}

TEST_F(TextureManagerTest, AFailedDecodeAheadIsNotReadAgain) {
  LogCapture log;
  textures.DecodeAhead(archive, {"/t/absent"});
  WaitUntilDecoded(textures, {"/t/absent"});
  EXPECT_EQ(textures.FinishDecoded(archive, 4), 1);
  EXPECT_EQ(archive.Reads("/t/absent.ftex"), 1);
  std::uint8_t found = 1;
  EXPECT_EQ(textures.Load(archive, "/t/absent", found), 0u);  // a later load reads anew
  EXPECT_EQ(found, 0);
  EXPECT_EQ(archive.Reads("/t/absent.ftex"), 2);
}

// A decode whose texture was made another way first (Create, a mod's image)
// is dropped when that texture is loaded: its levels are not kept, and the
// name takes a decode again once the texture is freed.
TEST_F(TextureManagerTest, ADecodeOfATextureMadeAnotherWayIsDropped) {
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  struct Case {
    const char* name;
    bool queued;  // by DecodeAhead and taken by FinishDecoded; else entered and taken by Load
  };
  for (const Case c : {Case{"queued", true}, Case{"entered", false}}) {
    SCOPED_TRACE(c.name);
    auto decoded = std::make_shared<FtexTexture>();
    ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "/t/a", *decoded));
    const std::weak_ptr<FtexTexture> entered = decoded;
    if (c.queued) {
      textures.DecodeAhead(archive, {"/t/a"});
      WaitUntilDecoded(textures, {"/t/a"});
    } else {
      ASSERT_TRUE(textures.AddDecodedTexture("/t/a", std::move(decoded)));
    }
    ++textures.releasableCreations;
    const std::uint32_t made = textures.AddRef(CreateRgba("/t/a"));
    --textures.releasableCreations;
    ASSERT_NE(made, 0u);
    std::uint8_t found = 0;
    if (c.queued) {
      EXPECT_EQ(textures.FinishDecoded(archive, 4), 1);
    } else {
      EXPECT_EQ(textures.Load(archive, "/t/a", found), made);
      EXPECT_TRUE(entered.expired());
    }
    EXPECT_EQ(textures.FinishDecoded(archive, 4), 0);
    ASSERT_GT(textures.Release(made), 0u);
    EXPECT_TRUE(textures.AddDecodedTexture("/t/a", std::make_shared<FtexTexture>()));
    textures.ForgetDecodedTextures({"/t/a"});
  }
}

TEST_F(TextureManagerTest, AnUnsupportedPixelFormatIsRefusedWithItsReason) {
  test::FtexDesc d;
  d.format = 7;
  d.mips.push_back({Bytes(64, 1)});
  archive.PutTexture("/t/odd", WriteFtex(d));
  LogCapture log;
  std::uint8_t found = 1;
  EXPECT_EQ(textures.Load(archive, "/t/odd", found), 0u);
  EXPECT_EQ(found, 0);
  EXPECT_THAT(log.Lines("warn"), Contains("texture: /t/odd not loaded: pixel format 7 is not supported"));
}

TEST_F(TextureManagerTest, FinishDecodedSkipsDecodesStillRunning) {
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  GatedArchive gated(archive);
  textures.DecodeAhead(gated, {"/t/a"});
  EXPECT_EQ(textures.FinishDecoded(gated, 4), 0);
  gated.Open();
  WaitUntilDecoded(textures, {"/t/a"});
  EXPECT_EQ(textures.FinishDecoded(gated, 4), 1);
}

TEST_F(TextureManagerTest, AddDecodedTextureRefusals) {
  archive.PutTexture("/t/loaded", Bgra8(4, 4, 1));
  archive.PutTexture("/t/busy", Bgra8(4, 4, 1));
  std::uint8_t found = 0;
  textures.Load(archive, "/t/loaded", found);
  GatedArchive gated(archive);
  textures.DecodeAhead(gated, {"/t/busy"});
  auto decoded = std::make_shared<FtexTexture>();
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "/t/loaded", *decoded));
  EXPECT_FALSE(textures.AddDecodedTexture("", decoded));
  EXPECT_FALSE(textures.AddDecodedTexture("/t/loaded.ftex", decoded));
  EXPECT_FALSE(textures.AddDecodedTexture("/t/busy", decoded));
  {
    mods::ModSet set;
    set.fileIndex["a"] = {"/m/a", 0};
    mods::SetCurrentModSet(&set);
    EXPECT_FALSE(textures.AddDecodedTexture("/t/new", decoded));
    textures.DecodeAhead(archive, {"/t/loaded2"});
    EXPECT_FALSE(textures.IsDecoding("/t/loaded2"));
    mods::SetCurrentModSet(nullptr);
  }
  EXPECT_TRUE(textures.AddDecodedTexture("/t/new.ftex", decoded));
  EXPECT_FALSE(textures.AddDecodedTexture("/t/new", decoded));
  const int reads = archive.TotalReads();
  EXPECT_NE(textures.Load(archive, "/t/new", found), 0u);
  EXPECT_EQ(archive.TotalReads(), reads);  // taken from the decoded texture
  gated.Open();
  textures.ForgetDecodedTextures({"/t/busy"});  // waits for the decode that reads `gated`
}

TEST_F(TextureManagerTest, ForgetDecodedTexturesDropsThemFromBothTables) {
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  textures.DecodeAhead(archive, {"/t/a"});
  auto decoded = std::make_shared<FtexTexture>();
  ASSERT_TRUE(LoadFtexTexture(archive, nullptr, "/t/a", *decoded));
  EXPECT_TRUE(textures.AddDecodedTexture("/t/b", decoded));
  textures.ForgetDecodedTextures({"/t/a.ftex", "/t/b"});
  EXPECT_FALSE(textures.IsDecoding("/t/a"));
  EXPECT_EQ(textures.FinishDecoded(archive, 10), 0);
  EXPECT_TRUE(textures.AddDecodedTexture("/t/b", decoded));  // gone, so taken again
}

TEST_F(TextureManagerTest, ReleaseWaitsForRunningDecodes) {
  archive.PutTexture("/t/a", Bgra8(4, 4, 1));
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i) paths.push_back("/t/a" + std::string(i, 'x'));
  textures.DecodeAhead(archive, paths);
  textures.Release();
  EXPECT_EQ(device.LiveObjects(), 0u);
}

}  // namespace
}  // namespace hv
