// The effects render pass on the recording fake device: Init and its
// failures, the list's drawing order and group query, quad upload and
// growth with the per-view records of a frame slot, descriptor caching,
// liquids with their scene copies and depth, the filter's spaces, the push
// and uniform blocks byte by byte, the blend table, the 42 warm-up keys, the
// pipeline cache (failures and a race) and the texture lookups.
#include "render/effects/vfx_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "render/jobs/pipeline_warmup.h"
#include "render/output/renderer.h"
#include "render/scene/view_pass.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::FakeDevice;
using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One quad is 304 bytes in the GPU buffer, so quad n starts at byte n * 304. The tests use this
// both to check buffer sizes and to find a quad in the fake device's memory. A list of three quads
// is flushed as 912 bytes, and its last quad is read at byte 608.
constexpr std::uint64_t kQuadBytes = 304;
constexpr std::uint64_t kDefaultQuadBytes = 4096 * kQuadBytes;

// The group covers the quads from `first` up to, but not including, `first + count`. Space 0 is
// drawn by the world pass, 1 holds flares and 2 screen groups. Depth orders spaces 0 and 1 and
// priority orders space 2. The liquid and culling fields keep their defaults, so a test that needs
// them sets them on the result.
vfx::QuadGroup Group(std::uint8_t space, std::uint32_t first, std::uint32_t count, float depth = 0.0f,
                     std::int32_t priority = 0, std::uint8_t blend = 0) {
  vfx::QuadGroup g;
  g.space = space;
  g.firstQuad = first;
  g.quadCount = count;
  g.depth = depth;
  g.priority = priority;
  g.blendMode = blend;
  return g;
}

// A list of `quads` quads whose first corner's x is the quad's index.
vfx::RenderList List(std::size_t quads, std::vector<vfx::QuadGroup> groups) {
  vfx::RenderList list;
  list.quads.resize(quads);
  // The index tag lands in the first four bytes of each quad, so reading a float at n * 304 tells
  // which quad was uploaded there. Quad 0's tag equals zeroed memory, so the upload checks look at
  // later quads.
  for (std::size_t i = 0; i < quads; ++i) list.quads[i].corners[0].x = static_cast<float>(i);
  list.groups = std::move(groups);
  return list;
}

// Copies the bytes rather than casting the pointer, because an offset into a byte vector need not
// be aligned for T. The caller must keep `offset + sizeof(T)` within the vector.
template <class T>
T Read(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The firstQuad words of the pushes, in order.
std::vector<std::uint32_t> DrawnFirstQuads(const FakeCommandList& list) {
  // Byte 96 of the 112-byte push block holds the first quad. The draw command itself starts at
  // vertex 0 for any group, so the push is the place where the drawing order can be read. A group
  // pushes its block before it draws, which makes one entry per drawn group.
  std::vector<std::uint32_t> out;
  for (const FakeCommand& c : list.Find("PushConstants")) out.push_back(Read<std::uint32_t>(c.data, 96));
  return out;
}

// For each draw, the cull mode last set before it (-1: none set).
std::vector<std::int64_t> CullModesAtDraws(const FakeCommandList& list) {
  std::vector<std::int64_t> out;
  // Starting from -1 rather than 0 keeps "no mode was set" apart from "culling off", which is 0.
  // The value carries over from draw to draw, as command list state does, so a group that forgot
  // to set its mode shows its predecessor's.
  std::int64_t cull = -1;
  for (const FakeCommand& c : list.commands) {
    if (c.op == "SetCullMode") cull = static_cast<std::int64_t>(c.args.at(0));
    if (c.op == "Draw") out.push_back(cull);
  }
  return out;
}

// Owns the whole chain that the pass depends on. SetUp leaves the texture manager ready but the
// pass uninitialised, so that a test can count objects first or check behaviour without a device.
// The device is declared first and is therefore destroyed last, after everything that holds its
// handles.
class VfxPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer.UseDevice(&device, false, 0);
    ASSERT_TRUE(textures.Init(&device));
  }
  void TearDown() override {
    // The pass goes before the texture manager because it holds references to the textures it has
    // cached. The misuse check comes last so that mistakes made during either release are caught
    // as well.
    pass.Release();
    textures.Release();
    EXPECT_THAT(device.misuse, IsEmpty());
  }
  // A failed ASSERT in a helper returns from the helper alone, so the test body would go on after
  // it. Later expectations then fail too, and the first message is the one to read.
  void Start() { ASSERT_TRUE(pass.Init(&renderer, &textures, &vfs)); }
  // SetList takes a list it can modify and swaps its contents away. Taking the list by value here
  // gives it a named object, so tests can pass temporaries and keep their own copies.
  void Hand(vfx::RenderList list) { pass.SetList(list); }

  // The view handles are made-up but distinct numbers, so a test can tell from a descriptor which
  // image reached which binding. Phase 0 draws all world groups, 1 leaves out those meant for the
  // effects target, and 2 draws just those. The frame slot keeps its default, slot 0.
  SceneVfxContext World(std::uint32_t phase = 0) {
    SceneVfxContext c;
    c.commandList = &commands;
    c.width = 1920;
    c.height = 1080;
    c.depthView = 0x51;
    c.reducedDepthView = 0x52;
    c.sceneCopyView = 0x53;
    c.exposure = 0.5f;
    c.phase = phase;
    c.projection[3][2] = 0.05f;
    c.eye = {1.0f, 2.0f, 3.0f};
    return c;
  }
  // `spaces` is a bit mask passed in the phase field: bit 0 asks for flares (space 1) and bit 1
  // for screen groups (space 2), so 3 asks for both. The views differ from those of World(), which
  // lets a test see that the filter binds its own images.
  SceneFilterContext Filter(std::uint32_t spaces) {
    SceneFilterContext c;
    c.commandList = &commands;
    c.width = 1280;
    c.height = 720;
    c.colourFormat = 97;
    c.colourView = 0x61;
    c.depthView = 0x62;
    c.exposure = 2.0f;
    c.phase = spaces;
    return c;
  }
  // The image view last written to the set's binding.
  std::uint64_t ViewAt(std::uint64_t set, std::uint32_t binding) const {
    // The last part of the key is the array element, 0 because each binding holds one descriptor.
    // A binding that was never written answers 0, which no test uses as a real view.
    const auto it = device.imageViews.find({set, binding, 0});
    return it != device.imageViews.end() ? it->second : 0;
  }
  // Counts single bindings, not update calls. A set has four bindings, so one full update adds 4
  // and the tests expect multiples of four.
  std::size_t WritesOf(std::uint64_t set) const {
    return static_cast<std::size_t>(std::count_if(device.writes.begin(), device.writes.end(),
                                                  [&](const FakeDevice::ResolvedWrite& w) { return w.set == set; }));
  }

  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  Vfs vfs;
  VfxPass pass;
  FakeCommandList commands;
};

// ------------------------------------------------------------ Init

