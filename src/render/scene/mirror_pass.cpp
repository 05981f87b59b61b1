// Mirror capture and mirror drawing: the slot images that keep each
// mirror's last capture, the capture as a view of its own with an optional
// temporal resolve, and the mirror surfaces of a view with the capture and
// the flashlight's glare on the glass.
#include "render/scene/mirror_pass.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/scene/dumps.h"
#include "render/scene/gbuffer_pass.h"
#include "render/scene/image_layouts.h"
#include "render/scene/own_light.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_tests.h"
#include "render/textures/texture_manager.h"

namespace hv {

// Parses the switch texts without touching the environment. The dirt text must be one whole
// decimal number from -1 to 1000000: "5" is taken, while "5x", an empty text or 2000000 leave the
// default in place. The other two count as set by mere presence, so even "0" or an empty value
// turns them on.
MirrorSwitches ReadMirrorSwitches(const char* dirt, const char* rawReflection, const char* linearDirt) {
  MirrorSwitches s;
  if (dirt != nullptr && *dirt != '\0') {
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(dirt, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0' && v >= -1 && v <= 1000000) s.dirt = static_cast<int>(v);
  }
  s.rawReflection = rawReflection != nullptr;
  s.linearDirt = linearDirt != nullptr;
  return s;
}

// The environment is read on the first call only; later changes to the variables have no effect on
// the running process.
const MirrorSwitches& GetMirrorSwitches() {
  static const MirrorSwitches s = ReadMirrorSwitches(
      std::getenv("HV_MIRROR_DIRT"), std::getenv("HV_MIRROR_RAW_REFLECTION"), std::getenv("HV_MIRROR_LINEAR_DIRT"));
  return s;
}

// The dirt number becomes two bits: -1 sets neither, 0 sets kMirrorDirt alone, and 1 or more sets
// kMirrorDirtStrong as well.
std::uint32_t MirrorSwitchBits(const MirrorSwitches& s) {
  std::uint32_t bits = 0;
  if (s.dirt >= 0) bits |= kMirrorDirt;
  if (s.dirt > 0) bits |= kMirrorDirtStrong;
  if (s.rawReflection) bits |= kMirrorRawReflection;
  if (s.linearDirt) bits |= kMirrorLinearDirt;
  return bits;
}

// Tracing is on when the trace text exists at all; only the exact text "every" lifts the frame
// limit on the draw log. The probe needs a non-zero whole number and tracing as well, so a probe
// text alone does nothing.
MirrorTraceSwitches ReadMirrorTraceSwitches(const char* trace, const char* probe) {
  MirrorTraceSwitches s;
  s.trace = trace != nullptr;
  s.every = trace != nullptr && std::strcmp(trace, "every") == 0;
  if (probe != nullptr && *probe != '\0') {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(probe, &end, 10);
    s.probe = s.trace && errno == 0 && end != nullptr && *end == '\0' && v != 0;
  }
  return s;
}

const MirrorTraceSwitches& GetMirrorTraceSwitches() {
  static const MirrorTraceSwitches s =
      ReadMirrorTraceSwitches(std::getenv("HV_MIRROR_TRACE"), std::getenv("HV_MIRROR_PROBE"));
  return s;
}

// Measures the top left size by size square of a tightly packed image. Each pixel is reduced to
// its brightest colour channel, from which come the mean, the peak and the number of lit pixels.
// Fewer than three bytes per pixel cannot hold three channels here and return the default result.
MirrorProbeMeasure MeasureMirrorSquare(const std::uint8_t* pixels, std::uint64_t bytes, std::uint32_t width,
                                       std::uint32_t bytesPerPixel, std::uint32_t size) {
  MirrorProbeMeasure m;
  if (pixels == nullptr || size == 0 || bytesPerPixel < 3) return m;
  double sum = 0.0;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint64_t at = (std::uint64_t{y} * width + x) * bytesPerPixel;
      // The column test is needed besides the byte test: a column past the width would still lie
      // inside the buffer, but would read a pixel of the next row.
      if (x >= width || at + bytesPerPixel > bytes) continue;  // outside the image reads as 0
      float v = 0.0f;
      for (std::uint32_t c = 0; c < 3; ++c) {
        float channel = 0.0f;
        // The pixel size alone picks the decoding: 8 bytes are read as half floats, 16 as full
        // floats, and other sizes as one byte per channel scaled to 0..1.
        if (bytesPerPixel == 8) {
          std::uint16_t half = 0;
          std::memcpy(&half, pixels + at + c * 2, 2);
          channel = HalfToFloat(half);
        } else if (bytesPerPixel == 16) {
          std::memcpy(&channel, pixels + at + c * 4, 4);
        } else {
          channel = static_cast<float>(pixels[at + c]) / 255.0f;
        }
        // Infinite and NaN channels are ignored so that one bad pixel cannot spoil the sum. As v
        // starts at 0, negative channels count as 0 too.
        if (std::isfinite(channel)) v = std::max(v, channel);
      }
      sum += v;
      m.peak = std::max(m.peak, v);
      m.lit += v > 0.0001f ? 1 : 0;
    }
  }
  // Divides by the full square, so pixels outside the image pull the mean down: a square of 4 over
  // an image 2 wide and 4 high, filled with 1.0, gives 8 / 16 = 0.5.
  m.mean = sum / (static_cast<double>(size) * size);
  return m;
}

