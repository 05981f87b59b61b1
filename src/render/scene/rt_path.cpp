// Path-traced lighting: direct light with shadow rays, indirect light over
// a few bounces with its temporal and spatial filter, the three layers and
// the reference path tracer, traced on the ray tracer's set into fifteen
// storage images and resolved into the lighting targets.
//
// Images (bindings 11 and 12 of the ray tracer's set):
//   first  0 direct light, 1 direct light before the reuse pass,
//          2 the reference's running sum (alpha: samples), 3 spare
//   second 0 the direct specular, 1 the raw indirect light (half size),
//          2 and 3 its two histories, 4 the filtered light, 5 and 6 the
//          filter's ping-pong, 7-9 the three layers, 10 the layer view
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/frame_flags.h"
#include "render/scene/image_layouts.h"
#include "render/scene/light_cull.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

constexpr std::uint32_t kLayoutGeneral = 1;
// After a failed attempt to make or clear the images, EnsurePathTargets leaves the same size alone
// for this long, five seconds in nanoseconds.
constexpr std::int64_t kRetryNs = 5'000'000'000;
constexpr gpu::Format kRgba16f = gpu::Format::R16G16B16A16_SFLOAT;
constexpr gpu::Format kRgba32f = gpu::Format::R32G32B32A32_SFLOAT;
constexpr gpu::Format kR16f = gpu::Format::R16_SFLOAT;
constexpr gpu::Format kR32f = gpu::Format::R32_SFLOAT;
constexpr std::uint8_t kAdditive = 3;
constexpr std::uint8_t kMultiply = 6;
constexpr std::uint64_t kStageComputeShader = 0x800;
constexpr std::uint64_t kStageFragmentShader = 0x80;
constexpr std::uint64_t kAccessStorageRead = 0x200000000ull;   // VK_ACCESS_2_SHADER_STORAGE_READ_BIT
constexpr std::uint64_t kAccessStorageWrite = 0x400000000ull;  // VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT

// Uses the monotonic clock, so a change of the system time can neither cut the retry wait short
// nor stretch it.
std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The 128 bytes pushed for a dispatch or draw. Words 0 to 15 hold parameters whose meaning and
// type differ per pass, words 16 to 31 hold one 4x4 matrix. Integers are stored directly and
// floats go in bit for bit through Float, so a shader must read each word with the type it was
// written with. Words that are not set stay zero.
struct PathBlock {
  std::array<std::uint32_t, 32> w{};
  void Float(std::size_t i, float v) { std::memcpy(&w[i], &v, 4); }
  void Matrix(const void* m) { std::memcpy(&w[16], m, 64); }
};

float Setting(const std::function<const char*(const char*)>& get, const char* name, float fallback, float lo,
              float hi) {
  return EnvFloatFrom(get(name), fallback, lo, hi);
}

}  // namespace

// Takes the lookup as a function, so the settings can come from something other than the process
// environment. Each numeric value passes its current default and its range to the parser. Switches
// come in two kinds: fill and fullFilter need one exact word, while mirrorLinear, layerDiagnostics
// and log test mere presence, so setting them to "0" turns them on as well.
PathSettings ReadPathSettings(const std::function<const char*(const char*)>& get) {
  PathSettings s;
  s.restir = Setting(get, "HV_PATH_RESTIR", s.restir, 0.0f, 3.0f);
  // Counts are floored after parsing, so 2.7 becomes 2. The bounds are whole numbers, so flooring
  // a value within them cannot leave the range.
  s.directSamples = std::floor(Setting(get, "HV_PATH_DIRECT_SAMPLES", s.directSamples, 1.0f, 16.0f));
  s.foliageTransmission = Setting(get, "HV_PATH_FOLIAGE_TRANSMISSION", s.foliageTransmission, 0.0f, 1.0f);
  const char* fill = get("HV_PATH_FILL");
  s.fill = fill != nullptr && std::strcmp(fill, "unshadowed") == 0;
  s.reach = Setting(get, "HV_PATH_REACH", s.reach, 0.5f, 200.0f);
  s.bounces = std::floor(Setting(get, "HV_PATH_BOUNCES", s.bounces, 0.0f, 8.0f));
  s.clamp = Setting(get, "HV_PATH_CLAMP", s.clamp, 0.1f, 1000000.0f);
  s.frames = Setting(get, "HV_PATH_FRAMES", s.frames, 1.0f, 256.0f);
  s.specularFrames = Setting(get, "HV_PATH_SPECULAR_FRAMES", s.specularFrames, 1.0f, 256.0f);
  s.sigma = Setting(get, "HV_PATH_SIGMA", s.sigma, 0.1f, 1000.0f);
  const char* filter = get("HV_PATH_FILTER");
  s.fullFilter = filter != nullptr && std::strcmp(filter, "full") == 0;
  s.layerBounces = std::floor(Setting(get, "HV_PATH_LAYER_BOUNCES", s.layerBounces, 1.0f, 8.0f));
  s.mirrorLinear = get("HV_PATH_MIRROR_LINEAR") != nullptr;
  s.rrPaths = Setting(get, "HV_RR_PATHS", s.rrPaths, 1.0f, 2.0f);
  s.layerDiagnostics = get("HV_LAYER_DIAG") != nullptr;
  if (const char* r = get("HV_PATHTRACE_REFERENCE")) {
    char* end = nullptr;
    const long v = std::strtol(r, &end, 10);
    // When strtol finds no digits it leaves end at the start of the text, and the mode stays off.
    // Trailing text is ignored, so "12abc" gives 12. CreatePathPasses tests for non-zero, which
    // means a negative number switches the reference on too.
    s.reference = end != r ? v : 0;
  }
  s.referenceSpp = Setting(get, "HV_PATHTRACE_REFERENCE_SPP", s.referenceSpp, 1.0f, 64.0f);
  s.referenceBounces = std::floor(Setting(get, "HV_PATHTRACE_REFERENCE_BOUNCES", s.referenceBounces, 0.0f, 16.0f));
  s.referenceDebug = Setting(get, "HV_PATHTRACE_REFERENCE_DEBUG", s.referenceDebug, 0.0f, 3.0f);
  s.log = get("HV_RT_LOG") != nullptr;
  return s;
}