TEST_F(VfxPassTest, InitMakesTheLayoutsSamplersShadersAndBothSlots) {
  // The texture manager has already made its own layouts and buffers in SetUp. The counts taken
  // here separate what the pass adds from what was there.
  const std::size_t layoutsBefore = device.setLayoutDescs.size();
  const std::size_t buffersBefore = device.bufferDescs.size();
  Start();
  ASSERT_EQ(device.setLayoutDescs.size(), layoutsBefore + 1);
  const gpu::SetLayoutDesc& layout = device.setLayoutDescs.back();
  ASSERT_EQ(layout.bindings.size(), 4u);
  // Each row is descriptor type, count and shader stages in Vulkan's numbering. Binding 0 is a
  // storage buffer for the vertex stage, 1 and 2 are combined image samplers and 3 is a uniform
  // buffer, all three for the fragment stage. The shaders depend on this order.
  const std::uint32_t expected[4][3] = {{7, 1, 0x1}, {1, 1, 0x10}, {1, 1, 0x10}, {6, 1, 0x10}};
  for (std::uint32_t b = 0; b < 4; ++b) {
    EXPECT_EQ(layout.bindings[b].binding, b);
    EXPECT_EQ(layout.bindings[b].descriptorType, expected[b][0]);
    EXPECT_EQ(layout.bindings[b].descriptorCount, expected[b][1]);
    EXPECT_EQ(layout.bindings[b].stageFlags, expected[b][2]);
    EXPECT_EQ(layout.bindings[b].bindingFlags, 0u);
  }
  EXPECT_FALSE(layout.updateAfterBind);
  const gpu::PipelineLayoutDesc& pl = device.pipelineLayoutDescs.back();
  ASSERT_EQ(pl.setLayouts.size(), 2u);
  // The texture manager's set is number 0 and the pass's own is number 1. Swapping them would make
  // the shaders read the wrong set.
  EXPECT_EQ(pl.setLayouts[0], textures.SetLayout());
  EXPECT_NE(pl.setLayouts[1], 0u);
  EXPECT_EQ(pl.pushConstantSize, 112u);
  // 0x11 joins the vertex bit 0x1 and the fragment bit 0x10, since both stages read the one push
  // block.
  EXPECT_EQ(pl.pushConstantStages, 0x11u);
  // The depth sampler, then the scene sampler.
  const gpu::SamplerDesc& depth = device.samplerDescs[device.samplerDescs.size() - 2];
  const gpu::SamplerDesc& scene = device.samplerDescs.back();
  // Depth is sampled nearest and clamped to the edge, because a blend of two depths would describe
  // a surface that isn't there. The scene sampler filters linearly and repeats. The two are told
  // apart by creation order, so creating them the other way round fails here.
  EXPECT_EQ(depth.magFilter, 0u);
  EXPECT_EQ(depth.minFilter, 0u);
  EXPECT_EQ(depth.addressU, 2u);
  EXPECT_EQ(depth.addressW, 2u);
  EXPECT_EQ(scene.magFilter, 1u);
  EXPECT_EQ(scene.addressV, 0u);
  for (const gpu::SamplerDesc* s : {&depth, &scene}) {
    EXPECT_EQ(s->mipmapMode, 0u);
    EXPECT_FLOAT_EQ(s->maxAnisotropy, 1.0f);
    EXPECT_FALSE(s->compareEnable);
    EXPECT_FLOAT_EQ(s->maxLod, 0.0f);
  }
  EXPECT_THAT(device.preloadedShaders, ElementsAre("vfx_particle.vert", "vfx_particle.frag"));
  // Per slot: the quad buffer of 4096 quads and the 768-byte uniform buffer,
  // zeroed and flushed whole.
  ASSERT_EQ(device.bufferDescs.size(), buffersBefore + 4);
  // Creation alternates within a slot: quad buffer, then uniform buffer. Slot 1's pair therefore
  // sits at offsets 2 and 3 after `buffersBefore`. Usage 0x20 is a storage buffer and 0x10 a
  // uniform buffer.
  for (std::uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(pass.ViewCount(s), 1u);
    EXPECT_EQ(pass.QuadBuffer(s, 0).size, kDefaultQuadBytes);
    EXPECT_EQ(device.bufferDescs[buffersBefore + 2 * s].usage, 0x20u);
    EXPECT_TRUE(device.bufferDescs[buffersBefore + 2 * s].upload);
    EXPECT_EQ(pass.UniformBuffer(s, 0).size, 768u);
    EXPECT_EQ(device.bufferDescs[buffersBefore + 2 * s + 1].usage, 0x10u);
    const auto* memory = device.BufferMemory(pass.UniformBuffer(s, 0).handle);
    ASSERT_NE(memory, nullptr);
    // The 768 bytes are three blocks of 256, for the world, the filter and the effects target in
    // that order. Zeroing them at creation matters because the filter's block is not written
    // later, yet its set binds it.
    EXPECT_EQ(std::count(memory->begin(), memory->end(), 0), 768);
  }
  EXPECT_THAT(device.flushes, Contains(std::pair<std::uint64_t, std::uint64_t>{0, 768}));
}

