// Compiled shader files and the two pipeline builders that work from shader
// names.
//
// Shader files are SPIR-V, named "<name>.spv" where the name carries the
// stage ("composite.frag", "fill.comp"), in the folder "shaders" under the
// working directory, else the one beside the program (where an installed
// game has them), else the build's shader output folder; a symbolic link or
// a mount point does not count as a "shaders" folder.
// Every stage's entry point is "main".
//
// Threads: any. The shader folder is resolved once, on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <volk.h>

namespace hv::vk {

// At most this many colour attachments: later formats of a description are
// ignored.
inline constexpr std::uint32_t kMaxColorAttachments = 8;

// The lower-level description CreateGraphicsPipeline builds from. Blending
// comes from the blend modes, or, with `explicitBlending`, from one explicit
// state per attachment (an attachment past the list takes the default mode
// and mask). A depth state is given only with a depth format.
struct GraphicsPipelineInfo {
  std::string vertexShader;
  std::string fragmentShader;  // empty: vertex stage only
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::uint32_t> colorFormats;  // VkFormat, one per colour attachment
  std::uint32_t depthFormat = 0;            // 0: no depth attachment
  std::uint32_t vertexKind = 0;             // 1: the standard vertex; else the attributes
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::uint32_t vertexStride = 0;
  bool depthTest = false;
  bool depthWrite = false;
  std::uint32_t depthCompareOp = 0;
  std::uint32_t cullMode = 0;
  bool depthBias = false;
  bool depthBounds = false;
  std::uint8_t defaultBlendMode = 0;
  std::vector<std::uint8_t> blendModes;
  std::uint32_t defaultWriteMask = 0xF;
  std::vector<std::uint32_t> writeMasks;
  bool explicitBlending = false;
  std::vector<VkPipelineColorBlendAttachmentState> blendStates;
  // Specialization constants (id, value) for every stage; empty: none.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> specialization;
};

// The specialization info of (id, 32-bit value) pairs: the map entries and
// the values live in `storage`, which must outlive the returned info's use.
// Null info for an empty list.
struct SpecializationStorage {
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<std::uint32_t> values;
  VkSpecializationInfo info{};
};
const VkSpecializationInfo* MakeSpecialization(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants,
                                               SpecializationStorage& storage);

// The standard 88-byte vertex: one per-vertex binding, nine attributes.
inline constexpr std::uint32_t kStandardVertexStride = 88;
const std::vector<VkVertexInputAttributeDescription>& StandardVertexAttributes();

// Blend state of one blend mode: 0 and anything above 7 is blending off;
// 1..7 the fixed factor sets. The write mask is `writeMask`.
VkPipelineColorBlendAttachmentState BlendModeState(std::uint8_t mode, std::uint32_t writeMask);

// Attachment i takes explicit state i (explicit blending), else write mask
// i and blend mode i when the lists have them, else the defaults; one state
// per colour format, at most kMaxColorAttachments.
std::vector<VkPipelineColorBlendAttachmentState> BlendAttachments(const GraphicsPipelineInfo& info);

// The vertex input of an info: the standard vertex for kind 1 (its attribute
// list and stride ignored), else binding 0 with the listed attributes, else
// none.
struct VertexInput {
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
};
VertexInput VertexInputOf(const GraphicsPipelineInfo& info);

// The dynamic states of a pipeline, in order.
std::vector<VkDynamicState> DynamicStatesOf(const GraphicsPipelineInfo& info);

// The shader folder for a process in `workDir` whose program lies in
// `programFolder`: `workDir`/shaders when that is a real folder, else
// `programFolder`/shaders when that is one, else `fallback` (ResolveLocalDirIn
// decides what a real folder is). An empty `workDir` (the working folder
// could not be asked for) is skipped.
std::filesystem::path ResolveShaderFolderIn(const std::filesystem::path& workDir,
                                            const std::filesystem::path& programFolder,
                                            const std::filesystem::path& fallback);
// The process's shader folder: ResolveShaderFolderIn of the working folder,
// ProgramFolder() and the build's shader output folder, resolved once.
const std::filesystem::path& ShaderFolder();

// Reads "<name>.spv" from the shader folder into a module. Null, after
// "shader {} not found" when the file cannot be opened, or after the check's
// line when the driver refuses it; a file shorter than one word gives null.
VkShaderModule LoadShaderModule(VkDevice device, const std::string& name);
// The same from an explicit folder.
VkShaderModule LoadShaderModuleFrom(VkDevice device, const std::filesystem::path& folder, const std::string& name);
// The 32-bit words of a shader file (size / 4 rounded down); false when it
// cannot be opened (after the "not found" line) or read.
bool ReadShaderWords(const std::filesystem::path& path, std::vector<std::uint32_t>& words);

// A graphics pipeline for dynamic rendering, created through the timed
// creation under the fragment shader's name (or the vertex shader's). The
// modules stay the caller's. Null after the check's line on failure.
VkPipeline CreateGraphicsPipeline(VkDevice device, const GraphicsPipelineInfo& info, VkShaderModule vertex,
                                  VkShaderModule fragment);

// Loads the compute shader `name`, builds the pipeline under that name and
// frees the module. Null on failure.
VkPipeline CreateComputePipelineFromFile(VkDevice device, VkPipelineLayout layout, const std::string& name,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& specialization = {});

}  // namespace hv::vk