// Intersects the line through p along d with the mirror's plane, which passes through the world
// translation and has the third world axis as its normal. With the mirror at the origin facing
// along z, p = (0, 0, 5) and d = (0, 0, -1), nd is 1, the distance is 5 and the hit is the origin.
// The distance may be negative, so a beam pointing away still gives the point behind it.
glm::vec3 MirrorBeamHit(const glm::mat4& world, const glm::vec3& p, const glm::vec3& d) {
  const glm::vec3 axis(world[2]);
  const float axisLength = glm::length(axis);
  const float dLength = glm::length(d);
  // Written as negated comparisons so that NaN lengths also take the early return, before the
  // divisions.
  if (!(axisLength > 0.0f) || !(dLength > 0.0f)) return glm::vec3(0.0f);
  const glm::vec3 n = -axis / axisLength;
  const glm::vec3 dir = d / dLength;
  const glm::vec3 origin(world[3]);
  const float nd = glm::dot(n, dir);
  // A beam nearly parallel to the glass has no usable intersection and would divide by almost
  // zero.
  if (!(std::fabs(nd) > 0.00001f)) return glm::vec3(0.0f);
  return p + dir * (glm::dot(n, origin - p) / nd);
}

// Works out how strongly the flashlight shines on the glass and writes it to out.lightWeights as
// 0..1023. The return value is a light selection with lightIndex in its low byte, such as 0xFFFF05
// for index 5, so the index must stay below 256.
std::uint32_t MirrorFlashlightGlare(const glm::mat4& world, const glm::vec3& localMin, const glm::vec3& localMax,
                                    const SceneLight& light, std::uint32_t lightIndex, SurfaceLighting& out) {
  const glm::vec3 p = light.position;
  const float dLength = glm::length(light.direction);
  const glm::vec3 d = dLength > 0.0f ? light.direction / dLength : glm::vec3(0.0f);
  const glm::vec3 hit = MirrorBeamHit(world, p, d);
  // Clamped to the glass: into the mesh's own space and back.
  glm::vec4 local = glm::inverse(world) * glm::vec4(hit, 1.0f);
  // A beam that passes beside the mirror is moved to the nearest point of the mesh's local box.
  // The angle to that point then grows as the beam turns away, so the glare fades instead of
  // stopping at the edge.
  local = glm::vec4(glm::clamp(glm::vec3(local), localMin, localMax), 1.0f);
  const glm::vec3 clamped(world * local);
  const glm::vec3 toHit = clamped - p;
  const float distance = glm::length(toHit);
  // Cosine between the beam and the direction to the clamped point. A light sitting on that point
  // has no direction to it and counts as aimed straight at it.
  const float c = distance > 0.000001f ? glm::dot(d, toHit / distance) : 1.0f;
  float w = 1023.0f;
  if (light.spot != 0) {
    // The cosine is mapped to 0..1 across the cone and then shaped by a power. With coneCosine
    // 0.8, coneScale 5 and c = 0.9, t is 0.5 and w is about 155. A light that is not a spot keeps
    // the full 1023.
    const float t = std::clamp((c - light.coneCosine) * light.coneScale, 0.0f, 1.0f);
    w = std::pow(t, 2.7182817f) * 1023.0f;
  }
  // Must come before lround, whose result is unspecified for NaN or infinity; a world matrix
  // without an inverse can lead here.
  if (!std::isfinite(w)) w = 0.0f;
  out.lightWeights = static_cast<std::uint32_t>(std::lround(w));
  return 0xFFFF00u + lightIndex;
}