// The environment is read once, on the first call, and the result is kept for the life of the
// process. Later changes to the variables have no effect here.
const PathSettings& GetPathSettings() {
  static const PathSettings settings = ReadPathSettings([](const char* name) { return std::getenv(name); });
  return settings;
}

// Gives -1 for a light whose lowest exclusion bit is set or whose tag belongs to the reflect
// group, and 1 for the rest. UpdateLightRemap writes the result into the light's record, where the
// sign tells the two cases apart.
float PathLightFactor(const SceneLight& light) {
  const bool excluded = (light.viewExclusion & 1u) != 0;
  // Clearing the two lowest bits makes the comparison ignore them, so tags that differ from each
  // other just in those bits are treated alike.
  const bool reflect = (light.tag & ~std::uint64_t{3}) == kReflectLightTag;
  return excluded || reflect ? -1.0f : 1.0f;
}

// Packs a light's properties into one word: a base value of 32 or 128 by tag, the shadow flag from
// bit 24, and six channel bits in 25 to 30. A light without the mirror tag, with castShadow 1 and
// channelMask 3, gives 0x80 | 0x01000000 | 0x06000000 = 0x07000080. The mask with 0x3F keeps
// higher channel bits out of bit 31.
std::uint32_t PathLightWord(const SceneLight& light) {
  return (light.tag == kMirrorLightTag ? 32u : 128u) | (std::uint32_t{light.castShadow} << 24) |
         ((light.channelMask & 0x3Fu) << 25);
}

