// The two interfaces every upscaler and every frame-generation technique
// implements, and the records their callers fill.
//
// Each temporal upscaler (DLSS through NGX or Streamline, FSR, XeSS and
// their DirectX 12 forms) is an `UpscaleBackend`; each frame-generation
// technique (DLSS, XeSS and FSR frame generation) is a `FrameGeneration`.
// The upscale host makes them by kind and owns them; the scene renderer and
// the renderer's frame loop call them on the main thread.
//
// Calling order of a backend: `CheckSupported` (for availability texts) or
// `Init` once (for use); then `Configure` whenever the render size, output
// size, quality, model or ray-reconstruction choice changes, `MipBias` after
// each `Configure`, `Evaluate` once per upscaled frame, and `Release` before
// the backend is destroyed. `Configure` may come again without `Release`: an
// implementation releases what it holds first.
//
// Calling order of a frame generation: `CheckAvailable` and `Start` when the
// player's choice or the output changes; `SetEnabled` at the start of every
// frame; `SetInputs` after the scene is rendered; `HudlessImage` (and
// `UiImage` when `SeparateUi`) while compositing; `OnSwapchainRefused` when
// a swapchain cannot be made; `Stop` before the swapchain or the object goes.
//
// Slots marked "kept" hold their place in the class; no implementation
// overrides them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gpu/d3d12/records.h"
#include "upscale/selection/upscale_selection.h"

namespace hv::gpu {
class CommandList;
}

namespace hv {

// One image handed to an upscaler or a frame generation.
struct UpscaleImage {
  std::uint64_t image = 0;  // VkImage; 0 on DirectX 12
  std::uint64_t view = 0;   // VkImageView
  std::uint32_t format = 0;  // a VkFormat value
  std::uint32_t usage = 0;   // VkImageUsageFlags
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::d3d12::D3D12Image* d3d12Image = nullptr;  // null on Vulkan

  // The slot holds an image of either API.
  bool Present() const { return image != 0 || d3d12Image != nullptr; }
};

// What `UpscaleBackend::Configure` creates the feature for.
struct UpscaleConfig {
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  UpscaleQuality quality = UpscaleQuality::Quality;
  DlssModel model = DlssModel::Auto;  // read by the DLSS backends
  std::uint32_t colourFormat = 97;    // VK_FORMAT_R16G16B16A16_SFLOAT
  bool rayReconstruction = false;     // DLSS Ray Reconstruction instead of super resolution
  // The one-time command list the creation is recorded into, and its native
  // VkCommandBuffer on Vulkan (0 on DirectX 12). A DirectX 12 backend takes
  // the native list from the list itself (gpu::d3d12::NativeListOf).
  gpu::CommandList* commandList = nullptr;
  std::uint64_t commandBuffer = 0;
};

// One frame's upscale, filled by the scene renderer.
struct UpscaleFrame {
  // The scene renderer's own block; no backend reads it.
  NeuralOptions neural;
  std::uint32_t targetGeneration = 0;  // counted up whenever the upscale targets are remade

