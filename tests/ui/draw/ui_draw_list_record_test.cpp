// The GPU half of the UI draw list on the fake device: Init and its failures,
// Shutdown, the upload, the binding of the output image, the pipeline choice
// and rebuild, and the commands a recording makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::ui {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::FakeDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kRgba8 = 37;
constexpr std::uint32_t kBgra8 = 44;

// A fake device whose creations of the kinds the UI makes can be made to fail.
class FailingDevice : public FakeDevice {
 public:
  // While one of these flags is set, the matching call returns handle 0 without reaching
  // FakeDevice, so nothing is created that would need destroying. The description is still
  // recorded.
  bool failSampler = false;
  bool failSetLayout = false;
  bool failPool = false;
  bool failPipelineLayout = false;
  int samplers = 0;

  std::uint64_t CreateSampler(const gpu::SamplerDesc& d) override {
    ++samplers;
    lastSampler = d;
    return failSampler ? 0 : FakeDevice::CreateSampler(d);
  }
  std::uint64_t CreateSetLayout(const gpu::SetLayoutDesc& d) override {
    setLayouts.push_back(d);
    return failSetLayout ? 0 : FakeDevice::CreateSetLayout(d);
  }
  std::uint64_t CreateDescriptorPool(const gpu::DescriptorPoolDesc& d) override {
    pools.push_back(d);
    return failPool ? 0 : FakeDevice::CreateDescriptorPool(d);
  }
  std::uint64_t CreatePipelineLayout(const gpu::PipelineLayoutDesc& d) override {
    pipelineLayouts.push_back(d);
    return failPipelineLayout ? 0 : FakeDevice::CreatePipelineLayout(d);
  }
  // This call has no flag of its own. Pipeline failures are brought about through failingShaders
  // of the base class.
  std::uint64_t CreateGraphicsPipeline(const gpu::GraphicsPipelineDesc& d) override {
    pipelines.push_back(d);
    return FakeDevice::CreateGraphicsPipeline(d);
  }

  gpu::SamplerDesc lastSampler;
  // The texture manager is initialised on the same device before the list, so these vectors can
  // begin with its descriptions. That is why the tests look at back() for the ones made by the
  // list.
  std::vector<gpu::SetLayoutDesc> setLayouts;
  std::vector<gpu::DescriptorPoolDesc> pools;
  std::vector<gpu::PipelineLayoutDesc> pipelineLayouts;
  std::vector<gpu::GraphicsPipelineDesc> pipelines;
};

// A command list that also keeps the bytes of every push.
class PushRecordingList : public FakeCommandList {
 public:
  void PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                     const void* data) override {
    // The base call keeps the push in the command sequence. The bytes are copied here because the
    // pointer need only be valid during the call.
    FakeCommandList::PushConstants(layout, stages, offset, size, data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pushes.emplace_back(bytes, bytes + size);
  }
  // Mirrors the 12 bytes of a push: the reciprocals of the target's width and height, then the
  // index of the draw.
  struct Push {
    float rw, rh;
    std::uint32_t draw;
  };
  Push PushAt(std::size_t i) const {
    Push p{};
    // Copies no more than was pushed, so a short push leaves the remaining fields at zero instead
    // of reading past its end.
    std::memcpy(&p, pushes[i].data(), std::min(sizeof p, pushes[i].size()));
    return p;
  }
  std::vector<std::vector<std::uint8_t>> pushes;
};

int Count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// The names of the recorded commands in order, without their arguments, for checking a whole
// sequence at once.
std::vector<std::string> Ops(const FakeCommandList& list) {
  std::vector<std::string> ops;
  for (const FakeCommand& c : list.commands) ops.push_back(c.op);
  return ops;
}

