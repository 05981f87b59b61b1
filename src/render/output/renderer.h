// The output side of the graphics: the rendering device (Vulkan, or DirectX
// 12 through the start-up's device maker), the window's swapchain through the
// Vulkan context it embeds, the two frame slots, the output targets the scene
// renders into, the display changes the settings pages and the window ask
// for, and the developer overlay's Dear ImGui (imgui_overlay.h).
//
// Made empty by the start-up; Init once after the window exists; Shutdown
// once at exit. The fields the scene renderer, the UI and the frame loop read
// or write are public and carry their owners' names.
//
// Every frame: BeginFrame waits for its slot, keeps the targets and the
// swapchain in step with the window and the render size, acquires the
// window's image and opens the frame's commands with `sceneColour` cleared;
// the scene renderer and the UI record into `activeList`; EndFrame composes
// the picture (composite.cpp: the scene composite with the game UI and the
// developer panels, the UI layer, frame generation's copies, the final
// composite into the window's image or, headless, the capture image; with a
// VR copy request the copies into the VR runtime's images, vr_copy.cpp),
// submits and presents. Two frames may be in flight.
//
// Threads: main thread only; background screenshot writes run on their own
// threads and are waited for by Shutdown.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/context.h"
#include "gpu/d3d12/device.h"
#include "render/graphics/graphics_settings_apply.h"
#include "render/jobs/pipeline_warmup.h"
#include "render/output/imgui_overlay.h"
#include "render/output/composite.h"
#include "upscale/backend/upscale_backend.h"
#include "xr/target/vr_target.h"

struct SDL_Window;
union SDL_Event;

namespace hv {

class LampDiagnosticsHooks;


// How many times a frame did what the tests and benchmarks watch.
struct FrameLoopCounts {
  std::uint64_t acquires = 0;     // swapchain images asked for
  std::uint64_t presents = 0;     // presents made
  std::uint64_t submissions = 0;  // graphics-queue submissions of the frames
  std::uint64_t idleWaits = 0;    // device-idle waits of the frame loop
  std::uint64_t cpuWaits = 0;     // waits of EndFrame on the CPU
  std::uint64_t timingReads = 0;  // CollectPresentTimings calls
};

// Makes the DirectX 12 device; null with the reason in the text.
using D3d12DeviceMaker = std::function<std::unique_ptr<gpu::d3d12::D3D12Device>(std::string& error)>;

// The start options handed to Init; the start-up fills them from hv.ini and
// the command line.
struct RendererOptions {
  std::uint8_t api = 0;              // 0 Vulkan, 1 DirectX 12
  D3d12DeviceMaker makeD3d12Device;  // DirectX 12 only; empty when this program cannot make the device
  bool validation = false;           // --validation
  bool vsync = true;
  bool headless = false;
  bool hdr = false;                  // hv.ini hdr
  std::int32_t pipelineMode = 0;     // the settings' choice; the renderer runs the original pipeline whatever it says
  std::uint32_t hdrUiBrightness = 200;
  std::int32_t hdrSdrEotf = 1;
  // [hdr_color] exposure, contrast, highlights, shadows, saturation,
  // highlight_saturation, wide_gamut (0 or 1), blowout; carried for the
  // enhanced pipeline only.
  std::array<float, 8> colourGrade{};
  std::int32_t paperWhite = 200;     // nits
  std::int32_t uiWhite = 0;          // nits; 0: the same as paper white
  std::uint32_t reach = 100;         // percent
  std::uint32_t peak = 0;            // nits; 0: the display's own value
  HdrGrade hdrGrade;
  std::filesystem::path pipelineCachePath;  // the cache folder; empty: no cache file
  std::array<std::uint32_t, 2> targetSize{1600, 900};  // output size when headless
};

// The output format and HDR mode a headless run takes from HV_HDR_HEADLESS:
// exactly "scrgb" gives scRGB (97, mode 1), exactly "hdr10" HDR10 (64, mode
// 2); anything else, or null, SDR (37, mode 0).
struct HeadlessOutput {
  gpu::Format format = gpu::Format::R8G8B8A8_UNORM;
  std::int32_t hdrMode = 0;
};
HeadlessOutput HeadlessOutputFrom(const char* value);

// Where a picture of w x h goes in an output of W x H: scaled by min(H / h,
// W / w), each fitted side rounded down and at least 1, centred (offsets
// rounded down); the rest are the black bars.
gpu::Rect2D LetterboxRect(std::uint32_t outputWidth, std::uint32_t outputHeight, std::uint32_t pictureWidth,
                          std::uint32_t pictureHeight);

// The frame-generation kinds of the DirectX 12 output: 0 off, 1 XeSS Frame
// Generation, 2 FSR 3 frame generation, 3 DLSS Frame Generation.
inline constexpr std::uint8_t kFgOff = 0;
inline constexpr std::uint8_t kFgXess = 1;
inline constexpr std::uint8_t kFgFsr = 2;
inline constexpr std::uint8_t kFgDlss = 3;
// "XeSS Frame Generation", "FSR 3 frame generation", "DLSS Frame
// Generation"; any other kind "frame generation".
const char* FrameGenerationKindName(std::uint8_t kind);

// The peak luminance a DirectX 12 swapchain's HDR metadata carries: the
// override when above 0, else the display's value when above 0, else 1000;
// an infinite (or not-a-number) value gives 1000; within 400..4000.
float D3d12SwapchainPeakNits(std::uint32_t peakOverride, float displayPeakNits);

// HV_OUTPUT_BRIGHTNESS read as a decimal number; text that is no number, or
// null, reads as 0.
float OutputBrightnessFrom(const char* value);

// The forced remakes of HV_TEST_REMAKE_TARGETS: unset never; exactly "aba"
// at every odd count from 59 to 1997 until a remake gives back the same view;
// else a list of decimal numbers, each optionally followed by one comma, read
// up to the first text that is not a number, each naming the counted call
// (from 1) that is due.
class TestRemakeSchedule {
 public:
  explicit TestRemakeSchedule(const char* value);
  // Counts one call; true when a test remake is due at it.
  bool Due();
  // A test remake gave back the same view: the alternating mode stops.
  void SawSameView() { sameView_ = true; }
  std::uint64_t counter() const { return counter_; }