// Runs the ordinary surface selection first, as it fills the whole record, then lets the first
// light tagged kHandyLightTag replace the selection and the light weights. Without such a light
// the ordinary result stands.
std::uint32_t SceneRenderer::MirrorLightingSelection(const GatheredDraw& draw, SurfaceLighting& record) const {
  const glm::vec3 localMin = draw.mesh != nullptr ? draw.mesh->boundsMin : glm::vec3(0.0f);
  const glm::vec3 localMax = draw.mesh != nullptr ? draw.mesh->boundsMax : glm::vec3(0.0f);
  const std::uint32_t kept = SelectSurfaceLighting(localMin, localMax, draw.world, 2, culledLights_.lights,
                                                   culledLights_.bounds, frameProbes_, reflectionCubeIndex_, record);
  // Stops at index 254, so the index fits the low byte of the selection and is never 0xFF.
  const std::size_t count = std::min<std::size_t>(culledLights_.lights.size(), 255);
  for (std::size_t i = 0; i < count; ++i) {
    const SceneLight* light = culledLights_.lights[i];
    if (light == nullptr || light->tag != kHandyLightTag) continue;
    return MirrorFlashlightGlare(draw.world, localMin, localMax, *light, static_cast<std::uint32_t>(i), record);
  }
  return kept;
}

namespace {

// The matrices are compared bit by bit, with no tolerance: the smallest move makes it a different
// mirror, and so does 0.0 against -0.0.
bool SameMirror(const GatheredDraw& draw, const GpuMesh* mesh, const glm::mat4& world) {
  return draw.mesh == mesh && std::memcmp(&draw.world, &world, sizeof world) == 0;
}

// Copies the top left square between two colour images and leaves both readable by shaders,
// whatever their layouts were before. Copies are not allowed inside a render pass, so a caller
// ends its pass first.
void CopySquare(gpu::CommandList& cmd, gpu::RenderTarget& from, gpu::RenderTarget& to, std::uint32_t size) {
  const std::array<gpu::ImageTransition, 2> copy{{{&from, kImageLayoutTransferSrc}, {&to, kImageLayoutTransferDst}}};
  cmd.TransitionImages(copy);
  gpu::ImageCopy region;
  region.srcSubresource = {kImageAspectColour, 0, 0, 1};
  region.dstSubresource = {kImageAspectColour, 0, 0, 1};
  // Limits the square to both images, so a size of 1024 with a 512 wide image copies 512.
  const std::uint32_t side = std::min({size, from.width, from.height, to.width, to.height});
  region.extent = {side, side, 1};
  cmd.CopyImage(from, kImageLayoutTransferSrc, to, kImageLayoutTransferDst, std::span(&region, 1));
  const std::array<gpu::ImageTransition, 2> back{{{&from, kImageLayoutShaderRead}, {&to, kImageLayoutShaderRead}}};
  cmd.TransitionImages(back);
}

}  // namespace