// An FNV-1a style hash of the name, with the tag mixed into the starting value. It depends on
// nothing else, so a light keeps its id when it moves, changes colour or lands at another index.
// Two lights with the same tag and name share an id.
std::uint64_t PathLightId(const SceneLight& light) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ light.tag;
  // The cast to unsigned char stops bytes above 127 from being sign extended, which would flip the
  // upper bits of the hash and make ids depend on the platform's char type.
  for (const char c : light.name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

// Entry j holds the index that last frame's light j has now, or -1 if it is gone. With previous
// {A, B, C} and now {C, A} the table starts 1, -1, 0 and the rest is -1. Previous lights past the
// table's size get no entry.
std::array<std::int32_t, kPathLightRemapEntries> PathLightRemap(std::span<const std::uint64_t> previous,
                                                                std::span<const std::uint64_t> now) {
  std::unordered_map<std::uint64_t, std::int32_t> index;
  // emplace keeps the first index it sees for an id, so when lights share an id, each old entry
  // with that id maps to the lowest current index.
  for (std::size_t i = 0; i < now.size(); ++i) index.emplace(now[i], static_cast<std::int32_t>(i));
  std::array<std::int32_t, kPathLightRemapEntries> out;
  out.fill(-1);
  for (std::size_t j = 0; j < out.size() && j < previous.size(); ++j) {
    const auto it = index.find(previous[j]);
    if (it != index.end()) out[j] = it->second;
  }
  return out;
}

// Builds the flag word for the layer shader from the diagnostic step x and the denoiser in use. In
// normal running x is 0, so the x tests leave just the layer condition: with that set and DLSS
// denoising active the result is 1 | 8 = 9. Step 7 sets both diagnostic bits, 32 | 16, and
// suppresses bit 1.
std::uint32_t PathLayerFlags(const PathLayerInputs& in) {
  std::uint32_t f = 0;
  if (in.x == 6 || in.x == 7) f |= 32;
  if (in.x == 5 || in.x == 7) f |= 16;
  if (in.layerCondition && in.x != 4 && in.x != 7) f |= 1;
  // The input check sets this bit whichever upscaler is selected, so together with DLSS both 4 and
  // 8 are set.
  if (in.rayReconstruction && (in.upscalerKind == kUpscalerFsr4 || in.fsrInputCheck)) f |= 4;
  if (in.rayReconstruction && in.upscalerKind == kUpscalerDlss) f |= 8;
  if (in.mirrorLinear) f |= 2;
  return f;
}

// Diagnostic steps 1 to 3 take layers away: step 1 runs layers 0 and 1, step 2 runs layer 0 alone,
// step 3 runs none. The other steps, including the normal 0, run all three.
bool PathLayerRuns(std::uint32_t layer, int x) {
  switch (layer) {
    case 0: return x != 3;
    case 1: return x != 3 && x != 2;
    case 2: return x != 3 && x != 1 && x != 2;
    default: return false;
  }
}

// Creates the pipelines into rt_.path, where 0 means that a pass does not exist; the recording
// methods test for that. A failure among the required passes removes the whole set, while a
// failure in an optional group removes that group and leaves the rest working. Slots are
// overwritten without being freed, so earlier pipelines must be destroyed before a second call.
void SceneRenderer::CreatePathPasses(gpu::Format hdr) {
  if (device_ == nullptr || rayTracing_ == nullptr) return;
  const std::uint64_t layout = rayTracing_->PipelineLayout();
  // The indirect, layer and reference passes shade traced hits with their
  // base texture; the direct light's shadow rays pass its clear texels.
  const auto compute = [&](const char* shader, bool texturedHits = false) {
    gpu::ComputePipelineDesc c;
    c.layout = layout;
    c.shader = shader;
    if (texturedHits) {
      c.shader = TexturedHitsShader(shader);
      c.specialization = TextureSetConstants();
    }
    return device_->CreateComputePipeline(c);
  };
  const auto graphics = [&](const char* fs, std::vector<gpu::Format> colours, std::uint8_t blend,
                            bool composePass = false, std::uint64_t pipelineLayout = 0,
                            const char* vs = "fullscreen.vert") {
    gpu::GraphicsPipelineDesc d;
    d.vertexShader = vs;
    d.fragmentShader = fs;
    // A layout of 0 stands for the ray tracer's layout. The two passes that draw with the scene's
    // own layout pass theirs explicitly.
    d.layout = pipelineLayout != 0 ? pipelineLayout : layout;
    d.colorFormats = colours;
    d.depthCompareOp = 6;  // greater-or-equal, the renderer's default
    d.blendModes.assign(colours.size(), blend);
    // The compose pass holds the depth image (read only, no test).
    if (composePass) d.depthFormat = static_cast<std::uint32_t>(gpu::Format::D32_SFLOAT);
    return device_->CreateGraphicsPipeline(d);
  };
  auto& p = rt_.path;
  p[kPathDirect] = compute("hv_direct.comp", true);
  p[kPathIndirect] = compute("hv_indirect.comp", true);
  p[kPathFilter] = compute("hv_filter.comp");
  p[kPathLayer] = compute("hv_layer.comp", true);
  // Both resolve pipelines use the same shader and differ in blending. RecordPathResolve needs the
  // multiplying one first and the adding one second.
  p[kPathResolveA] = graphics("hv_resolve.frag", {hdr, hdr}, kMultiply);
  p[kPathResolveB] = graphics("hv_resolve.frag", {hdr, hdr}, kAdditive);
  // The layer view adds to the composed image; the reference replaces it.
  p[kPathLayerOut] = graphics("hv_layer_out.frag", {kRgba16f}, kAdditive, true);
  // Without the setting the two reference slots stay 0, which is what makes ReferenceActive answer
  // false.
  const bool reference = PathTuning().reference != 0;
  if (reference) {
    p[kPathReference] = compute("hv_reference.comp", true);
    p[kPathReferenceOut] = graphics("hv_reference_out.frag", {kRgba16f}, 0, true);
  }
  // The guide passes and the passes that feed the upscaler's denoiser.
  const std::vector<gpu::Format> guides{kRgba16f, kRgba16f, kRgba16f, kR16f};
  p[kPathRrGuides] = graphics("hv_rr_guides.frag", guides, 0);
  p[kPathRtRrGuides] = graphics("rt_rr_guides.frag", guides, 0);
  p[kPathIndirectRr] = compute("hv_indirect_rr.comp", true);
  p[kPathResolveRr] = graphics("hv_resolve_rr.frag", {hdr, hdr}, kAdditive);
  // FSR Ray Regeneration's input passes exist in the DirectX 12 device's
  // shader set only.
  if (d3d12_) {
    p[kPathFsrResolve] = graphics("hv_fsr_resolve.frag", {hdr, hdr}, 0);
    p[kPathFsrPrepare] =
        graphics("hv_fsr_prepare.frag", {kRgba16f, kRgba16f, kRgba16f, kRgba16f, kR32f, kRgba16f}, 0);
    p[kPathFsrMotion] = graphics("hv_fsr_motion.frag", {kRgba16f}, 0, false, sceneLayout_);
    p[kPathFsrVelocity] = graphics("hv_fsr_velocity.frag", {kRgba16f}, 0, false, sceneLayout_, "upscale_velocity.vert");
  }

  // Covers the slots from the first up to and including kPathLayerOut. The order of the pass
  // indices therefore matters: a pass numbered inside that range becomes mandatory, and its
  // failure turns path tracing off.
  const bool required = std::all_of(p.begin(), p.begin() + kPathLayerOut + 1, [](std::uint64_t x) { return x != 0; });
  if (!required) {
    LogError("ray tracing: the path traced lighting's passes could not be created, it stays off");
    DestroyPathPasses();
    return;
  }
  const auto destroy = [&](std::initializer_list<std::uint32_t> which) {
    for (std::uint32_t i : which) {
      if (p[i] != 0) device_->DestroyPipeline(p[i]);
      p[i] = 0;
    }
  };
  // These three work as a unit: one writes the noisy indirect light, one resolves it and one
  // writes the denoiser's guides. If one is missing the others are freed too, and
  // RayReconstructionPasses then sends every frame through the half-size path with its own filter.
  if (p[kPathRrGuides] == 0 || p[kPathIndirectRr] == 0 || p[kPathResolveRr] == 0) {
    LogWarn("ray tracing: the DLSS Ray Reconstruction passes could not be created; Path traced keeps its own "
            "denoiser");
    destroy({kPathRrGuides, kPathIndirectRr, kPathResolveRr});
  }
  if (!reference) return;
  if (p[kPathReference] != 0 && p[kPathReferenceOut] != 0) {
    LogInfo("ray tracing: path traced reference mode (camera rays, accumulated while the camera holds still, no "
            "denoiser)");
  } else {
    LogError("ray tracing: the path traced reference mode's passes could not be created, it stays off");
    destroy({kPathReference, kPathReferenceOut});
  }
}

// Zeroing each slot makes repeated calls harmless and lets this clean up a partly created set, as
// CreatePathPasses does after a failure.
void SceneRenderer::DestroyPathPasses() {
  for (std::uint64_t& p : rt_.path) {
    if (p != 0 && device_ != nullptr) device_->DestroyPipeline(p);
    p = 0;
  }
}

// Frees the images and everything that depends on their contents or size. It does not wait for the
// GPU, so the caller must make sure that no submitted work still uses them.
void SceneRenderer::DestroyPathTargets() {
  const auto destroy = [&](gpu::RenderTarget& image) {
    if (!image.Empty() && device_ != nullptr) device_->DestroyImage(image);
    image = gpu::RenderTarget{};
    image.aspectMask = kImageAspectColour;
  };
  for (gpu::RenderTarget& image : rt_.pathFirst) destroy(image);
  for (gpu::RenderTarget& image : rt_.pathSecond) destroy(image);
  DestroyGuideTargets();
  DropRayRegenerationSamples();
  DestroyRayRegenerationInputs();
  rt_.pathHistoryValid = false;
  // The reference's sum goes with its image: the next reference frame
  // starts over whatever the camera does.
  rt_.referenceMatrixStored = false;
}

// Returns true when the images exist at the current render size. That is the quick path on
// ordinary frames; a change of size waits for the GPU, rebuilds and clears the set, and rewrites
// its descriptors. The images are made and dropped together, so checking the first one stands for
// all.
bool SceneRenderer::EnsurePathTargets() {
  if (device_ == nullptr || rayTracing_ == nullptr) return false;
  const gpu::AllocationScope scope("ray tracing");
  const gpu::Extent2D render = renderExtent_;
  const gpu::RenderTarget& first = rt_.pathFirst[0];
  if (!first.Empty() && first.width == render.width && first.height == render.height) return true;
  // The clock can be replaced through steadyNanoseconds, which lets the retry wait be driven
  // without real time passing.
  const std::int64_t now = steadyNanoseconds != nullptr ? steadyNanoseconds() : SteadyNow();
  // The wait applies to the size that failed. If 1920x1080 failed at 10 s, calls at that size
  // return false until 15 s, while a change to 1280x720 is tried at once.
  if (render.width == rt_.pathFailedExtent.width && render.height == rt_.pathFailedExtent.height &&
      now - rt_.pathFailedTime < kRetryNs) {
    return false;
  }
  // Frames already submitted may still read or write the old images, so they must finish before
  // the images are destroyed.
  device_->WaitIdle();
  DestroyPathTargets();
  // Rounds up so that the half-size image still covers the last odd row or column: a width of 1919
  // gives 960, where rounding down would give 959 and leave one column without a texel.
  // RecordPathLighting computes its half-size dispatches the same way, and the two must agree.
  const gpu::Extent2D half{(render.width + 1) / 2, (render.height + 1) / 2};
  const std::uint32_t usage = gpu::kUsageStorage | gpu::kUsageTransferSrc | gpu::kUsageTransferDst;
  bool made = true;
  for (gpu::RenderTarget& image : rt_.pathFirst) {
    // The short circuit stops creation at the first failure. The images made up to then are
    // released by fail below.
    made = made && MakeTarget(image, kRgba32f, render, usage, TargetKind::Colour);
  }
  for (std::uint32_t i = 0; i < kPathImagesSecond && made; ++i) {
    const bool atHalf = i >= 1 && i <= 6;
    made = MakeTarget(rt_.pathSecond[i], kRgba16f, atHalf ? half : render, usage, TargetKind::Colour);
  }
  // A set that could not be made or cleared goes whole, and its size waits
  // out the retry time.
  const auto fail = [&](const char* what) {
    LogError("ray tracing: the path traced lighting's images could not be {} at {}x{}", what, render.width,
             render.height);
    rt_.pathFailedExtent = render;
    rt_.pathFailedTime = now;
    DestroyPathTargets();
    return false;
  };
  if (!made) return fail("made");
  const gpu::SubmitOutcome cleared = device_->SubmitWithOutcome([this](gpu::CommandList& cmd) {
    gpu::ClearColorValue unset{};
    // Red is -1 and the other channels are 0, which marks a texel as not yet traced. The second
    // set starts as plain zeros instead.
    unset.float32[0] = -1.0f;
    for (gpu::RenderTarget& image : rt_.pathFirst) {
      // The images go to the general layout before the clear, which names that layout, and they
      // stay in it for the storage writes that follow.
      gpu::ImageTransition to{&image, kLayoutGeneral};
      cmd.TransitionImages(std::span(&to, 1));
      cmd.ClearColorImage(image, kLayoutGeneral, unset, 1, 1);
    }
    for (gpu::RenderTarget& image : rt_.pathSecond) {
      gpu::ImageTransition to{&image, kLayoutGeneral};
      cmd.TransitionImages(std::span(&to, 1));
      cmd.ClearColorImage(image, kLayoutGeneral, gpu::ClearColorValue{}, 1, 1);
    }
  });
  // Without their "unset" clear the images would read as traced light. A
  // clear that may still run keeps them, never freed, rather than freed
  // under it.
  if (cleared == gpu::SubmitOutcome::Unknown) {
    LogError("ray tracing: the path traced lighting's images could not be cleared at {}x{}; the clear may still run, "
             "they are never freed",
             render.width, render.height);
    // The handles are blanked before DestroyPathTargets runs, so it finds these images empty and
    // skips them, yet still drops the guides and resets the history flags. Swapping the two steps
    // would free images that the GPU may be clearing.
    for (gpu::RenderTarget& image : rt_.pathFirst) image = gpu::RenderTarget{};
    for (gpu::RenderTarget& image : rt_.pathSecond) image = gpu::RenderTarget{};
    rt_.pathFailedExtent = render;
    rt_.pathFailedTime = now;
    DestroyPathTargets();
    return false;
  }
  if (cleared != gpu::SubmitOutcome::Done) return fail("cleared");
  std::array<std::uint64_t, kPathImagesFirst> firstViews{};
  std::array<std::uint64_t, kPathImagesSecond> secondViews{};
  for (std::uint32_t i = 0; i < kPathImagesFirst; ++i) firstViews[i] = rt_.pathFirst[i].view;
  for (std::uint32_t i = 0; i < kPathImagesSecond; ++i) secondViews[i] = rt_.pathSecond[i].view;
  // The new images have new views, so bindings 11 and 12 must be rewritten before the next
  // dispatch. The GPU was idled above and the clear has completed.
  rayTracing_->WritePathImages(firstViews, secondViews);
  rt_.pathHistoryValid = false;
  rt_.referenceMatrixStored = false;  // the reference image holds its "unset" clear, no sum
  LogInfo("ray tracing: path traced lighting images {}x{} (indirect light {}x{})", render.width, render.height,
          half.width, half.height);
  return true;
}

// Patches two fields in each light record of frameConstants_ and writes the table that carries
// last frame's light indices over to this frame. The records must already be in the block, since
// filling them later would overwrite the patches. It should run once per frame: a second call
// would compare the new list with itself and lose the link to the previous frame.
void SceneRenderer::UpdateLightRemap() {
  if (rayTracing_ == nullptr || !pathTracing) return;
  const std::size_t count = std::min<std::size_t>(culledLights_.lights.size(), kMaxLightRecords);
  std::vector<std::uint8_t>& block = frameConstants_;
  std::vector<std::uint64_t> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const SceneLight& light = *culledLights_.lights[i];
    ids.push_back(PathLightId(light));
    const std::size_t base = kLightRecordsOffset + i * kLightRecordBytes;
    // A record outside the block is skipped after its id has been stored, so positions in ids
    // still match the light indices.
    if (base + kLightRecordBytes > block.size()) continue;
    const float factor = PathLightFactor(light);
    const std::uint32_t word = PathLightWord(light);
    // The factor takes the fourth float of the shadow cone vector, and the word below replaces the
    // first four bytes of the info field.
    std::memcpy(block.data() + base + kLightRecordShadowCone + 12, &factor, 4);
    std::memcpy(block.data() + base + kLightRecordInfo, &word, 4);
  }
  const std::array<std::int32_t, kPathLightRemapEntries> remap = PathLightRemap(rt_.previousLightIds, ids);
  // Each frame slot has its own buffer, so writing this table leaves those of the other slots
  // alone. Without an output, slot 0 is used.
  const std::uint32_t slot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  const gpu::BufferResource buffer = rayTracing_->LightRemapBuffer(slot);
  if (buffer.mapped != nullptr && buffer.size >= sizeof(remap)) {
    std::memcpy(buffer.mapped, remap.data(), sizeof(remap));
    device_->FlushBuffer(buffer, 0, buffer.size);
  }
  // Replaced last, because the remap above still needs the old list.
  rt_.previousLightIds = std::move(ids);
}