 private:
  std::uint64_t counter_ = 0;
  std::vector<std::uint64_t> frames_;
  bool alternating_ = false;
  bool sameView_ = false;
};

class Renderer {
 public:
  // The share of the game UI an overlay draw asks for.
  enum class OverlayPart : std::uint8_t { kAll = 0, kWithoutUiLayer = 1, kUiLayerOnly = 2 };

  // Vulkan per-frame objects; two of them, used alternately.
  struct FrameSlot {
    VkCommandPool pool = VK_NULL_HANDLE;
    // [0] the frame, [1] the upscale split's resume, [2] the generated
    // frame, [3] the rendered-drawable copy.
    std::array<VkCommandBuffer, 4> commands{};
    VkSemaphore imageAcquired = VK_NULL_HANDLE;
    VkSemaphore generatedImageAcquired = VK_NULL_HANDLE;
    VkFence frameFence = VK_NULL_HANDLE;
    VkFence generatedFence = VK_NULL_HANDLE;
    bool generatedPending = false;
    // The fence and acquire semaphore are still those of a refused submit
    // (they could not be made again): the slot's frames are skipped until
    // RemakeSlotSync succeeds.
    bool syncStale = false;
  };

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Sets everything up; `window` may be null only with `headless`. False
  // after its own log lines leaves the renderer unusable (Shutdown still
  // releases what was made).
  bool Init(SDL_Window* window, const RendererOptions& options);
  // Waits for the screenshot writes and releases everything. A second call
  // returns at once.
  void Shutdown();

  // Init's headless steps on a device made elsewhere, which the renderer
  // then owns and releases at Shutdown; no Vulkan context, no frame slots.
  // For tests of the set-up and shutdown order.
  bool InitOnDevice(std::unique_ptr<gpu::Device> device, const RendererOptions& options);

  // ------------------------------------------------------ output targets
  // The four output targets at w x h, inside the "output targets" allocation
  // label. False when one could not be made: the caller destroys the targets
  // again.
  bool MakeOutputTargets(std::uint32_t width, std::uint32_t height);
  // Destroys whatever targets exist; harmless when there are none.
  void DestroyOutputTargets();

  // ------------------------------------------------------ display changes
  // Each records the wish and, with a window, asks for the output to be made
  // again at the next frame.
  void SetHdr(bool on);
  void SetVsync(bool on);
  // The settings page's HDR values in nits.
  void SetHdrLuminance(int paperWhite, int peak, int uiWhite);
  void RequestOutputRemake();
  // The window's new size in pixels: a remake when a side is 0 or the size
  // differs from the one of the last swapchain remake.
  void MarkResizeIfChanged(int width, int height);
  // Called once per frame: whether HV_TEST_REMAKE_TARGETS forces a remake.
  bool TestRemakeDue();
  // A due test remake made the targets again: logs the scene colour's view
  // before and after; the same view stops the alternating mode.
  void NoteTestRemake(std::uint64_t viewBefore, std::uint64_t viewAfter);

  // ------------------------------------------------ composite pipelines
  // The composite's set layout, pool, four sets, pipeline layout, pipelines
  // [0] for `format` and [1] for `layerFormat`, and frame generation's UI
  // layer objects. False after the failing step's error line.
  bool MakeCompositePipelines(gpu::Format format);
  // A full-screen pipeline ("fullscreen.vert" with `fragmentShader`) writing
  // one attachment of `format`, blending off; `layout` 0 means the composite
  // pipeline layout. False, `out` 0, when none was made.
  bool MakeFullscreenPipeline(gpu::Format format, std::uint64_t& out, const char* fragmentShader,
                              std::uint64_t layout = 0);
  // Rewrites the composite sets with the current images (shader-read layout).
  void UpdateCompositeSets();
  // The view the composite samples at binding 1 instead of `sceneColour`'s
  // (null: `sceneColour` again). A change waits for the device to be idle
  // and rewrites the sets; the same view does nothing.
  void SetSceneView(std::uint64_t view);
  std::uint64_t sceneView() const { return sceneViewOverride; }
  // Queues on `warmup` one job per surface format among 44, 37, 64 and 97
  // that is neither `outputFormat` nor `layerFormat`: each makes that
  // format's composite pipeline, destroys it and answers 1 (0 when it could
  // not be made). Vulkan with a surface only.
  void AddPipelineWarmup(vk::PipelineWarmup& warmup);