// Joins one device, texture manager, renderer and draw list. The list is not initialised in SetUp,
// so a test can first arrange a failure or use the list without GPU objects; the others call Init
// themselves.
class UiDrawListRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    renderer.UseDevice(&device, false, 0);
    renderer.layerFormat = static_cast<gpu::Format>(kRgba8);
    gpu::ImageDesc desc;
    desc.format = kRgba8;
    desc.width = desc.height = 4;
    ASSERT_TRUE(device.CreateImage(desc, output));
    renderer.sceneColour = gpu::RenderTarget{output, 0, 0};
    // Taken once the texture manager and the output image exist, so any difference from this count
    // later on belongs to a draw list.
    objectsBeforeList = device.LiveObjects();
  }
  void TearDown() override {
    // The list goes first because it refers to the texture manager's set layout and to the view of
    // the output image. The misuse check comes last so that it covers the destroy calls as well.
    list.Shutdown();
    device.DestroyImage(output);
    textures.Release();
    EXPECT_THAT(device.misuse, IsEmpty());
  }

  bool Init() { return list.Init(&renderer, &textures); }

  // A frame of `additive` flags, one quad each.
  void Frame(const std::vector<int>& additive, gpu::Extent2D extent = {64, 32}) {
    // Each flag becomes one quad of six vertices and one draw command, so quad i starts at vertex
    // 6 * i. BeginFrame drops the previous frame's commands, which lets a test call this
    // repeatedly.
    list.BeginFrame(extent);
    for (int a : additive) {
      list.AddQuad({0, 0}, {8, 8}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(0), kUiEffectFill,
                   static_cast<std::uint8_t>(a));
    }
  }

  std::vector<std::uint64_t> BoundPipelines(const FakeCommandList& l) const {
    std::vector<std::uint64_t> out;
    for (const FakeCommand& c : l.Find("BindPipeline")) out.push_back(c.args[1]);
    return out;
  }

  // Writes of binding 1 of the UI's frame sets.
  int Binding1Writes() const {
    // The texture manager writes descriptors on the same device, so a write counts only if its set
    // belongs to one of the list's frames.
    return static_cast<int>(std::count_if(device.writes.begin(), device.writes.end(), [&](const auto& w) {
      return w.binding == 1 && std::any_of(list.Frames().begin(), list.Frames().end(),
                                           [&](const UiFrameBuffers& f) { return f.set == w.set; });
    }));
  }

  FailingDevice device;
  TextureManager textures;
  Renderer renderer;
  UiDrawList list;
  gpu::ImageResource output;
  std::size_t objectsBeforeList = 0;
};

