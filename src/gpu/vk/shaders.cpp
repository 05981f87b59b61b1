/*
 * Turns compiled SPIR-V files and plain pipeline descriptions into Vulkan shader modules and
 * pipelines. The shader folder is resolved once per process; a module is loaded by name from it,
 * checked for its magic word and handed to the driver. Graphics pipelines take modules the caller
 * has loaded, and small helpers translate the description into vertex input, blending, dynamic
 * state and specialization constants; compute pipelines load and release their module themselves.
 * Failures come back as VK_NULL_HANDLE. The create structures point into local containers, which
 * must stay alive and unchanged until the driver call returns.
 */
#include "gpu/vk/shaders.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "platform/env.h"

#ifndef HV_SHADER_BUILD_DIR
#define HV_SHADER_BUILD_DIR ""
#endif

namespace hv::vk {
namespace {

constexpr std::uint32_t kSpirvMagic = 0x07230203;
constexpr std::size_t kSpirvHeaderWords = 5;

struct BlendFactors {
  VkBlendFactor srcColor, dstColor, srcAlpha, dstAlpha;
};

// Modes 1..7.
constexpr std::array<BlendFactors, 7> kBlendModes = {{
    {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO,
     VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_SRC_ALPHA},
    {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
}};

}  // namespace

// Nine attributes of binding 0, each {location, binding, format, offset}, packed without gaps: the
// last starts at 80 and takes 8 bytes, so a vertex needs a stride of at least 88. Location 6
// reaches the shader as raw integers, location 7 scaled to 0..1, so the shader's input types must
// match.
const std::vector<VkVertexInputAttributeDescription>& StandardVertexAttributes() {
  static const std::vector<VkVertexInputAttributeDescription> kAttributes = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},     {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 40},
      {4, 0, VK_FORMAT_R32G32_SFLOAT, 48},       {5, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
      {6, 0, VK_FORMAT_R8G8B8A8_UINT, 72},       {7, 0, VK_FORMAT_R8G8B8A8_UNORM, 76},
      {8, 0, VK_FORMAT_R32G32_SFLOAT, 80},
  };
  return kAttributes;
}

VkPipelineColorBlendAttachmentState BlendModeState(std::uint8_t mode, std::uint32_t writeMask) {
  VkPipelineColorBlendAttachmentState state{};
  state.colorWriteMask = writeMask;
  // Mode 0 and modes above 7 leave blending off, so the source replaces the target within the
  // write mask. The table starts at mode 1, hence the minus one: mode 7 reads index 6.
  if (mode >= 1 && mode <= kBlendModes.size()) {
    const BlendFactors& f = kBlendModes[mode - 1];
    state.blendEnable = VK_TRUE;
    state.srcColorBlendFactor = f.srcColor;
    state.dstColorBlendFactor = f.dstColor;
    state.colorBlendOp = VK_BLEND_OP_ADD;
    state.srcAlphaBlendFactor = f.srcAlpha;
    state.dstAlphaBlendFactor = f.dstAlpha;
    state.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  return state;
}

// Gives one state per colour format, up to kMaxColorAttachments. Shorter lists are filled from the
// defaults: with three formats and two blend modes, the third attachment takes defaultBlendMode,
// and likewise for the masks.
std::vector<VkPipelineColorBlendAttachmentState> BlendAttachments(const GraphicsPipelineInfo& info) {
  std::vector<VkPipelineColorBlendAttachmentState> states;
  const std::size_t count = std::min<std::size_t>(info.colorFormats.size(), kMaxColorAttachments);
  states.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // An explicit state is taken whole, its own write mask included; with explicit blending,
    // writeMasks and blendModes count only for attachments beyond the blendStates list.
    if (info.explicitBlending && i < info.blendStates.size()) {
      states.push_back(info.blendStates[i]);
      continue;
    }
    const std::uint32_t mask = i < info.writeMasks.size() ? info.writeMasks[i] : info.defaultWriteMask;
    const std::uint8_t mode = i < info.blendModes.size() ? info.blendModes[i] : info.defaultBlendMode;
    states.push_back(BlendModeState(mode, mask));
  }
  return states;
}

// vertexKind 1 takes the fixed layout and ignores the description's own attributes and stride.
// Without either, both lists stay empty and the vertex shader gets no vertex-buffer input.
VertexInput VertexInputOf(const GraphicsPipelineInfo& info) {
  VertexInput input;
  if (info.vertexKind == 1) {
    input.bindings.push_back({0, kStandardVertexStride, VK_VERTEX_INPUT_RATE_VERTEX});
    input.attributes = StandardVertexAttributes();
  } else if (!info.attributes.empty()) {
    input.bindings.push_back({0, info.vertexStride, VK_VERTEX_INPUT_RATE_VERTEX});
    input.attributes = info.attributes;
  }
  return input;
}

// What is listed here must be set in the command buffer before a draw. Bias and bounds are added
// only when the pipeline uses them, so other pipelines need no such calls.
std::vector<VkDynamicState> DynamicStatesOf(const GraphicsPipelineInfo& info) {
  std::vector<VkDynamicState> states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                        VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE};
  if (info.depthBias) states.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
  if (info.depthBounds) states.push_back(VK_DYNAMIC_STATE_DEPTH_BOUNDS);
  return states;
}