  // ------------------------------------------------ composite pass
  // The 32 composite constants of one draw (pure: reads the renderer's
  // fields only). `stage`: 0 the scene composite, 1 the final composite.
  CompositeBlock CompositeConstants(float stage, gpu::Extent2D extent, bool addUiLayer, bool leaveGrainOut) const;
  // The layout a window image is presented in: the one frame generation's
  // hooks ask for while the live swapchain was made through them, else the
  // present layout.
  std::uint32_t PresentLayout() const;
  void PushCompositeConstants(gpu::CommandList& list, std::uint64_t layout, float stage, gpu::Extent2D extent,
                              bool addUiLayer, bool leaveGrainOut) const;
  // One full-screen composite draw into the rendering that is open: set
  // `set`, the viewport at `viewport`'s offset over `extent` (its size is
  // taken from `extent`), pipeline [1] when `format` is `layerFormat`, else
  // [0].
  void DrawComposite(gpu::CommandList& list, std::uint64_t set, float stage, gpu::Extent2D extent, gpu::Format format,
                     gpu::Rect2D viewport, bool addUiLayer, bool leaveGrainOut);
  // The UI layer: cleared once after the targets were made; with `draw` the
  // overlay's UI-layer share drawn into it (again, with `refresh`, while it
  // has content).
  void RecordUiLayer(gpu::CommandList& list, gpu::Extent2D extent, bool draw, bool refresh);
  // Writes this slot's frame-generation layer set with `hudlessView` at
  // binding 3 and returns it; 0 without one.
  std::uint64_t UpdateLayerSet(std::uint64_t hudlessView);
  // Frame generation's UI image: the layer drawn over the hudless picture
  // (`hudlessView`) into `image`/`view`, left ready to be read; cleared
  // when this slot has no layer set.
  void RecordFrameGenerationUi(gpu::CommandList& list, const gpu::Rect2D& whole, gpu::Extent2D extent,
                               std::uint64_t image, std::uint64_t view, std::uint32_t& layout,
                               std::uint64_t hudlessView);
  // What EndFrame records before it submits (steps 1 to 15), into `list`.
  // `withPanels` lets the developer panels be drawn.
  void RecordComposite(gpu::CommandList& list, bool withPanels);
  // ------------------------------------------------ VR copy (vr_copy.cpp)
  // The 16 constants of one VR copy into `target` (pure: reads the
  // renderer's display values only): 0-3 the target's rectangle, 4 the HUD
  // switch, 5 the brightness (1 for the HUD and plain output, else the
  // override when above 0, else `brightness`, within 0.1..4), 6-7 0, 8 grain
  // on (0 for the HUD and plain output), 9-13 the other grain values, 14 the
  // target's aspect over 16:9 (1 without a positive rectangle height or
  // without a height), 15 0.
  VrCopyBlock VrCopyConstants(const xr::VrTarget& target, bool hud) const;
  // The end of a frame with a VR copy request on Vulkan, recorded into `cb`
  // after the frame's picture is composed into the composite target: with
  // `hud` the game UI drawn whole into the VR HUD image (made at its first
  // use and kept) and copied into that target, then the picture copied into
  // `eye`; either may be null. Nothing without a Vulkan device. A copy
  // layout that cannot be made skips the step for this frame (after the
  // "xr copy layout" failure line), as does a HUD image, pool or set that
  // cannot be made.
  void RecordVrCopyVk(VkCommandBuffer cb, const xr::VrTarget* eye, const xr::VrTarget* hud);
  // One copy with `set` into `target` (left in colour-attachment layout);
  // nothing when the target has no image or its format has no pipeline.
  void DrawVrCopyVk(VkCommandBuffer cb, std::uint64_t set, const xr::VrTarget& target, bool hud);
  // The copy pipeline for a target format, made at its first use and cached
  // by format; a build that failed is cached as null and never tried again.
  // Null also without the copy layout.
  VkPipeline VrCopyPipelineVk(std::uint32_t format);
  // The VR copy objects as they stand (tests, the shutdown's check).
  VkPipelineLayout vrCopyLayout() const { return vrCopyLayout_; }
  const gpu::ImageResource& vrHudImage() const { return vrHudImage_; }
  std::uint64_t vrHudSet() const { return vrHudSet_; }
  std::size_t vrCopyPipelineCount() const { return vrCopyPipelines_.size(); }

  // Whether the overlay is split around the film grain this run
  // (HV_UI_OVER_GRAIN, read at the first EndFrame).
  bool uiOverGrain() const { return uiOverGrain_.value_or(true); }

  // ------------------------------------------------ DirectX 12 output (renderer_d3d12.cpp)
  // The output format for the display that shows `nativeWindow`, from its
  // Windows HDR state and the `hdr` switch; sets `hdrMode`,
  // `displayPeakNits` and the context's `displayMaxNits`.
  gpu::Format ChooseD3d12OutputFormat(void* nativeWindow);
  // The peak override a DirectX 12 swapchain is made with: the context's
  // current peak setting, 0 when it is 0 or less.
  std::uint32_t SwapchainPeakSetting() const;
  // Makes the swapchain, the output format, composite pipeline [0] and the
  // output targets again for the window as it is now; false (after its
  // line) when the window has no area or something could not be made.
  bool SetupD3d12Swapchain();
  // Why frame-generation `kind` cannot be used now; empty when it can.
  std::string FrameGenerationUnavailableReason(std::uint8_t kind) const;
  // The frame-generation kind and pause state of this frame (the scene
  // renderer's upscaling set-up calls it every frame on DirectX 12).
  void SetD3d12FrameGeneration(std::uint8_t kind, bool paused);
  // Whether frame generation makes frames now on DirectX 12.
  bool FrameGenerationActive() const;
  // The hudless and UI-layer targets of frame generation at width x height
  // in the current output format; false after an error line, with none.
  bool EnsureFrameGenerationTargets(std::uint32_t width, std::uint32_t height);
  // Whether a DirectX 12 kind failed to start this process (kinds 1..3).
  bool FrameGenerationStartFailed(std::uint8_t kind) const {
    return kind >= 1 && kind <= 3 && fgStartFailed[kind - 1] != 0;
  }

  // The VR copy in the DirectX 12 end of frame, into `list` after the
  // picture is composed: as RecordVrCopyVk, through the device's interfaces.
  // A copy layout that cannot be made skips the step ("renderer: VR copy
  // layout failed").
  void RecordVrCopy(gpu::CommandList& list, const xr::VrTarget* eye, const xr::VrTarget* hud);
  // One copy with `set` into `target`'s runtime image, wrapped as a device
  // image at its first use; nothing without a resource or set, or when the
  // wrap or the format's pipeline failed.
  void DrawVrCopy(gpu::CommandList& list, std::uint64_t set, const xr::VrTarget& target, bool hud);
  std::size_t vrWrapCount() const { return vrWrapCache_.size(); }