TEST_F(UiDrawListRecord, InitMakesTheObjectsTheRecordingNeeds) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(list.device(), &device);
  // Sampler: linear, nearest mip, clamp to edge, top level only.
  EXPECT_EQ(device.lastSampler.magFilter, 1u);
  EXPECT_EQ(device.lastSampler.minFilter, 1u);
  EXPECT_EQ(device.lastSampler.mipmapMode, 0u);
  EXPECT_EQ(device.lastSampler.addressU, 2u);
  EXPECT_EQ(device.lastSampler.addressV, 2u);
  EXPECT_EQ(device.lastSampler.addressW, 2u);
  EXPECT_EQ(device.lastSampler.maxLod, 0.0f);
  EXPECT_LE(device.lastSampler.maxAnisotropy, 1.0f);
  // The UI set layout and its pool of two sets.
  const gpu::SetLayoutDesc& layout = device.setLayouts.back();
  ASSERT_EQ(layout.bindings.size(), 2u);
  EXPECT_EQ(layout.bindings[0].descriptorType, 7u);
  EXPECT_EQ(layout.bindings[1].descriptorType, 1u);
  EXPECT_EQ(layout.bindings[0].stageFlags, 0x10u);
  EXPECT_EQ(layout.bindings[1].stageFlags, 0x10u);
  EXPECT_EQ(device.pools.back().maxSets, 2u);
  // Two frame sets with their buffers, binding 0 written for each.
  ASSERT_EQ(list.Frames().size(), 2u);
  for (const UiFrameBuffers& f : list.Frames()) {
    // At 32 bytes a vertex this holds 2097152 / 32 = 65536 vertices, and at 176 bytes a state the
    // other buffer holds 360448 / 176 = 2048 states.
    EXPECT_EQ(f.vertexBuffer.size, 2097152u);
    EXPECT_EQ(f.stateBuffer.size, 360448u);
    EXPECT_NE(f.vertexBuffer.mapped, nullptr);
    EXPECT_NE(f.stateBuffer.mapped, nullptr);
    EXPECT_NE(f.set, 0u);
  }
  EXPECT_EQ(std::count_if(device.writes.begin(), device.writes.end(),
                          [this](const FakeDevice::ResolvedWrite& w) {
                            // Leaves out the texture manager's own set, which is written through
                            // the same device.
                            return w.set != textures.Set() && w.binding == 0 && w.count == 1;
                          }),
            2);
  // Set 0 is the texture set, set 1 the UI set; 12 push bytes for both stages.
  const gpu::PipelineLayoutDesc& pl = device.pipelineLayouts.back();
  EXPECT_THAT(pl.setLayouts, ElementsAre(textures.SetLayout(), ::testing::_));
  EXPECT_EQ(pl.pushConstantSize, 12u);
  EXPECT_EQ(pl.pushConstantStages, 0x11u);
  // Six pipelines for the target format, differing only in blending.
  ASSERT_EQ(device.pipelines.size(), 6u);
  // Each row gives the source and destination factors for colour, then those for alpha. The rows
  // form pairs: an even index is the plain pipeline and the odd one after it is its additive
  // partner, which differs in the colour destination factor. The PipelineChoice test shows which
  // pair is used when.
  const std::uint32_t blends[6][4] = {{6, 7, 0, 1}, {6, 1, 0, 1}, {6, 7, 1, 7},
                                      {6, 1, 0, 1}, {6, 7, 0, 7}, {6, 1, 0, 7}};
  for (std::size_t i = 0; i < 6; ++i) {
    const gpu::GraphicsPipelineDesc& d = device.pipelines[i];
    EXPECT_EQ(d.vertexShader, "ui_sprite.vert");
    EXPECT_EQ(d.fragmentShader, "ui_sprite.frag");
    EXPECT_EQ(d.colorFormats, std::vector<gpu::Format>{gpu::Format::R8G8B8A8_UNORM});
    EXPECT_EQ(d.depthFormat, 0u);
    // The stride is the sum of a two-float position, a two-float texture coordinate at offset 8
    // and a four-float colour at offset 16: 8 + 8 + 16 = 32.
    EXPECT_EQ(d.vertexStride, 32u);
    ASSERT_EQ(d.attributes.size(), 3u);
    EXPECT_EQ(d.attributes[0].format, 103u);
    EXPECT_EQ(d.attributes[1].offset, 8u);
    EXPECT_EQ(d.attributes[2].format, 109u);
    EXPECT_EQ(d.attributes[2].offset, 16u);
    EXPECT_EQ(d.cullMode, 0u);
    ASSERT_TRUE(d.explicitBlending);
    // Has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(d.blendStates.size(), 1u);
    const gpu::BlendState& b = d.blendStates[0];
    EXPECT_TRUE(b.enable);
    EXPECT_EQ(b.writeMask, 0xFu);
    EXPECT_EQ(b.colorOp, 0u);
    EXPECT_EQ(b.alphaOp, 0u);
    EXPECT_EQ((std::vector<std::uint32_t>{b.srcColor, b.dstColor, b.srcAlpha, b.dstAlpha}),
              std::vector<std::uint32_t>(blends[i], blends[i] + 4))
        << "pipeline " << i;
    // The shader is specialised with the capacity of the texture set, so the two must agree on the
    // size of the texture array.
    EXPECT_EQ(d.specialization[0].value, textures.TextureCapacity());
  }
  EXPECT_EQ(list.PipelineFormat(), kRgba8);
}

