// The scene renderer: its options block, everything it makes before the
// first frame, and its uploads.
//
// Start-up (Init) decides the formats from the output side's pipeline mode
// and HDR kind, makes the five shared samplers, the frame set layout, pool
// and four frame sets, the scene pipeline layout (set 0 the texture
// manager's material set, set 1 the frame set, one 128-byte push block for
// the vertex, fragment and compute stages), the two frame slots with their
// buffers and timestamp pools, the CPU copy of the frame constants, the
// built-in lookup textures, the shadow atlas, the fifty pipelines of the
// main table, the subsurface pass and the default lighting. Size-dependent
// images (the render targets) are made by EnsureTargets on the first frame.
// Shutdown releases everything in a fixed order; a second call does nothing.
//
// Uploads (images and meshes) copy through host-visible staging buffers in
// one waited submission each, so the data is on the GPU when the call
// returns.
//
// Threads: main thread only, never while a frame's command list is being
// recorded. Everything that replaces or destroys an image, buffer, pipeline
// or set waits for the device to be idle first.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/graphics_options.h"
#include "formats/model/mesh_data.h"
#include "gpu/types.h"
#include "render/scene/color_lut.h"
#include "render/scene/draw_list.h"
#include "render/scene/draw_recording.h"
#include "render/scene/dominant_light.h"
#include "render/scene/exposure.h"
#include "render/scene/frame_flags.h"
#include "render/scene/frame_timing.h"
#include "render/scene/layer_diagnostics.h"
#include "render/scene/light_cull.h"
#include "render/scene/mirror_pass.h"
#include "render/scene/motion_blur.h"
#include "render/scene/mirror_view.h"
#include "render/scene/occluders.h"
#include "render/scene/post_chain.h"
#include "render/scene/probe_records.h"
#include "render/scene/reflections.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/render_targets.h"
#include "render/scene/renderer_options.h"
#include "render/scene/rt_availability.h"
#include "render/scene/rt_features.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_options.h"
#include "render/scene/scene_switches.h"
#include "render/scene/scene_tables.h"
#include "render/scene/shadow_views.h"
#include "render/scene/subsurface_pass.h"
#include "render/scene/upscale_setup.h"
#include "render/scene/view_pass.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {

namespace gpu {
class Device;
}
namespace vk {
class Context;
}
class Renderer;
class TextureManager;
class UpscaleHost;
class NeuralBackend;
class RayTracing;
class TextureSource;
class AssetOverrides;
struct LensInputConditions;
namespace vfx {
struct RenderList;
}

class SceneRenderer {
 public:
  using Options = SceneRendererOptions;

  using ViewSetup = ::hv::ViewSetup;

  using Pipeline = ScenePipeline;
  using enum ScenePipeline;

  // One row of the main table: a graphics description, or a compute shader
  // when `compute` is set.
  struct PipelineRow {
    bool compute = false;
    gpu::GraphicsPipelineDesc graphics;
    gpu::ComputePipelineDesc computeDesc;
  };

  static constexpr std::uint32_t kFrameSlots = 2;
  static constexpr std::uint32_t kFrameDataBytes = 230592;
  static constexpr std::uint32_t kSkinMatrixBytes = 1048576;
  static constexpr std::uint32_t kLuminanceBytes = 131088;
  // The frame's timing points, then the post chain's marks.
  static constexpr std::uint32_t kTimestamps = kTimingPoints + kPostMarks;
  static constexpr std::uint32_t kUpscaleTimestamps = 4;
  static constexpr std::uint32_t kLightTimestamps = 512;

  using PassSet = ScenePassSet;
  using enum ScenePassSet;

  // One frame in flight's own objects.
  struct FrameSlot {
    gpu::BufferResource frameData;     // the frame constants as the shaders read them
    gpu::BufferResource skinMatrices;  // 16384 matrices
    gpu::BufferResource luminance;     // read back by the CPU
    std::uint64_t timestamps = 0;
    gpu::BufferResource timestampCopy;  // the frame's timestamps, copied by its own commands
    std::uint8_t timestampsCopied = 0;  // the frame that used the slot recorded that copy
    mutable std::uint32_t pointsWritten = 0;  // bit n: that frame wrote timing point n
    std::uint64_t upscaleTimestamps = 0;
    std::uint64_t lightTimestamps = 0;  // only with HV_LIGHT_TIMING
    std::uint64_t renderSet = 0;        // the render-resolution frame set
    std::uint64_t outputSet = 0;        // the output-resolution frame set
    std::array<std::uint64_t, kPassSetCount> passSets{};  // render resolution, per PassSet
    std::uint32_t luminanceSamples = 0;  // values the last luminance measurement wrote
    std::uint8_t luminancePending = 0;   // the frame that used the slot measured luminance
    std::uint8_t timingsPending = 0;     // the frame that used the slot wrote its timing points
    std::uint32_t postMarks = 0;         // the post chain's marks that frame wrote
    std::array<PostPass, kPostMarks> postPasses{};  // the pass each of those marks starts
    std::uint8_t probePending = 0;       // the frame that used the slot recorded the lighting probe
    std::uint8_t upscaleTimesPending = 0;  // the frame that used the slot wrote its upscaling times
    float sampleExposure = 1.0f;         // that frame's exposure
    double sampleTime = 0.0;             // the adaptation clock when that frame was recorded
    float gpuMs = 0.0f;                  // the GPU total known when that frame was recorded
    std::int32_t eye = -1;               // that frame's VR eye index
    std::uint64_t dispatchSet = 0;      // DirectX 12 only
    gpu::BufferResource dispatchInfo;   // DirectX 12 only
  };

  // One entry of a frame texture table.
  struct TableEntry {
    std::uint64_t view = 0;
    std::uint32_t layout = 0;
    friend bool operator==(const TableEntry&, const TableEntry&) = default;
  };
  using FrameTable = std::array<TableEntry, 64>;

  using Builtin = SceneBuiltin;
  using enum SceneBuiltin;

  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  Options options;
  // The player's upscaling set-up (never the spatial test upscaler here) and
  // the neural-rendering options read beside it.
  UpscaleSelection upscaleSelection;
  NeuralOptions neuralOptions;

  // --- start and end ---

  // Prepares everything that does not depend on the render size. False after
  // the failing step's error line; the start-up then neither starts the game
  // nor calls Shutdown.
  bool Init(Renderer& renderer, TextureManager& textures);
  // Waits for the device and releases everything; nothing after the first.
  void Shutdown();
  bool Running() const { return output_ != nullptr; }
  // RayTracingAvailability for this renderer's device and the frame
  // output's Vulkan context (none before Init: no ray queries).
  bool RayTracingAvailable(std::string& reason) const;
  // The frame output's Vulkan context; only while running.
  vk::Context& VulkanContext() const;

  // The light depth-bounds flag, the main table and the upscaler's passes.
  bool CreatePipelines();
  void DestroyPipelines();
  // The descriptions CreatePipelines makes, in table order.
  std::vector<PipelineRow> MainPipelineTable() const;
  std::uint64_t PipelineHandle(Pipeline p) const { return pipelines_[p]; }
  // The motion blur's gather pipeline or one of its variants for a source.
  bool IsMotionGather(std::uint64_t pipeline) const;
  bool LightDepthBounds() const { return lightDepthBounds_; }

  // --- formats ---
  gpu::Format BloomFormat() const { return hdrPostChain_ ? gpu::Format::R16G16B16A16_SFLOAT : sdrBloomFormat_; }
  gpu::Format PostFormat() const { return postFormat_; }
  gpu::Format GbufferFormat() const { return gbufferFormat_; }
  gpu::Format ScreenFormat() const;
  bool HdrPostChain() const { return hdrPostChain_; }
  bool Enhanced() const { return enhanced_; }

  // Switches the post chain between half-float (HDR) and 8-bit (SDR)
  // output: rebuilds the pipelines; the targets follow on the next
  // EnsureTargets. With `hdr` the current choice only a new scene-colour
  // format (ScreenFormat: an HDR switch while a VR frame renders SDR) rebuilds
  // the pipelines; otherwise nothing.
  void SetHdrOutput(bool hdr);