  // ---------------------------------------------------------- the frame
  // Runs the renderer's users on a device made elsewhere (tests, tools),
  // without a Vulkan context or window of its own. The device stays the
  // caller's and must outlive the renderer's use of it. `enhanced` selects
  // the enhanced pipeline for the scene renderer's tests.
  void UseDevice(gpu::Device* device, bool enhanced, int hdrMode);

  // Opens a frame. `toWindow`: this frame goes to the window (the frame loop
  // passes whether a window exists). False: the frame is skipped (a slot or
  // targets that could not be had, a minimised window, a swapchain that
  // could not be made or acquired, the second after a failed target remake);
  // nothing is open and EndFrame is not to be called. A frame still open
  // answers true again.
  bool BeginFrame(bool toWindow);
  // Ends the open frame: the picture into the final target, the submission
  // and, when the frame goes to the window, the present. `withPanels` lets
  // the developer panels be drawn into it. Nothing without an open frame.
  void EndFrame(bool withPanels);
  // The slow-call warning: a call that took 1 s or more (at most 20 such
  // lines a run), or any lost device.
  void LogSlowCall(std::string_view call, VkResult result, double milliseconds);
  // Presents through the context and tells the diagnostics; every eighth
  // counted present collects the past presentation timings.
  VkResult QueuePresent(const VkPresentInfoKHR& info, std::string_view kind);
  // Hands the driver's past presentation timings to the diagnostics (when
  // the context asked for them and a swapchain exists).
  void CollectPresentTimings();

  // The upscale split: ends and submits the frame's commands so far
  // (signalling `signal` at `signalValue`) and goes on in the slot's resume
  // buffer, which EndFrame submits after `wait` reached `waitValue` on the
  // CPU. False, doing nothing, without an open frame buffer, with a split
  // pending or with any empty argument. A resume buffer that does not begin
  // leaves no open list (commandList() is null; take it again after the
  // call) and the frame records and submits nothing more.
  bool SplitForUpscale(VkSemaphore signal, std::uint64_t signalValue, VkSemaphore wait, std::uint64_t waitValue);
  // The generated-frame present and the rendered-drawable copy of MetalFX
  // frame generation, which never runs on this system.
  void PresentGeneratedFrame(std::uint32_t slot, const vk::Image* generated, bool withPanels);
  void CopyRenderedDrawable(std::uint32_t slot);

  // The size the output targets would have now: the render size when set
  // on both sides, else FrameOutputSize.
  gpu::Extent2D WantedTargetSize() const;
  // The size a frame renders at without a render size: the swapchain's
  // extent (the DirectX 12 window's size) with a window, else the options'
  // target size. After a frame at a render size (a photo's) outputWidth()
  // and outputHeight() stay at that size until the next frame's targets
  // follow this one again: what is framed relative to the window's picture
  // is framed in this size.
  gpu::Extent2D FrameOutputSize() const;

  // Dear ImGui. Init starts it with a window; a run without one (tools,
  // tests) may start it here, on a current context of its own or on one the
  // renderer makes. False, after an error line, without a Vulkan device or
  // when a backend failed; the renderer works on without the overlay.
  bool StartImGui();
  bool imguiReady() const { return imgui_.ready(); }
  // The format the overlay's Vulkan back end is made for.
  VkFormat imguiFormat() const { return imgui_.format(); }
  // The graphics backend's part of an overlay frame (before the platform's
  // and Dear ImGui's NewFrame): the Vulkan backend's, or on DirectX 12 the
  // device's renderer's; nothing when Dear ImGui is not ready.
  void ImGuiNewFrame();
  // The SDL2 platform backend's part of an overlay frame; nothing without a window.
  void ImGuiPlatformNewFrame() { imgui_.PlatformNewFrame(); }
  // Hands a window event to the SDL2 platform backend.
  bool ImGuiProcessEvent(const SDL_Event& event) { return imgui_.ProcessEvent(event); }
  // Whether the overlay may read gamepads: off while the controllers start.
  void SetImGuiGamepads(bool on) { imgui_.SetGamepads(on); }
  bool imguiGamepads() const { return imgui_.gamepads(); }
  // The layout file Dear ImGui reads at its first frame and writes when the
  // renderer releases it; the renderer keeps the name. Empty: none.
  void SetImGuiLayoutFile(const std::filesystem::path& path) { imgui_.SetLayoutFile(path); }
  const std::string& imguiLayoutFile() const { return imgui_.layoutFile(); }
  // The window's platform backend of Dear ImGui (SDL2's unless replaced);
  // for set-up, before Init.
  void SetImGuiPlatformBackend(ImGuiPlatformBackend backend) { imgui_.host().SetPlatformBackend(std::move(backend)); }

