// The Full tier: every light's traced shadow, bounce light and glossy
// reflections, traced on the ray tracer's set, accumulated over frames in
// seventeen storage images and resolved into the lighting targets.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/light_cull.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

constexpr std::uint32_t kLayoutGeneral = 1;
// Five seconds. After a failure EnsureFullTargets refuses the same extent for this long, so a lack
// of memory does not cost a device wait and a new round of allocations each frame.
constexpr std::int64_t kRetryNs = 5'000'000'000;
constexpr gpu::Format kRgba16f = gpu::Format::R16G16B16A16_SFLOAT;
constexpr std::uint32_t kD32f = static_cast<std::uint32_t>(gpu::Format::D32_SFLOAT);
// Overrides the greater-or-equal test that the graphics helper in CreateFullTierPasses sets; the
// light pass is the one that uses it.
constexpr std::uint32_t kCompareLessOrEqual = 3;
constexpr std::uint8_t kAdditive = 3;
constexpr std::uint8_t kMultiply = 6;
constexpr std::uint8_t kAdditiveAll = 7;
constexpr std::uint64_t kStageComputeShader = 0x800;
constexpr std::uint64_t kStageFragmentShader = 0x80;
constexpr std::uint64_t kAccessStorageRead = 0x200000000ull;   // VK_ACCESS_2_SHADER_STORAGE_READ_BIT
constexpr std::uint64_t kAccessStorageWrite = 0x400000000ull;  // VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT

// Monotonic time, so a change of the wall clock cannot stretch or cut the retry pause.
// EnsureFullTargets calls it when no steadyNanoseconds hook is set.
std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The 32 words of a Full-tier block.
struct FullBlock {
  // Starts at zero, so a word that a pass does not set reaches the shader as 0. Words 0 to 15 hold
  // scalars and words 16 to 31 the matrix, 128 bytes together.
  std::array<std::uint32_t, 32> w{};
  // Copies the bits without converting: 1.0f is stored as 0x3F800000, not as the integer 1.
  void Float(std::size_t i, float v) { std::memcpy(&w[i], &v, 4); }
  // Fills words 16 to 31, so scalars have to stay below index 16 or the matrix overwrites them.
  void Matrix(const glm::mat4& m) { std::memcpy(&w[16], &m, 64); }
};

struct FullTuning {
  float giFrames = 24.0f;
  float glossyFrames = 12.0f;
  float filterDebug = 0.0f;
  float giDebug = 0.0f;
  bool log = false;
};

// The environment is read once, at the first call. Later changes to the variables have no effect
// until the program restarts.
const FullTuning& GetFullTuning() {
  static const FullTuning tuning = [] {
    FullTuning t;
    t.giFrames = EnvFloat("HV_RT_GI_FRAMES", 24.0f, 1.0f, 256.0f);
    t.glossyFrames = EnvFloat("HV_RT_GLOSSY_FRAMES", 12.0f, 1.0f, 256.0f);
    t.filterDebug = EnvFloat("HV_RT_FILTER_DEBUG", 0.0f, 0.0f, 1.0f);
    t.giDebug = EnvFloat("HV_RT_GI_DEBUG", 0.0f, 0.0f, 1.0f);
    // Presence alone counts, so HV_RT_LOG=0 turns the log on as well.
    t.log = std::getenv("HV_RT_LOG") != nullptr;
    return t;
  }();
  return tuning;
}

}  // namespace

// Halves round up so that an odd last row or column still has a texel: 1281x721 gives 641x361.
// With atRenderExtent the size passes through unchanged.
gpu::Extent2D FullTierBounceExtent(gpu::Extent2D render, bool atRenderExtent) {
  if (atRenderExtent) return render;
  return {(render.width + 1) / 2, (render.height + 1) / 2};
}

// An exact, case-sensitive match. A null pointer, which getenv returns for an unset variable,
// gives false, and so do "Authored" and "1".
bool FullTierStrengthAuthoredFrom(const char* text) { return text != nullptr && std::strcmp(text, "authored") == 0; }

bool FullTierStrengthAuthored() {
  static const bool authored = FullTierStrengthAuthoredFrom(std::getenv("HV_RT_FULL_STRENGTH"));
  return authored;
}