  // Counts the changes of the output: each switch of the post chain or of
  // the scene colour's format (SetHdrOutput) and each time the render targets are made (the first
  // time, and again for a new render or output size, upscaling turned on or
  // off, or a new post-chain format). The frame loop reseeds the game's
  // exposure when it differs from the value it saw last.
  std::uint32_t OutputChanges() const { return outputChanges_; }
  // The exposure the renderer holds now, as the view records carry it: the
  // multiplier, its inverse and the EV.
  struct CurrentExposure {
    float exposure = 1.0f;
    float inverse = 1.0f;  // 1 / max(1e-12, exposure)
    float ev = 0.0f;
  };
  CurrentExposure Exposure() const;

  // --- frame sets ---
  bool CreateFrameSets();
  // Writes every binding of the four sets. The caller has waited for the
  // device to be idle.
  void WriteFrameSets();
  const FrameSlot& Slot(std::uint32_t i) const { return slots_[i]; }
  std::uint64_t FrameSetLayout() const { return frameSetLayout_; }
  std::uint64_t ScenePipelineLayout() const { return sceneLayout_; }
  const std::array<std::uint64_t, 5>& Samplers() const { return samplers_; }
  // The render-resolution table as the last WriteFrameSets wrote it.
  const FrameTable& RenderTable() const { return renderTable_; }
  const FrameTable& OutputTable() const { return outputTable_; }
  // The CPU copy of the frame constants.
  std::vector<std::uint8_t>& FrameConstants() { return frameConstants_; }

  // --- targets ---

  // Makes every size-dependent target for these extents, cleared to zero,
  // and rewrites the frame sets; no GPU work when nothing changed.
  bool EnsureTargets(gpu::Extent2D render, gpu::Extent2D output, bool upscaling);
  void DestroyTargets();
  // A one-mip 2D image, sides raised to 1, under the thread's label.
  bool MakeTarget(gpu::RenderTarget& out, gpu::Format format, gpu::Extent2D extent, std::uint32_t usage,
                  TargetKind kind);
  const gpu::RenderTarget& Target(TargetId id) const { return targets_[static_cast<std::size_t>(id)]; }
  gpu::Extent2D RenderExtent() const { return renderExtent_; }
  gpu::Extent2D OutputExtent() const { return outputExtent_; }
  bool SubsurfaceAvailable() const { return subsurfaceAvailable_; }
  const SubsurfacePass& Subsurface() const { return subsurface_; }

  // The shadow atlas at the size the quality asks for, lowering the tile on
  // out-of-memory; true when an atlas exists afterwards.
  bool EnsureShadowTarget();
  const gpu::RenderTarget& ShadowAtlas() const { return shadowAtlas_; }
  std::uint32_t atlasTileSize = 2048;

  // --- uploads ---

  // One-mip image of `format` and `extent` from `size` bytes. The bytes must
  // hold the whole extent (4x4 blocks for compressed formats); short data,
  // an unknown format or a failed creation give false. A held image of the
  // same format and extent is reused.
  bool UploadImage(gpu::ImageResource& image, gpu::Format format, gpu::Extent3D extent, const void* data,
                   std::uint64_t size);
  // A mip chain, the largest first; each mip must hold its whole extent.
  // A held image goes only when the new one is uploaded (an empty chain
  // clears it); any failure leaves it as it was.
  bool UploadImageMips(gpu::ImageResource& image, gpu::Format format, gpu::Extent3D extent,
                       const std::vector<std::vector<std::uint8_t>>& mips);

  // Uploads the mesh's vertices and indices into new buffers and copies its
  // name, ranges, groups and bounds. Empty when the mesh has no vertices or
  // no indices, or a buffer cannot be made (the device logs why); nothing is
  // left behind then.
  std::unique_ptr<GpuMesh> UploadMesh(const MeshData& mesh);
  // Waits for the GPU to be idle and frees the mesh's buffers; the caller
  // deletes the record afterwards.
  void ReleaseMesh(GpuMesh& mesh);
  // ReleaseMesh for callers that have waited for the GPU to be idle already
  // (releasing many meshes after one wait).
  void ReleaseMeshAfterIdle(GpuMesh& mesh);

  // --- built-in textures, resources and the colour LUT ---
  void CreateBuiltinTextures();
  const gpu::RenderTarget& BuiltinImage(Builtin b) const { return builtins_[b]; }
  // Decodes the game's material table, view-filter noise and flare sprite
  // over the placeholders; each failure is only logged. Always true.
  bool LoadResources(const TextureSource& archive, const AssetOverrides* overrides);
  // Bakes and uploads the colour table when the grading parameters changed.
  void RefreshColorLut(const ColorGrading& grading);
  void RefreshColorLutEnhanced(const ColorGrading& grading);
  // Bakes the 8-bit 16-step strip and, when asked, the 64-step float strip;
  // true when the named table was loaded.
  bool BuildColorLut(const std::string& name, const ColorGrading& grading, std::vector<std::uint8_t>& bytes,
                     std::vector<float>* floats);
  bool BuildColorLutEnhanced(const ColorGrading& grading, std::vector<float>& floats);
  const std::string& LutKey() const { return lutKey_; }

  // --- recording and the frame upload ---

  // Set 0 the material set, set 1 the current slot's render-resolution
  // frame set, or its output-resolution set while upscaledOutputSets is on.
  // bindPoint 0 graphics, 1 compute.
  void BindSceneSets(gpu::CommandList& cmd, std::uint32_t bindPoint) const;
  // A pass's sets: the render-resolution table without the targets the
  // pass draws into (bind point 0).
  void BindPassSets(gpu::CommandList& cmd, PassSet pass) const;
  void PushSceneConstants(gpu::CommandList& cmd, const void* data, std::uint32_t size) const;
  void RecordDraw(gpu::CommandList& cmd, DrawRecordingState& state, const GatheredDraw& draw, std::uint32_t viewIndex,
                  std::uint32_t drawWord, std::uint8_t frontFace, const void* extra, std::int32_t cullMode,
                  std::uint8_t passKind) const;
  void DrawFullscreen(gpu::CommandList& cmd, std::uint64_t pipeline, const void* block128) const;
  // Copies the frame's CPU data into the slot's buffers (see
  // UploadFrameConstants of draw_recording.h).
  void UploadFrameConstants(std::uint32_t slot);
  // Frame rendering switches the frame set to the output-resolution one
  // after the upscaler's evaluation.
  bool upscaledOutputSets = false;
  FrameCounts& Counts() { return counts_; }
  DrawListBuilder& DrawList() { return drawList_; }
  const DrawListBuilder& DrawList() const { return drawList_; }

  // --- options and timing ---