  // Writes the last frame of the capture image (the presented picture, or
  // the headless one) as an 8-bit RGBA PNG at `path` (screenshot.h), cut to
  // `crop` (x, y, width, height as parts of the frame; (0, 0, 1, 1) the
  // whole); for HDR output with `hdrCopy` also the 16-bit PQ copy, and with
  // HV_HDR_DUMP the PFM dump. Waits for the device and reads the crop back.
  // With `background` the conversion and the files run on a thread of their
  // own after the read-back (at most 24 pending; the 25th waits for the
  // oldest); WaitForScreenshots and Shutdown wait for them. False, after
  // "screenshot {} not written: {}" with the reason (or the device's line
  // for a readback buffer it could not make), when nothing was or will be
  // written; a write that fails logs "screenshot {} write failed: <reason>".
  bool SaveScreenshot(const std::filesystem::path& path, const glm::vec4& crop, bool background, bool hdrCopy);
  // Waits for the background screenshots; true when all of them were written.
  bool WaitForScreenshots();
  // Background screenshots queued and not yet let go.
  std::size_t pendingScreenshots() const { return pendingScreenshots_.size(); }
  // Of those, the ones whose write has not returned yet.
  std::size_t unfinishedScreenshots() const;
  // A frame has been rendered into `sceneColour` since it was made.
  bool frameRendered() const { return frameRendered_; }
  // The frame's open command list (`activeList`); null outside
  // BeginFrame..EndFrame (unless a list of someone else's is in use, below).
  gpu::CommandList* commandList() const { return activeList != nullptr ? activeList : externalList_; }
  // Frames recorded by someone else (tests, tools on UseDevice): the list
  // that commandList() returns while no frame of the renderer's own is
  // open; null stops that. The caller submits it.
  void UseCommandList(gpu::CommandList* list) { externalList_ = list; }
  // Makes the output targets at the output size, with `sceneColour` in the
  // format `hdrMode` asks for, unless they are held already; false after a
  // log line, with the targets destroyed again.
  bool EnsureOutputTargets();
  // Sets the output size, for frames recorded by someone else; a side of 0
  // stands for a minimised window.
  void SetOutputSize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
  }
  // The size the frame renders at: that of the output targets (the render
  // size when one is set, else the swapchain's extent with a window, the
  // target size headless).
  gpu::Extent2D outputExtent() const {
    return {static_cast<std::uint32_t>(std::max(outputWidth_, 1)), static_cast<std::uint32_t>(std::max(outputHeight_, 1))};
  }
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  std::uint64_t framesPresented() const { return framesPresented_; }

  // The rendering device (the DirectX 12 one when it runs); null before Init.
  gpu::Device* device() const { return device_; }
  vk::Context& VulkanContext() { return context_; }

  // ------------------------------------------------- test seams
  // Each empty: the Vulkan context's own operation.
  std::function<bool(std::uint32_t width, std::uint32_t height, bool vsync, bool hdr)> createSwapchain;
  // Takes DLSS Frame Generation's swapchain hooks away before the start's
  // last swapchain try; true when they were there and are gone. Empty:
  // streamline::UnloadFrameGeneration.
  std::function<bool()> unloadFrameGeneration;
  std::function<void()> setHdrMetadata;
  std::function<VkResult(VkSemaphore signal, std::uint32_t& index)> acquireImage;
  std::function<VkResult(const VkPresentInfoKHR& info, std::uint32_t presentId)> presentImage;
  // Submits the frame's batch to the graphics queue; empty: vkQueueSubmit.
  std::function<VkResult(const VkSubmitInfo& submit, VkFence fence)> queueSubmit;
  // Begins a command buffer for one-time submission.
  std::function<VkResult(VkCommandBuffer commands)> beginCommands;
  // Waits without time limit for a slot's frame fence; empty: vkWaitForFences.
  std::function<VkResult(VkFence fence)> waitFrameFence;
  // Makes a slot's frame fence again, signalled, after a refused submit;
  // empty: vkCreateFence.
  std::function<VkResult(VkFence& fence)> createFrameFence;
  // Monotonic nanoseconds; empty: the steady clock.
  std::function<std::int64_t()> clock;
  // The window's size in pixels; empty: SDL's.
  std::function<void(int& width, int& height)> windowSizeInPixels;
  // Reads the environment for Init (HV_OUTPUT_BRIGHTNESS, HV_HDR_HEADLESS),
  // the first EndFrame (HV_UI_OVER_GRAIN) and screenshots (HV_HDR_DUMP);
  // empty: the process's.
  std::function<const char*(const char* name)> environment;
  // The acquired swapchain image of a presented frame as a record (layout
  // undefined); empty: the context's image `imageIndex`.
  std::function<gpu::RenderTarget()> swapchainTarget;
  // Converts and writes a background screenshot, on the write's own thread;
  // empty: WriteScreenshot (screenshot.h).
  std::function<bool(const std::filesystem::path& path, const std::uint8_t* bytes, std::uint32_t format,
                     std::uint32_t width, std::uint32_t height, float whiteNits, bool hdrCopy, bool hdrDump)>
      screenshotWriter;
  // Starts a background screenshot's write on a thread of its own; throws
  // std::system_error when it cannot; empty: StartAsync (platform/threads.h).
  std::function<std::future<bool>(std::function<bool()> write)> screenshotWriteStart;
  // The window's native handle ("SDL.window.win32.hwnd"); empty: the
  // platform's (null on this system).
  std::function<void*()> nativeWindowHandle;
  // Whether a screen-capture program's game-capture hook is loaded; empty:
  // whether the process holds "graphics-hook64.dll".
  std::function<bool()> captureHookLoaded;
  // The surface's formats for the warm-up; empty: the context's surface.
  std::function<std::vector<gpu::Format>()> surfaceFormats;
  // Makes a full-screen pass's pipeline (composites, copies); empty: the
  // device's CreateGraphicsPipeline.
  std::function<std::uint64_t(const gpu::GraphicsPipelineDesc& desc)> createFullscreenPipeline;
  // The VR copy's Vulkan creations; each empty: the Vulkan call.
  std::function<VkResult(const VkPipelineLayoutCreateInfo& info, VkPipelineLayout& out)> createVrCopyLayout;
  std::function<VkResult(const VkGraphicsPipelineCreateInfo& info, VkPipeline& out)> createVrCopyPipeline;
  // Draws the developer panels over `target` (colour-attachment layout, no
  // rendering open); empty: the Vulkan Dear ImGui back end.
  std::function<void(gpu::CommandList& list, const gpu::RenderTarget& target)> drawPanels;