TEST_F(UiDrawListRecord, InitFailuresSayWhatFailedAndShutdownDestroysWhatWasMade) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas in the table captures
    // anything.
    void (*arm)(FailingDevice&);
    const char* message;  // null: no error line
  };
  // The device counts calls over its whole life, including those of SetUp and earlier cases, so a
  // failing call is given relative to the current count. Each of the two frames has a vertex and a
  // state buffer, which makes the second frame's state buffer the fourth creation. A null message
  // means that the list itself must log no error.
  const Case cases[] = {
      {"sampler", [](FailingDevice& d) { d.failSampler = true; }, nullptr},
      {"set layout", [](FailingDevice& d) { d.failSetLayout = true; }, "ui: set layout failed"},
      {"pool", [](FailingDevice& d) { d.failPool = true; }, "ui: pool failed"},
      {"first buffer", [](FailingDevice& d) { d.failBufferCall = d.bufferDescs.size() + 1; }, nullptr},
      {"second frame's state buffer", [](FailingDevice& d) { d.failBufferCall = d.bufferDescs.size() + 4; }, nullptr},
      {"unmapped buffers", [](FailingDevice& d) { d.mapUploadBuffers = false; }, nullptr},
      {"second set", [](FailingDevice& d) { d.failSetAllocationCall = d.allocateSetCalls + 2; }, "ui: set failed"},
      {"pipeline layout", [](FailingDevice& d) { d.failPipelineLayout = true; }, "ui: pipeline layout failed"},
      {"pipelines", [](FailingDevice& d) { d.failingShaders = {"ui_sprite.frag"}; }, nullptr},
  };
  for (const Case& c : cases) {
    // Capturing starts afresh for each case, before Init, so messages from one case can't be
    // counted in the next.
    test::LogCapture log;
    UiDrawList failing;
    c.arm(device);
    EXPECT_FALSE(failing.Init(&renderer, &textures)) << c.what;
    const auto errors = log.Lines("error");
    if (c.message != nullptr) {
      EXPECT_THAT(errors, ElementsAre(c.message)) << c.what;
    } else {
      EXPECT_THAT(errors, IsEmpty()) << c.what;
    }
    // A failed Init may leave behind the objects made before the failure. Shutdown has to cope
    // with any such partial state, and the live count must then be back at its starting value.
    failing.Shutdown();
    EXPECT_EQ(device.LiveObjects(), objectsBeforeList) << c.what << ": creates and destroys differ";
    failing.Shutdown();  // a second time is harmless
    // The device is shared by the cases, so each setting is put back. A sampler failure left on,
    // for example, would end Init before a later case reached the step it is about.
    device.failSampler = device.failSetLayout = device.failPool = device.failPipelineLayout = false;
    device.failBufferCall = 0;
    device.failSetAllocationCall = 0;
    device.mapUploadBuffers = true;
    device.failingShaders.clear();
  }
  EXPECT_THAT(device.misuse, IsEmpty());
}

TEST_F(UiDrawListRecord, InitWithoutARendererDeviceOrTextureManagerFailsAndMakesNothing) {
  Renderer empty;
  UiDrawList a, b, c;
  EXPECT_FALSE(a.Init(nullptr, &textures));
  EXPECT_FALSE(b.Init(&renderer, nullptr));
  // A default Renderer has been given no device, which Init must treat like a missing renderer.
  EXPECT_FALSE(c.Init(&empty, &textures));
  EXPECT_EQ(device.LiveObjects(), objectsBeforeList);
  Frame({0});
  FakeCommandList commands;
  // Filling a list needs no GPU objects. Only the recording depends on a successful Init, and
  // without one it must leave the command list untouched.
  a.BeginFrame({8, 8});
  a.AddQuad({0, 0}, {1, 1}, {0, 0}, {1, 1}, glm::vec4(1), UiDrawState(0), kUiEffectFill, 0);
  a.RecordAll(commands, {8, 8});
  EXPECT_THAT(commands.commands, IsEmpty());
}