// True when both reference pipelines exist. It decides whether the sum is traced, and which of the
// two output methods draws.
bool SceneRenderer::ReferenceActive() const {
  return pathTracing && rt_.path[kPathReference] != 0 && rt_.path[kPathReferenceOut] != 0;
}

// Records the compute work in a fixed order: direct light, indirect light, layers, then the
// reference. The resolve methods read the images and the state stored here, so they must be
// recorded afterwards in the same frame. Each route through the method writes timing points 25 to
// 28 once and in order, including the early return and the case without indirect light.
void SceneRenderer::RecordPathLighting(gpu::CommandList& cmd, const ViewSetup& view) {
  if (rayTracing_ == nullptr || rt_.path[kPathDirect] == 0 || rt_.pathFirst[0].Empty()) {
    for (std::uint32_t n : {25u, 26u, 27u, 28u}) WriteTimingPoint(cmd, n);
    return;
  }
  const PathSettings& s = PathTuning();
  const gpu::Extent2D render = renderExtent_;
  const float moved = glm::distance(view.eye, rt_.previousEye);
  // History is dropped on the first frame after the images are made, when the eye moved more than
  // 3 units since the last frame, or when the full-size history is not valid. The word keeps the
  // history index in its low bit and the drop in the next, so index 1 with a drop gives 3.
  const bool drop = !rt_.pathHistoryValid || moved > 3.0f || !rt_.fullHistoryValid;
  const std::uint32_t history = rt_.historyIndex | (drop ? 2u : 0u);
  rt_.pathHistoryWord = history;
  rt_.viewFloats = upscalerPixelJitter;
  rt_.layerCondition = renderOptions.toggles.reflections != 0 && lightingLocalReflections_;
  rt_.layerValue = {rt_.layerCondition ? 1.0f : 0.0f, static_cast<float>(layerEffectQuads)};

  // The storage images stay in the general layout between passes, so no layout change orders them.
  // This barrier makes the writes of one dispatch visible to the next, and those of the last one
  // to the fragment shaders that resolve them.
  const auto barrier = [&] {
    cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageComputeShader | kStageFragmentShader,
                      kAccessStorageRead | kAccessStorageWrite);
  };
  std::vector<gpu::ImageTransition> general{{&rt_.fullImages[0], kLayoutGeneral}, {&rt_.fullImages[1], kLayoutGeneral}};
  for (gpu::RenderTarget& image : rt_.pathFirst) {
    if (!image.Empty()) general.push_back({&image, kLayoutGeneral});
  }
  for (gpu::RenderTarget& image : rt_.pathSecond) {
    if (!image.Empty()) general.push_back({&image, kLayoutGeneral});
  }
  // The two full images were added without a check, so empty ones are taken out before the
  // transition.
  std::erase_if(general, [](const gpu::ImageTransition& t) { return t.target->Empty(); });
  gpu::TransitionImagesInBatches(cmd, general);
  BindSceneSets(cmd, 1);
  BindRayTracingSet(cmd, 1);

  // Capped by both containers, so the shaders never get a light count that runs past the end of
  // either.
  const auto lights = static_cast<std::uint32_t>(std::min(culledLights_.lights.size(), shadowViewBytes_.size()));
  const std::uint32_t frame = static_cast<std::uint32_t>(frameCounter & 0xFFFFFFu);
  // Fills what the passes have in common. Some passes reuse word 2 afterwards: the filter puts its
  // step there, and the layers put their index there and carry the frame number in word 6. Those
  // writes must come after this call.
  const auto head = [&](PathBlock& b) {
    b.w[0] = view.viewIndex;
    b.w[1] = lights;
    b.w[2] = frame;
    b.Matrix(&rt_.previousViewProjection);
  };
  const auto push = [&](const PathBlock& b) { PushSceneConstants(cmd, b.w.data(), kScenePushBytes); };
  const gpu::Extent2D full = ComputeGroups(render);
  const gpu::Extent2D half = ComputeGroups({(render.width + 1) / 2, (render.height + 1) / 2});
  const float fill = s.fill ? 1.0f : 0.0f;
  const bool rr = RayReconstructionPasses();

  // Direct light, then its reuse pass.
  PathBlock d;
  head(d);
  d.w[3] = 0;
  // Scales with the picture height, so the value covers the same share of the image at each
  // resolution: 16 at 720 lines, 24 at 1080 and 48 at 2160.
  d.Float(4, static_cast<float>(render.height) * 24.0f / 1080.0f);
  // The history word travels as a float here because word 3 selects the pass: 0 for the direct
  // light, 1 for the reuse. The filter and layer passes take it as an integer in word 3.
  d.Float(5, static_cast<float>(history));
  d.Float(6, s.restir);
  d.Float(7, fill);
  d.Float(8, rt_.viewFloats.x);
  d.Float(9, rt_.viewFloats.y);
  d.Float(12, s.directSamples);
  d.Float(13, s.foliageTransmission);
  cmd.BindPipeline(1, rt_.path[kPathDirect]);
  push(d);
  cmd.Dispatch(full.width, full.height, 1);
  barrier();
  // The reuse pass keeps the same pipeline and parameters and changes word 3 alone. With restir at
  // 0 it is skipped.
  if (s.restir > 0.0f) {
    d.w[3] = 1;
    push(d);
    cmd.Dispatch(full.width, full.height, 1);
    barrier();
  }
  WriteTimingPoint(cmd, 25);

  // Indirect light: at full size and left noisy for the upscaler's
  // denoiser, or at half size through the path tracer's own filter.
  rt_.indirectActive = s.IndirectOn();
  if (rt_.indirectActive && rr) {
    PathBlock n;
    head(n);
    n.Float(4, s.reach);
    n.Float(5, s.bounces);
    n.Float(6, 2.0f);
    n.Float(7, s.clamp);
    n.Float(8, fill);
    n.Float(9, s.RrPathsWord());
    cmd.BindPipeline(1, rt_.path[kPathIndirectRr]);
    push(n);
    cmd.Dispatch(full.width, full.height, 1);
    barrier();
    WriteTimingPoint(cmd, 26);
  } else if (rt_.indirectActive) {
    PathBlock n;
    head(n);
    n.Float(4, s.reach);
    n.Float(5, s.bounces);
    n.Float(6, 2.0f);
    n.Float(7, s.clamp);
    n.Float(8, fill);
    cmd.BindPipeline(1, rt_.path[kPathIndirect]);
    push(n);
    cmd.Dispatch(half.width, half.height, 1);
    barrier();
    WriteTimingPoint(cmd, 26);
    // Asking for the full filter is not enough, its pipeline must exist too; otherwise the path
    // tracer's own filter runs.
    const bool fullFilter = s.fullFilter && rt_.full[kFullFilter] != 0;
    cmd.BindPipeline(1, fullFilter ? rt_.full[kFullFilter] : rt_.path[kPathFilter]);
    // Seven steps that build on each other's output, which is why each ends in a barrier. The full
    // filter's shader numbers the same steps from 3, so k = 0 to 6 is pushed as 3 to 9 there and
    // unchanged for the path filter.
    for (std::uint32_t k = 0; k < 7; ++k) {
      PathBlock f;
      head(f);
      f.w[2] = fullFilter ? 3 + k : k;
      f.w[3] = history;
      f.Float(4, s.frames);
      f.Float(5, s.specularFrames);
      f.Float(6, fullFilter ? 0.0f : s.sigma);
      f.Float(8, rt_.viewFloats.x);
      f.Float(9, rt_.viewFloats.y);
      push(f);
      cmd.Dispatch(half.width, half.height, 1);
      barrier();
    }
  } else {
    WriteTimingPoint(cmd, 26);
  }
  WriteTimingPoint(cmd, 27);

  // The three layers.
  const int x = s.layerDiagnostics ? static_cast<int>((frameCounter / 400) % 8) : 0;
  // -1 means diagnostics are off, which keeps that apart from diagnostic step 0.
  rt_.layerDiagnostic = s.layerDiagnostics ? x : -1;
  PathLayerInputs li;
  li.x = x;
  li.layerCondition = rt_.layerCondition;
  li.rayReconstruction = rr;
  li.upscalerKind = static_cast<int>(upscaleSelection.upscaler);
  li.fsrInputCheck = rtFlags.fsrInputCheck;
  li.mirrorLinear = s.mirrorLinear;
  const std::uint32_t flags = PathLayerFlags(li);
  cmd.BindPipeline(1, rt_.path[kPathLayer]);
  for (std::uint32_t layer = 0; layer < 3; ++layer) {
    if (!PathLayerRuns(layer, x)) continue;
    PathBlock l;
    head(l);
    l.w[2] = layer;
    l.w[3] = history;
    l.Float(4, s.reach);
    l.Float(5, s.layerBounces);
    l.w[6] = frame;
    l.Float(7, s.clamp);
    l.Float(8, 0.0f);
    l.Float(9, 1.0f);
    // The flags are sent as a float. They stay below 64, so the conversion is exact.
    l.Float(11, static_cast<float>(flags));
    l.Float(12, rt_.layerValue.x);
    l.Float(13, rt_.layerValue.y);
    l.Float(14, rt_.viewFloats.x);
    l.Float(15, rt_.viewFloats.y);
    push(l);
    cmd.Dispatch(full.width, full.height, 1);
    barrier();
  }
  WriteTimingPoint(cmd, 28);
  // Set once the passes that fill the histories are recorded, so the next frame may reuse them
  // unless another condition drops them.
  rt_.pathHistoryValid = true;

  // The reference: camera rays summed while the camera holds still.
  if (ReferenceActive()) {
    std::array<float, 16> camera{};
    std::memcpy(camera.data(), &view.view, 64);
    bool reset = !rt_.referenceMatrixStored;
    // Compares the view matrix with last frame's, element by element, and stops at the first
    // difference above the tolerance. The tolerance keeps rounding noise from restarting the sum
    // while the camera stands still.
    for (std::size_t i = 0; i < 16 && !reset; ++i) reset = std::fabs(camera[i] - rt_.referenceMatrix[i]) > 1e-6f;
    if (reset) rt_.referenceCount = 0;
    rt_.referenceMatrix = camera;
    rt_.referenceMatrixStored = true;
    PathBlock r;
    head(r);
    // Tells the shader to start a new sum instead of adding to the image. referenceCount is reset
    // above in step with it, so the logged figures match the sum.
    r.w[3] = reset ? 1 : 0;
    r.Float(4, s.referenceSpp);
    r.Float(5, s.referenceBounces);
    r.Float(6, 200.0f);
    r.Float(7, s.referenceDebug);
    r.Float(8, 0.0f);
    r.Float(9, 1.0f);
    r.Float(11, rt_.layerCondition ? 1.0f : 0.0f);
    r.Float(12, rt_.layerValue.x);
    r.Float(13, rt_.layerValue.y);
    cmd.BindPipeline(1, rt_.path[kPathReference]);
    push(r);
    cmd.Dispatch(full.width, full.height, 1);
    barrier();
    ++rt_.referenceCount;
    if (rt_.referenceCount % 64 == 0 || s.log) {
      // The total is frames times samples per frame: 64 frames at 4 samples report 256.
      LogInfo("ray tracing: path traced reference: {} frames, {} samples per pixel", rt_.referenceCount,
              static_cast<std::uint64_t>(rt_.referenceCount) * static_cast<std::uint64_t>(s.referenceSpp));
    }
  }
  // The compute passes used bind point 1. Binding the scene sets for graphics again leaves the
  // state that later draws expect.
  BindSceneSets(cmd, 0);
}