  std::uint64_t commandBuffer = 0;  // VkCommandBuffer the upscale is recorded into
  // The frame's command list; on DirectX 12 the backends take the native
  // list from it (gpu::d3d12::NativeListOf).
  gpu::CommandList* commandList = nullptr;
  UpscaleImage colour;          // render size
  UpscaleImage depth;           // render size, reversed (near = 1)
  UpscaleImage motionVectors;   // render size
  UpscaleImage reactiveMask;    // XeSS's responsive mask, FSR's reactive mask
  UpscaleImage transparencyMask;  // FSR's transparency-and-composition mask
  UpscaleImage exposure;        // 1 x 1
  UpscaleImage output;          // output size, written by the upscaler
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  float jitterX = 0.0f;  // this frame's sub-pixel projection offset, in pixels
  float jitterY = 0.0f;
  float motionScaleX = 0.0f;
  float motionScaleY = 0.0f;
  float preExposure = 1.0f;
  float sharpness = 0.0f;  // above 0 turns FSR's sharpening on
  float frameTimeMs = 0.0f;
  float nearPlane = 0.0f;
  float verticalFov = 0.0f;  // radians
  std::uint8_t reset = 0;    // 1 drops the upscaler's history this frame
  // Ray-reconstruction guides; the last two are optional.
  UpscaleImage diffuseAlbedo;
  UpscaleImage specularAlbedo;
  UpscaleImage normalsRoughness;
  UpscaleImage specularHitDistance;
  UpscaleImage colourBeforeTransparency;
  std::array<float, 16> worldToView{};  // column-major
  std::array<float, 16> viewToWorld{};
  std::array<float, 16> viewToClip{};  // column-major, read by DLSS Ray Reconstruction
};

// One frame's FSR Ray Regeneration dispatch, filled by the scene renderer's
// ray-regeneration pass on DirectX 12. Of each image only the device image
// handle (and its extent) is set; an entry without a handle is missing.
struct RayRegenerationInputs {
  // Signal order of `noisy` and `denoised`.
  enum Signal : std::uint32_t { kDirectDiffuse, kDirectSpecular, kIndirectDiffuse, kIndirectSpecular, kSignals };
  // Guide order of `guides`.
  enum Guide : std::uint32_t { kLinearDepth, kMotionVectors, kNormals, kDiffuseAlbedo, kSpecularAlbedo, kGuides };

  gpu::CommandList* commandList = nullptr;  // the DirectX 12 command list being recorded
  std::array<UpscaleImage, kSignals> noisy;     // the four radiance signals
  std::array<UpscaleImage, kSignals> denoised;  // written by the denoiser, same order
  std::array<UpscaleImage, kGuides> guides;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  std::array<float, 2> jitter{};          // pixels
  std::array<float, 3> cameraPosition{};
  std::array<float, 16> view{};           // column-major
  std::array<float, 16> projection{};     // column-major, infinite reversed depth
  float nearPlane = 0.0f;
  std::uint32_t frameIndex = 0;
  bool reset = false;  // drop the history this frame
};

// One frame's inputs of a frame generation. DLSS Frame Generation reads the
// first five fields; XeSS and FSR frame generation read the camera too.
struct FrameGenerationInputs {
  std::uint64_t commandBuffer = 0;
  UpscaleImage depth;
  UpscaleImage motionVectors;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  float jitterX = 0.0f;
  float jitterY = 0.0f;
  float motionScaleX = 0.0f;
  float motionScaleY = 0.0f;
  float frameTimeMs = 0.0f;
  float nearPlane = 0.0f;
  float verticalFov = 0.0f;
  std::array<float, 3> cameraPosition{};
  std::array<float, 3> cameraUp{};
  std::array<float, 3> cameraRight{};
  std::array<float, 3> cameraForward{};
  std::uint8_t reset = 0;
};

// What a frame generation's switch hands back to the renderer's frame start.
enum class FrameStartAction : std::uint8_t {
  Continue = 0,        // go on with the frame as planned
  RemakeSwapchain = 1,  // the swapchain went during the switch: make it again now
  KeepSwapchain = 2,    // defer this frame's swapchain work; keep the present one
};

// A vendor runtime file as a backend found it: its path, its size, the
// SHA-256 of its bytes ("unread" when they could not be read) and where it
// was found ("the program's folder", "upscaling.neural_runtime").
struct FoundFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string sha256;
  std::string where;
};

// What a DLSS 5 neural backend's start found: whether DLSS 5 can be
// configured, and when not the English reason and the settings page's note
// key ("pc_note_nr_gpu", "pc_note_nr_runtime", "pc_note_nr_driver" or
// "pc_note_nr_create"; empty while available).
struct NeuralStatus {
  bool available = false;
  std::string reason;
  std::string noteKey;
  std::optional<FoundFile> runtime;  // the runtime file used, when one was found
  std::uint32_t code = 0;            // NGX's failure code of the start, 0 for none
};