  // ------------------------------------------------- data
  std::array<float, 8> colourGrade{};  // the options' [hdr_color] values (enhanced pipeline only)
  std::uint32_t hdrUiBrightness = 200;         // the PC settings page writes its changes here
  std::int32_t compositeFlag = 0;              // per frame, from the frame loop
  float exposureOverride = 0.0f;               // HV_EXPOSURE through the scene renderer's switches
  float brightness = 1.0f;                     // the game's brightness option, from the frame loop
  float brightnessOverride = 0.0f;             // HV_OUTPUT_BRIGHTNESS, used when above 0
  bool plainOutput = false;                    // the composite ignores brightness, grain and grading
  std::array<float, 4> screenTint{0.0f, 0.0f, 0.0f, 1.0f};  // colour and amount of the game's screen colour
  // The photo mode's colour filter on the scene composite (constant 31 of
  // the scene composite): 0 off (always outside photo mode), 1 black and
  // white, 2 warm, 3 cool, 4 muted; other values count as off.
  std::int32_t colourFilter = 0;
  // Film grain written by the scene renderer each frame: grain on, grain
  // mode, amount, type and two grain parameters. The enhanced chain puts
  // its grain type in the mode (plus 2 for the fine grain) and its clarity
  // where the type goes.
  float grain[6] = {};
  // The game UI over the picture (the frame loop's): draws `part` of it into
  // `view` (colour-attachment layout, rendering open) of `extent`.
  std::function<void(gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D, OverlayPart)> overlay;
  // Whether the game UI has anything for the UI layer this frame.
  std::function<bool()> uiVisible;
  // Hooks of frame generation; empty unless set.
  // The hudless image of swapchain image `index` (null image: none).
  std::function<vk::Image(std::uint32_t index)> hudlessImage;
  // Frame generation's separate UI image (null image: none).
  std::function<vk::Image(std::uint32_t index)> fgUiImage;
  // Whether frame generation composes the UI itself.
  std::function<bool()> fgSeparateUi;
  std::function<FrameStartAction(bool remakePending)> frameStartAction;
  std::function<void()> swapchainRefused;
  // Called by EndFrame with the frame slot when the frame's scene commands
  // (those recorded before its composite, or before the upscale split) never
  // went in, so that what counted them as done can undo that; empty unless
  // set.
  std::function<void(std::uint32_t slot)> frameDropped;
  std::function<vk::Image()> metalfxGeneratedImage;                            // MetalFX only
  std::function<bool(VkSemaphore& semaphore, std::uint64_t& value)> metalfxWait;  // MetalFX only
  // The lamp and frame diagnostics recorder; empty unless the start-up made
  // one (set before Init, which asks for present timing when it is there).
  std::shared_ptr<LampDiagnosticsHooks> diagnostics;
  RendererOptions options;                 // its `vsync` and `hdr` are the live display choices
  std::int32_t pipelineMode = 0;           // always 0 (original) after Init
  SDL_Window* window = nullptr;            // not owned; null headless
  std::array<FrameSlot, 2> slots{};
  std::uint32_t slotIndex = 0;  // the slot of the frame being recorded
  std::uint64_t frameCount = 0;  // frames begun
  std::uint32_t slowCallLogs = 0;
  // Milliseconds of the last frame: fence wait, Reflex sleep, swapchain
  // acquire, the end's recording, submit, present.
  std::array<float, 6> timings{};
  std::uint32_t imageIndex = 0;
  std::uint32_t generatedImageIndex = 0;
  bool generatedAcquired = false;
  std::uint32_t presentCount = 0;  // presents counted while diagnostics record
  VkCommandBuffer frameCommands = VK_NULL_HANDLE;  // the frame's open command buffer
  gpu::CommandList* activeList = nullptr;          // what the frame records into
  VkSemaphore upscaleWaitSemaphore = VK_NULL_HANDLE;
  std::uint64_t upscaleWaitValue = 0;
  // The upscale split's submission of the frame's first part: -1 no split
  // this frame, 0 refused, 1 went in.
  int splitSubmitted = -1;
  bool presentThisFrame = false;
  FrameLoopCounts counts;
  gpu::d3d12::D3D12Device* d3d12 = nullptr;  // the DirectX 12 device when it runs; not owning
  gpu::RenderTarget windowTarget;            // a copy of `captureImage`'s record
  gpu::ImageResource renderedDrawable;       // never made on this platform
  bool remakePending = false;                // the output is made again at the next frame
  // A window output (the swapchain) that could not be made is tried again
  // from this steady time (ns) on, unless the window's size is new.
  std::int64_t swapchainRetryAt = 0;
  // The window size the last swapchain try was at: a refused size is no new
  // size, and waits for swapchainRetryAt like any refusal.
  std::array<std::int32_t, 2> swapchainTriedSize{0, 0};
  std::array<std::int32_t, 2> outputSize{0, 0};  // window size at the last swapchain remake
  bool captureValid = false;
  // The last Vulkan frame's commands were ended and the queue took them:
  // false after a frame whose vkEndCommandBuffer or submit failed.
  bool lastFrameSubmitted = false;
  bool remakeFailed = false;
  std::int64_t retryAt = 0;  // ns
  // Where the scene renderer leaves the frame's colour (with its layout, as
  // the passes track it).
  gpu::RenderTarget sceneColour;
  std::int32_t sdrEotf = 0;  // 0..2 (enhanced pipeline only)
  gpu::ImageResource compositeTarget;
  gpu::ImageResource uiLayer;
  bool uiLayerCleared = false;
  bool uiLayerHasContent = false;
  gpu::ImageResource captureImage;  // the final picture headless; the screenshot copy with a window
  gpu::Format outputFormat = gpu::Format::R8G8B8A8_UNORM;
  gpu::Format layerFormat = gpu::Format::R16G16B16A16_SFLOAT;
  std::int32_t hdrMode = 0;  // 0 SDR, 1 scRGB, 2 HDR10
  float uiWhiteNits = 0.0f;  // 0: paper white
  std::int32_t settingsPreview = 0;
  float reach = 1.0f;  // the highlight reach, 1..3: the frame's HDR brightness scale
  HdrGrade hdrGrade;
  std::uint64_t clampSampler = 0;
  std::uint64_t repeatSampler = 0;
  std::uint64_t sceneViewOverride = 0;  // a view sampled at binding 1 instead of `sceneColour`'s
  // Composite sets 0 (scene composite) and 1 (final composite and copies),
  // and one further set per frame slot for a generated frame.
  std::array<std::uint64_t, 4> compositeSets{};
  std::uint64_t compositeSetLayout = 0;
  std::uint64_t compositePool = 0;
  std::uint64_t compositeLayout = 0;
  // [0] writes `outputFormat`, [1] `layerFormat`.
  std::array<std::uint64_t, 2> compositePipelines{};
  // Frame generation's UI layer ("fg_ui_layer.frag"), one set per slot.
  std::uint64_t layerSetLayout = 0;
  std::uint64_t layerPool = 0;
  std::array<std::uint64_t, 2> layerSets{};
  std::uint64_t layerLayout = 0;
  std::uint64_t layerPipeline = 0;
  // The VR copy request of this frame and whether the overlay still goes
  // into the picture with it. The request and both targets are one-shot:
  // EndFrame takes and clears them. `vrEyeTarget` is the runtime's image of
  // this view, `vrHudTarget` the HUD layer's (the first eye only); both are
  // the frame loop's and must live until EndFrame returns.
  bool vrCopyRequested = false;
  bool vrHudInPicture = false;
  const xr::VrTarget* vrEyeTarget = nullptr;
  const xr::VrTarget* vrHudTarget = nullptr;
  std::array<std::uint32_t, 2> renderSize{0, 0};  // 0 x 0 follows the window
  // DirectX 12 output: the swapchain's size, the display's reported peak,
  // the frame-generation kind asked for with its per-kind start-failed and
  // refusal-logged flags (index kind - 1) and the last pause state, the
  // frame-generation targets and the ones handed to the device this frame,
  // whether this frame recorded the frame-generation inputs, and the
  // window-sized target of a letterboxed picture.
  std::array<std::int32_t, 2> d3d12WindowSize{0, 0};
  float displayPeakNits = 0.0f;
  std::uint8_t fgKind = kFgOff;
  std::array<std::uint8_t, 3> fgStartFailed{};
  std::array<std::uint8_t, 3> fgRefusalLogged{};
  bool fgPaused = false;
  gpu::ImageResource hudlessTarget;
  gpu::ImageResource uiLayerTarget;
  std::array<gpu::RenderTarget*, 2> fgTargetsForDevice{};
  bool fgInputsRecorded = false;
  // The frame-generation inputs the scene renderer records for the device;
  // the composite fills its hudless and UI targets and hands it over.
  gpu::d3d12::FrameConstants fgRecord;
  gpu::ImageResource letterboxTarget;

