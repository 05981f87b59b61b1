// Pipeline layouts, graphics and compute pipelines of the DirectX 12
// device, and the shader library check. A graphics pipeline is made with
// its first variant (cull none, front face 0, no bias); the command list
// asks BuildPipelineVariant for the others.
#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "gpu/d3d12/pipelines.h"
#include "gpu/d3d12/shader_library.h"

namespace hv::gpu::d3d12 {

// Makes the objects behind the layout and pipeline handles, which the destroy calls turn back into
// pointers and delete. A pipeline is held by a unique_ptr while it is built and released into its
// handle only on success, so a failing step frees it and returns 0. Graphics pipelines keep their
// bytecode, input elements and description, since further variants are built from the same record;
// a compute pipeline has a single state, made at once.
std::uint64_t DeviceImpl::CreatePipelineLayout(const PipelineLayoutDesc& desc) {
  auto* layout = new PipelineLayout{desc.setLayouts, desc.pushConstantSize};
  if (desc.pushConstantSize > 128) {
    LogError("d3d12 backend: a push block of {} bytes is more than the 32 root constants", desc.pushConstantSize);
  }
  return HandleOf(layout);
}

void DeviceImpl::DestroyPipelineLayout(std::uint64_t layout) { delete PipelineLayoutOf(layout); }

std::uint64_t DeviceImpl::CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) {
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->kind = 0;
  pipeline->vertexShader = desc.vertexShader;
  pipeline->fragmentShader = desc.fragmentShader;
  pipeline->desc = desc;
  if (!LoadShaderBytecode(pipeline->vertexShader, pipeline->vertexBytecode)) return 0;
  // An empty fragment shader is allowed and gives a pipeline with a vertex stage only; a named one
  // that does not load fails the creation.
  if (!pipeline->fragmentShader.empty() && !LoadShaderBytecode(pipeline->fragmentShader, pipeline->fragmentBytecode)) {
    return 0;
  }
  if (desc.vertexKind == kVertexStandard) {
    const auto& standard = StandardVertexLayout();
    pipeline->inputElements.assign(standard.begin(), standard.end());
    pipeline->vertexStride = kStandardVertexStride;
  } else {
    pipeline->inputElements.reserve(desc.attributes.size());
    for (std::size_t i = 0; i < desc.attributes.size(); ++i) {
      const VertexAttribute& a = desc.attributes[i];
      // The semantic index is the attribute's place in the list, so the third attribute must be
      // read as TEXCOORD2 by the shader. They share input slot 0.
      pipeline->inputElements.push_back({"TEXCOORD", static_cast<UINT>(i), ToDxgiFormat(a.format), 0, a.offset,
                                         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0});
    }
    pipeline->vertexStride = desc.vertexStride;
  }
  // Set only when the pipeline asks for a depth bias and the device can change it dynamically.
  pipeline->dynamicDepthBias = desc.depthBias && info_.dynamicDepthBias ? 1 : 0;
  // With a load factor of 1 and at least eight buckets, the first eight variants go in without a
  // rehash.
  pipeline->variants.max_load_factor(1.0f);
  pipeline->variants.rehash(8);
  // Building the first variant here makes a bad pipeline fail at its creation, where the caller
  // can see it, and not at a draw.
  if (BuildPipelineVariant(*this, *pipeline, 0, 0, DepthBias{}) == nullptr) return 0;
  return HandleOf(pipeline.release());
}

std::uint64_t DeviceImpl::CreateComputePipeline(const ComputePipelineDesc& desc) {
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->kind = 1;
  // Compute pipelines keep their one shader in the vertex fields.
  pipeline->vertexShader = desc.shader;
  if (!LoadShaderBytecode(pipeline->vertexShader, pipeline->vertexBytecode)) return 0;

  D3D12_COMPUTE_PIPELINE_STATE_DESC cd{};
  cd.pRootSignature = rootSignature_.Get();
  cd.CS = {pipeline->vertexBytecode.data(), pipeline->vertexBytecode.size()};
  cd.NodeMask = 0;
  cd.CachedPSO = {nullptr, 0};
  cd.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
  CountPipelineStateMade();
  ID3D12PipelineState* made = nullptr;
  HRESULT hr = context_.Device()->CreateComputePipelineState(&cd, __uuidof(ID3D12PipelineState),
                                                             reinterpret_cast<void**>(&made));
  // A success code without an object becomes a failure, so the code below can rely on a non-null
  // state.
  if (SUCCEEDED(hr) && made == nullptr) hr = E_FAIL;
  // Drained before the result is checked, so the debug layer's messages are fetched on success and
  // failure alike.
  context_.DrainDebugMessages();
  if (FAILED(hr)) {
    LogError("d3d12 backend: compute pipeline {} failed: {:#010x}", pipeline->vertexShader,
             static_cast<std::uint32_t>(hr));
    CheckDeviceLost(hr, "a pipeline creation");
    return 0;
  }
  // Attach takes over the reference the creation returned; an assignment would add a second one
  // and leak the state.
  pipeline->computeState.Attach(made);
  pipeline->computeState->SetName(WidenName(pipeline->vertexShader.c_str()).c_str());
  return HandleOf(pipeline.release());
}

void DeviceImpl::DestroyPipeline(std::uint64_t pipeline) { delete PipelineOf(pipeline); }

bool DeviceImpl::LoadShaderLibrary(const std::string& folder, std::string& report) {
  // The folder comes as UTF-8 text.
  return CheckShaderLibrary(std::filesystem::path(std::u8string(folder.begin(), folder.end())), report);
}

}  // namespace hv::gpu::d3d12