// Makes another slot's capture the current content of the Mirror image. Drawing and capturing work
// on that one image, while the two cache images hold what each slot had when it was last left.
void SceneRenderer::SwitchMirrorSlot(gpu::CommandList& cmd, std::uint32_t slot) {
  slot &= 1u;
  if (slot == mirrorSlot_) return;
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& mirror = image(TargetId::Mirror);
  gpu::RenderTarget* slotImages[2] = {&image(TargetId::MirrorCacheSmall), &image(TargetId::MirrorCacheLarge)};
  const MirrorCapture& previous = mirror_.Record(mirrorSlot_);
  const MirrorCapture& current = mirror_.Record(slot);
  if (!mirror.Empty()) {
    // The save must come before the load below, which overwrites Mirror and would lose the capture
    // of the slot being left.
    if (previous.valid != 0 && !slotImages[mirrorSlot_]->Empty()) {
      CopySquare(cmd, mirror, *slotImages[mirrorSlot_], previous.size);
    }
    if (current.valid != 0 && !slotImages[slot]->Empty()) CopySquare(cmd, *slotImages[slot], mirror, current.size);
  }
  mirrorSlot_ = slot;
  // The temporal history belongs to the slot just left and must not blend into the other one.
  mirrorHistory_.valid = false;
}

// Records the mirror's view into the Mirror image, then either resolves it against the history or
// drops the history. Dropping matters because a capture that skips the resolve leaves the history
// behind, and a later resolve would blend with an outdated image.
void SceneRenderer::RecordMirrorCapture(gpu::CommandList& cmd, bool temporal) {
  gpu::RenderTarget& mirror = targets_[static_cast<std::size_t>(TargetId::Mirror)];
  if (mirror.Empty()) return;
  RecordView(cmd, mirror_.Setup(), mirror, false);
  BindSceneSets(cmd, 0);
  if (temporal) {
    RecordMirrorTemporal(cmd);
  } else {
    mirrorHistory_.valid = false;
  }
  const MirrorTraceSwitches& trace = GetMirrorTraceSwitches();
  if (trace.trace) TraceMirrorCapture(cmd, trace.probe);
}

// Logs the capture's view and draw counts, and with `probe` also reads back three G-buffer images
// to measure the captured square.
void SceneRenderer::TraceMirrorCapture(gpu::CommandList& cmd, bool probe) {
  const ViewSetup& view = mirror_.Setup();
  const MirrorCapture& record = mirror_.Record(mirrorSlot_);
  std::size_t visible = 0;
  for (const GatheredDraw& d : drawList_.Draws()) visible += IsVisibleInView(d, view) ? 1 : 0;
  const float exposure = ReadViewVec4(frameConstants_, view.viewIndex, kViewRecordExposure).x;
  LogInfo("mirror trace: capture view {} eye ({:.3f} {:.3f} {:.3f}) distance {:.3f} size {} draws {} of {}, lights {}, "
          "exposure {:.6f} (main {:.6f} ev {:.3f})",
          view.viewIndex, view.eye.x, view.eye.y, view.eye.z, record.distance, record.size, visible,
          drawList_.Draws().size(), culledLights_.lights.size(), exposure, frameExposure_, ev);
  if (!probe || device_ == nullptr) return;
  // The copies land when this frame's list runs; the numbers below are
  // those of an earlier probed frame. A buffer that grows is retired until
  // no frame in flight can still copy into it.
  static constexpr std::array<std::pair<TargetId, const char*>, 3> kImages{
      {{TargetId::Albedo, "albedo"}, {TargetId::Material, "material"}, {TargetId::Diffuse, "diffuse"}}};
  for (std::size_t i = 0; i < kImages.size(); ++i) {
    gpu::RenderTarget& image = targets_[static_cast<std::size_t>(kImages[i].first)];
    gpu::BufferResource& buffer = mirrorProbeBuffers_[i];
    if (!RecordTargetReadback(cmd, image, buffer)) continue;
    device_->Submit([](gpu::CommandList&) {});
    if (buffer.mapped == nullptr) continue;
    // Makes the GPU's writes visible to the CPU before the mapped memory is read, which memory
    // that is not host coherent requires.
    device_->InvalidateBuffer(buffer, 0, buffer.size);
    const std::uint32_t size = record.size;
    const MirrorProbeMeasure m = MeasureMirrorSquare(static_cast<const std::uint8_t*>(buffer.mapped), buffer.size,
                                                     image.width, BytesPerPixel(image.format), size);
    const double square = static_cast<double>(size) * size;
    LogInfo("mirror trace: capture {} {}x{} mean {:.6f} peak {:.4f} lit {} of {} ({:.1f} %)", kImages[i].second, size,
            size, m.mean, m.peak, m.lit, size * size, square > 0.0 ? static_cast<double>(m.lit) * 100.0 / square : 0.0);
  }
}

