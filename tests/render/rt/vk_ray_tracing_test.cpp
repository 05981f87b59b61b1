// The Vulkan ray tracer on lavapipe with the validation layer: Init's
// objects as the recording layer saw them, a failure at each step with its
// line and a Shutdown that leaves nothing, the descriptor writes, the light
// remap buffer's first contents and the skinning shader against a CPU
// skinning of the same vertices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <volk.h>

#include "formats/model/mesh_data.h"
#include "gpu/vulkan/device.h"
#include "render/rt/vk_ray_tracing.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vk_call_recorder.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The layout table expects both stages on each binding but 2, which is for the fragment stage
// alone.
constexpr VkShaderStageFlags kFC = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
constexpr VkDescriptorType kAs = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
constexpr VkDescriptorType kSb = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType kCis = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkDescriptorType kSi = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

// The ray tracer takes and returns Vulkan handles as plain 64-bit numbers, so the tests convert in
// both directions. The cast needs the handle to be a pointer type, as non-dispatchable handles are
// on 64-bit builds.
template <class T>
std::uint64_t U64(T handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A context of the test's own with ray queries on (so that a failed step's
// leftovers show at its destruction), the scene's two set layouts (set 1
// binding 1: the skin matrices) and the recording layer.
class VkRayTracingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<test::TestContext>();
    // The wish has to be set before Create, which decides whether the device gets ray queries; the
    // assertion after it stops the test if they did not come on.
    t_->context.rayQueriesWanted = true;
    ASSERT_TRUE(t_->Create());
    ASSERT_TRUE(t_->context.rayQueriesEnabled);
    // Set only once both assertions have passed, so a null ctx tells TearDown that SetUp stopped
    // early.
    ctx = &t_->context;
    device = std::make_unique<gpu::vk::Device>(*ctx);
    // Only calls made through the recorder's Table are recorded. The fixture's own calls go
    // straight to Vulkan, which is why a test sees one set layout after Init and not three.
    recorder = std::make_unique<test::VkCallRecorder>(ctx->device);

    // This layout only has to exist for the pipeline layout; no test binds a set 0.
    VkDescriptorSetLayoutBinding textures{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4, VK_SHADER_STAGE_FRAGMENT_BIT,
                                          nullptr};
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = 1;
    info.pBindings = &textures;
    ASSERT_EQ(vkCreateDescriptorSetLayout(ctx->device, &info, nullptr, &scene0), VK_SUCCESS);
    const VkDescriptorSetLayoutBinding frame[] = {{0, kSb, 1, VK_SHADER_STAGE_ALL, nullptr},
                                                  {1, kSb, 1, VK_SHADER_STAGE_ALL, nullptr}};
    info.bindingCount = 2;
    info.pBindings = frame;
    ASSERT_EQ(vkCreateDescriptorSetLayout(ctx->device, &info, nullptr, &scene1), VK_SUCCESS);
    // Drops whatever was gathered during setup, so that the emptiness check in TearDown speaks for
    // the test alone.
    t_->recorder.Take();
  }

  void TearDown() override {
    // Without a usable context there is no device to wait for and nothing of the fixture's to
    // destroy.
    if (t_ == nullptr || ctx == nullptr) return;
    vkDeviceWaitIdle(ctx->device);
    // Destroying a null handle is allowed in Vulkan, so this also holds when SetUp failed between
    // the two layouts.
    vkDestroyDescriptorSetLayout(ctx->device, scene0, nullptr);
    vkDestroyDescriptorSetLayout(ctx->device, scene1, nullptr);
    EXPECT_THAT(t_->recorder.Take(), IsEmpty());
    // Both were built on the context's device, so they go before the context is destroyed.
    recorder.reset();
    device.reset();
    // Whatever a test left behind, the object tracking reports here.
    test::LogCapture log;
    // The log capture must already exist here, because leftovers are reported during the
    // destruction itself.
    t_->Destroy();
    EXPECT_THAT(log.Lines("error"), IsEmpty());
    t_.reset();
  }

  // The order of the two layouts matters: the first becomes set 0 of the pipeline layout and the
  // second set 1, with the ray tracer's own layout after them as set 2.
  bool Init(VkRayTracing& rt) { return rt.Init(*device, U64(scene0), U64(scene1)); }

  // The context's live allocations under the ray tracer's label.
  std::size_t LabelledAllocations() const {
    // The map is read under the context's mutex, which the caller must not hold already.
    std::lock_guard lock(ctx->allocationMutex);
    std::size_t n = 0;
    for (const auto& [allocation, record] : ctx->allocationMap) {
      // A record may have no label, so null is ruled out before the string is built. The
      // comparison is by content, not by pointer.
      n += record.label != nullptr && std::string(record.label) == "ray tracing" ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<test::TestContext> t_;
  // Points into t_ and owns nothing; it is stale once t_ has been reset.
  hv::vk::Context* ctx = nullptr;
  std::unique_ptr<gpu::vk::Device> device;
  std::unique_ptr<test::VkCallRecorder> recorder;
  VkDescriptorSetLayout scene0 = VK_NULL_HANDLE;
  VkDescriptorSetLayout scene1 = VK_NULL_HANDLE;
};

// Checks Init's results in the order set layout, pool, sets with their buffers, and pipeline
// layout with the pipeline, then that Shutdown takes them back. The handles the accessors return
// are compared with those the recorder saw.
TEST_F(VkRayTracingTest, InitMakesTheSetsBuffersAndLayouts) {
  VkRayTracing rt(recorder->Table());
  ASSERT_TRUE(Init(rt));

  ASSERT_EQ(recorder->setLayouts.size(), 1u);
  const test::VkCallRecorder::SetLayout& layout = recorder->setLayouts[0];
  EXPECT_EQ(layout.flags, 0u);
  EXPECT_EQ(layout.next, nullptr);
  struct Shape {
    std::uint32_t binding;
    VkDescriptorType type;
    std::uint32_t count;
    VkShaderStageFlags stages;
  };
  // Compared index by index, so the bindings must be given to Vulkan in ascending order as well as
  // with the right contents.
  const Shape expected[] = {{0, kAs, 1, kFC},  {1, kSb, 1, kFC},  {2, kCis, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
                            {3, kSi, 1, kFC},  {4, kSi, 1, kFC},  {5, kSi, 1, kFC},
                            {6, kSi, 1, kFC},  {7, kSi, 1, kFC},  {8, kSb, 1, kFC},
                            {9, kSi, 15, kFC}, {10, kSi, 2, kFC}, {11, kSi, 4, kFC},
                            {12, kSi, 11, kFC}, {13, kSb, 1, kFC}};
  // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(layout.bindings.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.bindings[i].binding, expected[i].binding);
    EXPECT_EQ(layout.bindings[i].descriptorType, expected[i].type);
    EXPECT_EQ(layout.bindings[i].descriptorCount, expected[i].count);
    EXPECT_EQ(layout.bindings[i].stageFlags, expected[i].stages);
  }

  ASSERT_EQ(recorder->pools.size(), 1u);
  // One set for each of the two slots. The zero flags mean that a set cannot be freed singly; it
  // goes when the pool is destroyed.
  EXPECT_EQ(recorder->pools[0].maxSets, 2u);
  EXPECT_EQ(recorder->pools[0].flags, 0u);
  std::vector<std::pair<VkDescriptorType, std::uint32_t>> sizes;
  for (const VkDescriptorPoolSize& s : recorder->pools[0].sizes) sizes.emplace_back(s.type, s.descriptorCount);
  // The pool must hold two full sets. Storage images per set are 5 (bindings 3 to 7) + 15 + 2 + 4
  // + 11 = 37, so 74; storage buffers are bindings 1, 8 and 13, so 6. A binding added or resized
  // in the layout has to change these totals too.
  EXPECT_THAT(sizes, ElementsAre(std::pair(kAs, 2u), std::pair(kSb, 6u), std::pair(kCis, 2u), std::pair(kSi, 74u)));

  // Per slot: the set, binding 8 with the Full tier buffer, binding 13 with
  // the remap buffer, both whole.
  ASSERT_EQ(recorder->allocatedSets.size(), 2u);
  // Two updates per slot, in slot order: slot 0 owns updates 0 and 1, slot 1 owns updates 2 and 3.
  // Within a slot, binding 8 comes before binding 13.
  ASSERT_EQ(recorder->updates.size(), 4u);
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    const VkDescriptorSet set = recorder->allocatedSets[slot];
    EXPECT_EQ(rt.DescriptorSet(slot), U64(set));
    const gpu::BufferResource full = rt.FullTierBuffer(slot);
    const gpu::BufferResource remap = rt.LightRemapBuffer(slot);
    EXPECT_EQ(full.size, 4096u);
    EXPECT_EQ(full.mapped, nullptr);  // device-local
    EXPECT_EQ(remap.size, 1024u);
    EXPECT_NE(remap.mapped, nullptr);
    // The whole write is compared, so the fields not set here must have their defaults in the
    // recorded one too. ElementsAre also demands that the update holds this single write.
    test::VkCallRecorder::Write w8{set, 8, 0, kSb};
    w8.buffer = reinterpret_cast<VkBuffer>(static_cast<std::uintptr_t>(full.handle));
    w8.range = VK_WHOLE_SIZE;
    test::VkCallRecorder::Write w13{set, 13, 0, kSb};
    w13.buffer = reinterpret_cast<VkBuffer>(static_cast<std::uintptr_t>(remap.handle));
    w13.range = VK_WHOLE_SIZE;
    EXPECT_THAT(recorder->updates[2 * slot], ElementsAre(w8));
    EXPECT_THAT(recorder->updates[2 * slot + 1], ElementsAre(w13));
  }
  EXPECT_NE(rt.DescriptorSet(0), rt.DescriptorSet(1));
  // A Full tier buffer and a remap buffer for each of two slots.
  EXPECT_EQ(LabelledAllocations(), 4u);
  // The Full tier buffers live in device-local memory, the remap buffers in
  // host-visible memory.
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(ctx->physicalDevice, &memory);
  // Looks up the memory type behind a buffer through the context's allocation map. An allocation
  // that is not in the map gives 0, so the bit checks below fail instead of reading past the end
  // of the map.
  const auto flagsOf = [&](const gpu::BufferResource& b) {
    std::lock_guard lock(ctx->allocationMutex);
    const auto it = ctx->allocationMap.find(static_cast<const hv::vk::Allocation*>(b.allocation));
    return it == ctx->allocationMap.end() ? VkMemoryPropertyFlags{0}
                                          : memory.memoryTypes[it->second.memoryType].propertyFlags;
  };
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_NE(flagsOf(rt.FullTierBuffer(slot)) & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0u);
    EXPECT_NE(flagsOf(rt.LightRemapBuffer(slot)) & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0u);
  }
  // The scene renderer clears a Full tier buffer and copies out of it (its
  // light table dump): the validation layer checks the buffer's usage.
  hv::vk::Buffer readback;
  ASSERT_TRUE(ctx->CreateBuffer(readback, 4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
  // Filled with a non-zero pattern first, so that the zeros counted below can only have come from
  // the copy.
  std::memset(readback.mapped, 0xAB, 4096);
  const auto full = reinterpret_cast<VkBuffer>(static_cast<std::uintptr_t>(rt.FullTierBuffer(1).handle));
  ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cmd) {
    vkCmdFillBuffer(cmd, full, 0, VK_WHOLE_SIZE, 0);
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    // The fill and the copy touch the same buffer in one command buffer. Without this barrier the
    // copy might read before the fill's writes are visible.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
    const VkBufferCopy copy{0, 0, 4096};
    vkCmdCopyBuffer(cmd, full, readback.buffer, 1, &copy);
  }));
  const auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
  // The test does no waiting of its own before this read; it depends on SubmitOneTime returning
  // after the work is done.
  EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
  ctx->DestroyBuffer(readback);

  ASSERT_EQ(recorder->pipelineLayouts.size(), 1u);
  // The position in this list is the set number a shader uses, so the order is part of what is
  // checked.
  EXPECT_THAT(recorder->pipelineLayouts[0].sets, ElementsAre(scene0, scene1, rt.SetLayout()));
  ASSERT_EQ(recorder->pipelineLayouts[0].pushRanges.size(), 1u);
  const VkPushConstantRange push = recorder->pipelineLayouts[0].pushRanges[0];
  // Vulkan wants a push to name all the stages of the range it overlaps, so code that pushes with
  // this layout must pass these three flags, as the skinning test does.
  EXPECT_EQ(push.stageFlags, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT);
  EXPECT_EQ(push.offset, 0u);
  EXPECT_EQ(push.size, 128u);
  EXPECT_NE(rt.PipelineLayout(), 0u);
  EXPECT_NE(rt.SkinningPipeline(), VK_NULL_HANDLE);
  EXPECT_THAT(recorder->computePipelineEntryPoints, ElementsAre("main"));
  // The shader module goes right after the pipeline.
  EXPECT_THAT(recorder->calls, Contains("vkDestroyShaderModule"));

  rt.Shutdown();
  // The recorder's list of live objects covers what was made through its table; the buffers are
  // counted separately by their label.
  EXPECT_THAT(recorder->live, IsEmpty());
  EXPECT_EQ(LabelledAllocations(), 0u);
  EXPECT_EQ(rt.PipelineLayout(), 0u);
  EXPECT_EQ(rt.DescriptorSet(0), 0u);
  // Counted between the two Shutdowns, so that a single further Vulkan call from the second one
  // shows.
  const std::size_t calls = recorder->calls.size();
  rt.Shutdown();
  EXPECT_EQ(recorder->calls.size(), calls);  // a second Shutdown does nothing
}