// Makes one step of Init fail per case, on a fresh device. Init must return false, log its line or
// nothing, and leave a state that Release can clear twice over. The live object count must then be
// back at what the texture manager alone had made.
TEST(VfxPassInit, EachFailureHasItsLineAndReleaseAfterItIsSafe) {
  struct Case {
    const char* line;
    void (*arrange)(FakeDevice&);
  };
  const Case cases[] = {
      {"vfx: set layout failed", [](FakeDevice& d) { d.failSetLayouts = 1; }},
      {"vfx: descriptor pool failed", [](FakeDevice& d) { d.failPools = 1; }},
      {"vfx: pipeline layout failed", [](FakeDevice& d) { d.failPipelineLayouts = 1; }},
      {"vfx: descriptor sets failed", [](FakeDevice& d) { d.failSetAllocationCall = d.allocateSetCalls + 3; }},
      {nullptr, [](FakeDevice& d) { d.failSamplers = 1; }},
      {nullptr, [](FakeDevice& d) { d.missingShaders = {"vfx_particle.frag"}; }},
      {nullptr, [](FakeDevice& d) { d.failBufferCreates = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "silent");
    FakeDevice device;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    Vfs vfs;
    // Taken after the texture manager's Init and before the failure is arranged, so it counts
    // exactly what must survive the pass's release.
    const std::size_t objects = device.LiveObjects();
    c.arrange(device);
    LogCapture log;
    VfxPass pass;
    EXPECT_FALSE(pass.Init(&renderer, &textures, &vfs));
    if (c.line != nullptr) {
      EXPECT_THAT(log.Lines("error"), ElementsAre(c.line));
    } else {
      EXPECT_THAT(log.Lines("error"), IsEmpty());
    }
    pass.Release();
    pass.Release();
    EXPECT_EQ(device.LiveObjects(), objects);
    EXPECT_THAT(device.misuse, IsEmpty());
    // Both shader names are released even though one of them was never found. Releases thus pair
    // with the names asked for and not with the shaders that loaded.
    if (!device.missingShaders.empty()) {
      EXPECT_THAT(device.releasedShaders, ElementsAre("vfx_particle.vert", "vfx_particle.frag"));
    }
    textures.Release();
  }
}

TEST_F(VfxPassTest, WithoutADeviceNothingIsRecorded) {
  // The list is filled on purpose: groups of several spaces are waiting, so an empty command list
  // can come only from the absent device. SetList itself needs no device.
  Hand(List(2, {Group(0, 0, 1), Group(1, 1, 1)}));
  pass.RecordWorld(World());
  pass.RecordLiquidDepth(World());
  pass.RecordFilter(Filter(3));
  vk::PipelineWarmup warmup;
  pass.AddPipelineWarmup(warmup, gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::D32_SFLOAT,
                         gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_TRUE(warmup.jobs.empty());
  EXPECT_THAT(commands.commands, IsEmpty());
  // 0 is the answer for "no pipeline", the same value that a failed creation gives.
  EXPECT_EQ(pass.GetPipeline({}), 0u);
  // After a Release too.
  Start();
  pass.Release();
  EXPECT_EQ(pass.device(), nullptr);
  pass.RecordWorld(World());
  pass.RecordFilter(Filter(3));
  EXPECT_THAT(commands.commands, IsEmpty());
}

// As with atoi, leading blanks and a sign are skipped and reading stops at the first character
// that is no digit, so " 100x" gives 100. Anything that comes out as zero or less, including text
// without a number, falls back to 4096, so the buffer never starts with a capacity of zero.
TEST(VfxPassQuads, TheInitialCapacityReadsItsVariableAsAtoiDoes) {
  struct Case {
    const char* value;
    std::uint32_t quads;
  };
  for (const Case c : {Case{nullptr, 4096}, Case{"0", 4096}, Case{"-5", 4096}, Case{"abc", 4096}, Case{"100", 100},
                       Case{" 100x", 100}, Case{"+7", 7}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    EXPECT_EQ(VfxInitialQuadsFrom(c.value), c.quads);
  }
  EXPECT_EQ(VfxInitialQuadsFrom("100") * kQuadBytes, 30400u);
}

// ------------------------------------------------------------ the list

TEST_F(VfxPassTest, AnEmptyListRecordsNothingAndAnswersNo) {
  Start();
  Hand({});
  pass.RecordWorld(World());
  pass.RecordLiquidDepth(World());
  pass.RecordFilter(Filter(3));
  EXPECT_THAT(commands.commands, IsEmpty());
  for (unsigned bits = 0; bits < 4; ++bits) EXPECT_FALSE(pass.HasGroups(bits)) << bits;
  // Groups of no quads are never drawn.
  Hand(List(1, {Group(0, 0, 0), Group(1, 0, 0), Group(2, 0, 0)}));
  pass.RecordWorld(World());
  pass.RecordFilter(Filter(3));
  EXPECT_THAT(commands.Find("Draw"), IsEmpty());
}

// The bits match those of the filter's phase: 1 asks for space 1, 2 for space 2, and 3 is answered
// yes if either is present. World groups never count, so a list of them alone answers no to all
// four. The pass is not started, as the query needs just the list.
TEST_F(VfxPassTest, TheGroupQueryAsksForFlaresAndScreenGroups) {
  struct Case {
    std::vector<std::uint8_t> spaces;
    bool answers[4];  // bits 0, 1, 2, 3
  };
  const Case cases[] = {
      {{0}, {false, false, false, false}},
      {{0, 1}, {false, true, false, true}},
      {{0, 2}, {false, false, true, true}},
      {{1, 2}, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    std::vector<vfx::QuadGroup> groups;
    for (std::uint8_t s : c.spaces) groups.push_back(Group(s, 0, 1));
    Hand(List(1, groups));
    for (unsigned bits = 0; bits < 4; ++bits) EXPECT_EQ(pass.HasGroups(bits), c.answers[bits]) << bits;
  }
}

TEST_F(VfxPassTest, SetListSwapsAndSortsByTheDrawingOrder) {
  vfx::RenderList list = List(8, {Group(2, 0, 1, 0, 5), Group(0, 1, 1, 10.0f), Group(1, 2, 1, 3.0f),
                                  Group(0, 3, 1, 30.0f), Group(2, 4, 1, 0, -1), Group(0, 5, 1, 10.0f),
                                  Group(1, 6, 1, 9.0f), Group(2, 7, 1, 0, 5)});
  list.quads.reserve(64);
  pass.SetList(list);
  // World groups come first, farthest first: depths 30, 10, 10 give 3, 1, 5. Flares follow in the
  // same way, 9 before 3, giving 6, 2. Screen groups come last by rising priority: -1, 5, 5 give
  // 4, 0, 7. Equal keys keep the list's order, so effects at the same depth don't change places
  // from frame to frame.
  EXPECT_THAT(pass.Order(), ElementsAre(3, 1, 5, 6, 2, 4, 0, 7));
  EXPECT_EQ(pass.ListSerial(), 1u);
  // The caller's list comes back empty, keeping the storage it was given.
  vfx::RenderList next = List(1, {Group(0, 0, 1)});
  // The first call took the list with room for 64 quads into the pass. This second swap hands that
  // storage back, emptied, which is why `next` ends with a capacity of at least 64 though it came
  // with one quad. Two lists can thus take turns without allocating again.
  pass.SetList(next);
  EXPECT_TRUE(next.quads.empty());
  EXPECT_TRUE(next.groups.empty());
  EXPECT_GE(next.quads.capacity(), 64u);
  EXPECT_EQ(pass.ListSerial(), 2u);
}

// A world group with a NaN depth (a NaN sort offset in its file) must not
// disturb the back-to-front order of the others; it draws after them.
TEST_F(VfxPassTest, SetListKeepsTheDepthOrderAroundANanDepth) {
  // Every ordering comparison with NaN is false, so a plain depth comparison would treat it as
  // equal to all depths and break the strict weak ordering that the standard sorts require.
  // Placing NaN last restores it. Depths 20, 5, NaN, 10 give 0, 3, 1, 2, and several NaNs keep the
  // list's order among themselves.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> depths;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {{20.0f, 5.0f, nan, 10.0f}, {0, 3, 1, 2}},
      {{nan, 5.0f, 20.0f, 10.0f}, {2, 3, 1, 0}},
      {{5.0f, nan, 10.0f, nan, 20.0f}, {4, 2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.depths));
    std::vector<vfx::QuadGroup> groups;
    for (std::uint32_t i = 0; i < c.depths.size(); ++i) groups.push_back(Group(0, i, 1, c.depths[i]));
    Hand(List(c.depths.size(), groups));
    EXPECT_THAT(pass.Order(), ElementsAreArray(c.order));
  }
}

// ------------------------------------------------------------ quads

TEST_F(VfxPassTest, QuadsGoUpOncePerListAndSlot) {
  // The world and filter passes share the record of their slot, so the first of them uploads and
  // the second finds the quads in place. A flush of 912 bytes from offset 0 stands for one upload
  // of the three quads.
  Start();
  Hand(List(3, {Group(0, 0, 2), Group(1, 2, 1)}));
  const std::size_t flushes = device.flushes.size();
  pass.RecordWorld(World());
  pass.RecordFilter(Filter(1));  // the same slot: the same quads
  const auto quadFlushes = [&] {
    return std::count(device.flushes.begin() + static_cast<std::ptrdiff_t>(flushes), device.flushes.end(),
                      std::pair<std::uint64_t, std::uint64_t>{0, 3 * kQuadBytes});
  };
  EXPECT_EQ(quadFlushes(), 1);
  const auto* memory = device.BufferMemory(pass.QuadBuffer(0, 0).handle);
  ASSERT_NE(memory, nullptr);
  EXPECT_FLOAT_EQ(Read<float>(*memory, 2 * kQuadBytes), 2.0f);
  // The other slot has its own.
  SceneFilterContext other = Filter(1);
  // Frame slot 3 ends up in slot 1, so the pass folds the number onto its two slots. That slot has
  // not seen the list yet and needs an upload of its own.
  other.frameSlot = 3;
  pass.RecordFilter(other);
  EXPECT_EQ(quadFlushes(), 2);
  EXPECT_FLOAT_EQ(Read<float>(*device.BufferMemory(pass.QuadBuffer(1, 0).handle), 2 * kQuadBytes), 2.0f);
  // Bound and drawn from the first quad of each group.
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(0, 2, 2));
  // Two quads make 12 vertices, six for each, in one instance. The start vertex stays 0 because
  // the shader gets the group's first quad from the push block and fetches corners from the
  // storage buffer. That is also why no vertex buffer is bound.
  EXPECT_EQ(commands.Find("Draw")[0].args, (std::vector<std::uint64_t>{12, 1, 0, 0}));
  EXPECT_THAT(commands.Find("BindVertexBuffers"), IsEmpty());
}

// The GPU reads the buffers after recording has ended. If the second view reused the first one's
// record, the left eye would be drawn with the right eye's quads. A new list within the same frame
// and slot therefore takes the next record, and a new frame goes back to the first.
TEST_F(VfxPassTest, EveryViewOfAFrameKeepsItsOwnQuadsUniformsAndSets) {
  Start();
  renderer.frameCount = 1;
  Hand(List(2, {Group(0, 0, 2)}));  // the left eye
  pass.RecordWorld(World());
  Hand(List(3, {Group(0, 0, 3)}));  // the right eye, same slot and frame
  pass.RecordWorld(World());
  ASSERT_EQ(pass.ViewCount(0), 2u);
  EXPECT_NE(pass.QuadBuffer(0, 0).handle, pass.QuadBuffer(0, 1).handle);
  EXPECT_NE(pass.UniformBuffer(0, 0).handle, pass.UniformBuffer(0, 1).handle);
  EXPECT_NE(pass.Set(0, 0, 0), pass.Set(0, 1, 0));
  // The left eye's quads are still there for the GPU.
  const auto* left = device.BufferMemory(pass.QuadBuffer(0, 0).handle);
  EXPECT_FLOAT_EQ(Read<float>(*left, kQuadBytes), 1.0f);
  // The left eye had two quads, so the place of a third is still zero. The right eye's upload
  // would have put 2.0 there had it gone to the same buffer.
  EXPECT_FLOAT_EQ(Read<float>(*left, 2 * kQuadBytes), 0.0f);
  const auto binds = commands.Find("BindSets");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].args[4], pass.Set(0, 0, 0));
  EXPECT_EQ(binds[1].args[4], pass.Set(0, 1, 0));
  // The slot's next frame starts its ring again.
  renderer.frameCount = 3;
  Hand(List(1, {Group(0, 0, 1)}));
  pass.RecordWorld(World());
  // The records made for two views are kept for reuse. One view in the new frame uses the first of
  // them and nothing is freed or added.
  EXPECT_EQ(pass.ViewCount(0), 2u);
  EXPECT_EQ(commands.Find("BindSets").back().args[4], pass.Set(0, 0, 0));
}