TEST_F(UiDrawListRecord, ShutdownDestroysEverythingAndRecordingAfterItDrawsNothing) {
  ASSERT_TRUE(Init());
  EXPECT_GT(device.LiveObjects(), objectsBeforeList);
  list.Shutdown();
  EXPECT_EQ(device.LiveObjects(), objectsBeforeList);
  EXPECT_EQ(list.device(), nullptr);
  EXPECT_TRUE(list.Frames().empty());
  list.Shutdown();
  // The list still accepts quads after Shutdown, but the recording must not touch the destroyed
  // handles, not even to open a label.
  Frame({0, 1});
  FakeCommandList commands;
  list.RecordAll(commands, {64, 32});
  EXPECT_THAT(commands.commands, IsEmpty());
}

TEST_F(UiDrawListRecord, AFrameWithoutCommandsRecordsNothing) {
  ASSERT_TRUE(Init());
  Frame({});
  FakeCommandList commands;
  list.RecordAll(commands, {64, 32});
  list.RecordFirst(commands, {64, 32});
  list.RecordRest(commands, {64, 32});
  EXPECT_THAT(commands.commands, IsEmpty());
  // The upload belongs to the first recording that has something to draw, so an empty frame does
  // not trigger it.
  EXPECT_FALSE(list.Uploaded());
}

TEST_F(UiDrawListRecord, ARecordingBindsOnceAndDrawsEveryCommand) {
  ASSERT_TRUE(Init());
  Frame({0, 0, 1, 1, 0});
  PushRecordingList commands;
  list.RecordAll(commands, {64, 32});
  const UiFrameBuffers& frame = list.Frames()[0];
  // The viewport, sets and vertex buffer are bound once. A pipeline is bound only when the
  // additive flag changes: the flags 0, 0, 1, 1, 0 give three binds for five draws. The constants
  // are pushed before each draw because they carry its index.
  EXPECT_THAT(Ops(commands),
              ElementsAre("BeginLabel", "SetViewport", "BindSets", "BindVertexBuffers", "BindPipeline", "PushConstants",
                          "Draw", "PushConstants", "Draw", "BindPipeline", "PushConstants", "Draw", "PushConstants",
                          "Draw", "BindPipeline", "PushConstants", "Draw", "EndLabel"));
  EXPECT_THAT(commands.labels, ElementsAre(std::string("ui")));
  EXPECT_EQ(commands.Find("SetViewport")[0].args, (std::vector<std::uint64_t>{0, 0, 64, 32}));
  EXPECT_EQ(commands.Find("BindSets")[0].args,
            (std::vector<std::uint64_t>{0, list.PipelineLayout(), 0, textures.Set(), frame.set}));
  EXPECT_EQ(commands.Find("BindVertexBuffers")[0].args, (std::vector<std::uint64_t>{frame.vertexBuffer.handle, 0}));
  EXPECT_THAT(BoundPipelines(commands), ElementsAre(list.Pipeline(0), list.Pipeline(1), list.Pipeline(0)));
  const auto draws = commands.Find("Draw");
  ASSERT_EQ(draws.size(), 5u);
  for (std::uint64_t i = 0; i < 5; ++i) {
    // Six vertices, one instance, the first vertex and the first instance. Quad 2, for example,
    // starts at vertex 12.
    EXPECT_EQ(draws[i].args, (std::vector<std::uint64_t>{6, 1, 6 * i, 0}));
    const auto push = commands.PushAt(i);
    EXPECT_EQ(push.draw, i);
    // Exact comparison is fine here, as 1/64 and 1/32 are powers of two and have exact float
    // values.
    EXPECT_EQ(push.rw, 1.0f / 64.0f);
    EXPECT_EQ(push.rh, 1.0f / 32.0f);
    EXPECT_EQ(commands.Find("PushConstants")[i].args, (std::vector<std::uint64_t>{list.PipelineLayout(), 0x11, 0, 12}));
  }
}