std::filesystem::path ResolveShaderFolderIn(const std::filesystem::path& workDir,
                                            const std::filesystem::path& programFolder,
                                            const std::filesystem::path& fallback) {
  if (!workDir.empty()) {
    // The empty fallback makes a miss show as an empty result, so that the program's folder is
    // tried next.
    const std::filesystem::path inWorkDir = ResolveLocalDirIn(workDir, "shaders", {});
    if (!inWorkDir.empty()) return inWorkDir;
  }
  // An installed game started from another folder has its shaders beside it;
  // the build's own folder is only there where the build tree is.
  if (programFolder.empty()) return fallback;
  return ResolveLocalDirIn(programFolder, "shaders", fallback);
}

const std::filesystem::path& ShaderFolder() {
  // Worked out on the first call and kept: a later change of the working directory has no effect.
  // If the current directory cannot be read, an empty path skips that step.
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ResolveShaderFolderIn(ec ? std::filesystem::path() : cwd, ProgramFolder(), HV_SHADER_BUILD_DIR);
  }();
  return folder;
}

bool ReadShaderWords(const std::filesystem::path& path, std::vector<std::uint32_t>& words) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LogError("shader {} not found", path);
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    LogError("shader {}: file_size: {}", path, ec.message());
    return false;
  }
  // Whole words only: a 10-byte file gives 2 words and its last 2 bytes are not read.
  words.assign(static_cast<std::size_t>(size / 4), 0);
  in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  if (static_cast<std::uintmax_t>(in.gcount()) != words.size() * 4) return false;
  return true;
}