// Vulkan does not allow a plain descriptor set to be rewritten while a recorded command list still
// uses it. The second call needs another colour view in the same set, so it moves to a fresh
// record, although list, slot and frame are the same. Set index 1 is the filter's.
TEST_F(VfxPassTest, AFilterPhaseWithOtherImagesInTheSameFrameTakesAnotherRecord) {
  Start();
  Hand(List(2, {Group(1, 0, 1), Group(2, 1, 1)}));
  pass.RecordFilter(Filter(1));
  SceneFilterContext second = Filter(2);
  second.colourView = 0x99;
  pass.RecordFilter(second);
  ASSERT_EQ(pass.ViewCount(0), 2u);
  const auto binds = commands.Find("BindSets");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].args[4], pass.Set(0, 0, 1));
  EXPECT_EQ(binds[1].args[4], pass.Set(0, 1, 1));
  EXPECT_EQ(WritesOf(pass.Set(0, 0, 1)), 4u);  // written once, never while bound
  EXPECT_EQ(ViewAt(pass.Set(0, 1, 1), 2), 0x99u);
}

// The new capacity is the needed count plus half: 5000 * 3 / 2 = 7500 quads. The spare room keeps
// a slowly growing list from forcing a new buffer on each frame. Each slot grows by itself, at its
// own first use of the list.
TEST_F(VfxPassTest, ABiggerListGrowsTheBufferByHalfAndRetiresTheOldOneLater) {
  Start();
  LogCapture log;
  renderer.frameCount = 1;
  Hand(List(5000, {Group(0, 0, 5000)}));
  // Read before recording, because the growth replaces the handle in the record and the old one
  // could no longer be looked up through the pass.
  const std::uint64_t old = pass.QuadBuffer(0, 0).handle;
  pass.RecordWorld(World());
  SceneVfxContext other = World();
  other.frameSlot = 1;
  pass.RecordWorld(other);
  pass.RecordFilter(Filter(3));  // nothing of spaces 1 and 2: nothing grows again
  EXPECT_EQ(pass.QuadBuffer(0, 0).size, 7500 * kQuadBytes);
  EXPECT_EQ(pass.QuadBuffer(1, 0).size, 7500 * kQuadBytes);
  EXPECT_THAT(log.Lines("debug"), ElementsAre("vfx: quad buffer of frame slot 0 grown to 7500 quads for 5000",
                                              "vfx: quad buffer of frame slot 1 grown to 7500 quads for 5000"));
  // The replaced buffer stays while the frame's work may read it, then goes
  // through the device's deferred retirement.
  EXPECT_NE(device.BufferMemory(old), nullptr);
  // Counted here so that the difference isolates the next call. One more deferred submission is
  // expected, not two, because that call uses slot 0 alone while slot 1 keeps its replaced buffer
  // for its own next frame.
  const int deferred = static_cast<int>(std::count(device.calls.begin(), device.calls.end(), "SubmitDeferred"));
  renderer.frameCount = 3;
  pass.RecordWorld(World());
  EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "SubmitDeferred"), deferred + 1);
  device.RetireDeferred(true);
  EXPECT_EQ(device.BufferMemory(old), nullptr);
  // The descriptors name the new buffer.
  const auto quadWrite = std::find_if(device.writes.rbegin(), device.writes.rend(), [&](const auto& w) {
    return w.set == pass.Set(0, 0, 0) && w.binding == 0;
  });
  ASSERT_NE(quadWrite, device.writes.rend());
}

// A failed growth leaves the record with handle 0, and the groups are skipped rather than drawn
// from a buffer too small for them. Nothing remembers the failure, so the next call tries again,
// in the same record. A failed pipeline behaves differently: it is remembered.
TEST_F(VfxPassTest, AQuadBufferThatCannotGrowDrawsNothingAndIsTriedAgain) {
  Start();
  Hand(List(5000, {Group(0, 0, 5000)}));
  device.failBufferCreates = 1;
  pass.RecordWorld(World());
  EXPECT_THAT(commands.Find("Draw"), IsEmpty());
  EXPECT_EQ(pass.QuadBuffer(0, 0).handle, 0u);
  pass.RecordWorld(World());
  EXPECT_EQ(commands.Find("Draw").size(), 1u);
  EXPECT_EQ(pass.ViewCount(0), 1u);
}

TEST_F(VfxPassTest, AViewRecordWhoseUniformBufferFailedIsCompletedAtItsNextUse) {
  Start();
  renderer.frameCount = 1;
  Hand(List(1, {Group(0, 0, 1)}));
  pass.RecordWorld(World());
  Hand(List(1, {Group(0, 0, 1)}));  // a second view: a new record
  // The new record creates its quad buffer first and its uniform buffer second, so call number
  // "made so far + 2" hits the uniform buffer. The record is then half complete, with quads but no
  // place for the uniform block.
  device.failBufferCall = device.bufferDescs.size() + 2;  // its quad buffer, then its uniform buffer
  pass.RecordWorld(World());
  EXPECT_EQ(commands.Find("Draw").size(), 1u);
  ASSERT_EQ(pass.ViewCount(0), 2u);
  EXPECT_EQ(pass.UniformBuffer(0, 1).handle, 0u);
  // The same list in the same frame returns to the half-made record. Its missing buffer is created
  // now and the draw goes through, and the count stays at two because no third record is needed.
  pass.RecordWorld(World());
  EXPECT_EQ(commands.Find("Draw").size(), 2u);
  EXPECT_NE(pass.UniformBuffer(0, 1).handle, 0u);
  EXPECT_EQ(pass.ViewCount(0), 2u);
}

// ------------------------------------------------------------ descriptors

TEST_F(VfxPassTest, SetsAreWrittenOnlyWhenAViewOrTheImageCountChanges) {
  Start();
  Hand(List(1, {Group(0, 0, 1)}));
  const std::uint64_t set = pass.Set(0, 0, 0);
  // Each frame number is new, so the pass starts at the slot's first record again and reuses its
  // set. The views haven't changed, so the four writes of the first frame serve all three.
  for (std::uint64_t frame = 1; frame <= 5; frame += 2) {
    renderer.frameCount = frame;
    pass.RecordWorld(World());
  }
  EXPECT_EQ(WritesOf(set), 4u);
  EXPECT_EQ(ViewAt(set, 1), 0x51u);
  EXPECT_EQ(ViewAt(set, 2), 0x53u);
  // Destroying any image forces the next write.
  gpu::ImageDesc desc;
  desc.format = 37;
  desc.width = desc.height = 1;
  gpu::ImageResource image;
  ASSERT_TRUE(device.CreateImage(desc, image));
  device.DestroyImage(image);
  renderer.frameCount = 7;
  pass.RecordWorld(World());
  EXPECT_EQ(WritesOf(set), 8u);
  // So does another depth view.
  renderer.frameCount = 9;
  SceneVfxContext moved = World();
  moved.depthView = 0x71;
  pass.RecordWorld(moved);
  EXPECT_EQ(WritesOf(set), 12u);
  EXPECT_EQ(ViewAt(set, 1), 0x71u);
  // The four writes: quads whole, depth in the depth read-only layout, the
  // scene copy shader-read, 144 uniform bytes at the set's offset.
  std::vector<FakeDevice::ResolvedWrite> last(device.writes.end() - 4, device.writes.end());
  EXPECT_EQ(last[0].binding, 0u);
  EXPECT_EQ(last[0].list, gpu::DescriptorList::Buffers);
  EXPECT_EQ(last[3].binding, 3u);
}

// ------------------------------------------------------------ liquids