// A neural pass run after the upscaler. No backend makes one.
class PostUpscaleNeural {
 public:
  virtual ~PostUpscaleNeural() = default;
};

class UpscaleBackend {
 public:
  virtual ~UpscaleBackend() = default;

  // The kind this backend runs: FSR 3, DLSS, XeSS or FSR 4.
  virtual UpscalerKind Kind() const = 0;
  // Whether the backend can run here; false with the reason.
  virtual bool CheckSupported(std::string& reason);
  // True, with the reason, once a backend that Init readied has withdrawn
  // its kind (FSR 4 whose created context could not stand). Asked every
  // frame, so it only reads what the backend already knows.
  virtual bool Withdrawn(std::string& reason);
  // Loads the runtime and readies the backend; on false (with the reason)
  // the host destroys it.
  virtual bool Init(std::string& reason) = 0;
  // (Re)creates the feature for the sizes and quality.
  virtual bool Configure(const UpscaleConfig& config) = 0;
  // Records this frame's upscale.
  virtual bool Evaluate(const UpscaleFrame& frame) = 0;
  // Waits for the device to be idle and frees the feature.
  virtual void Release() = 0;
  // Records the backend's denoiser over the four signals (FSR Ray
  // Regeneration on DirectX 12); false when nothing was denoised.
  virtual bool EvaluateDenoise(const RayRegenerationInputs* inputs);
  // Hands denoising back to the renderer's own denoiser.
  virtual void StopDenoise(const std::string& reason);
  virtual std::unique_ptr<PostUpscaleNeural> CreatePostUpscaleNeural(std::string& reason);
  // The texture LOD bias for a render-to-output width ratio:
  // log2(max(0.001, ratio)).
  virtual float MipBias(float renderToOutputRatio);
  virtual bool AlwaysTrue();  // kept
  // Whether ray reconstruction or the backend's denoiser can run.
  virtual bool DenoiserSupported(std::string& reason);
  // The backend finishes its upscale outside the renderer's command buffer.
  virtual bool HasExternalEvaluate();                                     // kept
  virtual bool BeginExternalEvaluate(void*& callback, void*& first, void*& second,
                                     std::uint64_t& value);               // kept
  virtual bool ContinueExternalEvaluate(const UpscaleFrame& frame);      // kept
};

class FrameGeneration {
 public:
  virtual ~FrameGeneration() = default;

  // Whether the technique can run now; false with the reason the settings
  // page shows.
  virtual bool CheckAvailable(std::string& reason) = 0;
  // Records whether the player wants it on; true when the swapchain has to be
  // made again because its requirements changed.
  virtual bool Start(bool wanted) = 0;
  // Generation runs for the coming frames.
  virtual bool IsActive() = 0;
  virtual void SetInputs(const FrameGenerationInputs& inputs) = 0;
  // The image the renderer composites the frame without its UI into, for a
  // swapchain image; owned by the technique until the swapchain changes.
  virtual const UpscaleImage* HudlessImage(std::uint32_t swapchainImage) = 0;
  // The separate UI layer for a swapchain image, when `SeparateUi`.
  virtual const UpscaleImage* UiImage(std::uint32_t swapchainImage);
  virtual bool SeparateUi();
  // Turns generation off and frees the swapchain-side objects.
  virtual void Stop() = 0;
  // The frame start's switch; `swapchainChanging` tells that the swapchain is
  // about to be made again.
  virtual FrameStartAction SetEnabled(bool swapchainChanging);
  // The window system refused a swapchain: true when the technique's hooks
  // were attached (it then stays off for the run).
  virtual bool OnSwapchainRefused();
  virtual int Spare1();  // kept
  virtual int Spare2();  // kept
  virtual int Spare3();  // kept
  // Objects of a swapchain the Vulkan context no longer makes through the
  // technique are still held: a `Start` without want frees them, so the
  // renderer's switch calls it even while the technique is idle.
  virtual bool OwesRelease();
};

}  // namespace hv