// Fills rt_.full as all or nothing: one failed pipeline destroys the rest. That is why the record
// functions below can test a single slot for 0 and rely on the others. The pipelines share the ray
// tracer's layout, so the same 32-word block is pushed to each of them.
void SceneRenderer::CreateFullTierPasses(gpu::Format hdr, bool depthBounds) {
  if (device_ == nullptr || rayTracing_ == nullptr) return;
  const std::uint64_t layout = rayTracing_->PipelineLayout();
  const auto graphics = [&](const char* vs, const char* fs, std::vector<gpu::Format> colours) {
    gpu::GraphicsPipelineDesc d;
    d.vertexShader = vs;
    d.fragmentShader = fs;
    d.layout = layout;
    d.colorFormats = std::move(colours);
    d.depthCompareOp = 6;  // greater-or-equal, the renderer's default
    return d;
  };
  // Its shadow rays read the base textures (to pass their clear texels).
  const std::string lightShader = TexturedHitsShader("light_full.frag");
  gpu::GraphicsPipelineDesc light = graphics("volume.vert", lightShader.c_str(), {kRgba16f, hdr, kRgba16f});
  light.specialization = TextureSetConstants();
  light.depthFormat = kD32f;
  light.depthTest = true;
  light.depthCompareOp = kCompareLessOrEqual;
  light.depthBounds = depthBounds;
  // Blend modes pair with the colour formats by position, so the hdr target in the middle gets
  // kAdditive and the two kRgba16f targets get kAdditiveAll.
  light.blendModes = {kAdditiveAll, kAdditive, kAdditiveAll};
  rt_.full[kFullLight] = device_->CreateGraphicsPipeline(light);
  const char* computeShaders[] = {"rt_light_classify.comp", "rt_gi.comp", "rt_glossy.comp", "rt_full_filter.comp"};
  // Slot kFullClassify + i receives computeShaders[i]. The slot constants after kFullClassify must
  // therefore keep the array's order, or a pass would bind another pass's shader.
  for (std::uint32_t i = 0; i < 4; ++i) {
    gpu::ComputePipelineDesc c;
    c.layout = layout;
    c.shader = computeShaders[i];
    // Bounce light and glossy reflections shade traced hits with their
    // base texture.
    if (kFullClassify + i == kFullBounce || kFullClassify + i == kFullGlossy) {
      c.shader = TexturedHitsShader(computeShaders[i]);
      c.specialization = TextureSetConstants();
    }
    rt_.full[kFullClassify + i] = device_->CreateComputePipeline(c);
  }
  // Resolve variants: A adds to diffuse and multiplies specular, B adds to
  // specular only, C adds to diffuse only.
  gpu::GraphicsPipelineDesc a = graphics("fullscreen.vert", "rt_full_resolve.frag", {hdr, hdr});
  a.blendModes = {kAdditive, kMultiply};
  rt_.full[kFullResolveLight] = device_->CreateGraphicsPipeline(a);
  // Copies A's shaders, layout and formats. The variants have to keep both attachments because
  // they draw in passes that bind diffuse and specular together.
  gpu::GraphicsPipelineDesc b = a;
  b.blendModes = {0, kAdditive};
  // A mask of 0 leaves the diffuse attachment untouched whatever the shader outputs for it; 0xF
  // writes the four channels of specular.
  b.writeMasks = {0, 0xF};
  rt_.full[kFullResolveGlossy] = device_->CreateGraphicsPipeline(b);
  gpu::GraphicsPipelineDesc c = a;
  c.blendModes = {kAdditive, 0};
  c.writeMasks = {0xF, 0};
  rt_.full[kFullResolveBounce] = device_->CreateGraphicsPipeline(c);
  // Looks at the whole array, so a slot added to rt_.full without a pipeline made above would
  // switch the tier off.
  if (std::any_of(rt_.full.begin(), rt_.full.end(), [](std::uint64_t p) { return p == 0; })) {
    LogError("ray tracing: the Full tier's passes could not be created, the tier stays off");
    DestroyFullTierPasses();
  }
  // The strengths are set even if the passes failed. The value already in rt_ is handed over as
  // the default.
  rt_.bounceStrength = EnvFloat("HV_RT_GI_STRENGTH", rt_.bounceStrength, 0.0f, 8.0f);
  rt_.staticStrength = EnvFloat("HV_RT_GI_STATIC", rt_.staticStrength, 0.0f, 4.0f);
  rt_.glossyStrength = EnvFloat("HV_RT_GLOSSY_STRENGTH", rt_.glossyStrength, 0.0f, 8.0f);
  rt_.handyFill = EnvFloat("HV_RT_HANDY_FILL", rt_.handyFill, 0.0f, 1.0f);
}