  // The toggles, the debug view and the ray-tracing values.
  SceneRenderOptions renderOptions;
  // Reads the renderer's environment variables (once, on the first frame):
  // the options above, the output's fixed exposure and the timing ring.
  void ReadEnvironmentOptions();
  // Replaces the pass timings by the slot's 29 timestamps; nothing when the
  // device cannot return them.
  void ReadFrameTimings(std::uint32_t slot);
  // ReadFrameTimings, keeping the GPU total apart when the slot held the
  // renderer's first frame.
  void ReadSlotTimings(std::uint32_t slot);
  const PassTimings& Timings() const { return timings_; }
  TimingRing& TimingHistory() { return timingRing_; }
  std::vector<FrameRow>& FrameRows() { return frameRows_; }
  // Renders the camera view's lighting at once, measures its luminance and
  // solves the EV that brings it to the key value (after the gathering of
  // the frame). Sets exposureSettled; keeps the EV when nothing was measured.
  // A new exposure goes into the view records and, when `atmosphere` (the
  // frame's lighting) is given, into the atmosphere constants, before the
  // frame constants are uploaded again.
  void SettleExposure(const ExposureSettings& settings, const SceneLighting* atmosphere = nullptr);
  // Collects what the slot's previous frame measured (its luminance) and
  // moves the EV towards the adapted target; the frame's time in seconds.
  void ReadFrameResults(std::uint32_t slot, float frameSeconds, const ExposureSettings& settings);
  float MeasuredLuminance() const { return measuredLuminance_; }
  // HV_EV_TRACE: every adaptation step logs an "ev trace:" line.
  bool evTrace = EvTraceSwitch();
  const AdaptationClock& Clock() const { return clock_; }
  // The adaptation clock calmed after a stage change (AdaptationClock::Calm).
  void CalmAdaptationClock() { clock_.Calm(); }
  float ev = 0.0f;                 // the current exposure value
  float settledExposure = 1.0f;    // the exposure multiplier of the last settling
  bool exposureSettled = false;
  // Motion blur is on, the gathered lighting asks for it (active, motion
  // blur on, a shutter of at least 1 ms) and the debug view shows the frame.
  bool MotionBlurWanted() const;
  // The debug-view pass into the output image, in place of the post chain.
  void RecordDebugView(gpu::CommandList& cmd);
  // The "Renderer" developer window (render/scene/renderer_panel.h), between
  // a Dear ImGui frame's NewFrame and EndFrame.
  void DrawDebugPanel();
  // A ray tracer was made at Init: the panel shows the ray-tracing switches.
  bool HasRayTracing() const { return rayTracing_ != nullptr; }
  // The layer diagnostics: the variant the path-traced set-up asks for
  // (-1 off) and the measurement that ReadFrameTimings feeds.
  int requestedLayerVariant = -1;
  LayerDiagnostics layerDiagnostics;
  std::size_t layerEffectQuads = 0;  // the path-traced layers' effect quads
  // Hands the last frame's stage images to the lamp diagnostics when that
  // frame was a diagnostic capture and the device is not DirectX 12.
  void FeedLampDiagnostics(LampDiagnosticsHooks& lamps);
  bool lampCaptureFrame = false;  // the last frame qualified for the lamp diagnostics
  // Sums over the frames after the first nine: GPU totals of the frames
  // whose timings were read, and CPU times of Render.
  double gpuSum = 0.0;
  std::uint32_t gpuCount = 0;
  double cpuSum = 0.0;
  std::uint32_t cpuCount = 0;
  // The ray-traced features of the last frame.
  RtFrameFlags rtFlags;
  // The last-frame, average and timing-history log lines of Shutdown.
  void LogTimingReports();
  // The CSV reports of HV_TIMING_CSV and HV_FRAME_CSV (Shutdown writes them).
  void WriteTimingReports(const char* timingCsv, const char* frameCsv) const;

  // --- the frame ---

  // Records one whole frame of the scene into the output side's open
  // command list (which has begun the frame): per-frame state, shadows, the
  // camera view, luminance and the post chain into the output image. Does
  // not submit. Nothing is recorded while the targets or a required
  // pipeline cannot be made; both are tried again at most once a second.
  void Render(const Camera& camera, const std::vector<DrawItem>& items, const SceneLighting& lighting,
              float frameSeconds);
  // With the default lighting and 1/60 s.
  void Render(const Camera& camera, const std::vector<DrawItem>& items);
  // One view into `target`: G-buffer, occlusion, lighting, luminance (main
  // view), compose and the forward phase. The caller has bound the scene
  // sets and reset the timing pool; on return the target is shader-read and
  // depth read-only.
  void RecordView(gpu::CommandList& cmd, const ViewSetup& view, gpu::RenderTarget& target, bool mainView);
  // The frame loop's effects callbacks, each may be empty: the forward
  // effects draw inside a view's forward pass, the depth effects in a pass
  // of their own with writable depth after it; the phase predicate is asked
  // for a phase mask (none: every phase runs).
  std::function<void(const SceneVfxContext&)> forwardEffects;
  std::function<void(const SceneVfxContext&)> depthEffects;
  std::function<bool(unsigned)> effectsPhase;
  // The frame loop's filter callback: it draws into the post chain's flare
  // layer (phase 1) and over the frame output (phase 2); may be empty.
  std::function<void(const SceneFilterContext&)> filterEffects;
  // The filter context of a phase: the output extent, post_a (or the given
  // colour view), the effects' depth and the frame's exposure and slot.
  SceneFilterContext MakeFilterContext(gpu::CommandList& cmd, std::uint32_t phase) const;
  // The subliminal string and the backdrop the frame loop sets each frame
  // from the game; a strength of 0 (or a backdrop slot of 0) draws nothing.
  struct Subliminal {
    std::int32_t slot = 0;  // texture index (texture set) of the string's picture
    float x = 0.0f, y = 0.0f, strength = 0.0f, size = 0.1f;
  } subliminal;
  struct Backdrop {
    std::int32_t slot = 0;  // texture index (texture set) of the backdrop picture
    std::array<float, 12> values{};  // the first is the strength
  } backdrop;
  // Effects recording inside the scene colour's forward pass (which it
  // ends): the depth reduced to the effects extent, the forward effects
  // callback in phase 2 into particles_near and particles_far, and their
  // composite over `target` when the callback says it drew. On return a
  // pass on `target` is open again with depth read-only.
  void RecordEffects(gpu::CommandList& cmd, gpu::RenderTarget& target, SceneVfxContext context);
  // --- mirrors ---

