// Pipelines of the DirectX 12 device. Every pipeline uses the one global
// root signature (root_signature.h), so a pipeline layout is only a record;
// Direct3D 12 has no dynamic cull mode or front face, so a graphics pipeline
// keeps one native pipeline state per combination of cull mode, front face
// and (static) depth bias, made the first time a draw needs it
// (BuildPipelineVariant) from a pipeline-state stream.
//
// Shader bytecode is read from "{name}.dxil" in the shader folder every time
// a pipeline is made; nothing is cached.
//
// Threads: pipelines may be made on several threads at once; one pipeline's
// variants are built by one recording thread at a time (the map is not
// locked).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/native.h"
#include "gpu/types.h"

namespace hv::gpu::d3d12 {

class DeviceImpl;

// The record behind a pipeline-layout handle; nothing of the device reads it.
struct PipelineLayout {
  std::vector<std::uint64_t> setLayouts;
  std::uint32_t pushConstantBytes = 0;
};

// The record behind a pipeline handle.
struct Pipeline {
  std::uint32_t kind = 0;  // 0 graphics, 1 compute
  std::string vertexShader;    // or the compute shader
  std::string fragmentShader;  // empty for none
  GraphicsPipelineDesc desc;   // default-made for a compute pipeline
  std::vector<std::uint8_t> vertexBytecode;  // or the compute bytecode
  std::vector<std::uint8_t> fragmentBytecode;
  std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
  std::uint32_t vertexStride = 0;
  // The description asks for depth bias and the device sets it on the list:
  // the bias is then no part of the variant key.
  std::uint8_t dynamicDepthBias = 0;
  Microsoft::WRL::ComPtr<ID3D12PipelineState> computeState;
  std::unordered_map<std::uint64_t, Microsoft::WRL::ComPtr<ID3D12PipelineState>> variants;
};

inline Pipeline* PipelineOf(std::uint64_t handle) {
  return reinterpret_cast<Pipeline*>(static_cast<std::uintptr_t>(handle));
}
inline PipelineLayout* PipelineLayoutOf(std::uint64_t handle) {
  return reinterpret_cast<PipelineLayout*>(static_cast<std::uintptr_t>(handle));
}

// The three depth-bias values of a draw.
struct DepthBias {
  float constant = 0.0f;
  float clamp = 0.0f;
  float slope = 0.0f;
};

// The key of a variant: c | (f x 4) when the bias is dynamic or the
// description has none, else with a hash of the three bias values' bit
// patterns folded in.
std::uint64_t VariantKey(std::uint32_t cullMode, std::uint32_t frontFace, const DepthBias& bias,
                         bool dynamicDepthBias, bool descriptionHasBias);

// The standard 88-byte vertex: nine TEXCOORD elements in slot 0.
inline constexpr std::uint32_t kStandardVertexStride = 88;
const std::array<D3D12_INPUT_ELEMENT_DESC, 9>& StandardVertexLayout();

// One colour target's blend state: the preset of a blend-mode byte (8 and
// above: on with ONE and ZERO), with the target's write mask.
D3D12_RENDER_TARGET_BLEND_DESC BlendPreset(std::uint8_t preset, std::uint32_t writeMask);
// An explicit blend state of the description, field by field.
D3D12_RENDER_TARGET_BLEND_DESC ExplicitBlend(const BlendState& state);
// The blend description of a graphics description: independent blend, the
// first min(colour targets, 8) targets filled, the rest zero.
D3D12_BLEND_DESC TranslateBlend(const GraphicsPipelineDesc& desc);
// Vulkan blend factors and operations to Direct3D 12.
D3D12_BLEND ColorBlendFactor(std::uint32_t factor);
D3D12_BLEND AlphaBlendFactor(std::uint32_t factor);
D3D12_BLEND_OP BlendOperation(std::uint32_t op);

// The shader folder of this process: "shaders" beside the program when that
// folder exists, else the build's own shader folder; found on first use.
const std::filesystem::path& ShaderFolder();
// The same rule for a given program folder.
std::filesystem::path ResolveShaderFolder(const std::filesystem::path& programFolder);
// Reads "{name}.dxil" from the shader folder; false with a log line when it
// cannot be opened, false silently when it is empty.
bool LoadShaderBytecode(const std::string& name, std::vector<std::uint8_t>& out);

// The pipeline state of a graphics pipeline for this cull mode, front face
// (Vulkan numbering, 0 counter-clockwise) and depth bias, made on first
// request; null when its creation failed (nothing is kept, a later request
// tries again).
ID3D12PipelineState* BuildPipelineVariant(DeviceImpl& device, Pipeline& pipeline, std::uint32_t cullMode,
                                          std::uint32_t frontFace, const DepthBias& bias);

}  // namespace hv::gpu::d3d12