// Can be called repeatedly: each handle becomes 0 after it is destroyed, and a 0 in its slot makes
// the record functions return early. Without a device the handles are merely forgotten.
void SceneRenderer::DestroyFullTierPasses() {
  for (std::uint64_t& p : rt_.full) {
    if (p != 0 && device_ != nullptr) device_->DestroyPipeline(p);
    p = 0;
  }
}

// The caller must make sure the GPU has finished with the images; EnsureFullTargets waits for idle
// before it replaces a set. Records that are already empty are just reset, and history is dropped
// because the accumulated frames lived in these images.
void SceneRenderer::DestroyFullTargets() {
  for (gpu::RenderTarget& image : rt_.fullImages) {
    if (!image.Empty() && device_ != nullptr) device_->DestroyImage(image);
    image = gpu::RenderTarget{};
    image.aspectMask = kImageAspectColour;
  }
  rt_.fullHistoryValid = false;
}

// Makes the images when the render extent or the bounce extent choice changes, clears them, then
// writes their views into the ray tracer's set. A false result means there are no images to record
// with, and the record functions then return on the empty image 0.
bool SceneRenderer::EnsureFullTargets() {
  if (device_ == nullptr || rayTracing_ == nullptr) return false;
  const gpu::AllocationScope scope("ray tracing");
  const gpu::Extent2D render = renderExtent_;
  // Image 0 can stand for the whole set because the images are made and destroyed together.
  const gpu::RenderTarget& first = rt_.fullImages[0];
  // The extent test alone would miss a change of pathDenoising: image 0 has the render extent
  // either way, while images 7 and up change size with it.
  if (!first.Empty() && first.width == render.width && first.height == render.height &&
      rt_.bounceAtRenderExtent == rtFrame.pathDenoising) {
    return true;
  }
  const std::int64_t now = steadyNanoseconds != nullptr ? steadyNanoseconds() : SteadyNow();
  // The pause is tied to the extent. After a failure at 1920x1080 the next five seconds return
  // false at that size, but a switch to 1280x720 is tried at once.
  if (render.width == rt_.fullFailedExtent.width && render.height == rt_.fullFailedExtent.height &&
      now - rt_.fullFailedTime < kRetryNs) {
    return false;
  }
  // Frames still in flight may be using the old images, so they must finish before the images are
  // destroyed.
  device_->WaitIdle();
  DestroyFullTargets();
  rt_.bounceAtRenderExtent = rtFrame.pathDenoising;
  const gpu::Extent2D bounce = FullTierBounceExtent(render, rt_.bounceAtRenderExtent);
  for (std::uint32_t i = 0; i < kFullTierImages; ++i) {
    // Images 0 to 6 have the render extent, the rest the bounce extent. Images 4 and 5 hold a
    // single 32-bit float, the others four half floats. Code below addresses the images by these
    // numbers, so the order is fixed.
    const bool full = i <= 6;
    const gpu::Format format = i == 4 || i == 5 ? gpu::Format::R32_SFLOAT : kRgba16f;
    std::uint32_t usage = gpu::kUsageStorage | gpu::kUsageTransferDst;
    // Images 0 and 1 can also be drawn to as colour attachments; the others lack that usage.
    if (i <= 1) usage |= gpu::kUsageColorAttachment;
    if (!MakeTarget(rt_.fullImages[i], format, full ? render : bounce, usage, TargetKind::Colour)) {
      LogError("ray tracing: the Full tier's images could not be made at {}x{}", render.width, render.height);
      // Remembering the extent and time starts the retry pause. The destroy call then frees the
      // images made before the one that failed.
      rt_.fullFailedExtent = render;
      rt_.fullFailedTime = now;
      DestroyFullTargets();
      return false;
    }
  }
  // Fresh image memory is undefined, so the images are moved to the general layout and zeroed
  // here, and the per-slot Full-tier buffers are zeroed in the same submission.
  const gpu::SubmitOutcome cleared = device_->SubmitWithOutcome([this](gpu::CommandList& cmd) {
    for (gpu::RenderTarget& image : rt_.fullImages) {
      gpu::ImageTransition to{&image, kLayoutGeneral};
      cmd.TransitionImages(std::span(&to, 1));
      cmd.ClearColorImage(image, kLayoutGeneral, gpu::ClearColorValue{}, 1, 1);
    }
    for (std::uint32_t slot = 0; slot < kFrameSlots; ++slot) {
      const gpu::BufferResource stats = rayTracing_->FullTierBuffer(slot);
      if (stats.handle != 0) cmd.FillBuffer(stats, 0, stats.size, 0);
    }
  });
  if (cleared == gpu::SubmitOutcome::Unknown) {
    // The clear may still run: the images are forgotten, never freed, rather
    // than freed under it.
    LogError("ray tracing: the Full tier's images could not be cleared at {}x{}; the clear may still run, they are "
             "never freed",
             render.width, render.height);
    for (gpu::RenderTarget& image : rt_.fullImages) image = gpu::RenderTarget{};
  } else if (cleared != gpu::SubmitOutcome::Done) {
    // Uncleared and not in the layout their records name: made again later.
    LogError("ray tracing: the Full tier's images could not be cleared at {}x{}", render.width, render.height);
  }
  // Both failures end here. After an unknown outcome the records are already empty, so the destroy
  // call frees nothing; after a definite failure it releases the images.
  if (cleared != gpu::SubmitOutcome::Done) {
    rt_.fullFailedExtent = render;
    rt_.fullFailedTime = now;
    DestroyFullTargets();
    return false;
  }
  // The position in this array is the image's number in the shader's array. New images have new
  // views, so the set must be written again whenever they are remade.
  std::array<std::uint64_t, kFullTierImages> views{};
  for (std::uint32_t i = 0; i < kFullTierImages; ++i) views[i] = rt_.fullImages[i].view;
  rayTracing_->WriteImages(views);
  rt_.fullHistoryValid = false;
  LogInfo("ray tracing: Full tier images {}x{} (bounce light and glossy reflections {}x{})", render.width,
          render.height, bounce.width, bounce.height);
  return true;
}