// Shared by the three resolve methods: it draws fullscreen passes that blend the traced images
// into the diffuse and specular targets. It opens and closes its own rendering pass, so it must
// not be called inside one, and it leaves both targets readable by shaders.
void SceneRenderer::RecordPathTargetsDraw(gpu::CommandList& cmd, const ViewSetup& view,
                                          std::span<const PathDraw> draws) {
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& diffuse = target(TargetId::Diffuse);
  gpu::RenderTarget& specular = target(TargetId::Specular);
  std::vector<gpu::ImageTransition> to;
  for (gpu::RenderTarget& image : rt_.pathFirst) to.push_back({&image, kLayoutGeneral});
  for (gpu::RenderTarget& image : rt_.pathSecond) to.push_back({&image, kLayoutGeneral});
  for (gpu::RenderTarget& image : rt_.fullImages) to.push_back({&image, kLayoutGeneral});
  to.push_back({&target(TargetId::Depth), kImageLayoutDepthReadOnly});
  to.push_back({&target(TargetId::Normal), kImageLayoutShaderRead});
  to.push_back({&target(TargetId::Material), kImageLayoutShaderRead});
  to.push_back({&target(TargetId::Albedo), kImageLayoutShaderRead});
  to.push_back({&diffuse, kImageLayoutColorAttachment});
  to.push_back({&specular, kImageLayoutColorAttachment});
  // Some images may not exist in the current setup, and empty targets are removed before the
  // transition.
  std::erase_if(to, [](const gpu::ImageTransition& t) { return t.target->Empty(); });
  gpu::TransitionImagesInBatches(cmd, to);
  BindSceneSets(cmd, 0);
  const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
  const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
  // Both targets are loaded rather than cleared, because the draws add to or multiply the light
  // that is already there.
  const std::array<gpu::PassColorTarget, 2> colours{{{&diffuse, gpu::kLoadOpLoad, {}},
                                                     {&specular, gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, width, height}, colours, nullptr, false, gpu::kLoadOpLoad);
  BindRayTracingSet(cmd, 0);
  const glm::mat4 identity(1.0f);
  // The draws run in the order given, which matters when their blend modes differ. The matrix
  // slot, which carries the previous view projection in the compute passes, gets an identity here.
  for (const PathDraw& d : draws) {
    PathBlock b;
    b.w[0] = view.viewIndex;
    b.w[2] = d.mode;
    b.w[3] = d.value;
    b.Matrix(&identity);
    DrawFullscreen(cmd, d.pipeline, b.w.data());
  }
  cmd.EndRendering();
  const std::array<gpu::ImageTransition, 2> done{{{&diffuse, kImageLayoutShaderRead},
                                                  {&specular, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
}

// Chooses between the upscaler's denoiser and the path tracer's own filter. RecordPathLighting and
// the resolves each ask again, so the answer must not change within a frame; otherwise the resolve
// would use a shader that does not match the indirect pass that was traced.
bool SceneRenderer::RayReconstructionPasses() const {
  return rtFrame.pathDenoising && rt_.path[kPathIndirectRr] != 0 && rt_.path[kPathResolveRr] != 0 &&
         rt_.path[kPathRrGuides] != 0;
}

// Adds the indirect light as mode 1. It depends on indirectActive from this frame's
// RecordPathLighting, so that has to be recorded first.
void SceneRenderer::RecordPathIndirectResolve(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!pathTracing || !rt_.indirectActive || rt_.path[kPathResolveB] == 0 || rt_.pathFirst[0].Empty()) return;
  cmd.BeginLabel("path traced indirect light");
  const std::uint64_t resolve = RayReconstructionPasses() ? rt_.path[kPathResolveRr] : rt_.path[kPathResolveB];
  const std::array<PathDraw, 1> draws{{{resolve, 1, 0}}};
  RecordPathTargetsDraw(cmd, view, draws);
  cmd.EndLabel();
}

// Adds the direct light as mode 0. Unlike the indirect resolve it does not depend on
// indirectActive, so it still draws with indirect light switched off.
void SceneRenderer::RecordPathDirectResolve(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!pathTracing || rt_.path[kPathResolveB] == 0 || rt_.pathFirst[0].Empty()) return;
  cmd.BeginLabel("path traced direct light");
  const std::uint64_t resolve = RayReconstructionPasses() ? rt_.path[kPathResolveRr] : rt_.path[kPathResolveB];
  const std::array<PathDraw, 1> draws{{{resolve, 0, rt_.historyIndex == 1 ? 0u : 4u}}};
  RecordPathTargetsDraw(cmd, view, draws);
  cmd.EndLabel();
}

// Lays the layers over the lighting in two draws, multiply first and add second. With 0.8 in the
// target, a factor of 0.5 and an added 0.3, this order gives 0.7, while the reverse would scale
// the added light too and give 0.55. Testing the first pipeline is enough, since CreatePathPasses
// keeps both or neither.
void SceneRenderer::RecordPathResolve(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!pathTracing || rt_.path[kPathResolveA] == 0 || rt_.pathFirst[0].Empty()) return;
  cmd.BeginLabel("path traced layers");
  const std::array<PathDraw, 2> draws{{{rt_.path[kPathResolveA], 2, rt_.historyIndex},
                                       {rt_.path[kPathResolveB], 3, 0}}};
  RecordPathTargetsDraw(cmd, view, draws);
  cmd.EndLabel();
  if (RayReconstructionPasses()) RecordGuides(cmd, view);
}

// Unlike the resolves, this opens no pass of its own: the caller must already be rendering to a
// target that matches the pipeline, one RGBA16F colour image with a D32 depth image. It draws
// without blending, so it replaces the picture.
void SceneRenderer::RecordReferenceOutput(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!ReferenceActive() || rt_.pathFirst[0].Empty()) return;
  BindRayTracingSet(cmd, 0);
  PathBlock b;
  b.w[0] = view.viewIndex;
  const glm::mat4 identity(1.0f);
  b.Matrix(&identity);
  DrawFullscreen(cmd, rt_.path[kPathReferenceOut], b.w.data());
}

// Adds the layer view to the composed image inside the caller's pass. It steps aside while the
// reference is active, because the reference replaces the whole picture and must not have the
// layers added to it.
void SceneRenderer::RecordPathLayerOutput(gpu::CommandList& cmd, const ViewSetup& view) {
  if (!pathTracing || ReferenceActive() || rt_.path[kPathLayerOut] == 0 || rt_.pathFirst[0].Empty()) return;
  BindRayTracingSet(cmd, 0);
  PathBlock b;
  b.w[0] = view.viewIndex;
  const glm::mat4 identity(1.0f);
  b.Matrix(&identity);
  DrawFullscreen(cmd, rt_.path[kPathLayerOut], b.w.data());
}

}  // namespace hv