TEST_F(VfxPassTest, AScenelessLiquidDrawsInTheEffectsTarget) {
  Start();
  // A liquid that needs no scene copy belongs to the effects target, so phase 1 passes it over and
  // phase 2 takes it. The multiply group does the reverse: blend modes 3 to 5 have no pipeline for
  // the two-layer target and stay in the scene.
  vfx::QuadGroup liquid = Group(0, 0, 1, 5.0f);
  liquid.liquid = 1;  // not opaque, blend 0: plain unless HV_VFX_LIQUID_SCENE
  vfx::QuadGroup multiply = Group(0, 1, 1, 4.0f, 0, 3);
  Hand(List(2, {liquid, multiply}));
  pass.RecordWorld(World(1));
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(1));
  commands.commands.clear();
  std::uint8_t drawn = 0;
  SceneVfxContext target = World(2);
  target.effectsDrawn = &drawn;
  pass.RecordWorld(target);
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(0));
  EXPECT_EQ(drawn, 1);
  // Phase 2 draws into both layers (variant 2) with set 2.
  EXPECT_EQ(Read<std::uint32_t>(commands.Find("PushConstants")[0].data, 100), 2u);
  EXPECT_EQ(commands.Find("BindSets")[0].args[4], pass.Set(0, 0, 2));
  // The effects target samples the reduced depth view 0x52, not the 0x51 of the scene, which is
  // one reason why it needs a set of its own.
  EXPECT_EQ(ViewAt(pass.Set(0, 0, 2), 1), 0x52u);
  const gpu::GraphicsPipelineDesc& last = device.graphicsDescs.back();
  EXPECT_EQ(last.colorFormats.size(), 2u);
  // Phase 0 draws every world group.
  commands.commands.clear();
  renderer.frameCount = 2;
  pass.RecordWorld(World(0));
  // With no target to split them over, both groups go into one pass and the farther liquid, at
  // depth 5, is drawn before the multiply group at depth 4.
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(0, 1));
}

// An opaque liquid reads what is behind it from a copy of the scene. `a` and `b` follow each other
// directly and share one copy. `between` then draws into the scene, so the copy is out of date for
// `c` and a second one is taken: two copies for three liquids.
TEST_F(VfxPassTest, AdjacentLiquidsShareOneSceneCopy) {
  Start();
  vfx::QuadGroup a = Group(0, 0, 1, 9.0f);
  a.liquid = 1;
  a.liquidOpaque = 1;
  vfx::QuadGroup b = a;
  b.firstQuad = 1;
  b.depth = 8.0f;
  vfx::QuadGroup between = Group(0, 2, 1, 7.0f, 0, 3);
  vfx::QuadGroup c = a;
  c.firstQuad = 3;
  c.depth = 6.0f;
  Hand(List(4, {a, b, between, c}));
  int copies = 0;
  SceneVfxContext context = World(1);
  context.grabScene = [&] { ++copies; };
  pass.RecordWorld(context);
  EXPECT_EQ(copies, 2);
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(0, 1, 2, 3));
  // Bound once, and again after the second copy.
  EXPECT_EQ(commands.Find("BindSets").size(), 2u);
  const auto pushes = commands.Find("PushConstants");
  EXPECT_FLOAT_EQ(Read<float>(pushes[0].data, 76), 1.0f);  // 1080 / 1080
  // The third push belongs to the group that is no liquid. It gets a scale of 0 although a copy
  // was taken before it, so the scale is set per group and not per pass.
  EXPECT_FLOAT_EQ(Read<float>(pushes[2].data, 76), 0.0f);
  // Without a scene copy image no copy is taken and the scale is 0.
  copies = 0;
  commands.commands.clear();
  renderer.frameCount = 2;
  context.sceneCopyView = 0;
  pass.RecordWorld(context);
  EXPECT_EQ(copies, 0);
  EXPECT_FLOAT_EQ(Read<float>(commands.Find("PushConstants")[0].data, 76), 0.0f);
}

// Here the opaque liquid is drawn a second time, now for its depth alone. The clear liquid and the
// ordinary group are left out, so they don't write any depth. The scale, the variant and the debug
// word are all pushed as 0.
TEST_F(VfxPassTest, TheLiquidDepthDrawsOnlyOpaqueLiquidsWithoutColour) {
  Start();
  vfx::QuadGroup opaque = Group(0, 0, 1, 2.0f, 0, 5);
  opaque.liquid = 1;
  opaque.liquidOpaque = 1;
  opaque.cullFace = 1;
  vfx::QuadGroup clear = Group(0, 1, 1, 1.0f);
  clear.liquid = 1;
  Hand(List(2, {opaque, clear, Group(0, 0, 1)}));
  pass.RecordLiquidDepth(World());
  ASSERT_THAT(DrawnFirstQuads(commands), ElementsAre(0));
  const auto push = commands.Find("PushConstants")[0].data;
  EXPECT_FLOAT_EQ(Read<float>(push, 76), 0.0f);
  EXPECT_EQ(Read<std::uint32_t>(push, 100), 0u);
  EXPECT_EQ(Read<std::uint32_t>(push, 108), 0u);
  const gpu::GraphicsPipelineDesc& desc = device.graphicsDescs.back();
  EXPECT_TRUE(desc.colorFormats.empty());
  // 126 is the 32-bit float depth format. With depth writing on and no colour format, the pipeline
  // has the depth image as its one output.
  EXPECT_EQ(desc.depthFormat, 126u);
  EXPECT_TRUE(desc.depthWrite);
  EXPECT_EQ(desc.cullMode, 2u);
  const std::uint64_t set = pass.Set(0, 0, 3);
  // Both image bindings name the scene copy. The depth view 0x51 is the image being written here,
  // so it isn't bound for sampling at the same time, yet binding 1 still needs a valid view.
  EXPECT_EQ(ViewAt(set, 1), 0x53u);
  EXPECT_EQ(ViewAt(set, 2), 0x53u);
  // Nothing without a scene copy image or an opaque liquid.
  commands.commands.clear();
  SceneVfxContext none = World();
  none.sceneCopyView = 0;
  pass.RecordLiquidDepth(none);
  Hand(List(2, {clear}));
  pass.RecordLiquidDepth(World());
  EXPECT_THAT(commands.commands, IsEmpty());
}

// The effects pass opens with culling off, and on Vulkan the pipeline's cull
// mode is not used: each group sets its own before it draws.
TEST_F(VfxPassTest, EachGroupDrawsWithItsOwnCullMode) {
  Start();
  struct Case {
    const char* name;
    std::function<void(VfxPass&, const SceneVfxContext&)> record;
  };
  const Case cases[] = {
      {"world", [](VfxPass& p, const SceneVfxContext& c) { p.RecordWorld(c); }},
      {"liquid depth", [](VfxPass& p, const SceneVfxContext& c) { p.RecordLiquidDepth(c); }},
  };
  vfx::QuadGroup closed = Group(0, 0, 1, 2.0f, 0, 5);
  closed.liquid = 1;
  closed.liquidOpaque = 1;
  closed.cullFace = 1;
  vfx::QuadGroup open = closed;
  open.firstQuad = 1;
  open.depth = 1.0f;
  open.cullFace = 0;
  Hand(List(2, {closed, open}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.commands.clear();
    ++renderer.frameCount;
    c.record(pass, World());
    ASSERT_THAT(DrawnFirstQuads(commands), ElementsAre(0, 1));
    // The closed group is farther away and draws first with back faces culled (2), then the open
    // one with culling off (0). If the second group set nothing it would show 2, and if the pass
    // relied on its pipelines both would show -1.
    EXPECT_THAT(CullModesAtDraws(commands), ElementsAre(2, 0));
  }
}

// ------------------------------------------------------------ filter

TEST_F(VfxPassTest, TheFilterDrawsFlaresThenScreenGroups) {
  Start();
  // The groups are listed out of order on purpose. Flares at depths 2 and 1 give quads 3 and 1,
  // then the screen group gives quad 0. Quad 2 belongs to a world group, which the filter leaves
  // to the world pass.
  vfx::RenderList list = List(4, {Group(2, 0, 1, 0, 1), Group(1, 1, 1, 1.0f), Group(0, 2, 1), Group(1, 3, 1, 2.0f)});
  list.nearZ = 0.25f;
  Hand(list);
  pass.RecordFilter(Filter(3));
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(3, 1, 0));
  const auto push = commands.Find("PushConstants")[0].data;
  // Corners of these spaces need no camera, so the pass pushes an identity matrix and a camera
  // position of zero. The near plane comes from the list and the exposure from the context.
  EXPECT_FLOAT_EQ(Read<float>(push, 0), 1.0f);  // the identity
  EXPECT_FLOAT_EQ(Read<float>(push, 4), 0.0f);
  EXPECT_FLOAT_EQ(Read<float>(push, 64), 0.0f);
  EXPECT_FLOAT_EQ(Read<float>(push, 80), 2.0f);
  EXPECT_FLOAT_EQ(Read<float>(push, 84), 0.25f);
  EXPECT_EQ(Read<std::uint32_t>(push, 100), 1u);
  const gpu::GraphicsPipelineDesc& desc = device.graphicsDescs.back();
  // There is no depth attachment and so no depth test. The filter samples the depth image through
  // binding 1 instead, which is why it records nothing when that view is missing.
  EXPECT_EQ(desc.depthFormat, 0u);
  EXPECT_FALSE(desc.depthTest);
  EXPECT_EQ(ViewAt(pass.Set(0, 0, 1), 1), 0x62u);
  EXPECT_EQ(ViewAt(pass.Set(0, 0, 1), 2), 0x61u);
  // Only the asked spaces; nothing without a depth view.
  commands.commands.clear();
  renderer.frameCount = 2;
  pass.RecordFilter(Filter(2));
  EXPECT_THAT(DrawnFirstQuads(commands), ElementsAre(0));
  commands.commands.clear();
  SceneFilterContext noDepth = Filter(3);
  noDepth.depthView = 0;
  pass.RecordFilter(noDepth);
  EXPECT_THAT(commands.commands, IsEmpty());
}