  // When the mirror slot changed since the last frame: the old slot's
  // capture goes into its slot image and the new slot's stored capture
  // into `mirror`; the temporal history starts again.
  void SwitchMirrorSlot(gpu::CommandList& cmd, std::uint32_t slot);
  // The mirror view into `mirror`, then its temporal resolve when asked.
  void RecordMirrorCapture(gpu::CommandList& cmd, bool temporal);
  void RecordMirrorTemporal(gpu::CommandList& cmd);
  // HV_MIRROR_TRACE's capture line and, with HV_MIRROR_PROBE, the measures
  // of the capture's albedo, material and diffuse images.
  void TraceMirrorCapture(gpu::CommandList& cmd, bool probe);
  // The mirror-kind surfaces of a view, inside the caller's pass on
  // `target` with writable depth (`area`); the main view draws them into
  // the mirror layer and composites it, and leaves a pass open again.
  void RecordMirrorSurfaces(gpu::CommandList& cmd, const ViewSetup& view, gpu::RenderTarget& target,
                            const gpu::Rect2D& area);
  // The packed light indices of a mirror glass: the flashlight's glare
  // when a culled light is the flashlight, else the surface's lights.
  std::uint32_t MirrorLightingSelection(const GatheredDraw& draw, SurfaceLighting& record) const;
  std::uint32_t MirrorSlot() const { return mirrorSlot_; }
  const MirrorHistory& MirrorTemporalHistory() const { return mirrorHistory_; }
  // The velocity of the moving G-buffer draws (those with a previous
  // transform) into the velocity target.
  void RecordObjectVelocity(gpu::CommandList& cmd, const ViewSetup& view);
  // The bloom chain of the frame's lighting from the scene colour into
  // bloom_sum (bloom_a and bloom_sum end shader-read); false when a target
  // or a pipeline of the chain is missing and nothing was recorded.
  bool RecordBloom(gpu::CommandList& cmd, const SceneLighting& lighting, std::int32_t outputView);
  // The post chain from the scene colour into the output image; the output
  // image is left in the colour-attachment layout.
  void RecordPost(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds);
  // The post chain of the enhanced pipeline: the same passes with its own
  // constants (RecordPost hands over to it in that pipeline).
  void RecordPostEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds);
  // One full-screen pass into `target` over its own extent, without
  // clearing; the target ends shader-read.
  void DrawToTarget(gpu::CommandList& cmd, gpu::RenderTarget& target, std::uint64_t pipeline, const void* block128);
  // Depth of field of the pipeline "original" on the current post image
  // (`current` 0 post_a, 1 post_b): true when it recorded its passes and
  // flipped the current image once.
  bool RecordDepthOfField(gpu::CommandList& cmd, const SceneLighting& lighting, int& current);
  // The half-size variant of the pipeline "enhanced"; the same contract.
  bool RecordDepthOfFieldEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, int& current);

  // --- motion blur ---

  // The frame loop's reference camera for the next tracking: the camera of
  // the previous tick, the tick length and whether the motion continues.
  void SetMotionCamera(const Camera& reference, float tickSeconds, bool continuity);
  // Once per frame before gathering: the previous camera, the cut test, the
  // frame time and the matrices the velocity passes reproject with.
  void TrackCameraMotion(const Camera& camera, float frameSeconds);
  // The passes of the pipeline "original" on the current post image: true
  // when they were recorded (the HDR mode flips the current image once).
  bool RecordMotionBlur(gpu::CommandList& cmd, const SceneLighting& lighting, int& current);
  // The passes of the pipeline "enhanced", ending in one flip; true when
  // the shutter is at least 1 ms.
  bool RecordMotionBlurEnhanced(gpu::CommandList& cmd, const SceneLighting& lighting, int& current);
  const MotionTracking& Motion() const { return motion_; }
  MotionTracking& Motion() { return motion_; }

  // --- local reflections ---

  // The reflection map of a view with the floor normal in view space:
  // screen-space, or ray-traced while ray-traced reflections are active.
  void RecordReflectionMap(gpu::CommandList& cmd, const ViewSetup& view, const glm::vec3& floorNormal);
  // The map inside the main view's compose step; the reflection step then
  // does not trace it again.
  void RecordReflectionMapBeforeForward(gpu::CommandList& cmd, const ViewSetup& view);
  // The reflection step of the frame: the map unless made before forward,
  // then the temporal path while upscaling, else the direct blend.
  void RecordReflections(gpu::CommandList& cmd, const ViewSetup& view, const SceneLighting& lighting);
  ReflectionState& Reflections() { return reflections_; }
  const ReflectionState& Reflections() const { return reflections_; }
  // The ray tracer's reflection pipelines (0: not made), its layout with
  // the ray-tracing set, and whether the Full tier's glossy reflections run.
  struct RtReflectionPipelines {
    std::uint64_t map = 0, blend = 0, layer = 0;
  };
  RtReflectionPipelines rtReflectionPipelines;
  bool rtGlossyReflections = false;
  // Replaces the ray tracer (tests hand in a recording one).
  void SetRayTracing(std::unique_ptr<RayTracing> tracer);
  RayTracing* RayTracer() const { return rayTracing_.get(); }
  // One full-screen pass into two targets over the first one's extent,
  // the inputs shader-read first; both targets end shader-read.
  void DrawToTwoTargets(gpu::CommandList& cmd, std::uint64_t pipeline, gpu::RenderTarget& first,
                        gpu::RenderTarget& second, const void* block128, std::span<gpu::RenderTarget* const> inputs,
                        PassSet set);
  // Moves `target` to transfer source and scene_copy to transfer
  // destination and copies the render extent across (the caller moves
  // them on).
  void CopyIntoSceneCopy(gpu::CommandList& cmd, gpu::RenderTarget& target);
  // Copies the whole source into blur_history (the caller sets the transfer
  // layouts).
  void CopyToBlurHistory(gpu::CommandList& cmd, const gpu::RenderTarget& source);
  // The pass set that hides `target`, when it is one a pass draws into.
  std::optional<PassSet> PassSetOf(const gpu::RenderTarget& target) const;
  // The steady clock in nanoseconds that Render's retry times use.
  std::int64_t (*steadyNanoseconds)() = nullptr;
  // Makes the ray tracer at Init in place of RayTracing::Create (tests hand
  // in their own); empty: RayTracing::Create.
  std::function<std::unique_ptr<RayTracing>(gpu::Device&)> makeRayTracing;
  // Whether the ray-traced passes' shaders are in this build. Without them
  // Init makes and initialises the ray tracer, then lets it go with one info
  // line: no ray-traced pass exists. Tests on the fake device, which makes
  // any pipeline, set it.
  bool rayTracedPassShaders = RayTracedPassShadersBuilt();
  // The frame slot the last recorded frame used; 2 before the first.
  std::uint32_t LastFrameSlot() const { return lastFrameSlot_; }
  // The full-screen passes of the last recorded post chain, in order: the
  // image each drew into, its area and the frame sets it bound.
  struct PostDraw {
    gpu::RenderTarget* target = nullptr;
    gpu::Rect2D area{};
    std::optional<PassSet> set;
  };
  const std::vector<PostDraw>& PostDraws() const { return postDraws_; }
  // For every pass of PostDraws(), one full-screen pass of a plain copy (one
  // tap of the scene colour) into the same image over the same area, between
  // timestamps `first` and `first + 1` of `pool` (which the caller reset).
  // False, recording nothing, without a post chain or when a copy pipeline
  // cannot be made. The images' contents are lost: a benchmark's reference.
  bool RecordPostCopyReference(gpu::CommandList& cmd, std::uint64_t pool, std::uint32_t first);
  // The multiplier the last frame rendered with.
  float FrameExposure() const { return frameExposure_; }
  // (x, u, o, 1) of the camera view's highlight roll-off for the post chain.
  glm::vec4 rollOffRecord{0.0f};
  std::uint32_t renderedFrames = 0;  // frames Render recorded
  float cpuMs = 0.0f;                // CPU time of the last Render

  // --- scene gathering ---

  // Turns one frame's camera, draw items and lighting into the views, the
  // draw list, the mirror view, the occluder sets, the culled lights with
  // their records, the probe records and the shadow views. Called once per
  // rendered frame before any recording.
  void GatherScene(const Camera& camera, const std::vector<DrawItem>& items, const SceneLighting& lighting);
  // The G-buffer of a view: opaque draws, then decals over them.
  void RecordGbuffer(gpu::CommandList& cmd, const ViewSetup& view);
  // Screen-space occlusion of the main view, then its blur.
  void RecordOcclusion(gpu::CommandList& cmd, const ViewSetup& view);
  // The deferred lighting of a view: probe volumes, the probe resolve and
  // one volume per culled light into diffuse and specular.
  void RecordLighting(gpu::CommandList& cmd, const ViewSetup& view);
  // A GPU timestamp at `point` of the current frame slot's pool, if any.
  void WriteTimingPoint(gpu::CommandList& cmd, std::uint32_t point) const;
  // Records the copy of the frame's timing points and post marks into the
  // slot's buffer when the frame wrote every point; ReadFrameTimings then
  // reads them from there once the slot's fence has passed, since asking the
  // pool waits for the whole device on some drivers (lavapipe), which would
  // hold the CPU until the frame just submitted is done.
  void CopyFrameTimestamps(gpu::CommandList& cmd, FrameSlot& slot);
  // `count` of the slot's timestamps from `first`: from its copy when the
  // frame recorded one, else from the pool.
  bool SlotTimestamps(const FrameSlot& slot, std::uint32_t first, std::uint32_t count, std::uint64_t* out) const;
  // Starts the span of `pass` in this frame's post-chain timing (the span
  // before it ends there); EndPostMarks ends the last. Past the marks a slot
  // holds, the remaining passes count in the last span.
  void MarkPostPass(gpu::CommandList& cmd, PostPass pass);
  void EndPostMarks(gpu::CommandList& cmd);
  void NotePostDraw(gpu::RenderTarget& target, gpu::Rect2D area, std::optional<PassSet> set);
  void DestroyPostCopyReference();
  // The gather made for one source slot (mb_mcguire.frag's constant 0), so
  // that each tap takes one sample; the shared pipeline when it cannot be made.
  std::uint64_t MotionGather(std::int32_t source);
  // Keeps the scene's reflection cube map by name (loaded once per name
  // change); its cube slot goes to the G-buffer and forward draws.
  void SetReflectionTexture(const std::string& name);
  std::uint32_t ReflectionCubeIndex() const { return reflectionCubeIndex_; }
  // Records the luminance measurement that eye adaptation reads back.
  void MeasureLuminance(gpu::CommandList& cmd);
  // Samples the scene colour at the lighting's four probe points (after the
  // main view) into the slot's luminance buffer; nothing unless the
  // lighting asks for it and the pipeline and `hdr` exist.
  void RecordLightingProbe(gpu::CommandList& cmd, const SceneLighting& lighting);
  // What the lighting probe read back: two values and a third (the shader's
  // choice), and how many readbacks were valid.
  struct LightingProbeResult {
    std::array<float, 3> values{};
    std::uint64_t count = 0;
  };
  const LightingProbeResult& LightingProbe() const { return lightingProbe_; }
  // --- dumps ---

  // Writes the draw list with every mesh's geometry read back.
  void DumpDraws(const std::vector<DrawItem>& items, const std::string& path);
  // Writes each render target as prefix.name.bin with the index
  // prefix.targets.txt; clears the pending dump. Always true.
  bool DumpTargets(const std::string& prefix);
  // Records a copy of the image's mip 0 into `buffer`, growing it when too
  // small (the old one is retired until no frame in flight can use it).
  bool RecordTargetReadback(gpu::CommandList& cmd, gpu::RenderTarget& image, gpu::BufferResource& buffer);
  void WriteTargetFile(const std::string& prefix, std::ostream& index, const std::string& name, const void* pixels,
                       gpu::Extent2D extent, gpu::Format format) const;
  // The ray-traced light table of the dumped frame (prefix.rt_lights.txt)
  // while the Full tier or path tracing ran and the ray tracer keeps light
  // statistics.
  void WriteRtLightTable(const std::string& prefix);
  // Destroys retired readback buffers whose frames are done (all: every one,
  // after the device is idle).
  void ReleaseRetiredBuffers(bool all);

  // Records the shadow atlas pass of the frame's shadow views.
  void RecordShadows(gpu::CommandList& cmd);
  // Chooses the culled lights that cast shadows in the camera and mirror
  // views and makes their shadow views (a step of GatherScene).
  void SelectShadows(const SceneLighting& lighting, const Camera& camera);
  // Chooses the frame's dominant light and advances its smoothing.
  void UpdateDominantLight(const Camera& camera, const SceneLighting& lighting, float seconds);
  // Writes the atmosphere constants for the current exposure (FrameExposure).
  void WriteAtmosphereConstants(const SceneLighting& lighting);

  // Frame state the frame loop sets before gathering.
  std::uint64_t frameCounter = 0;
  bool upscaling = false;                // an upscaler runs this frame
  glm::vec2 upscalerJitter{0.0f};        // this frame's jitter in clip units
  glm::vec2 upscalerPixelJitter{0.0f};   // the same in pixels
  bool historyValid = true;              // false after a camera cut
  // The frame loop's request that the temporal histories start again this
  // frame (the date scene switching, view distortion); Render also sets it
  // when the enhanced-HDR flag changes, and clears it once the frame is
  // recorded.
  bool historyResetRequest = false;
  // A history reset of this frame: the request above or camera tracking's
  // cut or broken motion history. The mirror and reflection histories and
  // the upscaler start again on it.
  bool UpscalerHistoryReset() const { return historyResetRequest || motion_.upscalerHistoryReset; }
  bool f100Save = false;                 // restored from the f100 save: the house floor keeps its overlap
  bool drawOcclusionToggle = true;  // not one of the renderer toggles
  bool pathTracing = false;
  bool rtReflections = false;
  bool rtShadows = false;       // ray-traced shadows active this frame
  bool softShadows = false;     // ray-traced soft shadows
  int softShadowLevel = 0;
  bool dateView = false;        // the frame shows the ghost date
  std::int32_t vrEye = -1;      // -1 outside VR
  // This frame goes to the headset: a VR eye or the VR virtual screen (which
  // renders with vrEye -1). The post chain then runs SDR in an HDR output,
  // as the headset takes the picture as display-encoded SDR. The VR render
  // calls set it for every view they record; the window's own frames clear it.
  bool vrOutput = false;
  bool targetDumpPending = false;  // a render-target dump is taken this frame
  bool targetDumpComplete = false; // the scene colour copies of the dump were recorded
  glm::mat4 previousViewProjection{1.0f};

  const Camera& GatheredCamera() const { return camera_; }
  const ViewSetup& CameraView() const { return cameraView_; }
  std::uint32_t MotionView() const { return motionView_; }
  std::uint32_t OutputView() const { return outputView_; }
  std::uint32_t UpscaleMotionView() const { return upscaleMotionView_; }
  const glm::mat4& CameraViewProjection() const { return cameraViewProjection_; }
  const MirrorViews& Mirror() const { return mirror_; }
  const OccluderSelection& CameraOccluders() const { return cameraOccluders_; }
  const OccluderSelection& MirrorOccluders() const { return mirrorOccluders_; }
  const CulledLights& Lights() const { return culledLights_; }
  const std::vector<std::uint32_t>& ProbeList() const { return probeList_; }
  const DominantLight& Dominant() const { return dominant_; }
  const std::vector<ShadowView>& ShadowViews() const { return shadowViews_; }
  // Bit 0 per culled light: shadowed in the camera view.
  const std::vector<std::uint8_t>& ShadowViewBytes() const { return shadowViewBytes_; }
  // Per culled light: the record of its mirror-view copy, or -1.
  const std::vector<std::int32_t>& MirrorRecordIndex() const { return mirrorRecordIndex_; }
  // Why the camera view did not shadow a light (only with HV_LIGHT_CHANGES).
  const std::map<std::string, std::string>& ShadowReasons() const { return shadowReasons_; }
  const std::vector<ShadowCandidate>& CameraShadowCandidates() const { return cameraCandidates_; }
  // The date resolve of this frame (the post chain's accumulation).
  bool DateResolveActive() const { return dateResolveActive_; }
  bool DateCameraStill() const { return dateCameraStill_; }
  glm::vec2 DateJitter() const { return dateJitter_; }
  bool AccumulationValid() const { return accumulationValid_; }
  struct Statistics {
    std::uint32_t draws = 0, lights = 0, probes = 0, shadowViews = 0;
  };
  const Statistics& Stats() const { return stats_; }

  // The lighting Render uses when the caller passes none.
  const SceneLighting& DefaultLighting() const { return defaultLighting_; }

  // --- upscaling set-up ---

  // Once per recorded view before any scene pass: Streamline's multiplier
  // request, the frame-pacing sample (Vulkan), the set-up of this frame's
  // upscaler, then the frame-generation switches (or, on DirectX 12, the
  // output's frame-generation kind). True when an upscaler or the spatial
  // path runs this frame; the render size is then Upscale().renderSize.
  bool UpdateUpscaling(gpu::Extent2D output);
  const UpscaleState& Upscale() const { return upscale_; }
  // The host the set-up asks for backends; null is the process's host.
  UpscaleHost* upscaleHost = nullptr;
  UpscaleDriverHooks upscaleHooks;
  // Whether the upscaler's denoiser (DLSS Ray Reconstruction, or FSR 4 Ray
  // Regeneration with "Path traced" lighting) can run: it needs the guide
  // pass and a backend of the selected kind whose denoiser is supported.
  // False with the reason the settings pages show; asks the upscale host
  // only for DLSS or FSR 4 with "Path traced" on.
  bool RayReconstructionAvailable(std::string& reason) const;

  // --- upscaling inputs, targets, evaluation and resolve ---

  // The upscaling images, in the order they are made: render size first,
  // the 1 x 1 exposure, then output size.
  enum UpscaleTarget : std::uint32_t {
    kUpscaleMotion, kUpscaleReactive, kUpscaleOpaque, kUpscaleHandLight, kUpscaleExposure, kUpscaleUpscaled,
    kUpscaleResolved, kUpscaleResolvedDepth, kUpscaleResolvedExtra, kUpscaleTargetCount
  };
  // The upscaling pipelines, in the order they are made.
  enum UpscalePipeline : std::uint32_t {
    kUpscaleCameraMotion, kUpscaleObjectVelocity, kUpscaleReactivePipeline, kUpscaleResolve, kUpscaleDemodulation,
    kUpscaleLensInputs, kUpscaleNeuralEncode, kUpscaleNeuralDecode, kUpscalePipelineCount
  };
  // Frame table slots of the upscaling images (the resolved three replace
  // the scene colour, depth and normals in the second frame set variant).
  static constexpr int kSlotUpscaled = 43, kSlotOpaque = 44, kSlotMotionVectors = 45, kSlotHandLight = 55;
  static constexpr int kSlotResolved = 6, kSlotResolvedDepth = 3, kSlotResolvedExtra = 1;

  std::vector<gpu::GraphicsPipelineDesc> UpscalePipelineTable() const;
  // Makes the eight pipelines; false (and upscaling unavailable) after
  // "scene renderer: upscale pipeline creation failed".
  bool CreateUpscalePipelines();
  void DestroyUpscalePipelines();
  std::uint64_t UpscalePipelineHandle(UpscalePipeline p) const { return upscalePipelines_[p]; }
  bool UpscalePipelinesMade() const;
  // The nine images for these sizes, cleared; false after "scene renderer:
  // cannot create upscale targets RWxRH -> OWxOH".
  bool CreateUpscaleTargets(gpu::Extent2D render, gpu::Extent2D output);
  // Counts the generation up and destroys the nine images (and the lens
  // inputs); the scene targets are no longer made for upscaling.
  void DestroyUpscaleTargets();
  const gpu::RenderTarget& UpscaleTargetImage(UpscaleTarget t) const { return upscaleTargets_[t]; }
  std::uint32_t UpscaleTargetGeneration() const { return upscaleGeneration_; }
  // Puts the upscaling images that exist into a frame table; with
  // `resolved` (the second variant) and the targets made for upscaling, the
  // three resolved images too.
  void BindUpscaleTargets(FrameTable& table, bool resolved) const;
  // Copies the render-size scene colour into the opaque colour (no pass may
  // be open); `colour` ends in the colour-attachment layout.
  void CopyOpaqueColour(gpu::CommandList& cmd, gpu::RenderTarget& colour);
  // The inputs pass: motion vectors, the reactive mask, the neural pass and
  // the hand-held light's demodulation.
  void RecordUpscaleInputs(gpu::CommandList& cmd, const ViewSetup& view, const SceneLighting& lighting);
  // Camera motion, then the moving objects' motion over it: into the
  // upscaler's motion vectors with its pipelines (target choice 0), or into
  // FSR Ray Regeneration's "motion" input with its two motion pipelines
  // (target choice 1).
  void RecordMotionVectors(gpu::CommandList& cmd, const ViewSetup& view, int targetChoice);
  void RecordNeuralRendering(gpu::CommandList& cmd);
  // Evaluation and resolve, inside the caller's "upscale" label.
  void RecordUpscale(gpu::CommandList& cmd, float frameSeconds);
  void PrepareUpscaleFrame(gpu::CommandList& cmd, float frameSeconds);
  bool EvaluateUpscaler();
  void ResolveUpscale(gpu::CommandList& cmd, bool evaluated);
  // Reads the four upscaling timestamps of a finished frame slot.
  void ReadUpscaleTimes(std::uint32_t slot);
  const UpscaleFrame& UpscaleFrameRecord() const { return upscaleFrame_; }
  // (evaluation and resolve, inputs) of the last read frame, in ms.
  std::array<double, 2> UpscaleTimes() const { return upscaleTimes_; }
  bool DemodulatedThisFrame() const { return demodulated_; }
  // The reactive-all switch (HV_REACTIVE_ALL sets it for the run).
  bool reactiveAll = false;
  // The neural backend the pass uses; null asks the host.
  NeuralBackend* neuralBackend = nullptr;
  // The renderer's frame diagnostics record the resolved colour: it is
  // then also a copy source.
  bool frameDiagnosticsAttached = false;
  // The last resolve's sixteen words and Streamline constants (tests and
  // the panels read them).
  const std::array<std::uint32_t, 16>& LastResolveWords() const { return lastResolveBlock_; }
  const streamline::FrameConstants& LastStreamlineConstants() const { return lastStreamlineConstants_; }

  // --- frame generation's inputs (frame_generation_inputs.cpp) ---

  // After the evaluation: hands the chosen frame generation this frame's
  // depth, motion vectors and camera (the lens-distorted depth and motion
  // when the lens distortion is drawn), unless it is missing, inactive or
  // the evaluation failed.
  void FeedFrameGeneration(const UpscaleFrame& frame, bool evaluated);
  // The DirectX 12 step: while the renderer's frame generation runs and the
  // evaluation succeeded, writes the renderer's frame-generation record
  // (depth and motion, their size, the camera matrices, jitter, motion
  // scale, reset, frame time and the camera) and marks it recorded.
  void FeedFrameGenerationD3d12(const UpscaleFrame& frame, bool evaluated);
  // The inputs both steps share: the frame's values and the camera's.
  FrameGenerationInputs FrameGenerationInputsOf(const UpscaleFrame& frame) const;
  // When the lens-distorted depth and motion stand in for the plain ones.
  LensInputConditions LensConditions(bool metalfx) const;
  // Re-renders depth and motion through the lens distortion into the lens
  // targets (made at the output size on first use and after a resize);
  // false when they cannot be made.
  bool RecordLensInputs(gpu::CommandList& cmd);
  void DestroyLensTargets();
  const gpu::RenderTarget& LensMotion() const { return lensMotion_; }
  const gpu::RenderTarget& LensDepth() const { return lensDepth_; }
  // The last lens pass's sixteen words and matrix (tests read them).
  const std::array<std::uint32_t, 16>& LastLensWords() const { return lastLensWords_; }
  const glm::mat4& LastLensMatrix() const { return lastLensMatrix_; }
  // The scene record's flags the lens test reads, noted by the inputs pass.
  struct FrameGenerationSceneFlags {
    bool record = false;
    bool effects = false;
    bool distortion = false;
  };
  FrameGenerationSceneFlags fgSceneFlags;
  // Replaces HV_FG_LENS_INPUTS when set (tests).
  std::optional<bool> lensInputsOverride;

  // --- the ray-traced side (instance lists, ambient occlusion, Full tier) ---

  RtFrameState rtFrame;                  // this frame's ray-traced features beyond rtShadows and the rest
  const vfx::RenderList* effectList = nullptr;  // the effects pass's list, traced as effect geometry
  const RtPassState& RayTraced() const { return rt_; }
  // Start-up: the ray tracer and its pipelines when the device traces rays;
  // without a ray-traced light pipeline the ray tracer goes again.
  void StartRayTracing(TextureManager& textures);
  void StopRayTracing();
  // The frame's ray-tracing flags for frame slot `slot` (with the images
  // their features need).
  void UpdateRayTracingFrame(std::uint32_t slot, const SceneLighting& lighting);
  // The instance lists and effect geometry handed to the ray tracer, once
  // per frame and slot; turns every traced feature off when the slot
  // cannot be traced.
  void BuildRayTracingLists(gpu::CommandList& cmd);
  void BuildRayTracingEffects();
  // Every ray-traced feature off for the rest of the frame.
  void DropRayTracedFeatures();
  bool EnsureAoTargets();
  void DestroyAoTargets();
  void RecordRayTracedAo(gpu::CommandList& cmd, const ViewSetup& view);
  // Whether the probe pass of a view darkens the ambient by the traced
  // occlusion (it was drawn this frame, for the main view only).
  bool TracedProbeOcclusion(bool mainView) const;
  // The specialization constant of a pipeline whose traced hits sample the
  // texture set: the array's size.
  std::vector<gpu::SpecializationConstant> TextureSetConstants() const;
  // The shader of such a pipeline for this device: `name` itself, or on a
  // device without descriptor indexing its constant-index compile
  // ("rt_gi.comp" -> "rt_gi_ci.comp").
  std::string TexturedHitsShader(std::string_view name) const;
  void CreateFullTierPasses(gpu::Format hdr, bool depthBounds);
  void DestroyFullTierPasses();
  bool EnsureFullTargets();
  void DestroyFullTargets();
  void WriteFullTierLightFlags();
  void RecordFullTier(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordFullTierLightResolve(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordFullTierResolve(gpu::CommandList& cmd, const ViewSetup& view);
  // Path-traced lighting (rt_path.cpp).
  void CreatePathPasses(gpu::Format hdr);
  void DestroyPathPasses();
  bool EnsurePathTargets();
  void DestroyPathTargets();
  void UpdateLightRemap();
  void RecordPathLighting(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordPathIndirectResolve(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordPathResolve(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordPathDirectResolve(gpu::CommandList& cmd, const ViewSetup& view);
  bool ReferenceActive() const;
  void RecordReferenceOutput(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordPathLayerOutput(gpu::CommandList& cmd, const ViewSetup& view);
  struct PathDraw {
    std::uint64_t pipeline;
    std::uint32_t mode;
    std::uint32_t value;
  };
  // The resolve draws into the two lighting targets, with their transitions.
  void RecordPathTargetsDraw(gpu::CommandList& cmd, const ViewSetup& view, std::span<const PathDraw> draws);
  // The upscaler denoises this frame's path-traced light and its passes
  // exist: the full-size indirect pass without the filter, its resolve and
  // the guides.
  bool RayReconstructionPasses() const;
  // Ray-reconstruction guides (rt_guides.cpp): the four images at the render
  // size, made again after a size change and tried again on every call
  // after a failure; the guide pass of the path-traced mode (at the end of
  // RecordPathResolve while the upscaler denoises) and of the ray-traced
  // mode (from the upscaler's input preparation).
  bool EnsureGuideTargets();
  void DestroyGuideTargets();
  void RecordGuides(gpu::CommandList& cmd, const ViewSetup& view);
  void RecordRayTracedGuides(gpu::CommandList& cmd, const ViewSetup& view);
  // FSR Ray Regeneration (rt_regeneration.cpp), on the DirectX 12 device
  // while FSR 4 or the input check denoises the path-traced light.
  // The seven inputs at the render size: false when one of the four FSR
  // pipelines is missing or an image cannot be made; the same size makes
  // nothing. DestroyPathTargets destroys them.
  bool EnsureRayRegenerationInputs();
  void DestroyRayRegenerationInputs();
  // The pass after the path-traced guides: the prepare pass splits the
  // light into the four signals and draws depth and normals, the motion
  // pass draws the motion, the denoiser (or, in the input check, a copy of
  // each signal) fills the four outputs and the compose pass writes them
  // into the diffuse and specular targets. Nothing on another command list
  // than the DirectX 12 one or without its pipelines and inputs.
  void RecordRayRegeneration(gpu::CommandList& cmd, const ViewSetup& view);
  // The input check's sampling: the copies of the sixteen images' centres
  // at dispatches 240, 3600 and 18000 (`outputs`: the four denoised
  // signals), their analysis nine passes later and their release.
  void CaptureRayRegenerationSamples(gpu::CommandList& cmd, const std::array<gpu::RenderTarget*, 4>& outputs);
  void AnalyseRayRegenerationSamples();
  void DropRayRegenerationSamples();
  // One guide draw into the four guides: `pipeline` with push words (view
  // index, `mode`, 0); `pathImages` also readies the path-traced and Full
  // tier images the path-traced guides read.
  void RecordGuideDraw(gpu::CommandList& cmd, const ViewSetup& view, std::uint64_t pipeline, std::uint32_t mode,
                       bool pathImages);
  // Replaces GetPathSettings (tests).
  std::optional<PathSettings> pathSettingsOverride;
  const PathSettings& PathTuning() const { return pathSettingsOverride ? *pathSettingsOverride : GetPathSettings(); }
  // Binds the ray tracer's set of the current slot as set 2.
  void BindRayTracingSet(gpu::CommandList& cmd, std::uint32_t bindPoint) const;
  // The light timing labels of a slot (HV_LIGHT_TIMING) and, when they
  // were written, the report every 240 frames.
  const std::vector<std::string>& LightTimingLabels(std::uint32_t slot) const { return rt_.lightLabels[slot]; }
  void ReadLightTimings(std::uint32_t slot);

  // The rendering device the uploads go to; null until Init (or SetDevice,
  // for users of the uploads alone).
  void SetDevice(gpu::Device* device) { device_ = device; }
  gpu::Device* Device() const { return device_; }

 private:
  bool SetupUpscaler(gpu::Extent2D output);
  UpscaleHost& Host() const;
  void ReleaseUpscaleFeature();
  // The off path's letting go: after one wait for the device a configured
  // feature is released; no backend and no configured kind stay.
  void DropUpscaleFeature();
  UpscaleState upscale_;
  // The upscaling passes' switches, read with the other environment options
  // at this renderer's first frame (each renderer reads its own).
  UpscalePassSwitches upscaleSwitches_;
  std::array<gpu::RenderTarget, kUpscaleTargetCount> upscaleTargets_{};
  std::array<std::uint64_t, kUpscalePipelineCount> upscalePipelines_{};
  std::uint32_t upscaleGeneration_ = 0;
  std::uint32_t outputChanges_ = 0;
  bool upscaleTargetsMade_ = false;  // the scene targets are made for upscaling
  UpscaleFrame upscaleFrame_;
  std::array<std::uint32_t, 16> lastResolveBlock_{};
  streamline::FrameConstants lastStreamlineConstants_{};
  gpu::RenderTarget lensMotion_{};
  gpu::RenderTarget lensDepth_{};
  std::array<std::uint32_t, 16> lastLensWords_{};
  glm::mat4 lastLensMatrix_{0.0f};
  std::array<double, 2> upscaleTimes_{};
  bool demodulated_ = false;
  bool previousHandLightValid_ = false;
  std::array<float, 8> previousHandLight_{0, 0, 0, -2, 0, 0, 0, 0};
  struct NeuralState {
    bool configured = false;
    bool answer = false;
    gpu::Extent2D size{};
    bool optionFlag = false;
  } neural_;
  bool overridesRead_ = false;  // the first frame read the override variables

  bool CreateSamplers();
  bool CreateDispatchInfoSets();
  bool CreateFrameSlots();
  void DestroyFrameSlots();
  void FillRenderTable(FrameTable& table) const;
  // The slot's luminance pairs, read back, as the pipeline's estimate; -1
  // when none is usable.
  float EstimateLuminance(FrameSlot& slot);
  bool LoadColorTable(const std::string& name, std::vector<float>& table);
  // Swaps the two LUT images and uploads into the current one (into both
  // when `both`); false when an upload failed.
  bool UploadLutPair(gpu::Format format, gpu::Extent3D extent, const void* data, std::uint64_t size, bool both);
  // `key` is the grading that did not upload; it is warned about once.
  void LutUploadFailed(const std::string& key);
  bool MakeTargetRow(std::size_t row, gpu::Extent2D render, gpu::Extent2D output, gpu::Extent2D bloom);
  // Not Done when the clearing submission failed (the images' layout records
  // then name layouts they never reached).
  gpu::SubmitOutcome ClearNewTargets(bool upscaling);

  gpu::Device* device_ = nullptr;
  Renderer* output_ = nullptr;
  TextureManager* textures_ = nullptr;
  bool enhanced_ = false;
  bool hdrPostChain_ = false;
  // The scene-colour format the pipelines were made for (ScreenFormat).
  gpu::Format screenFormatMade_ = gpu::Format::R8G8B8A8_UNORM;
  gpu::Format postFormat_ = gpu::Format::R8G8B8A8_UNORM;
  gpu::Format gbufferFormat_ = gpu::Format::R8G8B8A8_UNORM;
  gpu::Format sdrBloomFormat_ = gpu::Format::R8G8B8A8_SRGB;
  bool d3d12_ = false;

  std::array<std::uint64_t, 5> samplers_{};
  std::uint64_t frameSetLayout_ = 0;
  std::uint64_t framePool_ = 0;
  std::uint64_t sceneLayout_ = 0;
  std::uint64_t dispatchLayout_ = 0;
  std::uint64_t dispatchPool_ = 0;
  std::array<FrameSlot, kFrameSlots> slots_{};
  std::vector<std::uint8_t> frameConstants_;
  FrameTable renderTable_{};
  FrameTable outputTable_{};

  std::array<std::uint64_t, kPipelineCount> pipelines_{};
  bool lightDepthBounds_ = false;

  std::array<gpu::RenderTarget, kTargetCount> targets_{};
  gpu::Extent2D renderExtent_{};
  gpu::Extent2D outputExtent_{};
  bool upscaling_ = false;
  bool blurHistoryValid_ = false;
  bool effectsHistoryValid_ = false;
  bool accumulationValid_ = false;

  gpu::RenderTarget shadowAtlas_;
  // While an atlas is held, a new size is not tried before this steady
  // time (ns): its last try could not be made or cleared.
  std::int64_t shadowAtlasRetryAt_ = 0;
  std::array<gpu::RenderTarget, kBuiltinCount> builtins_{};

  SubsurfacePass subsurface_;
  bool subsurfaceAvailable_ = false;
  // The last EnsureTargets failed on a submission, not on memory: a smaller
  // shadow atlas would not help.
  bool targetsSubmitFailed_ = false;
  std::unique_ptr<RayTracing> rayTracing_;
  RtPassState rt_;
  bool lightingLocalReflections_ = false;  // the frame's lighting asks for local reflections
  std::array<std::uint8_t, 128> fullBlock_{};  // the RecordFullTier block in progress
  void RecordFullTierFilter(gpu::CommandList& cmd, std::uint32_t step, std::span<const std::uint32_t> images);

  const TextureSource* assetSource_ = nullptr;
  const AssetOverrides* assetOverrides_ = nullptr;
  std::string lutKey_;
  std::string previousLutKey_;
  std::string lutFailedKey_;  // the last grading whose upload failed, warned about once
  bool lutKeyHdr_ = false;

  SceneLighting defaultLighting_;

  FrameCounts counts_;
  DrawListBuilder drawList_;
  Camera camera_;
  ViewSetup cameraView_;
  std::uint32_t motionView_ = 0;
  std::uint32_t outputView_ = 0;
  std::uint32_t upscaleMotionView_ = 0;  // the record of last frame's view-projection for the upscaler's objects
  glm::mat4 cameraViewProjection_{1.0f};
  MirrorViews mirror_;
  OccluderSelection cameraOccluders_;
  OccluderSelection mirrorOccluders_;
  CulledLights culledLights_;
  std::vector<std::uint32_t> probeList_;
  DominantLight dominant_;
  LightChangeTrace lightChanges_;
  Statistics stats_;

  std::vector<ShadowView> shadowViews_;
  std::vector<std::uint8_t> shadowViewBytes_;
  std::vector<std::int32_t> mirrorRecordIndex_;
  std::map<std::string, std::string> shadowReasons_;
  std::vector<std::string> shadowedNames_;  // reused strings; the first shadowedCount_ are this frame's
  std::size_t shadowedCount_ = 0;
  std::vector<std::string> previousShadowed_;
  std::vector<ShadowCandidate> cameraCandidates_;
  std::vector<ShadowCandidate> selectedShadows_;
  std::vector<ShadowCandidate> mirrorShadows_;
  std::uint32_t loggedShadowLimit_ = 0;
  std::uint64_t shadowSelections_ = 0;
  std::vector<std::pair<std::string, LightChangeTrace::State>> lightStates_;

  // Box and weight of each listed probe, kept from gathering for the
  // lighting pass (the lighting itself may be gone by then).
  struct ProbeVolume {
    glm::mat4 box{1.0f};
    float weight = 0.0f;
  };
  std::vector<ProbeVolume> probeVolumes_;
  std::vector<const GatheredDraw*> visibleDraws_;  // reused by each pass phase
  float frameBloomStrength_ = 0.0f;       // the last frame's lighting's bloom strength
  std::uint32_t mirrorSlot_ = 0;          // the mirror slot of the last frame
  MirrorHistory mirrorHistory_;
  std::array<gpu::BufferResource, 3> mirrorProbeBuffers_{};  // the probe's readbacks, for the process
  bool mirrorTemporal_ = false;           // upscaling and HV_MIRROR_TEMPORAL_OFF unset
  std::vector<SceneProbe> frameProbes_;   // the gathered lighting's probes
  std::uint32_t reflectionCubeIndex_ = 0;          // the reflection cube's slot, 0 for none
  std::string reflectionName_;
  bool lightingMotionBlur_ = false;  // the gathered lighting's motion-blur request
  bool lightingActive_ = false;      // the gathered lighting's active flag
  AdaptationClock clock_;
  std::deque<std::pair<double, float>> luminanceSamples_;  // (sample time, luminance), SDR adaptation
  float measuredLuminance_ = 0.0f;
  LightingProbeResult lightingProbe_;
  // Step 4 of ReadFrameResults: the slot's lighting probe readback.
  void ReadLightingProbe(FrameSlot& slot);
  std::vector<LuminancePair> luminanceScratch_;
  struct RetiredBuffer {
    gpu::BufferResource buffer;
    std::uint64_t frame = 0;  // the frame counter when it was retired
  };
  std::vector<RetiredBuffer> retiredBuffers_;
  // Host copies of a dumped frame: the scene colour after compose, after
  // the mirror surfaces and at the end of the view, and the mirror image.
  gpu::BufferResource composeDump_, forwardDump_, sceneDump_, mirrorDump_;
  std::uint32_t mirrorDumpSize_ = 0;  // side of the mirror capture in mirrorDump_
  PassTimings timings_;
  TimingRing timingRing_;
  std::vector<FrameRow> frameRows_;

  // Render's state.
  std::int64_t retryTime_ = 0;           // frames before this steady time are skipped
  std::int64_t pipelineRetryTime_ = 0;   // the next rebuild of missing pipelines
  std::uint32_t lastFrameSlot_ = 2;
  // The renderer's first frame: its slot, whether its timings are still to
  // be read, and its GPU total once read (below 0 before). A software device
  // compiles its shaders at their first draw, inside that frame's time.
  std::uint32_t firstFrameSlot_ = 2;
  bool firstFramePending_ = false;
  float firstFrameGpuMs_ = -1.0f;
  float frameExposure_ = 1.0f;
  bool renderingFrame_ = false;          // gathering inside Render: the frame exposure applies
  glm::vec3 previousCamera_{0.0f};
  bool previousCameraValid_ = false;
  bool fixedExposureSeen_ = false;
  bool enhancedHdr_ = false;
  bool lightingAtmosphere_ = false;
  bool lightingSky_ = false;
  bool lightingRollOff_ = false;
  bool lightingSubsurface_ = false;
  float rollOffStart_ = 0.0f;
  float rollOffEnd_ = 0.0f;
  float peakToWhite_ = 1.0f;
  bool RequiredPipelinesMade() const;
  // The post chain's accumulation: the target holding the running result
  // (0 accum_a, 1 accum_b) and the frame counters.
  int accumulationIndex_ = 0;
  // HV_FRAME_CSV rows: on when the variable was set at the first frame.
  bool frameRowsOn_ = false;
  bool dateBaseline_ = true;  // HV_DATE_BASELINE is not "0"
  bool vrTrace_ = false;      // HV_VR_RENDER_TRACE set
  std::int64_t previousFrameStart_ = -1;
  std::uint64_t previousPipelines_ = 0;
  std::uint64_t previousPipelineNs_ = 0;
  // HV_VR_RENDER_TRACE: eye submissions counted and lines written.
  std::uint64_t vrSubmissions_ = 0;
  std::uint32_t vrTraceLines_ = 0;
  void RecordPostChain(gpu::CommandList& cmd, const SceneLighting& lighting, float frameSeconds, bool enhancedChain);
  // FXAA drawing into half-float images (the early order on an 8-bit post
  // chain), made on first use.
  std::uint64_t fxaaHalfFloat_ = 0;
  std::vector<std::pair<std::int32_t, std::uint64_t>> motionGathers_;  // by source slot
  bool recordingPost_ = false;             // DrawToTarget notes its passes in postDraws_
  std::vector<PostDraw> postDraws_;        // the last post chain's full-screen passes
  std::vector<std::pair<gpu::Format, std::uint64_t>> copyPipelines_;  // RecordPostCopyReference's, by format
  std::uint64_t FxaaHalfFloat();
  AccumulationCounters accumulationCounters_;

  // Motion blur's camera tracking and the street flag of the frame's lighting.
  MotionTracking motion_;
  bool motionStreet_ = false;
  bool MotionBlurTargetsMade() const;
  // The passes RecordMotionBlur would record for `lighting` this frame
  // (after TrackCameraMotion): not run without a shutter of 1 ms, an
  // output or the targets and pipelines.
  MotionBlurPlan PlanFrameMotionBlur(const SceneLighting& lighting) const;
  // The post chain runs the pipeline "original"'s street or HDR mode this
  // frame, whose gathers draw into accum_a and accum_b.
  bool MotionBlurUsesAccumulation(const SceneLighting& lighting) const;
  ReflectionState reflections_;
  std::uint64_t ReflectionLayerPipeline() const;
  bool ReflectionTemporalReady() const;
  bool RayTracedReflectionsReady() const;
  void DrawRayTraced(gpu::CommandList& cmd, std::uint64_t pipeline, const void* block128,
                     std::optional<PassSet> pass) const;
  void RecordReflectionTemporal(gpu::CommandList& cmd, const ViewSetup& view, ReflectionBlock blend, bool traced);
  void RecordMotionVectors(gpu::CommandList& cmd, const std::array<float, 4>& velocityP0,
                           const std::array<float, 4>& velocityP1, float scale, gpu::RenderTarget& bake);

  bool dateResolveActive_ = false;
  bool dateCameraStill_ = false;
  glm::vec2 dateJitter_{0.0f};
  glm::mat4 dateViewProjection_{1.0f};
};

}  // namespace hv
