// Pipeline translation of the DirectX 12 device: variant keys, the standard
// vertex layout, blending, the shader folder and bytecode, and the
// pipeline-state stream of one graphics variant.
#include "gpu/d3d12/pipelines.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "platform/env.h"

#ifndef HV_D3D12_SHADER_BUILD_DIR
#define HV_D3D12_SHADER_BUILD_DIR ""
#endif

namespace hv::gpu::d3d12 {
namespace {

// One subobject of a pipeline-state stream: its type, then its value at the
// value's own alignment, the whole padded to pointer alignment (the layout
// the runtime walks).
template <typename T, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE kType>
struct alignas(void*) Subobject {
  // The tag is filled in by default construction, so code that builds a stream sets only `value`.
  D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type = kType;
  // Zeroed, so every field the builder leaves alone reaches the runtime as 0.
  T value{};
};

// The runtime reads this struct as raw bytes, stepping from tag to tag for sizeof bytes. Each
// member must therefore be a Subobject; a plain field in between would be taken for a tag.
struct GraphicsStream {
  // The flags as their number: the dynamic-depth-bias bit is no value of the
  // headers' enumeration.
  Subobject<UINT, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_FLAGS> flags;
  Subobject<ID3D12RootSignature*, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE> rootSignature;
  Subobject<D3D12_INPUT_LAYOUT_DESC, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT> inputLayout;
  Subobject<D3D12_PRIMITIVE_TOPOLOGY_TYPE, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY> topology;
  Subobject<D3D12_SHADER_BYTECODE, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS> vs;
  Subobject<D3D12_SHADER_BYTECODE, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS> ps;
  Subobject<D3D12_BLEND_DESC, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND> blend;
  Subobject<D3D12_RASTERIZER_DESC, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER> rasterizer;
  Subobject<D3D12_DEPTH_STENCIL_DESC1, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1> depthStencil;
  Subobject<DXGI_FORMAT, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT> depthFormat;
  Subobject<D3D12_RT_FORMAT_ARRAY, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS> renderTargets;
  Subobject<DXGI_SAMPLE_DESC, D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC> sample;
};

// Only points into the vector, which must stay unchanged until the pipeline is created. An empty
// vector gives null and 0, which means that the stage is absent.
D3D12_SHADER_BYTECODE Bytecode(const std::vector<std::uint8_t>& bytes) {
  return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

// Both operations start as ADD; ExplicitBlend replaces them afterwards.
D3D12_RENDER_TARGET_BLEND_DESC Target(bool enable, D3D12_BLEND srcColor, D3D12_BLEND dstColor, D3D12_BLEND srcAlpha,
                                      D3D12_BLEND dstAlpha, std::uint32_t writeMask) {
  D3D12_RENDER_TARGET_BLEND_DESC t{};
  t.BlendEnable = enable ? TRUE : FALSE;
  t.LogicOpEnable = FALSE;
  t.SrcBlend = srcColor;
  t.DestBlend = dstColor;
  t.BlendOp = D3D12_BLEND_OP_ADD;
  t.SrcBlendAlpha = srcAlpha;
  t.DestBlendAlpha = dstAlpha;
  t.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  t.LogicOp = D3D12_LOGIC_OP_NOOP;
  t.RenderTargetWriteMask = static_cast<UINT8>(writeMask);
  return t;
}

// The constant depth bias is an integer in Direct3D 12: truncated toward
// zero, and held inside the integer's range (a value beyond it, or not a
// number, cannot be converted as it stands).
INT TruncatedBias(float value) {
  if (std::isnan(value)) return 0;
  // The largest INT, 2147483647, has no exact float, so the test is against 2147483648, the first
  // value out of range. The lower bound is exact and converts as it is, hence the strict
  // comparison below.
  if (value >= 2147483648.0f) return std::numeric_limits<INT>::max();
  if (value < -2147483648.0f) return std::numeric_limits<INT>::min();
  return static_cast<INT>(value);
}

}  // namespace

// Names one variant within a pipeline. The bias takes part only when it is baked into the pipeline
// state; otherwise all bias values share one variant.
std::uint64_t VariantKey(std::uint32_t cullMode, std::uint32_t frontFace, const DepthBias& bias,
                         bool dynamicDepthBias, bool descriptionHasBias) {
  // Cull mode fills bits 0 and 1, front face bit 2: cull mode 2 with front face 1 gives 2 | 4 = 6.
  // A cull mode above 3 would run into the front-face bit.
  const std::uint64_t key = std::uint64_t{cullMode} | (std::uint64_t{frontFace} * 4);
  if (dynamicDepthBias || !descriptionHasBias) return key;
  constexpr std::uint64_t kPrime = 0x100000001B3;
  // The raw float bits are mixed, not the values, so 0.0 and -0.0 give different keys.
  std::uint64_t h = 0x14650FB0739D0383 ^ std::bit_cast<std::uint32_t>(bias.constant);
  h = (h * kPrime) ^ std::bit_cast<std::uint32_t>(bias.clamp);
  h = (h * kPrime) ^ std::bit_cast<std::uint32_t>(bias.slope);
  // The multiplier is a multiple of 8, so the product leaves the low three bits clear and the OR
  // keeps cull mode and front face intact.
  return key | (0x80000000D98 * h);
}

// Built once on first use and kept for the life of the program, so pointers to its elements stay
// valid. Shaders must declare their inputs as TEXCOORD0 to TEXCOORD8 to match.
const std::array<D3D12_INPUT_ELEMENT_DESC, 9>& StandardVertexLayout() {
  static const std::array<D3D12_INPUT_ELEMENT_DESC, 9> layout = [] {
    const DXGI_FORMAT formats[9] = {DXGI_FORMAT_R32G32B32_FLOAT,    DXGI_FORMAT_R32G32B32_FLOAT,
                                    DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
                                    DXGI_FORMAT_R32G32_FLOAT,       DXGI_FORMAT_R32G32B32A32_FLOAT,
                                    DXGI_FORMAT_R8G8B8A8_UINT,      DXGI_FORMAT_R8G8B8A8_UNORM,
                                    DXGI_FORMAT_R32G32_FLOAT};
    // Each offset is the one before plus that element's size: 0 + 12 = 12, 12 + 12 = 24, 24 + 16 =
    // 40, and so on. The last element starts at 80 and takes 8 bytes, so a vertex holds 88 bytes
    // of data in slot 0.
    const UINT offsets[9] = {0, 12, 24, 40, 48, 56, 72, 76, 80};
    std::array<D3D12_INPUT_ELEMENT_DESC, 9> l{};
    for (UINT i = 0; i < 9; ++i) {
      l[i] = {"TEXCOORD", i, formats[i], 0, offsets[i], D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    }
    return l;
  }();
  return layout;
}

// Factor 1 reaches ONE through the default, and so does any number not listed.
D3D12_BLEND ColorBlendFactor(std::uint32_t factor) {
  switch (factor) {
    case 0: return D3D12_BLEND_ZERO;
    case 2: return D3D12_BLEND_SRC_COLOR;
    case 3: return D3D12_BLEND_INV_SRC_COLOR;
    case 4: return D3D12_BLEND_DEST_COLOR;
    case 5: return D3D12_BLEND_INV_DEST_COLOR;
    case 6: return D3D12_BLEND_SRC_ALPHA;
    case 7: return D3D12_BLEND_INV_SRC_ALPHA;
    case 8: return D3D12_BLEND_DEST_ALPHA;
    case 9: return D3D12_BLEND_INV_DEST_ALPHA;
    default: return D3D12_BLEND_ONE;
  }
}

// Direct3D rejects colour factors in the alpha slots, so factor 2 becomes SRC_ALPHA here although
// it is SRC_COLOR for colour. Factors without a colour meaning go through the colour table
// unchanged.
D3D12_BLEND AlphaBlendFactor(std::uint32_t factor) {
  // Colour factors are not allowed for alpha: each becomes its alpha twin.
  switch (factor) {
    case 2: return D3D12_BLEND_SRC_ALPHA;
    case 3: return D3D12_BLEND_INV_SRC_ALPHA;
    case 4: return D3D12_BLEND_DEST_ALPHA;
    case 5: return D3D12_BLEND_INV_DEST_ALPHA;
    default: return ColorBlendFactor(factor);
  }
}

// Operation 0 and any unlisted number give ADD.
D3D12_BLEND_OP BlendOperation(std::uint32_t op) {
  switch (op) {
    case 1: return D3D12_BLEND_OP_SUBTRACT;
    case 2: return D3D12_BLEND_OP_REV_SUBTRACT;
    case 3: return D3D12_BLEND_OP_MIN;
    case 4: return D3D12_BLEND_OP_MAX;
    default: return D3D12_BLEND_OP_ADD;
  }
}

D3D12_RENDER_TARGET_BLEND_DESC BlendPreset(std::uint8_t preset, std::uint32_t writeMask) {
  constexpr D3D12_BLEND kZero = D3D12_BLEND_ZERO;
  constexpr D3D12_BLEND kOne = D3D12_BLEND_ONE;
  switch (preset) {
    case 0: return Target(false, kOne, kZero, kOne, kZero, writeMask);
    // Ordinary alpha blending for colour; the zero and one alpha factors leave the target's alpha
    // as it was.
    case 1: return Target(true, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA, kZero, kOne, writeMask);
    // For colour already multiplied by its alpha. The target's alpha shrinks by the source's
    // cover: 0.8 under a source alpha of 0.25 becomes 0.8 * 0.75 = 0.6.
    case 2: return Target(true, kOne, D3D12_BLEND_INV_SRC_ALPHA, kZero, D3D12_BLEND_INV_SRC_ALPHA, writeMask);
    case 3: return Target(true, kOne, kOne, kZero, kOne, writeMask);
    // Source alpha says how much of the target remains: at 0.25 the result is the source colour
    // plus a quarter of the old colour.
    case 4: return Target(true, kOne, D3D12_BLEND_SRC_ALPHA, kZero, kOne, writeMask);
    // Like preset 4, but the target's alpha is scaled too: 0.8 with a source alpha of 0.25 becomes
    // 0.2.
    case 5: return Target(true, kOne, D3D12_BLEND_SRC_ALPHA, kZero, D3D12_BLEND_SRC_ALPHA, writeMask);
    // Multiplies the target's colour by the source's and keeps the target's alpha.
    case 6: return Target(true, kZero, D3D12_BLEND_SRC_COLOR, kZero, kOne, writeMask);
    // Differs from preset 3 only in alpha, which is added here and kept there.
    case 7: return Target(true, kOne, kOne, kOne, kOne, writeMask);
    default: return Target(true, kOne, kZero, kOne, kZero, writeMask);
  }
}

// Factors must be translated separately for colour and alpha, as the two slots allow different
// sets.
D3D12_RENDER_TARGET_BLEND_DESC ExplicitBlend(const BlendState& state) {
  D3D12_RENDER_TARGET_BLEND_DESC t = Target(state.enable, ColorBlendFactor(state.srcColor),
                                            ColorBlendFactor(state.dstColor), AlphaBlendFactor(state.srcAlpha),
                                            AlphaBlendFactor(state.dstAlpha), state.writeMask);
  t.BlendOp = BlendOperation(state.colorOp);
  t.BlendOpAlpha = BlendOperation(state.alphaOp);
  return t;
}

D3D12_BLEND_DESC TranslateBlend(const GraphicsPipelineDesc& desc) {
  D3D12_BLEND_DESC blend{};
  blend.AlphaToCoverageEnable = FALSE;
  // Without this flag Direct3D would apply the blend of target 0 to every target.
  blend.IndependentBlendEnable = TRUE;
  // Eight is the Direct3D limit and the length of the RenderTarget array.
  const std::size_t targets = std::min<std::size_t>(desc.colorFormats.size(), 8);
  for (std::size_t i = 0; i < targets; ++i) {
    if (desc.explicitBlending) {
      // A target without a state of its own is written unblended, with all four channels (0xF).
      blend.RenderTarget[i] = i < desc.blendStates.size()
                                  ? ExplicitBlend(desc.blendStates[i])
                                  : Target(false, D3D12_BLEND_ONE, D3D12_BLEND_ZERO, D3D12_BLEND_ONE,
                                           D3D12_BLEND_ZERO, 0xF);
    } else {
      // The lists may be shorter than the number of targets: with three targets and one blend
      // mode, target 0 uses that mode and targets 1 and 2 the default. The masks fall back on
      // their own in the same way.
      const std::uint8_t preset = i < desc.blendModes.size() ? desc.blendModes[i] : desc.defaultBlendMode;
      const std::uint32_t mask = i < desc.writeMasks.size() ? desc.writeMasks[i] : desc.defaultWriteMask;
      blend.RenderTarget[i] = BlendPreset(preset, mask);
    }
  }
  return blend;
}

std::filesystem::path ResolveShaderFolder(const std::filesystem::path& programFolder) {
  return ResolveLocalDirIn(programFolder, "shaders", HV_D3D12_SHADER_BUILD_DIR);
}

// Resolved on the first call and then fixed, so a folder that appears later is not picked up.
const std::filesystem::path& ShaderFolder() {
  static const std::filesystem::path folder = ResolveShaderFolder(ProgramFolder());
  return folder;
}

// On failure `out` is left empty, whatever it held before. A missing file is logged; an empty one
// returns false without a message.
bool LoadShaderBytecode(const std::string& name, std::vector<std::uint8_t>& out) {
  out.clear();
  const std::filesystem::path path = ShaderFolder() / (name + ".dxil");
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    LogError("d3d12 backend: shader {} not found", path.string());
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !out.empty();
}

// Returns the pipeline state for this cull mode, front face and bias, building it on first request
// and keeping it in `pipeline.variants`. The map owns the result, so the caller gets a borrowed
// pointer, or null on failure. A failure is not stored, so the next request tries again. No lock
// is taken here, so calls on one pipeline must not overlap.
ID3D12PipelineState* BuildPipelineVariant(DeviceImpl& device, Pipeline& pipeline, std::uint32_t cullMode,
                                          std::uint32_t frontFace, const DepthBias& bias) {
  const GraphicsPipelineDesc& desc = pipeline.desc;
  const bool dynamicBias = pipeline.dynamicDepthBias != 0;
  const std::uint64_t key = VariantKey(cullMode, frontFace, bias, dynamicBias, desc.depthBias);
  if (auto found = pipeline.variants.find(key); found != pipeline.variants.end()) return found->second.Get();

  GraphicsStream s;
  s.flags.value = dynamicBias ? static_cast<UINT>(hv::d3d12::kPipelineStateFlagDynamicDepthBias) : 0;
  s.rootSignature.value = device.RootSignature();
  s.inputLayout.value = {pipeline.inputElements.empty() ? nullptr : pipeline.inputElements.data(),
                         static_cast<UINT>(pipeline.inputElements.size())};
  s.topology.value = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  s.vs.value = Bytecode(pipeline.vertexBytecode);
  s.ps.value = Bytecode(pipeline.fragmentBytecode);
  s.blend.value = TranslateBlend(desc);

  D3D12_RASTERIZER_DESC& r = s.rasterizer.value;
  r.FillMode = D3D12_FILL_MODE_SOLID;
  r.CullMode = cullMode == 1 ? D3D12_CULL_MODE_FRONT : cullMode == 2 ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
  // Front face 0 means counter-clockwise, as in Vulkan.
  r.FrontCounterClockwise = frontFace == 0 ? TRUE : FALSE;
  // This must agree with VariantKey: a bias left out of the key must not be baked in, or the first
  // caller's value would serve all later ones. With dynamic bias the command list supplies it.
  if (desc.depthBias && !dynamicBias) {
    r.DepthBias = TruncatedBias(bias.constant);
    r.DepthBiasClamp = bias.clamp;
    r.SlopeScaledDepthBias = bias.slope;
  }
  // Set explicitly, because the zeroed description would turn depth clipping off.
  r.DepthClipEnable = TRUE;
  r.MultisampleEnable = FALSE;
  r.AntialiasedLineEnable = FALSE;
  r.ForcedSampleCount = 0;
  r.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

  D3D12_DEPTH_STENCIL_DESC1& d = s.depthStencil.value;
  // Set even without a depth target, since 0 is not a valid comparison value.
  d.DepthFunc = ToComparisonFunc(desc.depthCompareOp);
  d.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
  // Format 0 means no depth target; the depth test then stays off from the zeroed description, and
  // depth writes stay masked.
  if (desc.depthFormat != 0) {
    d.DepthEnable = desc.depthTest ? TRUE : FALSE;
    d.DepthWriteMask = desc.depthWrite ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    // Needs the device's support as well as the request, since a device without the feature would
    // refuse the pipeline.
    d.DepthBoundsTestEnable = desc.depthBounds && device.Capabilities()->depthBounds ? TRUE : FALSE;
  }
  s.depthFormat.value = desc.depthFormat != 0 ? ToDxgiFormat(desc.depthFormat) : DXGI_FORMAT_UNKNOWN;
  const std::size_t targets = std::min<std::size_t>(desc.colorFormats.size(), 8);
  s.renderTargets.value.NumRenderTargets = static_cast<UINT>(targets);
  // Entries past the count stay 0, which is UNKNOWN, as Direct3D requires of unused targets.
  for (std::size_t i = 0; i < targets; ++i) {
    s.renderTargets.value.RTFormats[i] = ToDxgiFormat(static_cast<std::uint32_t>(desc.colorFormats[i]));
  }
  s.sample.value = {1, 0};

  // Counts attempts, so a creation that fails below is included; a variant found in the map is
  // not.
  device.CountPipelineStateMade();
  ID3D12Device2* device2 = device.Device2();
  ID3D12PipelineState* made = nullptr;
  // The stream holds pointers to the shader bytes, input elements and root signature, which must
  // all stay alive until the creation call returns.
  const D3D12_PIPELINE_STATE_STREAM_DESC stream{sizeof(s), &s};
  // Pipeline streams need the ID3D12Device2 interface; without it the request ends in the common
  // error path with E_NOINTERFACE.
  HRESULT hr = device2 != nullptr ? device2->CreatePipelineState(&stream, __uuidof(ID3D12PipelineState),
                                                                 reinterpret_cast<void**>(&made))
                                  : E_NOINTERFACE;
  // Guards the naming below against a success code that came without an object.
  if (SUCCEEDED(hr) && made == nullptr) hr = E_FAIL;
  device.Environment().DrainDebugMessages();
  if (FAILED(hr)) {
    LogError("d3d12 backend: pipeline {} + {} failed: {:#010x}", pipeline.vertexShader,
             pipeline.fragmentShader.empty() ? "(no fragment)" : pipeline.fragmentShader,
             static_cast<std::uint32_t>(hr));
    device.CheckDeviceLost(hr, "a pipeline creation");
    return nullptr;
  }
  Microsoft::WRL::ComPtr<ID3D12PipelineState> state;
  // Attach takes over the reference that the creation call returned; plain assignment would add a
  // second one that nobody releases.
  state.Attach(made);
  state->SetName(WidenName((pipeline.vertexShader + " " + pipeline.fragmentShader).c_str()).c_str());
  return pipeline.variants.emplace(key, std::move(state)).first->second.Get();
}

}  // namespace hv::gpu::d3d12