// ------------------------------------------------------------ blocks

TEST(VfxPassBlocks, ThePushBlockByteByByte) {
  float matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i + 1);
  VfxPushValues v;
  v.viewProjection = matrix;
  v.cameraPosition[0] = 4.0f;
  v.cameraPosition[1] = 5.0f;
  v.cameraPosition[2] = 6.0f;
  v.liquidScale = 0.5f;
  v.exposure = 0.125f;
  v.nearPlane = 0.05f;
  v.width = 0;  // counts as 1
  v.height = 200;
  v.firstQuad = 77;
  v.variant = 2;
  v.blendMode = 4;
  v.debug = 1;
  const auto b = MakeVfxPushBlock(v);
  std::vector<std::uint8_t> bytes(b.begin(), b.end());
  ASSERT_EQ(bytes.size(), 112u);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(Read<float>(bytes, 4 * i), matrix[i]);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 64), 4.0f);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 72), 6.0f);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 76), 0.5f);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 80), 0.125f);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 84), 0.05f);
  // Bytes 88 and 92 hold the inverse of the size. The width of 0 is raised to 1 before dividing,
  // giving 1.0 and not infinity, while the height of 200 gives 0.005.
  EXPECT_FLOAT_EQ(Read<float>(bytes, 88), 1.0f);
  EXPECT_FLOAT_EQ(Read<float>(bytes, 92), 1.0f / 200.0f);
  EXPECT_EQ(Read<std::uint32_t>(bytes, 96), 77u);
  EXPECT_EQ(Read<std::uint32_t>(bytes, 100), 2u);
  EXPECT_EQ(Read<std::uint32_t>(bytes, 104), 4u);
  EXPECT_EQ(Read<std::uint32_t>(bytes, 108), 1u);
}

TEST_F(VfxPassTest, TheWorldWritesItsUniformBlockAndTheFilterBlockStaysZero) {
  Start();
  Hand(List(2, {Group(0, 0, 1), Group(1, 1, 1)}));
  SceneVfxContext c = World(0);
  // The bytes run from 1 to 128, so none is zero and a byte that was not copied shows up against
  // the zeroed buffer.
  for (std::size_t i = 0; i < 128; ++i) c.atmosphere[i] = static_cast<std::uint8_t>(i + 1);
  c.atmosphereValid = 1;
  c.enhancedHdr = 1;
  pass.RecordWorld(c);
  pass.RecordFilter(Filter(1));
  SceneVfxContext target = World(2);
  target.atmosphere = c.atmosphere;
  target.atmosphereValid = 7;
  pass.RecordWorld(target);
  // All three calls use one list in one frame, so they share this record. Each set has its own
  // 256-byte block: the world at 0, the filter at 256, the effects target at 512. Within a block
  // the atmosphere takes 128 bytes, followed by its valid word, the HDR word and 8 zero bytes, 144
  // in all.
  const auto& memory = *device.BufferMemory(pass.UniformBuffer(0, 0).handle);
  for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(memory[i], i + 1) << i;
  EXPECT_EQ(Read<std::uint32_t>(memory, 128), 1u);
  EXPECT_EQ(Read<std::uint32_t>(memory, 132), 1u);
  EXPECT_EQ(Read<std::uint64_t>(memory, 136), 0u);
  EXPECT_EQ(std::count(memory.begin() + 256, memory.begin() + 512, 0), 256);
  EXPECT_EQ(memory[512], 1u);
  EXPECT_EQ(Read<std::uint32_t>(memory, 512 + 128), 7u);
  // The second context never set the HDR flag, so this word is 0 while the world block keeps its
  // 1. The blocks don't overwrite one another.
  EXPECT_EQ(Read<std::uint32_t>(memory, 512 + 132), 0u);
  EXPECT_THAT(device.flushes, Contains(std::pair<std::uint64_t, std::uint64_t>{512, 144}));
  // The uniform binding: 144 bytes at the set's offset.
  EXPECT_EQ(MakeVfxUniformBlock(c).size(), 144u);
}

// ------------------------------------------------------------ pipelines

TEST(VfxPassPipelines, TheBlendTable) {
  // The key's numbers are, in order: colour format, depth format, blend mode, depth test, face
  // culling, dual target and depth write. A colour format of 0 means no colour attachment.
  struct Row {
    VfxPass::PipelineKey key;
    bool enable;
    std::uint32_t colour[3];  // source, destination, operation
    std::uint32_t alpha[2];   // source, destination (operation ADD)
    std::uint32_t mask;
    std::size_t attachments;
  };
  // Vulkan's blend factors and operations. Mode 0 adds the source to the destination times one
  // minus source alpha, so colours come premultiplied. Mode 1 adds, 2 subtracts the source from
  // the destination, 3 multiplies, 4 keeps the smaller value and 5 overwrites without blending.
  constexpr std::uint32_t kOne = 1, kZero = 0, kOmsa = 7, kDst = 4, kAdd = 0, kRevSub = 2, kMin = 3;
  const Row rows[] = {
      {{97, 126, 0, 1, 0, 0, 0}, true, {kOne, kOmsa, kAdd}, {kOne, kOmsa}, 0xF, 1},
      {{97, 126, 0, 1, 0, 1, 0}, true, {kOne, kOmsa, kAdd}, {kZero, kOmsa}, 0xF, 2},
      {{97, 0, 0, 0, 0, 0, 0}, true, {kOne, kOmsa, kAdd}, {kZero, kOne}, 0x7, 1},
      {{97, 126, 1, 1, 0, 0, 0}, true, {kOne, kOne, kAdd}, {kZero, kOne}, 0x7, 1},
      {{97, 126, 1, 1, 0, 1, 0}, true, {kOne, kOne, kAdd}, {kZero, kOne}, 0xF, 2},
      {{97, 126, 2, 1, 0, 0, 0}, true, {kOne, kOne, kRevSub}, {kZero, kOne}, 0x7, 1},
      {{97, 126, 3, 1, 0, 0, 0}, true, {kDst, kZero, kAdd}, {kZero, kOne}, 0x7, 1},
      {{97, 0, 4, 0, 0, 0, 0}, true, {kOne, kOne, kMin}, {kZero, kOne}, 0x7, 1},
      {{97, 126, 5, 1, 0, 0, 0}, false, {0, 0, 0}, {0, 0}, 0xF, 1},
      {{97, 0, 5, 0, 0, 0, 0}, false, {0, 0, 0}, {0, 0}, 0x7, 1},
      {{0, 126, 5, 1, 1, 0, 1}, false, {0, 0, 0}, {0, 0}, 0xF, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(r.key.blendMode) << " depth " << int(r.key.depthTest)
                                    << " dual " << int(r.key.dualTarget));
    const gpu::GraphicsPipelineDesc d = VfxPass::PipelineDesc(r.key);
    EXPECT_EQ(d.vertexShader, "vfx_particle.vert");
    EXPECT_EQ(d.fragmentShader, "vfx_particle.frag");
    EXPECT_TRUE(d.explicitBlending);
    ASSERT_EQ(d.colorFormats.size(), r.attachments);
    ASSERT_EQ(d.blendStates.size(), r.attachments);
    EXPECT_EQ(d.depthFormat, r.key.depthFormat);
    EXPECT_EQ(d.depthTest, r.key.depthTest != 0);
    EXPECT_EQ(d.depthWrite, r.key.depthWrite != 0);
    // 6 is "greater or equal", so depth is reversed: nearer surfaces hold larger values, and a
    // comparison of "less" would hide the effects in front.
    EXPECT_EQ(d.depthCompareOp, 6u);
    EXPECT_EQ(d.cullMode, r.key.cullFace != 0 ? 2u : 0u);
    EXPECT_TRUE(d.attributes.empty());
    EXPECT_EQ(d.vertexKind, 0u);
    for (const gpu::BlendState& b : d.blendStates) {
      EXPECT_EQ(b.enable, r.enable);
      EXPECT_EQ(b.writeMask, r.mask);
      // With blending off the device ignores the factors, so their values are not pinned down
      // here.
      if (!r.enable) continue;
      EXPECT_EQ(b.srcColor, r.colour[0]);
      EXPECT_EQ(b.dstColor, r.colour[1]);
      EXPECT_EQ(b.colorOp, r.colour[2]);
      EXPECT_EQ(b.srcAlpha, r.alpha[0]);
      EXPECT_EQ(b.dstAlpha, r.alpha[1]);
      EXPECT_EQ(b.alphaOp, 0u);
    }
  }
}