// Patches the light records in the CPU copy of the frame constants in place, so it has to run
// after they are filled. Run it once per fill: a second pass over the same block would apply
// handyFill twice, turning a factor of 0.5 into 0.25.
void SceneRenderer::WriteFullTierLightFlags() {
  if (pathTracing) {
    UpdateLightRemap();  // the path-traced passes' own words
    return;
  }
  if (!rtFrame.AnyFull()) return;
  const std::uint32_t soft = softShadows ? 0x40000u : 0x10000u;
  const bool authored = FullTierStrengthAuthored();
  // The same limit RecordFullTier uses for its light count, so the classify pass is not sent past
  // the lights covered by both lists.
  const std::size_t culled = std::min(culledLights_.lights.size(), shadowViewBytes_.size());
  std::vector<std::uint8_t>& block = frameConstants_;
  for (std::size_t i = 0; i < culled; ++i) {
    const std::size_t base = kLightRecordsOffset + i * kLightRecordBytes;
    if (i >= kMaxLightRecords || base + kLightRecordBytes > block.size()) break;
    const SceneLight& light = *culledLights_.lights[i];
    glm::vec4 cone;
    glm::vec4 scales;
    // The block is a plain byte array, so the vectors are copied out and back rather than accessed
    // through a cast pointer.
    std::memcpy(&cone, block.data() + base + kLightRecordShadowCone, 16);
    std::memcpy(&scales, block.data() + base + kLightRecordScales, 16);
    const bool hidden = (light.viewExclusion & 1u) != 0;
    // Clearing the low two bits lets four neighbouring tag values count as reflect lights.
    const bool reflect = (light.tag & ~std::uint64_t{3}) == kReflectLightTag;
    const bool fullStrength = light.tag == kHandyLightTag || light.name.empty() || light.shadowPriority == 0x80;
    // The order decides: hidden wins over reflect, and reflect over full strength. A light that is
    // both hidden and reflect gets -1 here but still takes the reflect branch below, including its
    // fill factor.
    cone.w = hidden ? -1.0f : reflect ? 0.0f : fullStrength ? 1.0f : rt_.staticStrength;
    if (reflect) {
      if (rtFrame.fullBounce) scales.y *= rt_.handyFill;
      cone.z = 0.0f;
    } else if (hidden) {
      cone.z = 0.0f;
    } else {
      // The light's own scales.z is used when HV_RT_FULL_STRENGTH is "authored" and the light
      // casts a shadow; otherwise the strength is 1.
      cone.z = authored && light.castShadow != 0 ? scales.z : 1.0f;
      if (light.castShadow == 0 && light.spot != 0) {
        cone.x = -2.0f;
        cone.y = 1.0f;
      }
      // Without traced shadows the info word stays as the record was filled.
      if (rtFrame.fullShadows) {
        // For example, a shadow-casting light with soft shadows, channel mask 0x3 and no mirror
        // tag gives 0x01000000 | 0x80 | 0x40000 | 0x06000000 = 0x07040080. The mask takes bits 25
        // to 30, just above the cast-shadow bit.
        const std::uint32_t word = (std::uint32_t{light.castShadow} << 24) |
                                   (light.tag == kMirrorLightTag ? 0x20u : 0x80u) | soft |
                                   ((light.channelMask & 0x3Fu) << 25);
        // Bit 31 stays clear (the cast-shadow byte is 0 or 1): never negative.
        std::memcpy(block.data() + base + kLightRecordInfo, &word, 4);
      }
    }
    std::memcpy(block.data() + base + kLightRecordShadowCone, &cone, 16);
    std::memcpy(block.data() + base + kLightRecordScales, &scales, 16);
  }
}