TEST_F(UiDrawListRecord, PipelineChoice) {
  ASSERT_TRUE(Init());
  struct Case {
    std::uint8_t layer;
    bool hdr;
    std::uint32_t plain;
  };
  // Layer mode takes precedence over HDR: with both on, the choice is still the pair 2 and 3. HDR
  // alone selects 4 and 5, and neither selects 0 and 1. The additive quad always uses the index
  // after the plain one.
  const Case cases[] = {{0, false, 0}, {1, false, 2}, {0, true, 4}, {1, true, 2}};
  for (const Case& c : cases) {
    // Passes the same device again, only to change the HDR argument.
    renderer.UseDevice(renderer.device(), false, (c.hdr) ? 1 : 0);
    Frame({0, 1});
    list.layerMode = c.layer;
    FakeCommandList commands;
    list.RecordAll(commands, {64, 32});
    EXPECT_THAT(BoundPipelines(commands), ElementsAre(list.Pipeline(c.plain), list.Pipeline(c.plain + 1)))
        << "layer " << int(c.layer) << " hdr " << c.hdr;
  }
}

TEST_F(UiDrawListRecord, SplitRecordings) {
  ASSERT_TRUE(Init());
  struct Case {
    const char* what;
    std::uint32_t split;
    std::vector<std::uint64_t> firstDraws, restDraws;  // first vertex of each draw
  };
  // The draws before the split go to RecordFirst and the rest to RecordRest. With three commands,
  // a split of 7 behaves like no split, so RecordFirst draws them all and RecordRest none. A split
  // of 0 is the reverse.
  const Case cases[] = {
      {"no split", UiDrawList::kNoSplit, {0, 6, 12}, {}},
      {"split past the count", 7, {0, 6, 12}, {}},
      {"split at 1", 1, {0}, {6, 12}},
      {"split at 0", 0, {}, {0, 6, 12}},
  };
  for (const Case& c : cases) {
    Frame({0, 0, 0});
    list.splitIndex = c.split;
    // The device keeps its flushes across the cases, so only the difference belongs to this frame.
    // Two flushes are one upload, of the vertex and the state buffer; the second recording must
    // reuse it, even where the first one drew nothing.
    const auto flushesBefore = device.flushes.size();
    FakeCommandList first, rest;
    list.RecordFirst(first, {64, 32});
    list.RecordRest(rest, {64, 32});
    std::vector<std::uint64_t> firstDraws, restDraws;
    for (const auto& d : first.Find("Draw")) firstDraws.push_back(d.args[2]);
    for (const auto& d : rest.Find("Draw")) restDraws.push_back(d.args[2]);
    EXPECT_EQ(firstDraws, c.firstDraws) << c.what;
    EXPECT_EQ(restDraws, c.restDraws) << c.what;
    // One upload a frame: two whole-buffer flushes.
    EXPECT_EQ(device.flushes.size() - flushesBefore, 2u) << c.what;
    // RecordRest draws in layer mode.
    if (!c.restDraws.empty()) {
      EXPECT_EQ(BoundPipelines(rest)[0], list.Pipeline(2)) << c.what;
    }
  }
}

