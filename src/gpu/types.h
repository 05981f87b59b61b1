// Value types shared by every GPU back end and every GPU-facing subsystem:
// formats and their sizes, the device's adapter report, the buffer and image
// records, and the description records that the device operations take.
//
// Every enumeration and flag set here holds the numeric value of the Vulkan
// enumeration of the same role (VkFormat, VkImageUsageFlags, VkImageLayout,
// VkDescriptorType, ...). The Vulkan back end passes them through unchanged;
// other back ends translate them. Handles are the back end's native 64-bit
// object values; zero means none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv::gpu {

struct Extent2D {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Extent2D&, const Extent2D&) = default;
};

struct Extent3D {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  friend bool operator==(const Extent3D&, const Extent3D&) = default;
};

// A native object of the back end (for Vulkan the handle itself), kept apart
// from other kinds by its tag type. Zero means none.
template <class Tag>
struct Handle {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(const Handle&, const Handle&) = default;
};

struct ImageViewTag {};
using ImageViewHandle = Handle<ImageViewTag>;

// VkFormat values that the program uses. Any other VkFormat value may be
// carried as well; FormatInfo reports size 0 for it.
enum class Format : std::uint32_t {
  UNDEFINED = 0,
  R8_UNORM = 9,
  R8G8_UNORM = 16,
  R8G8B8A8_UNORM = 37,
  R8G8B8A8_UINT = 41,
  R8G8B8A8_SRGB = 43,
  B8G8R8A8_UNORM = 44,
  B8G8R8A8_SRGB = 50,
  A2B10G10R10_UNORM_PACK32 = 64,
  R16_SFLOAT = 76,
  R16G16_SFLOAT = 83,
  R16G16B16A16_SFLOAT = 97,
  R32_UINT = 98,
  R32_SFLOAT = 100,
  R32G32_SFLOAT = 103,
  R32G32B32_SFLOAT = 106,
  R32G32B32A32_SFLOAT = 109,
  D32_SFLOAT = 126,
  BC1_RGB_UNORM_BLOCK = 131,
  BC1_RGB_SRGB_BLOCK = 132,
  BC1_RGBA_UNORM_BLOCK = 133,
  BC1_RGBA_SRGB_BLOCK = 134,
  BC2_UNORM_BLOCK = 135,
  BC2_SRGB_BLOCK = 136,
  BC3_UNORM_BLOCK = 137,
  BC3_SRGB_BLOCK = 138,
  BC4_UNORM_BLOCK = 139,
  BC4_SNORM_BLOCK = 140,
  BC5_UNORM_BLOCK = 141,
  BC5_SNORM_BLOCK = 142,
  BC6H_UFLOAT_BLOCK = 143,
  BC6H_SFLOAT_BLOCK = 144,
  BC7_UNORM_BLOCK = 145,
  BC7_SRGB_BLOCK = 146,
};

// FormatInfo's result: the low 32 bits are the byte size (per texel, or per
// 4x4 block for block-compressed formats); the flag bits follow.
inline constexpr std::uint64_t kFormatBlock = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kFormatDepth = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kFormatSrgb = std::uint64_t{1} << 48;

// Byte size and flags of a format; 0 for formats the program does not use
// (UNDEFINED included).
std::uint64_t FormatInfo(Format format);
inline std::uint64_t FormatInfo(std::uint32_t format) { return FormatInfo(static_cast<Format>(format)); }

inline std::uint32_t FormatBytes(std::uint64_t info) { return static_cast<std::uint32_t>(info); }
inline bool FormatIsBlock(std::uint64_t info) { return (info & kFormatBlock) != 0; }
inline bool FormatIsDepth(std::uint64_t info) { return (info & kFormatDepth) != 0; }
inline bool FormatIsSrgb(std::uint64_t info) { return (info & kFormatSrgb) != 0; }

enum class Backend : std::uint32_t { Vulkan = 0, D3D12 = 1 };

// What a submission that waits for the GPU came to.
enum class SubmitOutcome : std::uint32_t {
  NotSubmitted = 0,  // nothing reached the GPU: what the commands use may go
  Done = 1,          // the GPU has finished the commands
  Unknown = 2,       // submitted, but no wait for its end succeeded: the commands may still
                     // run, and what they read or write must never be freed
};