// Records one filter dispatch. It relies on RecordFullTier having bound the compute sets, pushed
// its block into fullBlock_ and set historyWord and groups. The filter pipeline stays bound
// afterwards, so a caller must bind its own pipeline before its next dispatch.
void SceneRenderer::RecordFullTierFilter(gpu::CommandList& cmd, std::uint32_t step,
                                         std::span<const std::uint32_t> images) {
  for (std::uint32_t i : images) {
    gpu::ImageTransition to{&rt_.fullImages[i], kLayoutGeneral};
    cmd.TransitionImages(std::span(&to, 1));
  }
  // The listed transitions order only the images they name, while a step
  // also reads what the step before it wrote under another number (step 5
  // reads image 9 of step 4, step 9 image 14 of step 8) and writes images
  // an earlier step read: every earlier compute write and read finishes
  // before this dispatch touches anything.
  cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageComputeShader,
                    kAccessStorageRead | kAccessStorageWrite);
  cmd.BindPipeline(1, rt_.full[kFullFilter]);
  const FullTuning& t = GetFullTuning();
  // The filter's words go into a copy: the block in progress keeps the
  // probe count in word 3 for the dispatches after it.
  FullBlock b;
  // Brings along the view index, the light count and the previous view-projection matrix; words 2
  // to 11 are then replaced.
  std::memcpy(b.w.data(), fullBlock_.data(), 128);
  b.w[2] = step;
  b.w[3] = rt_.historyWord;
  b.Float(4, t.giFrames);
  b.Float(5, t.glossyFrames);
  b.Float(6, t.filterDebug);
  b.Float(7, t.giDebug);
  b.Float(8, rt_.previousJitter.x);
  b.Float(9, rt_.previousJitter.y);
  b.w[10] = 0;
  b.w[11] = 0;
  PushSceneConstants(cmd, b.w.data(), kScenePushBytes);
  cmd.Dispatch(rt_.groups.width, rt_.groups.height, 1);
}