// Resolves the fresh capture against the history into MirrorResolve, then copies the result to
// both MirrorHistory and Mirror. The stored matrix, position, exposure and size describe that
// history image and are replaced only at the end, as the draw still needs the previous values. If
// an image or the pipeline is missing, the capture stays as rendered.
void SceneRenderer::RecordMirrorTemporal(gpu::CommandList& cmd) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& mirror = image(TargetId::Mirror);
  gpu::RenderTarget& history = image(TargetId::MirrorHistory);
  gpu::RenderTarget& resolve = image(TargetId::MirrorResolve);
  const std::uint64_t pipeline = pipelines_[kMirrorTemporal];
  if (history.Empty() || resolve.Empty() || pipeline == 0) {
    mirrorHistory_.valid = false;
    return;
  }
  const MirrorCapture& record = mirror_.Record(mirrorSlot_);
  const std::uint32_t size = record.size;
  const glm::vec3 position(record.world[3]);
  // Even when the history is unusable the pass runs, with 0 in the first word; the result then
  // starts a new history.
  const bool usable = MirrorHistoryUsable(mirrorHistory_, historyValid && !UpscalerHistoryReset(), size, position);
  const std::array<gpu::ImageTransition, 4> to{{{&mirror, kImageLayoutShaderRead},
                                                {&targets_[static_cast<std::size_t>(TargetId::Depth)],
                                                 kImageLayoutDepthReadOnly},
                                                {&history, kImageLayoutShaderRead},
                                                {&resolve, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  gpu::PassColorTarget colour{&resolve, gpu::kLoadOpLoad, {}};
  cmd.BeginPass({0, 0, size, size}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  const std::uint32_t mirrorView = mirror_.Setup().viewIndex;
  const float exposure = ReadViewVec4(frameConstants_, mirrorView, kViewRecordExposure).x;
  std::array<std::uint8_t, kScenePushBytes> block{};
  const std::array<std::uint32_t, 4> words{usable ? 1u : 0u, 0, 0, mirrorView};
  const float renderW = static_cast<float>(std::max(1u, renderExtent_.width));
  const float renderH = static_cast<float>(std::max(1u, renderExtent_.height));
  // These eight floats fill bytes 16 to 47 of the block, after the four words; the previous view
  // projection starts at byte 64 and the gap stays zero. The fifth float is the ratio of the
  // exposures: 1.0 now against 0.5 in the history gives 2. The lower bound keeps an exposure of 0
  // from dividing by zero.
  const std::array<float, 8> p{static_cast<float>(size), static_cast<float>(size), 1.0f / renderW, 1.0f / renderH,
                               exposure / std::max(1e-12f, mirrorHistory_.exposure), 0.9f, 0.0f, 0.0f};
  std::memcpy(block.data(), words.data(), sizeof words);
  std::memcpy(block.data() + 16, p.data(), sizeof p);
  std::memcpy(block.data() + 64, &mirrorHistory_.viewProjection, sizeof(glm::mat4));
  BindPassSets(cmd, kMirrorResolvePassSet);
  DrawFullscreen(cmd, pipeline, block.data());
  cmd.EndRendering();
  BindSceneSets(cmd, 0);
  gpu::ImageTransition done{&resolve, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
  // The history is a copy of the resolved image and not of the raw capture, so each frame builds
  // on the accumulated result.
  CopySquare(cmd, resolve, history, size);
  CopySquare(cmd, resolve, mirror, size);
  mirrorHistory_.viewProjection = mirror_.ViewProjection();
  mirrorHistory_.position = position;
  mirrorHistory_.exposure = exposure;
  mirrorHistory_.size = size;
  mirrorHistory_.valid = true;
}

bool MirrorHistoryUsable(const MirrorHistory& history, bool noResetRequested, std::uint32_t size,
                         const glm::vec3& position) {
  return history.valid && noResetRequested && history.size == size && glm::length(position - history.position) < 0.001f;
}

// Draws the mirror surfaces visible in `view`. It is called inside a pass on `target`. For the
// main view it ends that pass, draws into the Particles image, composites this over the target and
// opens a pass on the target again; for a capture it draws straight into the running pass. The
// early returns leave the caller's pass untouched.
void SceneRenderer::RecordMirrorSurfaces(gpu::CommandList& cmd, const ViewSetup& view, gpu::RenderTarget& target,
                                         const gpu::Rect2D& area) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const auto isMirrorKind = [](const GatheredDraw& d) {
    return d.submesh != nullptr && (d.submesh->pass == 2 || d.submesh->pass == 3) && d.submesh->kind != 5;
  };
  std::vector<const GatheredDraw*> draws;
  for (const GatheredDraw& d : drawList_.Draws()) {
    if (isMirrorKind(d) && IsVisibleInView(d, view)) draws.push_back(&d);
  }
  if (draws.empty()) return;
  gpu::RenderTarget& depth = image(TargetId::Depth);
  gpu::RenderTarget& layer = image(TargetId::Particles);
  // The target's address decides: only the Hdr image counts as the main view.
  const bool main = &target == &image(TargetId::Hdr);
  if (main && layer.Empty()) return;
  const gpu::Rect2D renderArea{0, 0, renderExtent_.width, renderExtent_.height};
  if (main) {
    cmd.EndRendering();
    const std::array<gpu::ImageTransition, 2> to{{{&layer, kImageLayoutColorAttachment},
                                                  {&depth, kImageLayoutDepthAttachment}}};
    cmd.TransitionImages(to);
    gpu::ClearColorValue transparent{};
    // The layer is cleared to black with alpha 1, not alpha 0. Its depth is loaded, so geometry
    // already drawn still hides the surfaces.
    transparent.float32[3] = 1.0f;
    gpu::PassColorTarget colour{&layer, gpu::kLoadOpClear, transparent};
    cmd.BeginPass(renderArea, std::span(&colour, 1), &depth, false, gpu::kLoadOpLoad);
    BindPassSets(cmd, kMirrorLayerPassSet);
  } else {
    // The capture's surfaces draw with writable depth: the table must not
    // show the depth target (or the capture) in a read layout.
    BindPassSets(cmd, kMirrorSurfacesPassSet);
  }
  const MirrorCapture& current = mirror_.Record(mirrorSlot_);
  const std::uint32_t switchBits = MirrorSwitchBits(GetMirrorSwitches());
  const std::vector<MaterialRecord>* materials = textures_ != nullptr ? &textures_->Materials() : nullptr;
  // Zero never reaches the comparison below, since missing pipelines are skipped, so the first
  // draw always binds its pipeline.
  std::uint64_t bound = 0;
  DrawRecordingState state;
  for (const GatheredDraw* d : draws) {
    const std::uint8_t kind = d->submesh->kind;
    // (Path tracing replaces the kind 2 and 3 surfaces only together with
    // the Full tier, which this system does not record.)
    std::uint64_t pipeline = pipelines_[kForward];
    // Kinds 1 and 4 use the material pipeline, or the one without depth writes when bit 26 of the
    // material's flags is set. An absent table or an index outside it keeps the plain material
    // pipeline.
    if (kind == 1 || kind == 4) {
      pipeline = pipelines_[kForwardMaterial];
      if (materials != nullptr && d->material >= 0 && static_cast<std::size_t>(d->material) < materials->size() &&
          ((*materials)[static_cast<std::size_t>(d->material)].flags & (1u << 26)) != 0) {
        pipeline = pipelines_[kForwardNoDepthWrite];
      }
    }
    if (pipeline == 0) continue;
    std::uint32_t flags = main ? kMirrorMainView : 0u;
    SurfaceLighting record;
    if (kind == 2) {
      // The selection goes into bits 8 to 31 of the flags, which leaves the low byte for the view
      // bit.
      flags |= SelectSurfaceLighting(d->mesh->boundsMin, d->mesh->boundsMax, d->world, main ? 1 : 2,
                                     culledLights_.lights, culledLights_.bounds, frameProbes_, reflectionCubeIndex_,
                                     record)
               << 8;
    } else if (kind == 3) {
      // A mirror shows the capture if it is the one kept from before or one of those captured now.
      // In the main view such a mirror gets kMirrorShowsCapture; other mirrors are drawn without
      // it, and inside a capture too.
      bool shows = mirror_.KeptLastCapture() && SameMirror(*d, current.mesh, current.world);
      for (const SceneMirror* m : mirror_.Captured()) shows = shows || SameMirror(*d, m->mesh, m->world);
      if (shows && !main) continue;  // the glass is not in its own capture
      if (shows) flags |= kMirrorShowsCapture;
      flags |= MirrorLightingSelection(*d, record) << 8;
      flags |= switchBits;
      const MirrorTraceSwitches& trace = GetMirrorTraceSwitches();
      // Without "every", the log appears on one frame in 240, about every four seconds at 60
      // frames per second.
      if (shows && trace.trace && (trace.every || frameCounter % 240 == 0)) {
        LogInfo("mirror trace: draw mirror {} mesh {} flags {:#x} block {:#x} aux0 ({:.4f} {:.4f} {:.4f} {:#x}) "
                "aux1 ({:.4f} {:.4f} {:.4f} {:.4f})",
                main ? "main" : "capture", d->mesh->name, flags, flags >> 8, record.ambientHalfDifference.x,
                record.ambientHalfDifference.y, record.ambientHalfDifference.z, record.lightWeights,
                record.ambientMean.x, record.ambientMean.y, record.ambientMean.z,
                static_cast<float>(record.reflectionTexture));
      }
    }
    if (pipeline != bound) {
      cmd.BindPipeline(0, pipeline);
      bound = pipeline;
    }
    if (d->emissive > 0.0f) {
      // The tint is changed on a copy, because the draw list is shared with the other views and
      // passes.
      GatheredDraw glowing = *d;
      glowing.tint = ForwardTint(d->tint, d->emissive);
      RecordDraw(cmd, state, glowing, view.viewIndex, flags, view.mirrored, &record, 2, 0);
    } else {
      RecordDraw(cmd, state, *d, view.viewIndex, flags, view.mirrored, &record, 2, 0);
    }
  }
  // The capture's pass goes on after this call, so the descriptor sets that suit its target are
  // bound again.
  if (!main) {
    const std::optional<PassSet> set = PassSetOf(target);
    if (set) {
      BindPassSets(cmd, *set);
    } else {
      BindSceneSets(cmd, 0);
    }
  }
  if (main) {
    cmd.EndRendering();
    gpu::RenderTarget& copy = image(TargetId::SceneCopy);
    // The target is copied before the composite because an image cannot be sampled freely while it
    // is the colour attachment of the same pass.
    if (!copy.Empty()) CopyIntoSceneCopy(cmd, target);
    const std::array<gpu::ImageTransition, 4> to{{{&target, kImageLayoutColorAttachment},
                                                  {&copy, kImageLayoutShaderRead},
                                                  {&layer, kImageLayoutShaderRead},
                                                  {&depth, kImageLayoutDepthReadOnly}}};
    cmd.TransitionImages(to);
    gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};
    cmd.BeginPass(renderArea, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    BindPassSets(cmd, kColourPassSet);
    std::array<std::uint8_t, kScenePushBytes> block{};
    // Sets the first word of the block to 1 on a little-endian machine; the matrix sits at byte
    // 64, as in the temporal resolve.
    block[0] = 1;
    const glm::mat4 identity(1.0f);
    std::memcpy(block.data() + 64, &identity, sizeof identity);
    DrawFullscreen(cmd, pipelines_[kVfxComposite], block.data());
    cmd.EndRendering();
    // The composite had depth in a read-only layout. It has to be an attachment again before the
    // caller's pass resumes, with its own area and with colour and depth loaded, so that nothing
    // drawn so far is lost.
    gpu::ImageTransition depthTo{&depth, kImageLayoutDepthAttachment};
    cmd.TransitionImages(std::span(&depthTo, 1));
    gpu::PassColorTarget again{&target, gpu::kLoadOpLoad, {}};
    cmd.BeginPass(area, std::span(&again, 1), &depth, false, gpu::kLoadOpLoad);
  }
}

}  // namespace hv