// Modes 0 to 2 have four keys per culling state: scene, effects target, liquid depth and filter.
// Modes 3 to 5 lack the effects target and have three. That makes 3 * 4 * 2 + 3 * 3 * 2 = 24 + 18
// = 42.
TEST(VfxPassPipelines, TheFortyTwoWarmupKeysInOrder) {
  const auto keys = VfxPass::WarmupKeys(gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::D32_SFLOAT,
                                        gpu::Format::R8G8B8A8_UNORM);
  ASSERT_EQ(keys.size(), 42u);
  using K = VfxPass::PipelineKey;
  const std::vector<K> mode0 = {
      {97, 126, 0, 1, 0, 0, 0}, {97, 126, 0, 1, 0, 1, 0}, {0, 126, 0, 1, 0, 0, 1}, {37, 0, 0, 0, 0, 0, 0},
      {97, 126, 0, 1, 1, 0, 0}, {97, 126, 0, 1, 1, 1, 0}, {0, 126, 0, 1, 1, 0, 1}, {37, 0, 0, 0, 1, 0, 0}};
  EXPECT_TRUE(std::equal(mode0.begin(), mode0.end(), keys.begin()));
  // Modes 3 to 5 have no effects-target key: three keys per cull.
  const std::vector<K> mode5 = {{97, 126, 5, 1, 0, 0, 0}, {0, 126, 5, 1, 0, 0, 1}, {37, 0, 5, 0, 0, 0, 0},
                                {97, 126, 5, 1, 1, 0, 0}, {0, 126, 5, 1, 1, 0, 1}, {37, 0, 5, 0, 1, 0, 0}};
  EXPECT_TRUE(std::equal(mode5.begin(), mode5.end(), keys.end() - 6));
  // A repeated key would queue a job that finds its pipeline already cached, and the count of 42
  // would no longer equal the number of pipelines made.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_FALSE(keys[i] == keys[j]) << i << " " << j;
  }
}

TEST_F(VfxPassTest, TheWarmupQueuesFortyTwoJobsThatMakeThePipelines) {
  Start();
  vk::PipelineWarmup warmup;
  pass.AddPipelineWarmup(warmup, gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::D32_SFLOAT,
                         gpu::Format::R16G16B16A16_SFLOAT);
  ASSERT_EQ(warmup.jobs.size(), 42u);
  unsigned made = 0;
  for (auto& job : warmup.jobs) made += job();
  EXPECT_EQ(made, 42u);
  // A filter key's pipeline equals a world key's only by its formats: 97
  // for both, depth 0 apart; all are distinct.
  EXPECT_EQ(device.LivePipelines(), 42u);
  // The layout and the texture slot constants.
  const gpu::GraphicsPipelineDesc& d = device.graphicsDescs.front();
  EXPECT_NE(d.layout, 0u);
  ASSERT_EQ(d.specialization.size(), 2u);
  EXPECT_EQ(d.specialization[0].value, textures.TextureCapacity());
  // Asked again: the cached ones, nothing new.
  for (auto& job : warmup.jobs) made += job();
  EXPECT_EQ(device.graphicsDescs.size(), 42u);
}

TEST_F(VfxPassTest, AFailedPipelineIsCachedAndItsGroupsSkipped) {
  Start();
  device.failingShaders = {"vfx_particle.frag"};
  Hand(List(2, {Group(0, 0, 1), Group(0, 1, 1)}));
  pass.RecordWorld(World());
  renderer.frameCount = 2;
  pass.RecordWorld(World());
  EXPECT_THAT(commands.Find("Draw"), IsEmpty());
  // Four groups over two frames ask for the same key, yet creation is tried once. The failure is
  // stored as 0, so a broken shader doesn't cost a compile attempt in each frame.
  EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "CreateGraphicsPipeline"), 1);
}

TEST_F(VfxPassTest, TwoThreadsAskingForOneKeyKeepOnePipeline) {
  Start();
  std::mutex mutex;
  std::condition_variable arrived;
  int inside = 0;
  // Holds each thread inside the creation until the other has arrived, so both have missed the
  // cache before either stores a result. The pass must therefore create pipelines without holding
  // its cache lock. If it held the lock, the second thread could not get here and the test would
  // hang.
  device.beforeGraphicsPipeline = [&] {
    std::unique_lock lock(mutex);
    ++inside;
    arrived.notify_all();
    arrived.wait(lock, [&] { return inside >= 2; });
  };
  const VfxPass::PipelineKey key{97, 126, 1, 1, 0, 0, 0};
  std::uint64_t got[2] = {};
  std::thread a([&] { got[0] = pass.GetPipeline(key); });
  std::thread b([&] { got[1] = pass.GetPipeline(key); });
  a.join();
  b.join();
  // The hook refers to locals of this test, while the device lives on in the fixture until after
  // TearDown. Clearing it leaves no dangling references behind.
  device.beforeGraphicsPipeline = nullptr;
  EXPECT_NE(got[0], 0u);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(device.graphicsDescs.size(), 2u);  // both made one
  EXPECT_EQ(device.LivePipelines(), 1u);      // the second was destroyed
  EXPECT_EQ(pass.GetPipeline(key), got[0]);
}

// Of two threads racing for one key, the first stores a failed creation
// (video memory ran out for it) before the second's succeeds: the working
// pipeline is kept, not destroyed for the stored failure.
TEST_F(VfxPassTest, ARacingPipelineThatWorkedReplacesAStoredFailure) {
  Start();
  device.failingShaders = {"vfx_particle.frag"};
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int done = 0;
  // Fixes the order of the race. The first thread waits until both are past the cache, then fails
  // on the listed shader. The second waits until the first has returned from GetPipeline, by which
  // time the failure is stored, and clears the list so that its own creation works.
  device.beforeGraphicsPipeline = [&] {
    std::unique_lock lock(mutex);
    const int me = ++inside;
    changed.notify_all();
    if (me == 1) {
      changed.wait(lock, [&] { return inside >= 2; });  // both past the cache look-up
    } else {
      changed.wait(lock, [&] { return done >= 1; });  // the first stored its failure
      device.failingShaders.clear();
    }
  };
  const VfxPass::PipelineKey key{97, 126, 1, 1, 0, 0, 0};
  std::uint64_t got[2] = {};
  const auto ask = [&](std::uint64_t& out) {
    out = pass.GetPipeline(key);
    std::lock_guard lock(mutex);
    // Raised after GetPipeline has returned and not inside the hook, because the waiting thread
    // needs the failure to be in the cache, not merely on its way there.
    ++done;
    changed.notify_all();
  };
  std::thread a(ask, std::ref(got[0]));
  std::thread b(ask, std::ref(got[1]));
  a.join();
  b.join();
  device.beforeGraphicsPipeline = nullptr;
  EXPECT_EQ(device.graphicsDescs.size(), 2u);
  // Either thread may enter first, so the test doesn't ask which one failed. The smaller answer
  // must be 0 and the larger one the pipeline that was made.
  EXPECT_EQ(std::min(got[0], got[1]), 0u);  // the failed one answered its own failure
  const std::uint64_t made = std::max(got[0], got[1]);
  EXPECT_NE(made, 0u);
  EXPECT_EQ(device.LivePipelines(), 1u);
  EXPECT_EQ(pass.GetPipeline(key), made);
  EXPECT_EQ(device.graphicsDescs.size(), 2u);  // from the cache
}