TEST_F(UiDrawListRecord, TheUploadCopiesTheArraysIntoTheFramesBuffers) {
  ASSERT_TRUE(Init());
  for (std::uint32_t frameIndex : {0u, 1u, 2u, 3u}) {
    // Switches between the two frame slots, so rounds 2 and 3 write over the buffers of rounds 0
    // and 1. The texture index passed to the state changes each round, so leftover contents would
    // not match.
    renderer.slotIndex = static_cast<std::uint32_t>(frameIndex) & 1u;
    list.BeginFrame({64, 32});
    list.canvasOffset = {float(frameIndex), 2.0f};
    list.AddQuad({1, 2}, {3, 4}, {0, 0}, {1, 1}, glm::vec4(0.5f), UiDrawState(frameIndex + 9), kUiEffectImage, 0);
    FakeCommandList commands;
    list.RecordAll(commands, {64, 32});
    EXPECT_TRUE(list.Uploaded());
    const UiFrameBuffers& frame = list.Frames()[frameIndex % 2];
    EXPECT_EQ(commands.Find("BindSets")[0].args.back(), frame.set) << frameIndex;
    // One quad is 6 vertices of 32 bytes, and its single state takes 176 bytes.
    EXPECT_EQ(std::memcmp(device.BufferMemory(frame.vertexBuffer.handle)->data(), list.Vertices().data(), 6 * 32), 0);
    EXPECT_EQ(std::memcmp(device.BufferMemory(frame.stateBuffer.handle)->data(), list.States().data(), 176), 0);
  }
  // Both flushes name the whole buffer.
  ASSERT_FALSE(device.flushes.empty());
  // An offset of 0 with the largest 64-bit size stands for the whole buffer, whatever part of it
  // was filled.
  EXPECT_EQ(device.flushes.back(), (std::pair<std::uint64_t, std::uint64_t>{0, ~std::uint64_t{0}}));
}

TEST_F(UiDrawListRecord, AZeroSidePushesAReciprocalOfOne) {
  ASSERT_TRUE(Init());
  for (const gpu::Extent2D extent : {gpu::Extent2D{0, 40}, gpu::Extent2D{80, 0}}) {
    Frame({0}, extent);
    PushRecordingList commands;
    list.RecordAll(commands, extent);
    ASSERT_EQ(commands.pushes.size(), 1u);
    // A side of 0 must not be divided by, or the shader would receive infinity. For 0 x 40 the
    // push holds 1 and 1/40, and the draw is still recorded.
    EXPECT_EQ(commands.PushAt(0).rw, extent.width == 0 ? 1.0f : 1.0f / extent.width);
    EXPECT_EQ(commands.PushAt(0).rh, extent.height == 0 ? 1.0f : 1.0f / extent.height);
  }
}

TEST_F(UiDrawListRecord, AChangedTargetFormatRebuildsOnceAfterAnIdleWait) {
  ASSERT_TRUE(Init());
  // Keeps the old handles, since Pipeline(i) returns the new ones after the rebuild.
  const std::set<std::uint64_t> old = {list.Pipeline(0), list.Pipeline(1)};
  renderer.layerFormat = static_cast<gpu::Format>(kBgra8);
  const int idleBefore = Count(device.calls, "WaitIdle");
  const int pipelinesBefore = Count(device.calls, "CreateGraphicsPipeline");
  // The second frame shows that the rebuild happens once and not on each recording.
  for (int frame = 0; frame < 2; ++frame) {
    Frame({0, 1});
    FakeCommandList commands;
    list.RecordAll(commands, {64, 32});
    for (std::uint64_t p : BoundPipelines(commands)) EXPECT_EQ(old.count(p), 0u) << "an old pipeline was bound";
    EXPECT_THAT(BoundPipelines(commands), ElementsAre(list.Pipeline(0), list.Pipeline(1)));
  }
  // Earlier frames may still be using the old pipelines on the GPU, so the device has to be idle
  // before they are destroyed.
  EXPECT_EQ(Count(device.calls, "WaitIdle") - idleBefore, 1);
  EXPECT_EQ(Count(device.calls, "CreateGraphicsPipeline") - pipelinesBefore, 6);
  EXPECT_EQ(device.pipelines.back().colorFormats, std::vector<gpu::Format>{gpu::Format::B8G8R8A8_UNORM});
  EXPECT_EQ(list.PipelineFormat(), kBgra8);
}