// The caller owns the returned module. The words can go when this returns, as Vulkan is done with
// pCode once the module is created.
VkShaderModule LoadShaderModuleFrom(VkDevice device, const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path path = folder / (name + ".spv");
  std::vector<std::uint32_t> words;
  if (!ReadShaderWords(path, words)) return VK_NULL_HANDLE;
  // Drivers trust SPIR-V: never hand them a file that is not SPIR-V at all.
  if (words.size() < kSpirvHeaderWords || words[0] != kSpirvMagic) {
    LogError("shader {} is not a SPIR-V file", path);
    return VK_NULL_HANDLE;
  }
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (!Check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule")) return VK_NULL_HANDLE;
  return module;
}

VkShaderModule LoadShaderModule(VkDevice device, const std::string& name) {
  return LoadShaderModuleFrom(device, ShaderFolder(), name);
}

// Packs the id and value pairs into one block of 32-bit values: two constants get offsets 0 and 4
// and a data size of 8. The result points into `storage`, which must outlive the pipeline creation
// and not be refilled before it. No constants give null, with `storage` left as it was.
const VkSpecializationInfo* MakeSpecialization(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants,
                                               SpecializationStorage& storage) {
  if (constants.empty()) return nullptr;
  storage.entries.clear();
  storage.values.clear();
  for (const auto& [id, value] : constants) {
    storage.entries.push_back({id, static_cast<std::uint32_t>(storage.values.size() * sizeof(std::uint32_t)),
                               sizeof(std::uint32_t)});
    storage.values.push_back(value);
  }
  storage.info.mapEntryCount = static_cast<std::uint32_t>(storage.entries.size());
  // Taken after the loop, since push_back may move the arrays.
  storage.info.pMapEntries = storage.entries.data();
  storage.info.dataSize = storage.values.size() * sizeof(std::uint32_t);
  storage.info.pData = storage.values.data();
  return &storage.info;
}

// Builds a pipeline for dynamic rendering (no render pass is set) and leaves both modules to the
// caller. A null `fragment` gives a vertex-only pipeline, such as one that writes only depth.
VkPipeline CreateGraphicsPipeline(VkDevice device, const GraphicsPipelineInfo& info, VkShaderModule vertex,
                                  VkShaderModule fragment) {
  SpecializationStorage specialization;
  const VkSpecializationInfo* constants = MakeSpecialization(info.specialization, specialization);
  VkPipelineShaderStageCreateInfo stages[2] = {};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  // Both stages get the same constants; Vulkan ignores ids that a shader does not declare.
  stages[0].pSpecializationInfo = constants;
  std::uint32_t stageCount = 1;
  if (fragment != VK_NULL_HANDLE) {
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";
    stages[1].pSpecializationInfo = constants;
    stageCount = 2;
  }

  const VertexInput input = VertexInputOf(info);
  VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(input.bindings.size());
  vertexInput.pVertexBindingDescriptions = input.bindings.data();
  vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(input.attributes.size());
  vertexInput.pVertexAttributeDescriptions = input.attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Cull mode and front face are dynamic, so the values here do not apply: draws use what the
  // command buffer set.
  raster.cullMode = info.cullMode;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.depthBiasEnable = info.depthBias ? VK_TRUE : VK_FALSE;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = info.depthTest ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = info.depthWrite ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = static_cast<VkCompareOp>(info.depthCompareOp);
  depth.depthBoundsTestEnable = info.depthBounds ? VK_TRUE : VK_FALSE;
  depth.minDepthBounds = 0.0f;
  depth.maxDepthBounds = 1.0f;

  const std::vector<VkPipelineColorBlendAttachmentState> attachments = BlendAttachments(info);
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<std::uint32_t>(attachments.size());
  blend.pAttachments = attachments.data();

  const std::vector<VkDynamicState> dynamicStates = DynamicStatesOf(info);
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamicStates.size());
  dynamic.pDynamicStates = dynamicStates.data();

  std::vector<VkFormat> colorFormats;
  colorFormats.reserve(attachments.size());
  // There is at most one blend state per format, so the index stays within info.colorFormats, and
  // the blend and rendering attachment counts agree as Vulkan requires.
  for (std::size_t i = 0; i < attachments.size(); ++i) colorFormats.push_back(static_cast<VkFormat>(info.colorFormats[i]));
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(colorFormats.size());
  rendering.pColorAttachmentFormats = colorFormats.data();
  rendering.depthAttachmentFormat = static_cast<VkFormat>(info.depthFormat);
  rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo create{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  create.pNext = &rendering;
  create.stageCount = stageCount;
  create.pStages = stages;
  create.pVertexInputState = &vertexInput;
  create.pInputAssemblyState = &assembly;
  create.pViewportState = &viewport;
  create.pRasterizationState = &raster;
  create.pMultisampleState = &multisample;
  // Format 0 is VK_FORMAT_UNDEFINED, no depth attachment, for which the depth state may be left
  // out.
  create.pDepthStencilState = info.depthFormat != 0 ? &depth : nullptr;
  create.pColorBlendState = &blend;
  create.pDynamicState = &dynamic;
  create.layout = info.layout;

  // Labels the timing line and the failure message: the fragment shader's name, or the vertex
  // shader's when there is none.
  const std::string& name = info.fragmentShader.empty() ? info.vertexShader : info.fragmentShader;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = CreateGraphicsPipelinesTimed(device, 1, &create, nullptr, &pipeline, name.c_str());
  if (!Check(result, name.c_str())) return VK_NULL_HANDLE;
  return pipeline;
}

VkPipeline CreateComputePipelineFromFile(VkDevice device, VkPipelineLayout layout, const std::string& name,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& specialization) {
  const VkShaderModule module = LoadShaderModule(device, name);
  if (module == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  SpecializationStorage storage;
  VkComputePipelineCreateInfo create{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  create.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  create.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  create.stage.module = module;
  create.stage.pName = "main";
  create.stage.pSpecializationInfo = MakeSpecialization(specialization, storage);
  create.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = CreateComputePipelinesTimed(device, 1, &create, nullptr, &pipeline, name.c_str());
  // The pipeline does not need the module once created, so it is released before the result is
  // checked, on failure as well.
  vkDestroyShaderModule(device, module, nullptr);
  if (!Check(result, name.c_str())) return VK_NULL_HANDLE;
  return pipeline;
}

}  // namespace hv::vk