// What a device reports about its adapter; owned by the device and stable for
// its life. The initial values are those of a device that has not filled it.
struct DeviceInfo {
  Backend backend = Backend::Vulkan;
  std::string adapterName;
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::uint64_t adapterLuid = 0;
  bool luidValid = false;
  std::uint64_t videoMemoryBytes = 0;  // largest device-local heap
  bool rayTracing = false;             // ray queries available and switched on
  bool depthBounds = false;
  bool dynamicDepthBias = false;
  double timestampPeriodNs = 1.0;  // nanoseconds per timestamp tick
  std::uint32_t descriptorLimit = 8192;  // reported as 8192 by every back end
  float maxAnisotropy = 16.0f;
  // Descriptor arrays. With `descriptorIndexing` the device takes runtime
  // arrays, non-uniform indexing, partially bound and variable-count bindings
  // and updates after bind. Without it, a descriptor array is sized from the
  // per-stage limits below, every element is written (a placeholder in unused
  // slots), shaders reach an element only by a constant index (the slot
  // switch of shaders/texture_slots.glsl), and a set is written only while no
  // submitted work uses it.
  bool descriptorIndexing = true;
  std::uint32_t maxStageSampledImages = 8192;  // per shader stage
  std::uint32_t maxStageSamplers = 2048;
  std::uint32_t maxStageResources = 8192;  // images, buffers and storage images together
};

// A device buffer, copied by value. All zero means no buffer.
struct BufferResource {
  std::uint64_t handle = 0;
  void* allocation = nullptr;
  void* mapped = nullptr;  // set only for host-visible buffers
  std::uint64_t size = 0;
  bool Empty() const { return handle == 0 && allocation == nullptr; }
};

// A device image with its memory and one view. An empty record is all zero
// except one mip and one layer.
struct ImageResource {
  std::uint64_t image = 0;
  std::uint64_t view = 0;
  void* allocation = nullptr;
  Format format = Format::UNDEFINED;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t mipCount = 1;
  std::uint32_t layerCount = 1;
  std::uint32_t usage = 0;  // VkImageUsageFlags
  bool Empty() const { return image == 0; }
  ImageViewHandle ViewHandle() const { return ImageViewHandle{view}; }
};

// An image that passes record into; tracks its current layout so that layout
// changes can be issued only when needed.
struct RenderTarget : ImageResource {
  std::uint32_t layout = 0;      // VkImageLayout; 0 = undefined
  std::uint32_t aspectMask = 0;  // VkImageAspectFlags
};

// VkImageUsageFlags values used by ImageDesc.
inline constexpr std::uint32_t kUsageTransferSrc = 0x1;
inline constexpr std::uint32_t kUsageTransferDst = 0x2;
inline constexpr std::uint32_t kUsageSampled = 0x4;
inline constexpr std::uint32_t kUsageStorage = 0x8;
inline constexpr std::uint32_t kUsageColorAttachment = 0x10;
inline constexpr std::uint32_t kUsageDepthAttachment = 0x20;

struct ImageDesc {
  std::uint32_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 1;  // 0 is taken as 1
  std::uint32_t usage = 0;
  std::uint32_t mipCount = 1;
  std::uint32_t layerCount = 1;
  std::uint32_t aspectMask = 0;  // for the view
  bool cubeCompatible = false;
  const char* name = nullptr;  // allocation label; may be null
};

// A buffer is host-visible and mapped when `upload` or `readback` is set.
struct BufferDesc {
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // VkBufferUsageFlags
  bool upload = false;      // the CPU writes it
  bool readback = false;    // the CPU reads it
  const char* name = nullptr;
  std::uint8_t placement = 0;  // a hint only some back ends read
};

struct SamplerDesc {
  std::uint32_t magFilter = 0;
  std::uint32_t minFilter = 0;
  std::uint32_t mipmapMode = 0;
  std::uint32_t addressU = 0;
  std::uint32_t addressV = 0;
  std::uint32_t addressW = 0;
  float maxAnisotropy = 1.0f;  // anisotropic filtering when above 1
  bool compareEnable = false;
  std::uint32_t compareOp = 0;  // ignored unless compareEnable
  float minLod = 0.0f;
  float maxLod = 0.0f;
  std::uint32_t borderColor = 0;
};

struct SetLayoutBinding {
  std::uint32_t binding = 0;
  std::uint32_t descriptorType = 0;
  std::uint32_t descriptorCount = 1;
  std::uint32_t stageFlags = 0;
  std::uint32_t bindingFlags = 0;  // VkDescriptorBindingFlags
  // Shaders write this array binding's descriptors (unordered-access views
  // on DirectX 12); only the DirectX 12 device reads it.
  std::uint8_t shaderWrites = 0;
};