// ------------------------------------------------------------ counter

TEST_F(VfxPassTest, TheDrawnCounterStopsAt255) {
  Start();
  // 300 is past the range of the 8-bit counter. If it wrapped, it would end at 300 - 256 = 44, and
  // at exactly 256 draws it would read 0, as if nothing had been drawn. All groups are still
  // drawn; the count alone stops.
  std::vector<vfx::QuadGroup> groups(300, Group(0, 0, 1));
  Hand(List(1, groups));
  std::uint8_t drawn = 0;
  SceneVfxContext c = World(2);
  c.effectsDrawn = &drawn;
  pass.RecordWorld(c);
  EXPECT_EQ(commands.Find("Draw").size(), 300u);
  EXPECT_EQ(drawn, 255);
}

// ------------------------------------------------------------ textures

std::uint32_t MakeTexture(TextureManager& textures, const std::string& name, std::uint32_t layers) {
  // One RGBA texel is 4 bytes, so the data covers all layers of a 1x1 image: 4 bytes for a flat
  // texture and 24 for the six faces of a cube.
  const std::vector<std::uint8_t> texels(4 * layers, 200);
  const TextureLevel level{1, 1, texels.data(), texels.size()};
  return textures.Create(name, gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1), layers);
}

TEST_F(VfxPassTest, TextureLookupsAreCachedFailuresIncluded) {
  pass.Init(&renderer, &textures, &vfs);
  const std::uint32_t flame = MakeTexture(textures, "/fx/flame", 1);
  LogCapture log;
  EXPECT_EQ(pass.TextureId(""), 0u);
  // The texture was created without the extension, so the lookup drops ".ftex" before it asks the
  // manager. The empty name above means "no texture" and gives 0 without a warning.
  EXPECT_EQ(pass.TextureId("/fx/flame.ftex"), flame);
  EXPECT_EQ(pass.TextureId("/fx/gone"), 0u);
  // The second question is answered from the cache. The single warning below proves it, since a
  // fresh search would log the miss again.
  EXPECT_EQ(pass.TextureId("/fx/gone"), 0u);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vfx: texture /fx/gone not found"));
  // Cubes: the raw load of the name.
  MakeTexture(textures, "/fx/room#raw", 6);
  MakeTexture(textures, "/fx/flat#raw", 1);
  // Cube indices may start at 0, so -1 marks a missing cube, whereas for a texture id 0 already
  // means missing. A texture with one layer instead of six is refused with its own message, so the
  // shader is never given a flat image as a cube.
  EXPECT_EQ(pass.ReflectionCube(""), -1);
  const std::int32_t room = pass.ReflectionCube("/fx/room");
  EXPECT_GE(room, 0);
  EXPECT_EQ(pass.ReflectionCube("/fx/room"), room);
  EXPECT_EQ(pass.ReflectionCube("/fx/flat"), -1);
  EXPECT_EQ(pass.ReflectionCube("/fx/none"), -1);
  EXPECT_EQ(pass.ReflectionCube("/fx/none"), -1);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vfx: texture /fx/gone not found",
                                             "vfx: reflection cube /fx/flat is not a cube map",
                                             "vfx: reflection cube /fx/none not found"));
  // Without a texture manager or file system: nothing.
  VfxPass bare;
  EXPECT_EQ(bare.TextureId("/fx/flame"), 0u);
  EXPECT_EQ(bare.ReflectionCube("/fx/room"), -1);
}

// A model's textures are releasable and freed with its last reference. An
// effect that looked up the same texture holds its own reference, so the
// slot it cached is not freed (and handed to another texture) under it; the
// pass drops its references when it goes.
TEST_F(VfxPassTest, AnEffectHoldsTheTexturesItCached) {
  // Textures created while this counter is above zero are freed with their last reference. The
  // counter goes back down at once, so "/fx/other" further on is an ordinary texture.
  ++textures.releasableCreations;
  const std::uint32_t flame = MakeTexture(textures, "/fx/flame", 1);
  const std::uint32_t room = MakeTexture(textures, "/fx/room#raw", 6);
  --textures.releasableCreations;
  textures.AddRef(flame);  // the model's references
  textures.AddRef(room);
  {
    VfxPass local;
    local.Init(&renderer, &textures, &vfs);
    ASSERT_EQ(local.TextureId("/fx/flame"), flame);
    ASSERT_GE(local.ReflectionCube("/fx/room"), 0);
    // The result is the number of textures freed. It is 0 because the pass took its own reference
    // when it cached the lookup.
    EXPECT_EQ(textures.Release(flame), 0u);  // the model lets go: nothing freed
    EXPECT_EQ(textures.Release(room), 0u);
    EXPECT_EQ(textures.Find("/fx/flame"), flame);
    // If one of the slots had been freed above, this new texture could take it over, and the id
    // cached by the pass would silently show the wrong image.
    const std::uint32_t other = MakeTexture(textures, "/fx/other", 1);
    EXPECT_NE(other, flame);
    EXPECT_NE(other, room);
    EXPECT_EQ(local.TextureId("/fx/flame"), flame);
  }
  // The pass's references went with it: the last ones, so both are freed.
  EXPECT_EQ(textures.Find("/fx/flame"), 0u);
  EXPECT_EQ(textures.Find("/fx/room#raw"), 0u);
}

// A texture source whose reads wait until the test opens the gate.
class GatedSource final : public TextureSource {
 public:
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t) const override {
    std::unique_lock lock(mutex_);
    // The predicate covers both orders: a read that starts after Open sees the flag and returns at
    // once, so an early notification isn't lost.
    opened_.wait(lock, [&] { return open_; });
    return std::nullopt;
  }
  void Open() {
    {
      // The lock is released before the waiters are woken, so they don't wake up just to block on
      // it again.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

TEST_F(VfxPassTest, ATextureStillDecodingIsTheClearTextureAndAskedAgain) {
  Start();
  GatedSource gated;
  textures.DecodeAhead(gated, {"/fx/slow"});
  EXPECT_EQ(pass.TextureId("/fx/slow"), TextureManager::kClear);
  EXPECT_EQ(pass.TextureId("/fx/slow"), TextureManager::kClear);
  // The gate must open before the loop below, which waits for the decoding thread to be done. The
  // loop also makes sure that no read is still using `gated` when it goes out of scope.
  gated.Open();
  while (textures.IsDecoding("/fx/slow")) std::this_thread::yield();
  LogCapture log;
  EXPECT_EQ(pass.TextureId("/fx/slow"), 0u);  // decoded to nothing: missing, now cached
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vfx: texture /fx/slow not found"));
}

TEST_F(VfxPassTest, PrefetchHandsOverOnlyUnknownNamesAndSetListFinishesFour) {
  Start();
  // A source over no archive finds nothing, so each decode finishes without a texture. That is
  // enough here, as the test counts finished decodes and not their results.
  const QarTextureSource none(static_cast<const QarArchive*>(nullptr));
  EXPECT_EQ(pass.TextureId("/fx/gone"), 0u);  // known now, as missing
  pass.PrefetchTextures({"", "/fx/gone", "/fx/a"});
  // The name was looked up before and is cached as missing, so the prefetch drops it, as it drops
  // the empty name. Decoding it again could not change the cached answer.
  EXPECT_FALSE(textures.IsDecoding("/fx/gone"));
  while (textures.IsDecoding("/fx/a")) std::this_thread::yield();
  EXPECT_EQ(textures.FinishDecoded(none, 100), 1);  // only "/fx/a" was queued
  // Six finished decodes: one SetList takes four of them.
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("/fx/n" + std::to_string(i));
  pass.PrefetchTextures(names);
  // Waits until the decoding threads are through with all six. Otherwise SetList could find fewer
  // than four ready and the remainder would depend on timing.
  for (const std::string& n : names) {
    while (textures.IsDecoding(n)) std::this_thread::yield();
  }
  vfx::RenderList empty;
  pass.SetList(empty);
  // Four of the six were finished by SetList, so two remain. The limit of four spreads the cost of
  // finishing many new textures over several lists, and an empty list takes its share as well.
  EXPECT_EQ(textures.FinishDecoded(none, 100), 2);
}

}  // namespace
}  // namespace hv