// Records the compute half of the tier: light classification, then path lighting if on, then
// bounce light and glossy reflections, each followed by its filter steps. It must come before
// RecordFullTierLightResolve in a frame, because that call flips the history index and replaces
// the previous camera used here.
void SceneRenderer::RecordFullTier(gpu::CommandList& cmd, const ViewSetup& view) {
  if (rayTracing_ == nullptr || rt_.full[kFullLight] == 0 || rt_.fullImages[0].Empty()) return;
  const float d = glm::distance(view.eye, rt_.previousEye);
  // Bit 0 is the history index and bit 1 says that history must not be used. With index 1, an eye
  // that moved 4 m gives 3, while one that moved 0.5 m with valid history gives 1.
  rt_.historyWord = rt_.historyIndex | (d > 3.0f || !rt_.fullHistoryValid ? 2u : 0u);
  const FullTuning& t = GetFullTuning();
  if (t.log) {
    LogInfo("ray tracing: full tier frame {}: history {} (eye moved {:.3f} m), reads {}", frameCounter,
            (rt_.historyWord & 2u) == 0, d, rt_.historyIndex);
  }
  // The 1 selects the compute bind point and 0 the graphics one, as in BindPipeline.
  BindSceneSets(cmd, 1);
  BindRayTracingSet(cmd, 1);
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  std::vector<gpu::ImageTransition> inputs{{&target(TargetId::Depth), kImageLayoutDepthReadOnly},
                                           {&target(TargetId::Normal), kImageLayoutShaderRead},
                                           {&target(TargetId::Material), kImageLayoutShaderRead}};
  if (pathTracing) inputs.push_back({&target(TargetId::Albedo), kImageLayoutShaderRead});
  cmd.TransitionImages(inputs);
  // The previous frame's resolves read these images in fragment shaders,
  // possibly still running: the dispatches below write them only after.
  cmd.MemoryBarrier(kStageFragmentShader, 0, kStageComputeShader, kAccessStorageRead | kAccessStorageWrite);

  const auto lightCount = static_cast<std::uint32_t>(std::min(culledLights_.lights.size(), shadowViewBytes_.size()));
  FullBlock b;
  b.w[0] = view.viewIndex;
  b.w[1] = lightCount;
  b.w[2] = static_cast<std::uint32_t>(frameCounter & 0xFFFFFFu);
  b.w[3] = counts_.probes;
  b.Float(8, rt_.previousJitter.x);
  b.Float(9, rt_.previousJitter.y);
  b.Matrix(rt_.previousViewProjection);
  // Keeps a copy in fullBlock_ as well as pushing it, because RecordFullTierFilter builds its own
  // block from that copy.
  const auto push = [&] {
    std::memcpy(fullBlock_.data(), b.w.data(), 128);
    PushSceneConstants(cmd, fullBlock_.data(), kScenePushBytes);
  };
  // One workgroup per light. With no lights the dispatch is skipped, but the barrier after it is
  // still recorded.
  if (lightCount != 0) {
    cmd.BindPipeline(1, rt_.full[kFullClassify]);
    push();
    cmd.Dispatch(lightCount, 1, 1);
  }
  cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageComputeShader | kStageFragmentShader,
                    kAccessStorageRead);
  WriteTimingPoint(cmd, 18);
  if (pathTracing) {
    RecordPathLighting(cmd, view);
    // Path lighting records its own passes, so the sets are bound again rather than relying on
    // what it left bound.
    BindSceneSets(cmd, 1);
    BindRayTracingSet(cmd, 1);
  } else {
    // The four points are written back to back when path lighting does not run, so they still get
    // a time in such a frame.
    for (std::uint32_t n : {25u, 26u, 27u, 28u}) WriteTimingPoint(cmd, n);
  }

  const gpu::Extent2D half{(renderExtent_.width + 1) / 2, (renderExtent_.height + 1) / 2};
  // Stored in rt_ because the filter steps dispatch over the same groups. A 1920x1080 render is
  // traced here at 960x540.
  rt_.groups = ComputeGroups(half);
  if (rtFrame.fullBounce) {
    cmd.BindPipeline(1, rt_.full[kFullBounce]);
    b.w[2] = static_cast<std::uint32_t>(frameCounter & 0xFFFFFFu);
    // Words 4 to 7 are the bounce shader's own settings; the filter steps put their tuning in the
    // same words of their copy.
    b.Float(4, 8.0f);
    b.Float(5, 3.0f);
    b.Float(6, t.giDebug);
    b.Float(7, 0.0f);
    push();
    cmd.Dispatch(rt_.groups.width, rt_.groups.height, 1);
    // Steps 3 to 6 filter bounce light and 7 to 9 glossy reflections; steps 0 to 2 belong to
    // RecordFullTierLightResolve. The steps must run in order, as they read one another's images.
    static constexpr std::uint32_t k3[] = {7, 8, 9}, k4[] = {8, 9}, k5[] = {10}, k6[] = {11};
    RecordFullTierFilter(cmd, 3, k3);
    RecordFullTierFilter(cmd, 4, k4);
    RecordFullTierFilter(cmd, 5, k5);
    RecordFullTierFilter(cmd, 6, k6);
    gpu::ImageTransition to{&rt_.fullImages[10], kLayoutGeneral};
    cmd.TransitionImages(std::span(&to, 1));
  }
  WriteTimingPoint(cmd, 19);
  if (rtFrame.fullGlossy) {
    cmd.BindPipeline(1, rt_.full[kFullGlossy]);
    const float local = renderOptions.toggles.reflections != 0 && lightingLocalReflections_ ? 1.0f : 0.0f;
    b.w[2] = static_cast<std::uint32_t>(frameCounter & 0xFFFFFFu);
    const float glossyWords[] = {30.0f, 12.0f, 0.75f, local, 0.0f, 1.0f};
    // Fills words 4 to 9 and so overwrites the previous jitter that b held in 8 and 9. The filter
    // steps are unaffected because they write the jitter into their copy again.
    for (std::size_t i = 0; i < 6; ++i) b.Float(4 + i, glossyWords[i]);
    b.w[10] = 0;
    b.w[11] = 0;
    push();
    cmd.Dispatch(rt_.groups.width, rt_.groups.height, 1);
    static constexpr std::uint32_t k7[] = {12, 13, 14}, k8[] = {13, 14}, k9[] = {15};
    RecordFullTierFilter(cmd, 7, k7);
    RecordFullTierFilter(cmd, 8, k8);
    RecordFullTierFilter(cmd, 9, k9);
    gpu::ImageTransition to{&rt_.fullImages[16], kLayoutGeneral};
    cmd.TransitionImages(std::span(&to, 1));
  }
  WriteTimingPoint(cmd, 20);
  BindSceneSets(cmd, 0);
  rtFrame.fullTierRecorded = true;
}