// A buffer of 1024 bytes holds 256 signed 32-bit entries. They are read straight after Init,
// before anything else could have written them.
TEST_F(VkRayTracingTest, TheLightRemapReadsMinusOneUntilWritten) {
  VkRayTracing rt(recorder->Table());
  ASSERT_TRUE(Init(rt));
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    const gpu::BufferResource remap = rt.LightRemapBuffer(slot);
    ASSERT_NE(remap.mapped, nullptr);
    std::array<std::int32_t, 256> entries{};
    std::memcpy(entries.data(), remap.mapped, sizeof(entries));
    // Fatal, so a wrongly filled buffer reports its first bad entry and not up to 256 of them.
    for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i], -1) << slot << ":" << i;
  }
  rt.Shutdown();
}

// A failure at each of Init's steps in turn: false with its line, and a
// Shutdown that releases what was made (the context's destruction in
// TearDown would report any object left).
struct FailCase {
  // Also the suffix of the generated test's name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  const char* function;  // the recording layer's call to fail; "" for none
  // Counts from 1: the case with 2 on vkAllocateDescriptorSets lets slot 0's set succeed and fails
  // slot 1's.
  int nth;
  // The number of the buffer creation to fail, as text. "3" lets both of slot 0's buffers be made
  // and fails the first of slot 1.
  const char* allocationFailure;  // the context's buffer failure switch; "" for none
  // Looked for as a part of a logged line, so a case may give just its beginning.
  const char* line;
  // Unlike line, this has to equal a whole logged line.
  const char* also = "";  // a second error line, or ""
};
// GoogleTest finds this by overload and prints the case's name where it would otherwise dump the
// struct's bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
// Takes over the fixture, so TearDown's checks for leftovers run after each failure case too.
class VkRayTracingFailure : public VkRayTracingTest, public ::testing::WithParamInterface<FailCase> {};