struct SetLayoutDesc {
  std::vector<SetLayoutBinding> bindings;
  bool updateAfterBind = false;
};

struct PoolSize {
  std::uint32_t descriptorType = 0;
  std::uint32_t count = 0;
};

struct DescriptorPoolDesc {
  std::vector<PoolSize> sizes;
  std::uint32_t maxSets = 0;
  bool updateAfterBind = false;
};

struct DescriptorImageInfo {
  std::uint64_t view = 0;
  std::uint32_t layout = 0;
  std::uint64_t sampler = 0;
};

struct DescriptorBufferInfo {
  std::uint64_t buffer = 0;
  std::uint64_t offset = 0;
  std::uint64_t range = 0;
};

inline constexpr std::uint32_t kDescriptorTypeSampler = 0;
inline constexpr std::uint32_t kDescriptorTypeAccelerationStructure = 1000150000;

// One descriptor write. Which list counts depends on the type: the
// acceleration-structure type uses `accelerationStructure`; otherwise a
// non-empty buffer list wins; otherwise the sampler type uses the samplers;
// every other type uses the images.
struct DescriptorWrite {
  std::uint64_t set = 0;
  std::uint32_t binding = 0;
  std::uint32_t firstArrayElement = 0;
  std::uint32_t descriptorType = 0;
  std::span<const DescriptorImageInfo> images;
  std::span<const DescriptorBufferInfo> buffers;
  std::span<const std::uint64_t> samplers;
  std::uint64_t accelerationStructure = 0;
};

enum class DescriptorList { Images, Buffers, Samplers, AccelerationStructure };

// The list a write takes its descriptors from, and the write's descriptor
// count (the length of that list; 1 for an acceleration structure).
DescriptorList WriteList(const DescriptorWrite& write);
std::uint32_t WriteCount(const DescriptorWrite& write);

// One push-constant range at offset 0 covers the whole block.
struct PipelineLayoutDesc {
  std::vector<std::uint64_t> setLayouts;
  std::uint32_t pushConstantSize = 0;  // 0 = no push constants
  std::uint32_t pushConstantStages = 0;
};

// Location = index in the attribute list; binding 0.
struct VertexAttribute {
  std::uint32_t format = 0;
  std::uint32_t offset = 0;
};

struct BlendState {
  bool enable = false;
  std::uint32_t srcColor = 0;
  std::uint32_t dstColor = 0;
  std::uint32_t colorOp = 0;
  std::uint32_t srcAlpha = 0;
  std::uint32_t dstAlpha = 0;
  std::uint32_t alphaOp = 0;
  std::uint32_t writeMask = 0xF;
};

// One specialization constant: the shader's constant_id and a 32-bit value
// (read by the shader as uint, int, float or bool by its declaration).
struct SpecializationConstant {
  std::uint32_t id = 0;
  std::uint32_t value = 0;
  friend bool operator==(const SpecializationConstant&, const SpecializationConstant&) = default;
};

// Vertex kind 1: the standard 88-byte vertex; any other value uses the
// attribute list.
inline constexpr std::uint32_t kVertexStandard = 1;

struct GraphicsPipelineDesc {
  std::string vertexShader;    // shader name without ".spv", e.g. "composite.vert"
  std::string fragmentShader;  // empty: vertex stage only
  std::uint64_t layout = 0;
  std::vector<Format> colorFormats;
  std::uint32_t depthFormat = 0;  // 0 = no depth attachment
  std::uint32_t vertexKind = 0;
  std::vector<VertexAttribute> attributes;
  std::uint32_t vertexStride = 0;
  bool depthTest = false;
  bool depthWrite = false;
  std::uint32_t depthCompareOp = 0;
  std::uint32_t cullMode = 0;
  bool depthBias = false;    // the bias is set while recording
  bool depthBounds = false;  // the bounds are set while recording
  std::uint8_t defaultBlendMode = 0;
  std::vector<std::uint8_t> blendModes;
  std::uint32_t defaultWriteMask = 0xF;
  std::vector<std::uint32_t> writeMasks;
  // Explicit per-attachment blend states instead of the modes; attachments
  // past the list take the default mode and mask.
  bool explicitBlending = false;
  std::vector<BlendState> blendStates;
  // Given to every stage of the pipeline; empty: the shaders' defaults.
  std::vector<SpecializationConstant> specialization;
};

struct ComputePipelineDesc {
  std::uint64_t layout = 0;
  std::string shader;
  std::vector<SpecializationConstant> specialization;  // empty: the shader's defaults
};

}  // namespace hv::gpu
