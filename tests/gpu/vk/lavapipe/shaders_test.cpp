// Shader files and the pipeline builders on lavapipe, with validation on.
#include "gpu/vk/shaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "support/common/scratch.h"
#include "support/gpu/log_capture.h"
#include "support/gpu/vulkan_test_device.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ScratchDir;

TEST(ShaderFolder, TestsFindTheBuildsShaders) {
  // The tests run where there is no "shaders" folder; the one beside the test
  // program is the build's.
  EXPECT_EQ(ShaderFolder(), std::filesystem::path(HV_BINARY_DIR) / "bin" / "shaders");
  // The compiled file carries ".spv" after the shader's name. LoadsACompiledShader asks for the
  // same file as "test_fill.comp", so the loader adds that ending itself.
  EXPECT_TRUE(std::filesystem::exists(ShaderFolder() / "test_fill.comp.spv"));
}

// Whole 32-bit words are read and a tail of one to three bytes is dropped without an error: 10
// bytes give 10 / 4 = 2 words, and the bytes 9 and 10 are lost. A short read is therefore not a
// sign of failure here; rejecting bad modules is left to the load functions tested below.
TEST(ShaderWords, SizeDividedByFourRoundedDown) {
  ScratchDir dir;
  std::vector<std::uint8_t> ten(10);
  for (int i = 0; i < 10; ++i) ten[i] = static_cast<std::uint8_t>(i + 1);
  test::WriteFileBytes(dir / "ten.spv", ten);
  std::vector<std::uint32_t> words;
  ASSERT_TRUE(ReadShaderWords(dir / "ten.spv", words));
  ASSERT_EQ(words.size(), 2u);
  // The expected words are copied from the bytes in memory order, so the comparison holds whatever
  // the byte order of the machine.
  std::uint32_t expected[2];
  std::memcpy(expected, ten.data(), 8);
  EXPECT_EQ(words[0], expected[0]);
  EXPECT_EQ(words[1], expected[1]);

  test::WriteFileBytes(dir / "three.spv", {1, 2, 3});
  // The vector still holds the two words of the previous file. Finding it empty shows that a read
  // replaces the old contents, and that 3 / 4 = 0 words still counts as success.
  ASSERT_TRUE(ReadShaderWords(dir / "three.spv", words));
  EXPECT_TRUE(words.empty());
}

// Only tests that create shader modules use this fixture, which supplies the device. The blend,
// vertex and dynamic state tests work on plain structs and need none.
class ShaderTest : public test::VulkanTest {};

TEST_F(ShaderTest, LoadsACompiledShader) {
  test::LogCapture log;
  const VkShaderModule module = LoadShaderModule(device, "test_fill.comp");
  ASSERT_NE(module, VK_NULL_HANDLE);
  // The module goes before the log is checked, so a message logged while destroying it would fail
  // the test too.
  vkDestroyShaderModule(device, module, nullptr);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(ShaderTest, MissingFileIsReportedWithItsFullPath) {
  ScratchDir dir;
  test::LogCapture log;
  EXPECT_EQ(LoadShaderModuleFrom(device, dir.path(), "absent.frag"), VK_NULL_HANDLE);
  EXPECT_THAT(log.Lines("error"), ElementsAre("shader " + (dir / "absent.frag.spv").string() + " not found"));
}

// The four files fail for different reasons. The 64-byte one is long enough and a multiple of
// four, so its first word gives it away; three bytes and zero bytes hold no whole word; the last
// has the right first word but nothing after it.
TEST_F(ShaderTest, FilesThatAreNotSpirvNeverReachTheDriver) {
  ScratchDir dir;
  test::WriteFileBytes(dir / "junk.frag.spv", std::vector<std::uint8_t>(64, 0xAB));
  test::WriteFileBytes(dir / "tiny.frag.spv", {0x03, 0x02, 0x23});
  test::WriteFileBytes(dir / "empty.frag.spv", {});
  // The magic alone is too short to be a module.
  test::WriteFileBytes(dir / "magic.frag.spv", {0x03, 0x02, 0x23, 0x07});
  // One capture spans the whole loop, so the errors must come once per file and in the loop's
  // order.
  test::LogCapture log;
  for (const char* name : {"junk.frag", "tiny.frag", "empty.frag", "magic.frag"}) {
    EXPECT_EQ(LoadShaderModuleFrom(device, dir.path(), name), VK_NULL_HANDLE) << name;
  }
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("shader " + (dir / "junk.frag.spv").string() + " is not a SPIR-V file",
                          "shader " + (dir / "tiny.frag.spv").string() + " is not a SPIR-V file",
                          "shader " + (dir / "empty.frag.spv").string() + " is not a SPIR-V file",
                          "shader " + (dir / "magic.frag.spv").string() + " is not a SPIR-V file"));
}