// Arms one failure, runs Init and then Shutdown on the half-built object. Shutdown must therefore
// cope with any prefix of Init's steps having succeeded.
TEST_P(VkRayTracingFailure, InitReturnsFalseAndShutdownLeavesNothing) {
  const FailCase& c = GetParam();
  VkRayTracing rt(recorder->Table());
  // The buffer cases pass an empty name and 0 here, which stands for no failing call; their
  // failure comes from the context's switch instead.
  recorder->Fail(c.function, c.nth);
  if (c.allocationFailure[0] != '\0') {
    ASSERT_TRUE(ctx->SetAllocationFailureInjection(c.allocationFailure));
  }
  test::LogCapture log;
  EXPECT_FALSE(Init(rt));
  // Turned off as soon as Init has returned, so that the injection covers Init alone.
  ctx->SetAllocationFailureInjection("");
  // The buffer creation's own line is a warning when the failure is
  // injected; every other step's line is an error.
  EXPECT_THAT(log.Lines(c.allocationFailure[0] != '\0' ? "warn" : "error"), Contains(HasSubstr(c.line)));
  if (c.also[0] != '\0') {
    EXPECT_THAT(log.Lines("error"), Contains(c.also));
  }
  rt.Shutdown();
  EXPECT_THAT(recorder->live, IsEmpty());
  EXPECT_EQ(LabelledAllocations(), 0u);
  // Shutdown must be repeatable after a failed Init as well: the second call may not reach Vulkan
  // at all.
  const std::size_t calls = recorder->calls.size();
  rt.Shutdown();
  EXPECT_EQ(recorder->calls.size(), calls);
}