// Filters the light images at the render extent, blends the result into the lighting targets, then
// moves the history on by a frame. An early return leaves the history as it was.
void SceneRenderer::RecordFullTierLightResolve(gpu::CommandList& cmd, const ViewSetup& view) {
  if (rayTracing_ == nullptr || rt_.full[kFullFilter] == 0 || rt_.fullImages[0].Empty()) return;
  const float d = glm::distance(view.eye, rt_.previousEye);
  const std::uint32_t oldIndex = rt_.historyIndex;
  // Gives the same word as in RecordFullTier, since the index, the valid flag and the previous eye
  // change only at the end of this method.
  const std::uint32_t history = oldIndex | (d > 3.0f || !rt_.fullHistoryValid ? 2u : 0u);
  BindSceneSets(cmd, 1);
  BindRayTracingSet(cmd, 1);
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const std::array<gpu::ImageTransition, 5> to{{{&rt_.fullImages[0], kLayoutGeneral},
                                                {&rt_.fullImages[1], kLayoutGeneral},
                                                {&target(TargetId::Depth), kImageLayoutDepthReadOnly},
                                                {&target(TargetId::Normal), kImageLayoutShaderRead},
                                                {&target(TargetId::Material), kImageLayoutShaderRead}}};
  cmd.TransitionImages(to);
  FullBlock b;
  b.w[0] = view.viewIndex;
  b.w[3] = history;
  b.Float(8, rt_.previousJitter.x);
  b.Float(9, rt_.previousJitter.y);
  b.Matrix(rt_.previousViewProjection);
  const gpu::Extent2D groups = ComputeGroups(renderExtent_);
  cmd.BindPipeline(1, rt_.full[kFullFilter]);
  // With traced shadows or path tracing, step 0 runs first and step 1 follows; otherwise step 2
  // runs alone.
  std::uint32_t next = 2;
  if (rtFrame.fullShadows || pathTracing) {
    b.w[2] = 0;
    PushSceneConstants(cmd, b.w.data(), kScenePushBytes);
    cmd.Dispatch(groups.width, groups.height, 1);
    // Orders step 0's writes to image 6 before step 1 starts.
    gpu::ImageTransition six{&rt_.fullImages[6], kLayoutGeneral};
    cmd.TransitionImages(std::span(&six, 1));
    next = 1;
  }
  b.w[2] = next;
  PushSceneConstants(cmd, b.w.data(), kScenePushBytes);
  cmd.Dispatch(groups.width, groups.height, 1);

  // Images 2 and 3 form one history pair, 4 and 5 another. If the old index is 0, the new results
  // are in images 3 and 5, and the next frame takes those as its history.
  const std::uint32_t newIndex = oldIndex ^ 1u;
  gpu::RenderTarget& diffuse = target(TargetId::Diffuse);
  gpu::RenderTarget& specular = target(TargetId::Specular);
  const std::array<gpu::ImageTransition, 6> after{{{&rt_.fullImages[2 + newIndex], kLayoutGeneral},
                                                   {&rt_.fullImages[4 + newIndex], kLayoutGeneral},
                                                   {&rt_.fullImages[10], kLayoutGeneral},
                                                   {&rt_.fullImages[16], kLayoutGeneral},
                                                   {&diffuse, kImageLayoutColorAttachment},
                                                   {&specular, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(after);
  // The resolve's shader reaches the seventeen images through one array,
  // each element of which a filter step may have written: the transitions
  // above name only the images it reads, this orders the rest.
  cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageFragmentShader, kAccessStorageRead);
  BindSceneSets(cmd, 0);
  if (rtFrame.fullShadows && !pathTracing) {
    // A view with no size of its own covers the whole render extent.
    const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
    const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
    const std::array<gpu::PassColorTarget, 2> colours{{{&diffuse, gpu::kLoadOpLoad, {}},
                                                       {&specular, gpu::kLoadOpLoad, {}}}};
    cmd.BeginPass({0, 0, width, height}, colours, nullptr, false, gpu::kLoadOpLoad);
    BindRayTracingSet(cmd, 0);
    FullBlock r;
    r.w[0] = view.viewIndex;
    // Here word 3 is 0 or 4, the new index shifted up by two bits, unlike the filter's word 3,
    // which carries the index in bit 0.
    r.w[3] = 4 * newIndex;
    r.Matrix(glm::mat4(1.0f));
    DrawFullscreen(cmd, rt_.full[kFullResolveLight], r.w.data());
    cmd.EndRendering();
  }
  if (pathTracing) RecordPathDirectResolve(cmd, view);
  // Must follow the work above, which still needed the old index and the previous camera.
  rt_.historyIndex = newIndex;
  rt_.fullHistoryValid = true;
  // This frame's matrix and jitter become the previous ones for the next frame. If the view's
  // record would run past the end of the block, the older values are kept.
  const std::size_t at = std::size_t{view.viewIndex} * kViewRecordBytes;
  if (at + kViewRecordBytes <= frameConstants_.size()) {
    std::memcpy(&rt_.previousViewProjection, frameConstants_.data() + at, 64);
    std::memcpy(&rt_.previousJitter, frameConstants_.data() + at + 288, 8);
  }
  rt_.previousEye = view.eye;
}

// Adds bounce light to diffuse and glossy reflections to specular in one pass, then leaves both
// targets readable by shaders. With neither effect on it returns before touching their layouts.
void SceneRenderer::RecordFullTierResolve(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!rtFrame.fullBounce && !rtFrame.fullGlossy) return;
  if (rayTracing_ == nullptr || rt_.full[kFullResolveBounce] == 0 || rt_.fullImages[0].Empty()) return;
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& diffuse = target(TargetId::Diffuse);
  gpu::RenderTarget& specular = target(TargetId::Specular);
  const std::array<gpu::ImageTransition, 7> to{{{&rt_.fullImages[10], kLayoutGeneral},
                                                {&rt_.fullImages[16], kLayoutGeneral},
                                                {&target(TargetId::Depth), kImageLayoutDepthReadOnly},
                                                {&target(TargetId::Normal), kImageLayoutShaderRead},
                                                {&target(TargetId::Material), kImageLayoutShaderRead},
                                                {&diffuse, kImageLayoutColorAttachment},
                                                {&specular, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  // Needed for the same reason as in RecordFullTierLightResolve: the shader reaches the images
  // through one array.
  cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageFragmentShader, kAccessStorageRead);
  BindSceneSets(cmd, 0);
  const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
  const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
  const std::array<gpu::PassColorTarget, 2> colours{{{&diffuse, gpu::kLoadOpLoad, {}},
                                                     {&specular, gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, width, height}, colours, nullptr, false, gpu::kLoadOpLoad);
  BindRayTracingSet(cmd, 0);
  FullBlock b;
  b.Matrix(glm::mat4(1.0f));
  b.Float(4, rt_.bounceStrength);
  b.Float(5, rt_.glossyStrength);
  // The same 0.75 that RecordFullTier gives the glossy shader in word 6.
  b.Float(6, 0.75f);
  if (rtFrame.fullBounce) {
    b.w[0] = view.viewIndex;
    // Word 2 tells the shared resolve shader which variant is drawn: 2 for bounce light, 1 for
    // glossy reflections and 0, left by default, for the light resolve.
    b.w[2] = 2;
    DrawFullscreen(cmd, rt_.full[kFullResolveBounce], b.w.data());
  }
  if (rtFrame.fullGlossy) {
    b.w[0] = view.viewIndex;
    b.w[1] = 0;
    b.w[2] = 1;
    b.w[3] = 0;
    DrawFullscreen(cmd, rt_.full[kFullResolveGlossy], b.w.data());
  }
  cmd.EndRendering();
  const std::array<gpu::ImageTransition, 2> done{{{&diffuse, kImageLayoutShaderRead},
                                                  {&specular, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
}

}  // namespace hv