  // Values the scene renderer reads and the post chain writes.
  float exposure = 1.0f;
  std::uint8_t brightnessOff = 0;
  std::uint8_t passThrough = 0;  // set: the enhanced-HDR flag stays off
  // This frame's picture is SDR-encoded although the output is HDR (a VR
  // eye or the VR virtual screen, which the headset takes as SDR): the
  // final composite decodes it for the window. BeginFrame clears it.
  bool sdrPicture = false;
  float paperWhiteNits = 200.0f;  // 80..500, kept with the context's
  bool glassReflectionHdr = false;

 private:
  const char* Env(const char* name) const;
  // Init's steps 1 to 4, shared with InitOnDevice.
  void TakeOptions(SDL_Window* window, const RendererOptions& options);
  bool InitD3d12();
  // The DirectX 12 overlay: the shared context and platform backend, then
  // the device's renderer; a failure leaves neither (no context either).
  bool StartImGuiD3d12();
  // Shutdown's DirectX 12 steps: the overlay, the frame-generation and
  // window targets, then the device (left alive under a capture hook).
  void ShutdownD3d12();
  // Shutdown's last DirectX 12 step: the device released, or let go of
  // without its destruction while a capture hook holds its swapchains.
  void ReleaseD3d12Device();
  void* NativeWindow() const;
  // The DirectX 12 frame (renderer_d3d12_frame.cpp): BeginFrame's and
  // EndFrame's branches, the composite into the device's list, the
  // letterboxed window target and the device-drawn developer panels.
  bool BeginFrameD3d12(bool toWindow);
  void EndFrameD3d12(bool withPanels);
  void RecordCompositeD3d12(gpu::CommandList& list, bool withPanels);
  // The window target at width x height in the output format, made again
  // (after the device is idle) when its size or format changed; false
  // after its error line.
  bool EnsureLetterboxTarget(std::uint32_t width, std::uint32_t height);
  void RecordPanelsD3d12(gpu::CommandList& list);
  // The DirectX 12 VR copy (renderer_d3d12_vr.cpp): the copy layout, the
  // copy pipeline of a target format (0, logged once, when it could not be
  // made) and the release of the copy objects with the wrapped images.
  bool EnsureVrCopyLayoutD3d12();
  std::uint64_t VrCopyPipelineD3d12(std::uint32_t format);
  void DestroyVrCopyD3d12();
  // Destroys the frame-generation targets (device idle or never used).
  void DestroyFrameGenerationTargets();
  bool MakeSwapchain(std::uint32_t width, std::uint32_t height, bool hdr);
  // The output format and HDR mode of the swapchain just made.
  void TakeSwapchainFormat();
  bool MakeFrameSlots();
  void DestroyFrameSlots();
  bool MakeSamplers();
  // Waits for every slot's last frame; false after a log line.
  bool WaitForSlots();
  // After BeginFrame's wait for the slot's fence failed with `waited` (not
  // a lost device): waits for the whole device. False when that fails too;
  // the frame is then skipped and the slot's pool and fence stay as they
  // are, for the next frame to wait on again.
  bool WaitIdleAfterFailedFrameWait(VkResult waited);
  std::int64_t Now() const;
  void WaitIdle();
  void WindowSize(int& width, int& height) const;
  // Destroys and makes the targets at `size`; false after destroying them
  // again.
  bool RemakeTargets(gpu::Extent2D size);
  // A failed target remake: the next try one second from now.
  void ScheduleRetry();
  // A window size (both sides above 0) that is neither `madeSize`, the
  // output's, nor that of the last swapchain try.
  bool NewWindowSize(const std::array<std::int32_t, 2>& size, const std::array<std::int32_t, 2>& madeSize) const;
  // Whether a pending window output remake is tried at this frame: at once
  // for a new window size, else once the second after a refused try has
  // passed (each try waits for the GPU, and a refusal logs).
  bool SwapchainTryDue(const std::array<std::int32_t, 2>& size, const std::array<std::int32_t, 2>& madeSize) const;
  // A swapchain try at `size` begins: should it fail, the next waits a
  // second. A made swapchain sets swapchainRetryAt back to 0.
  void NoteSwapchainTry(const std::array<std::int32_t, 2>& size);
  // BeginFrame's steps 6, 7 and 9: the targets and the swapchain.
  bool KeepTargetsInStep();
  bool RemakeWindowOutput();
  bool AcquireImage(bool keepSwapchain);
  void PrepareMetalfxFrame();
  // Destroys the composite objects in the shutdown's order.
  void DestroyCompositePipelines();
  // The VR copy's layout when it does not exist; false after its line.
  bool EnsureVrCopyLayout();
  // The VR HUD image with its pool and set when they do not exist; false,
  // leaving none of the three half made, after the failure's line.
  bool EnsureVrHud();
  // Destroys the copy pipelines, the layout, the HUD set's pool and the HUD
  // image.
  void DestroyVrCopy();
  // The peak luminance composite constant 17 carries.
  float PeakNits() const;
  // Steps 8 and 10 of the composite: the panels, the overlay after a hudless copy.
  void RecordPanels(gpu::CommandList& list, gpu::Extent2D extent);
  void RecordOverlayOnComposite(gpu::CommandList& list, gpu::Extent2D extent, bool reopen);
  // Submits the frame's buffer (or, with none open, only the fence).
  // False when the batch did not go in; the slot's fence and acquire
  // semaphore are then made again (RemakeSlotSync).
  bool SubmitFrame(const VkSemaphoreSubmitInfo* metalfxWait);
  VkResult SubmitToQueue(const VkSubmitInfo& submit, VkFence fence);
  // What a present's answer asks for (`place` names it for the device-lost
  // report and the log): suboptimal, out of date or any other refusal
  // make the swapchain again at the next frame; a refusal is logged.
  void PresentAnswered(VkResult result, std::string_view place);
  // After a submission of the slot's frame failed: nothing signals its
  // fence (reset when the frame began) and the acquire semaphore it waited
  // on is still signalled. Once the device is idle both are made again,
  // the fence signalled, so the slot's next frame neither waits for ever
  // nor acquires onto a signalled semaphore. When the device wait or either
  // object fails, the old ones stay, the slot is marked stale and false is
  // returned: BeginFrame tries again and skips the slot's frames until then.
  bool RemakeSlotSync(FrameSlot& slot);
  // Forgets what the composite's commands would have left in the output
  // targets, for a frame whose commands never went in.
  void ForgetUnsubmittedComposite();