TEST_F(UiDrawListRecord, AFailedRebuildSkipsTheUiUntilTheFormatChangesAgain) {
  ASSERT_TRUE(Init());
  // The six pipelines share this fragment shader, so the whole rebuild fails.
  device.failingShaders = {"ui_sprite.frag"};
  renderer.layerFormat = static_cast<gpu::Format>(kBgra8);
  const int pipelinesBefore = Count(device.calls, "CreateGraphicsPipeline");
  for (int frame = 0; frame < 3; ++frame) {
    Frame({0, 1});
    FakeCommandList commands;
    list.RecordAll(commands, {64, 32});
    EXPECT_TRUE(commands.Find("Draw").empty());
    EXPECT_TRUE(commands.Find("BindPipeline").empty());
  }
  // Each creation is counted although it fails. The new format is remembered even then, which
  // keeps the following frames from repeating the idle wait and six hopeless creations.
  EXPECT_EQ(Count(device.calls, "CreateGraphicsPipeline") - pipelinesBefore, 6) << "one rebuild only";
  EXPECT_EQ(list.PipelineFormat(), kBgra8);

  device.failingShaders.clear();
  // Returning to the first format is a change from the remembered one, so it starts a new rebuild,
  // and the interface is drawn again in the same frame.
  renderer.layerFormat = static_cast<gpu::Format>(kRgba8);
  Frame({0, 1});
  FakeCommandList commands;
  list.RecordAll(commands, {64, 32});
  EXPECT_EQ(commands.Find("Draw").size(), 2u);
  EXPECT_THAT(BoundPipelines(commands), ElementsAre(list.Pipeline(0), list.Pipeline(1)));
}

TEST_F(UiDrawListRecord, TheOutputImageIsWrittenAgainWhenItsHandleOrTheDestroyedImageCountChanges) {
  ASSERT_TRUE(Init());
  // The slot index stays the same throughout this test, so each recording uses frame set 0 and the
  // write counts below concern that one set.
  auto record = [&] {
    Frame({0});
    FakeCommandList commands;
    list.RecordAll(commands, {64, 32});
  };
  record();
  EXPECT_EQ(Binding1Writes(), 1);
  // The key is the set, the binding and the array element.
  EXPECT_EQ((device.imageViews[{list.Frames()[0].set, 1, 0}]), output.view);
  record();
  EXPECT_EQ(Binding1Writes(), 1) << "nothing changed";

  // A new output image.
  gpu::ImageDesc desc;
  desc.format = kRgba8;
  desc.width = desc.height = 4;
  gpu::ImageResource other;
  ASSERT_TRUE(device.CreateImage(desc, other));
  renderer.sceneColour = gpu::RenderTarget{other, 0, 0};
  record();
  EXPECT_EQ(Binding1Writes(), 2);
  EXPECT_EQ((device.imageViews[{list.Frames()[0].set, 1, 0}]), other.view);
  record();
  EXPECT_EQ(Binding1Writes(), 2);

  // Some image destroyed: the same handle is written again, once.
  gpu::ImageResource spare;
  ASSERT_TRUE(device.CreateImage(desc, spare));
  // The destroyed image has nothing to do with the output. It still forces a new write, because a
  // handle value can be used again after a destroy, so an equal handle alone does not prove that
  // the image is the same one.
  device.DestroyImage(spare);
  record();
  EXPECT_EQ(Binding1Writes(), 3);
  record();
  EXPECT_EQ(Binding1Writes(), 3);

  // Without an output image the white texture stands in, written once.
  renderer.sceneColour = gpu::RenderTarget{};
  record();
  EXPECT_EQ(Binding1Writes(), 4);
  EXPECT_EQ((device.imageViews[{list.Frames()[0].set, 1, 0}]), textures.Image(TextureManager::kWhite)->view);
  record();
  EXPECT_EQ(Binding1Writes(), 4);
  // TearDown destroys only the fixture's output image, so this one has to go here. The renderer no
  // longer refers to it by now.
  device.DestroyImage(other);
}

}  // namespace
}  // namespace hv::ui