// The cases follow Init's order, so each later one leaves more for Shutdown to release. The shader
// module and the pipeline share their two lines: both fail within the making of the skinning
// pipeline, which logs its own error and is then reported once more by the ray tracer.
INSTANTIATE_TEST_SUITE_P(
    EachStep, VkRayTracingFailure,
    ::testing::Values(
        FailCase{"set_layout", "vkCreateDescriptorSetLayout", 1, "",
                 "vulkan: ray tracing set layout failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"},
        FailCase{"pool", "vkCreateDescriptorPool", 1, "",
                 "vulkan: ray tracing descriptor pool failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"},
        FailCase{"first_set", "vkAllocateDescriptorSets", 1, "",
                 "vulkan: ray tracing descriptor set failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"},
        FailCase{"second_set", "vkAllocateDescriptorSets", 2, "",
                 "vulkan: ray tracing descriptor set failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"},
        FailCase{"first_full_tier_buffer", "", 0, "1", "vmaCreateBuffer call 1 failed on purpose (allocation failure injection, tag ray tracing)"},
        FailCase{"first_remap_buffer", "", 0, "2", "vmaCreateBuffer call 2 failed"},
        FailCase{"second_full_tier_buffer", "", 0, "3", "vmaCreateBuffer call 3 failed"},
        FailCase{"second_remap_buffer", "", 0, "4", "vmaCreateBuffer call 4 failed"},
        FailCase{"pipeline_layout", "vkCreatePipelineLayout", 1, "",
                 "vulkan: ray tracing pipeline layout failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"},
        FailCase{"shader_module", "vkCreateShaderModule", 1, "",
                 "vulkan: rt_skin.comp failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)",
                 "ray tracing: skinning pipeline failed"},
        FailCase{"skinning_pipeline", "vkCreateComputePipelines", 1, "",
                 "vulkan: rt_skin.comp failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)",
                 "ray tracing: skinning pipeline failed"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// Storage images and a sampler to write.
struct Images {
  // Owned by the test that fills it: the struct has no destructor that frees them, so the images
  // and the sampler must be destroyed by hand.
  std::vector<hv::vk::Image> images;
  VkSampler sampler = VK_NULL_HANDLE;
  // The range is not checked: from + count must not exceed the number of images. Views(3, 11)
  // gives images 3 to 13.
  std::vector<std::uint64_t> Views(std::size_t from, std::size_t count) const {
    std::vector<std::uint64_t> out;
    for (std::size_t i = from; i < from + count; ++i) out.push_back(U64(images[i].view));
    return out;
  }
};

// Writes lists that are too short, exact and too long for their bindings, and checks which binding
// and array element each view reaches in both sets.
TEST_F(VkRayTracingTest, DescriptorWrites) {
  VkRayTracing rt(recorder->Table());
  ASSERT_TRUE(Init(rt));
  Images im;
  // Each image has a view of its own, so a swapped order shows. The longest list takes 20 of them.
  for (int i = 0; i < 40; ++i) {
    hv::vk::Image image;
    ASSERT_TRUE(ctx->CreateImage(image, VK_FORMAT_R16G16B16A16_SFLOAT, {4, 4, 1},
                                 VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                                 VK_IMAGE_ASPECT_COLOR_BIT, false));
    im.images.push_back(image);
  }
  VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  ASSERT_EQ(vkCreateSampler(ctx->device, &samplerInfo, nullptr, &im.sampler), VK_SUCCESS);
  const VkDescriptorSet sets[] = {reinterpret_cast<VkDescriptorSet>(static_cast<std::uintptr_t>(rt.DescriptorSet(0))),
                                  reinterpret_cast<VkDescriptorSet>(static_cast<std::uintptr_t>(rt.DescriptorSet(1)))};

  using Target = std::pair<std::uint32_t, std::uint32_t>;  // binding, element
  struct Case {
    const char* name;
    std::function<void()> write;
    // Entry i is where view i must land. Views beyond the bindings' room have no entry: 7
    // occlusion views fill bindings 3 to 7 and the last two are dropped.
    std::vector<Target> targets;  // in the order of the views written
  };
  // The 17 targets of WriteImages are not in plain binding order: views 0 to 3 go to binding 9,
  // views 4 and 5 to binding 10, and views 6 to 16 return to binding 9 at elements 4 to 14. So
  // view 6 lands in element 4, and of 20 views the last three are dropped.
  std::vector<Target> nine15;
  for (std::uint32_t e = 0; e < 4; ++e) nine15.push_back({9, e});
  nine15.push_back({10, 0});
  nine15.push_back({10, 1});
  for (std::uint32_t e = 4; e < 15; ++e) nine15.push_back({9, e});
  // The two path lists fill separate bindings: the first goes to binding 11, which has 4 elements,
  // the second to binding 12. A first list of 10 does not spill over; six of its views are
  // dropped.
  std::vector<Target> path14;
  for (std::uint32_t e = 0; e < 3; ++e) path14.push_back({11, e});
  for (std::uint32_t e = 0; e < 11; ++e) path14.push_back({12, e});
  const std::vector<Case> cases = {
      {"occlusion 7 views", [&] { rt.WriteOcclusionImages(im.Views(0, 7)); }, {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
      {"occlusion 0 views", [&] { rt.WriteOcclusionImages({}); }, {}},
      {"images 5", [&] { rt.WriteImages(im.Views(0, 5)); }, {{9, 0}, {9, 1}, {9, 2}, {9, 3}, {10, 0}}},
      {"images 17", [&] { rt.WriteImages(im.Views(0, 17)); }, nine15},
      {"images 20", [&] { rt.WriteImages(im.Views(0, 20)); }, nine15},
      {"path 3 + 11",
       [&] {
         const std::vector<std::uint64_t> first = im.Views(0, 3);
         const std::vector<std::uint64_t> second = im.Views(3, 11);
         rt.WritePathImages(first, second);
       },
       path14},
      {"path 10 + 0",
       [&] { rt.WritePathImages(im.Views(0, 10), {}); },
       {{11, 0}, {11, 1}, {11, 2}, {11, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Init's own four updates, or those of the case before, would otherwise be counted too.
    recorder->updates.clear();
    c.write();
    ASSERT_EQ(recorder->updates.size(), 2u);  // one update per set
    for (std::size_t s = 0; s < 2; ++s) {
      const std::vector<test::VkCallRecorder::Write>& u = recorder->updates[s];
      // Fatal, since the loop indexes the targets by the recorded writes. For the empty list both
      // are 0: the update call is still made for each set, with no writes in it.
      ASSERT_EQ(u.size(), c.targets.size());
      for (std::size_t i = 0; i < u.size(); ++i) {
        EXPECT_EQ(u[i].set, sets[s]);
        EXPECT_EQ(Target(u[i].binding, u[i].element), c.targets[i]) << i;
        EXPECT_EQ(u[i].type, kSi);
        // Vulkan wants storage images in the general layout, unlike the sampled image further
        // down.
        EXPECT_EQ(u[i].layout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(u[i].sampler, VK_NULL_HANDLE);
        // The views in list order (the second path list counts from its own start).
        EXPECT_EQ(U64(u[i].view), U64(im.images[i].view)) << i;
      }
    }
  }

  recorder->updates.clear();
  rt.WriteSampledImage(U64(im.images[0].view), U64(im.sampler));
  ASSERT_EQ(recorder->updates.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    test::VkCallRecorder::Write w{sets[s], 2, 0, kCis, im.images[0].view, im.sampler,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    EXPECT_THAT(recorder->updates[s], ElementsAre(w));
  }

  rt.Shutdown();
  // The ray tracer only refers to the sampler and the images, so its Shutdown does not release
  // them. Left alive, they would be reported in TearDown.
  vkDestroySampler(ctx->device, im.sampler, nullptr);
  for (hv::vk::Image& image : im.images) ctx->DestroyImage(image);
}

// The CPU's skinning of one vertex: the same four-bone blend.
glm::vec3 SkinOnCpu(const Vertex& v, const std::vector<glm::mat4>& palette, std::uint32_t slot) {
  // Starts from zero and not identity, because the weighted matrices are summed into it.
  glm::mat4 m(0.0f);
  // Bone indices count from the start of the region's palette: index 5 with slot 40 reads palette
  // entry 45. The weights are bytes, with 255 for 1.0.
  for (int k = 0; k < 4; ++k) m += palette[slot + v.boneIndices[k]] * (static_cast<float>(v.boneWeights[k]) / 255.0f);
  // There is no division by w: the matrices are affine and the weights add up to 255, so w stays 1
  // but for rounding.
  return glm::vec3(m * glm::vec4(v.position, 1.0f));
}

// Skins two regions with different palettes into one destination buffer and compares each position
// with SkinOnCpu. A guard word behind each region shows writes past its end.
TEST_F(VkRayTracingTest, TheSkinningShaderMatchesACpuSkinningAndStaysInItsRegion) {
  VkRayTracing rt(recorder->Table());
  ASSERT_TRUE(Init(rt));
  constexpr float kModelSize = 2.0f;
  // Chosen together with the palette's 64 entries: the highest index read is 40 + 23 = 63, the
  // last one.
  constexpr std::uint32_t kBones = 24;
  // A fixed seed, so that a failure comes back with the same vertices on the next run.
  std::mt19937 random(207);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);

  // Two palettes in one buffer: slot 0 and slot 40.
  std::vector<glm::mat4> palette(64, glm::mat4(1.0f));
  for (glm::mat4& m : palette) {
    // Moves by up to 0.3 per axis, turns by up to 3 radians and scales by 0.8 to 1.2. The axis has
    // a fixed y of 1, so it cannot be the zero vector, which normalize could not handle.
    m = glm::translate(glm::mat4(1.0f), glm::vec3(unit(random), unit(random), unit(random)) * 0.3f) *
        glm::rotate(glm::mat4(1.0f), unit(random) * 3.0f, glm::normalize(glm::vec3(unit(random), 1.0f, unit(random)))) *
        glm::scale(glm::mat4(1.0f), glm::vec3(1.0f + 0.2f * unit(random)));
  }
  // One dispatch's input and the place of its output. The vertices are kept on the CPU as the
  // input of the reference skinning.
  struct Region {
    std::uint32_t count;
    std::uint32_t slot;
    std::vector<Vertex> vertices;
    hv::vk::Buffer buffer;
    // In bytes from the start of the shared destination buffer.
    std::uint64_t destinationOffset = 0;
  };
  // The regions read palette entries 0 to 23 and 40 to 63, which do not overlap, so a shader that
  // ignored the slot would get the second region wrong.
  std::array<Region, 2> regions{Region{1000, 0, {}, {}}, Region{70, 40, {}, {}}};
  std::uint64_t offset = 0;
  for (Region& r : regions) {
    r.vertices.resize(r.count);
    for (Vertex& v : r.vertices) {
      // Half the model size, so the coordinates run from -1 to 1.
      v.position = glm::vec3(unit(random), unit(random), unit(random)) * (kModelSize * 0.5f);
      int left = 255;
      for (int k = 0; k < 4; ++k) {
        v.boneIndices[k] = static_cast<std::uint8_t>(random() % kBones);
        // The first three weights each take a random part of what is left and the fourth takes the
        // rest, so the sum is exactly 255. For example 100, 55 and 40 leave 60. A weight may be 0.
        const int w = k == 3 ? left : static_cast<int>(random() % static_cast<unsigned>(left + 1));
        v.boneWeights[k] = static_cast<std::uint8_t>(w);
        left -= w;
      }
    }
    // The shader gets this buffer as an address in its push constants, which is why it needs the
    // device address usage.
    ASSERT_TRUE(ctx->CreateBuffer(r.buffer, r.count * sizeof(Vertex),
                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true));
    std::memcpy(r.buffer.mapped, r.vertices.data(), r.count * sizeof(Vertex));
    r.destinationOffset = offset;
    // Positions are packed at 12 bytes. Region 0 takes 1000 * 12 + 4 = 12004 bytes, so region 1
    // starts at 12004 and ends at 12848, the size of the buffer.
    offset += r.count * 12 + 4;  // the positions, then a guard word
  }
  hv::vk::Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, offset,
                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true));
  constexpr std::uint32_t kGuard = 0xDEADBEEF;
  // The whole buffer gets the pattern, not just the guards. A vertex the shader skipped keeps it,
  // and read as floats it is far from any expected position.
  for (std::uint64_t i = 0; i < offset / 4; ++i) static_cast<std::uint32_t*>(destination.mapped)[i] = kGuard;
  hv::vk::Buffer matrices;
  // Reached through a descriptor and not by address, so the storage usage is enough.
  ASSERT_TRUE(ctx->CreateBuffer(matrices, palette.size() * sizeof(glm::mat4), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
  std::memcpy(matrices.mapped, palette.data(), palette.size() * sizeof(glm::mat4));

  // Set 1 as the scene renderer binds it (binding 1: the skin matrices).
  const VkDescriptorPoolSize size{kSb, 2};
  VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDescriptorPool(ctx->device, &poolInfo, nullptr, &pool), VK_SUCCESS);
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &scene1;
  VkDescriptorSet frameSet = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateDescriptorSets(ctx->device, &allocate, &frameSet), VK_SUCCESS);
  // Binding 0 gets the same buffer, so that both bindings of the layout hold something valid.
  const VkDescriptorBufferInfo infos[] = {{matrices.buffer, 0, VK_WHOLE_SIZE}, {matrices.buffer, 0, VK_WHOLE_SIZE}};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = frameSet;
  write.dstBinding = 0;
  // Binding 0 has a single element, so the second descriptor runs on into binding 1. Vulkan allows
  // this because the two bindings agree in type and stages.
  write.descriptorCount = 2;
  write.descriptorType = kSb;
  write.pBufferInfo = infos;
  vkUpdateDescriptorSets(ctx->device, 1, &write, 0, nullptr);

  // The buffer must have been created with the device address usage; the vertex buffers and the
  // destination are.
  const auto address = [&](VkBuffer buffer) {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return static_cast<std::uint64_t>(vkGetBufferDeviceAddress(ctx->device, &info));
  };
  const auto layout = reinterpret_cast<VkPipelineLayout>(static_cast<std::uintptr_t>(rt.PipelineLayout()));
  ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cmd) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, rt.SkinningPipeline());
    // The set goes in at index 1. Its layout is the one given to Init as scene1, which keeps it
    // compatible with the pipeline layout.
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 1, 1, &frameSet, 0, nullptr);
    // The two dispatches need no barrier between them, because they write separate ranges of the
    // destination.
    for (const Region& r : regions) {
      // The region's offset goes into the address itself, so the shader sees a destination that
      // begins at its own first vertex.
      const RtSkinPush push{address(r.buffer.buffer), address(destination.buffer) + r.destinationOffset, r.count,
                            r.slot};
      vkCmdPushConstants(cmd, layout,
                         VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, 0,
                         sizeof(push), &push);
      // Rounds up, so that a last partial group is still run; with groups of 64, for instance, 70
      // vertices would take 2. The invocations beyond the count must then write nothing, which the
      // guard word checks.
      vkCmdDispatch(cmd, (r.count + kRtSkinGroupSize - 1) / kRtSkinGroupSize, 1, 1);
    }
  }));

  const auto* bytes = static_cast<const std::uint8_t*>(destination.mapped);
  for (const Region& r : regions) {
    SCOPED_TRACE(r.count);
    for (std::uint32_t i = 0; i < r.count; ++i) {
      std::array<float, 3> got{};
      std::memcpy(got.data(), bytes + r.destinationOffset + i * 12, 12);
      const glm::vec3 want = SkinOnCpu(r.vertices[i], palette, r.slot);
      // The tolerance grows with the model size and comes to 2e-5 here, for the rounding
      // differences between the CPU and the shader.
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1e-5f * kModelSize) << "vertex " << i;
    }
    // Region 0's guard is at byte 12000 and region 1's at 12004 + 840 = 12844, directly behind the
    // last position.
    std::uint32_t guard = 0;
    std::memcpy(&guard, bytes + r.destinationOffset + r.count * 12, 4);
    EXPECT_EQ(guard, kGuard);
  }

  // Frees frameSet along with the pool.
  vkDestroyDescriptorPool(ctx->device, pool, nullptr);
  ctx->DestroyBuffer(matrices);
  ctx->DestroyBuffer(destination);
  for (Region& r : regions) ctx->DestroyBuffer(r.buffer);
  rt.Shutdown();
}

}  // namespace
}  // namespace hv