  vk::Context context_;
  ImGuiOverlay imgui_;  // released before the context
  std::unique_ptr<gpu::Device> ownedDevice_;
  gpu::Device* device_ = nullptr;
  std::unique_ptr<gpu::d3d12::D3D12Device> d3d12Device_;
  bool d3d12ImGui_ = false;  // the device's Dear ImGui renderer started
  // The DirectX 12 frame's targets: the layouts of the frame-generation and
  // window targets, their records handed to the device, and whether this
  // frame drew the letterboxed window target.
  std::uint32_t hudlessLayout_ = 0;
  std::uint32_t uiLayerTargetLayout_ = 0;
  std::uint32_t letterboxLayout_ = 0;
  std::array<gpu::RenderTarget, 2> fgDeviceTargets_{};
  gpu::RenderTarget letterboxRecord_;
  bool letterboxDrawn_ = false;
  // The DirectX 12 VR copy's layout, pipelines by format and the runtime's
  // images wrapped as device images.
  std::uint64_t vrCopyLayoutD3d12_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> vrCopyPipelinesD3d12_;
  std::vector<std::pair<void*, gpu::ImageResource>> vrWrapCache_;
  bool initialised_ = false;  // Init or InitOnDevice ran and Shutdown has not
  std::optional<bool> uiOverGrain_;   // read at the first EndFrame
  bool splitOverlay_ = false;         // this frame draws the overlay in two parts
  std::optional<gpu::vk::CommandList> frameList_;  // wraps frameCommands
  gpu::CommandList* externalList_ = nullptr;
  bool frameOpen_ = false;            // BeginFrame answered true, EndFrame not yet called
  std::uint32_t captureLayout_ = 0;   // captureImage's layout
  std::uint32_t compositeLayout_ = 0;  // compositeTarget's layout
  std::uint32_t uiLayerLayout_ = 0;    // uiLayer's layout
  int outputWidth_ = 1600;
  int outputHeight_ = 900;
  std::uint64_t framesPresented_ = 0;
  bool frameRendered_ = false;
  // The VR copy's objects, made at the first VR frame that needs them.
  VkPipelineLayout vrCopyLayout_ = VK_NULL_HANDLE;
  gpu::ImageResource vrHudImage_;
  std::uint64_t vrHudPool_ = 0;
  std::uint64_t vrHudSet_ = 0;
  std::vector<std::pair<std::uint32_t, VkPipeline>> vrCopyPipelines_;  // (format, pipeline or null)
  static constexpr std::size_t kMaxPendingScreenshots = 24;
  std::vector<std::future<bool>> pendingScreenshots_;  // oldest first
};

}  // namespace hv