TEST(BlendModes, FactorTable) {
  // The factors are listed as source colour, destination colour, source alpha, destination alpha.
  // With mode 1, a source of 0.8 at alpha 0.25 over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5, and
  // the destination alpha stays as it was.
  struct Case {
    std::uint8_t mode;
    VkBlendFactor sc, dc, sa, da;
  };
  const Case cases[] = {
      {1, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
      {2, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO,
       VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
      {3, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
      {4, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
      {5, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_SRC_ALPHA},
      {6, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
      {7, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
  };
  for (const Case& c : cases) {
    const VkPipelineColorBlendAttachmentState s = BlendModeState(c.mode, 0xF);
    // The cast makes a failure print the mode as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(s.blendEnable, VK_TRUE) << int(c.mode);
    EXPECT_EQ(s.srcColorBlendFactor, c.sc) << int(c.mode);
    EXPECT_EQ(s.dstColorBlendFactor, c.dc) << int(c.mode);
    EXPECT_EQ(s.srcAlphaBlendFactor, c.sa) << int(c.mode);
    EXPECT_EQ(s.dstAlphaBlendFactor, c.da) << int(c.mode);
    EXPECT_EQ(s.colorBlendOp, VK_BLEND_OP_ADD);
    EXPECT_EQ(s.alphaBlendOp, VK_BLEND_OP_ADD);
  }
  // The modes 1 to 7 blend. Zero, the first value past the table and the largest byte all switch
  // blending off instead of failing.
  for (std::uint8_t off : {0, 8, 255}) EXPECT_EQ(BlendModeState(off, 0xF).blendEnable, VK_FALSE) << int(off);
}

// Each list is matched to the attachments by index and the default fills what it does not reach,
// separately for modes and masks. Three formats with one mode and two masks leave attachments 1
// and 2 on mode 0, but only attachment 2 on mask 0x8.
TEST(BlendModes, PerAttachmentListsThenDefaults) {
  GraphicsPipelineInfo info;
  info.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8_UNORM};
  info.blendModes = {3};
  info.defaultBlendMode = 0;
  info.writeMasks = {0x1, 0x3};
  info.defaultWriteMask = 0x8;
  const auto states = BlendAttachments(info);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].blendEnable, VK_TRUE);  // additive
  EXPECT_EQ(states[0].srcColorBlendFactor, VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(states[0].dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(states[1].blendEnable, VK_FALSE);
  EXPECT_EQ(states[2].blendEnable, VK_FALSE);
  EXPECT_EQ(states[0].colorWriteMask, 0x1u);
  EXPECT_EQ(states[1].colorWriteMask, 0x3u);
  EXPECT_EQ(states[2].colorWriteMask, 0x8u);
}

// With explicitBlending the blendStates list is used, and attachments past its end fall back to
// the default mode and mask. Ten formats are cut to eight states.
TEST(BlendModes, ExplicitStatesThenDefaultsAtMostEightAttachments) {
  GraphicsPipelineInfo info;
  info.colorFormats.assign(10, VK_FORMAT_R8G8B8A8_UNORM);
  info.explicitBlending = true;
  VkPipelineColorBlendAttachmentState add{};
  add.blendEnable = VK_TRUE;
  add.srcColorBlendFactor = add.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
  add.colorWriteMask = 0x5;
  info.blendStates = {add};
  info.defaultBlendMode = 6;  // multiply
  info.defaultWriteMask = 0x2;
  const auto states = BlendAttachments(info);
  ASSERT_EQ(states.size(), 8u);
  EXPECT_EQ(states[0].blendEnable, VK_TRUE);
  EXPECT_EQ(states[0].dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
  // The explicit state keeps its own mask 0x5; defaultWriteMask is not laid over it.
  EXPECT_EQ(states[0].colorWriteMask, 0x5u);
  for (std::size_t i = 1; i < 8; ++i) {
    EXPECT_EQ(states[i].dstColorBlendFactor, VK_BLEND_FACTOR_SRC_COLOR) << i;
    EXPECT_EQ(states[i].colorWriteMask, 0x2u) << i;
  }
}

// A vertexKind of 1 selects the built-in layout, and the listed attribute and its stride of 4 are
// ignored.
TEST(VertexInput, StandardVertexWinsOverTheList) {
  GraphicsPipelineInfo info;
  info.vertexKind = 1;
  info.attributes = {{0, 0, VK_FORMAT_R32_SFLOAT, 0}};
  info.vertexStride = 4;
  const VertexInput in = VertexInputOf(info);
  ASSERT_EQ(in.bindings.size(), 1u);
  // The last attribute starts at 80 and takes two 32-bit floats, so the vertex ends at 80 + 8 =
  // 88.
  EXPECT_EQ(in.bindings[0].stride, 88u);
  EXPECT_EQ(in.bindings[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
  ASSERT_EQ(in.attributes.size(), 9u);
  // The attributes are packed without gaps, so each offset is the previous one plus its format's
  // size: 0 + 12 = 12, 12 + 12 = 24, 24 + 16 = 40. Changing one format moves the offsets after it
  // and the stride.
  const std::pair<VkFormat, std::uint32_t> table[9] = {
      {VK_FORMAT_R32G32B32_SFLOAT, 0},     {VK_FORMAT_R32G32B32_SFLOAT, 12}, {VK_FORMAT_R32G32B32A32_SFLOAT, 24},
      {VK_FORMAT_R32G32_SFLOAT, 40},       {VK_FORMAT_R32G32_SFLOAT, 48},    {VK_FORMAT_R32G32B32A32_SFLOAT, 56},
      {VK_FORMAT_R8G8B8A8_UINT, 72},       {VK_FORMAT_R8G8B8A8_UNORM, 76},   {VK_FORMAT_R32G32_SFLOAT, 80}};
  for (std::uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(in.attributes[i].location, i);
    EXPECT_EQ(in.attributes[i].binding, 0u);
    EXPECT_EQ(in.attributes[i].format, table[i].first) << i;
    EXPECT_EQ(in.attributes[i].offset, table[i].second) << i;
  }

  info.vertexKind = 0;
  const VertexInput listed = VertexInputOf(info);
  ASSERT_EQ(listed.bindings.size(), 1u);
  EXPECT_EQ(listed.bindings[0].stride, 4u);
  EXPECT_EQ(listed.attributes.size(), 1u);

  // vertexStride is still 4 here, so the empty list alone is what removes the binding.
  info.attributes.clear();
  EXPECT_TRUE(VertexInputOf(info).bindings.empty());
  EXPECT_TRUE(VertexInputOf(info).attributes.empty());
}

// The order of the list is checked as well: the four fixed states come first, then bias, then
// bounds.
TEST(DynamicStates, BiasAndBoundsOnlyWhenAsked) {
  GraphicsPipelineInfo info;
  EXPECT_THAT(DynamicStatesOf(info), ElementsAre(VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                 VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE));
  info.depthBias = true;
  info.depthBounds = true;
  EXPECT_THAT(DynamicStatesOf(info),
              ElementsAre(VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_CULL_MODE,
                          VK_DYNAMIC_STATE_FRONT_FACE, VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_DEPTH_BOUNDS));
}

}  // namespace
}  // namespace hv::vk
