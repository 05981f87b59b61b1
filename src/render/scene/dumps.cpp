/*
 * Reads GPU images and buffers back to the CPU and writes them to files, mostly raw binary, with
 * text beside them. A readback here runs through a staging buffer: MakeStaging creates it,
 * SubmitDumpCopy runs the copy and waits, and the mapped bytes are invalidated before the CPU
 * reads them. DumpTargets and DumpDraws first let the device go idle, then finish their files
 * before returning. RecordTargetReadback can also record into a caller's own command list, so its
 * buffer holds the pixels once that list has run. Buffers it outgrows wait in retiredBuffers_
 * until the frames that may still write them are over.
 */
#include "render/scene/dumps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

// The stride of one vertex in a mesh's vertex buffer. DumpDraws divides the buffer size by it and
// finds the position at byte 0 and the texture coordinate at byte 40 of each vertex, so it must
// change together with the vertex layout.
constexpr std::uint32_t kVertexBytes = 88;

// Writes the value's bytes as they lie in memory, in the host's byte order. The argument's type
// sets the width in the file, which is why callers cast counts to a fixed-width type first; T must
// be trivially copyable.
template <class T>
void Put(std::ofstream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A size of 0 gives false without asking the device, and `out` then stays as it was. Callers still
// test `mapped` before they read through it.
bool MakeStaging(gpu::Device& device, std::uint64_t size, const char* name, gpu::BufferResource& out) {
  gpu::BufferDesc desc;
  desc.size = size;
  desc.usage = gpu::kUsageTransferDst;
  desc.readback = true;
  desc.name = name;
  return size > 0 && device.CreateBuffer(desc, out);
}

// Submits a dump's copies into its staging buffers and waits for them. False
// when the copies did not finish: nothing of them is read, and the staging
// buffers are left empty. Those of copies that never went in are freed;
// those of copies that may still run never are, rather than freed under the
// GPU's writes.
bool SubmitDumpCopy(gpu::Device& device, const char* what, std::initializer_list<gpu::BufferResource*> staging,
                    const gpu::RecordFunction& record) {
  const gpu::SubmitOutcome copied = device.SubmitWithOutcome(record);
  if (copied == gpu::SubmitOutcome::Done) return true;
  if (copied == gpu::SubmitOutcome::Unknown) {
    LogError("{}: the copy may still run, its staging buffers are never freed", what);
  } else {
    LogError("{}: the copy did not run, nothing of it is written", what);
    for (gpu::BufferResource* buffer : staging) device.DestroyBuffer(*buffer);
  }
  // Both failing outcomes reach this line. DumpDraws later destroys whatever still has a handle,
  // so the cleared structs keep it from freeing a buffer twice or freeing one the GPU may still
  // write.
  for (gpu::BufferResource* buffer : staging) *buffer = gpu::BufferResource{};
  return false;
}

// The scene targets a dump writes, in order, with their file names.
struct DumpRow {
  const char* name;
  TargetId id;
};
// The names are both the middle part of the file name and what HV_TARGET_DUMP_NAMES is matched
// against, so renaming one changes both.
constexpr DumpRow kDumpTargets[] = {
    {"albedo", TargetId::Albedo},           {"normal", TargetId::Normal},
    {"material", TargetId::Material},       {"depth", TargetId::Depth},
    {"diffuse", TargetId::Diffuse},         {"specular", TargetId::Specular},
    {"occlusion", TargetId::Occlusion},     {"particles", TargetId::Particles},
    {"particles_near", TargetId::ParticlesNear}, {"particles_far", TargetId::ParticlesFar},
    {"near_far_depth", TargetId::NearFarDepth}, {"near_far_depth_attachment", TargetId::NearFarDepthAttachment},
    {"refmap", TargetId::Refmap},           {"reflection", TargetId::Reflection},
    {"hdr", TargetId::Hdr},                 {"flare", TargetId::Flare},
};

// The Full tier's images, in the order of RtPassState::fullImages.
constexpr const char* kFullTierDumpNames[kFullTierImages] = {
    "rt_unshadowed",  "rt_shadowed",    "rt_ratio0",          "rt_ratio1",          "rt_depth0",  "rt_depth1",
    "rt_ratio_spatial", "rt_gi_raw",    "rt_gi_history0",     "rt_gi_history1",     "rt_gi",      "rt_gi_pong",
    "rt_glossy_raw",  "rt_glossy_history0", "rt_glossy_history1", "rt_glossy_ping", "rt_glossy",
};

// The path tracer's images: its first list, then its second.
constexpr const char* kPathDumpNames[kPathImagesFirst + kPathImagesSecond] = {
    "pt_direct",      "pt_direct_raw",   "pt_reference",  "pt_spare",       "pt_specular",
    "pt_indirect_raw", "pt_history0",    "pt_history1",   "pt_indirect",    "pt_filter_ping",
    "pt_filter_pong", "pt_layer0",       "pt_layer1",     "pt_layer2",      "pt_layer_view",
};

}  // namespace

std::string RtLightTableEntry(std::uint32_t index, const SceneLight& light, std::span<const float, 4> stats,
                              std::span<const std::uint8_t, kLightRecordBytes> record) {
  // The record is a plain byte span with no alignment promised for floats, so words are copied out
  // instead of being read through a cast pointer.
  const auto f = [&](std::size_t word) {
    float v = 0.0f;
    std::memcpy(&v, record.data() + word * 4, 4);
    return v;
  };
  // The same words taken as integers: words 28 to 31 are printed this way, since their bits read
  // as floats would come out as meaningless numbers.
  const auto i = [&](std::size_t word) {
    std::int32_t v = 0;
    std::memcpy(&v, record.data() + word * 4, 4);
    return v;
  };
  const std::int32_t info = i(28);
  // The ray count is bits 16 to 23 of word 28: 0x00040001 gives 4. A negative word counts as no
  // rays, whatever those bits hold.
  const std::int32_t rays = info < 0 ? 0 : (info >> 16) & 0xFF;
  std::string text = fmt::format(
      "{} back {:.3f} blocked {:.3f} light {:.5f} factor {:.3f} strength {:.3f} bounce {:.2f} rays {} cast {} at "
      "{:.2f} {:.2f} {:.2f} {} axis {:.2f} {:.2f} {:.2f} inner {:.3f} cone {:.3f}\n",
      light.name.empty() ? std::string_view("(effect)") : std::string_view(light.name), stats[0], stats[1], stats[2],
      stats[3], f(22), f(23), rays, light.castShadow, f(0), f(1), f(2), f(3) > 0.5f ? "spot" : "point", f(8), f(9),
      f(10), f(13), f(16));
  text += fmt::format("gpu {} info {} {} {} {}", index, i(28), i(29), i(30), i(31));
  const auto group = [&](std::string_view label, std::size_t first) {
    // Nine significant digits are enough to get the exact float back from the text, unlike the
    // rounded values of the first line.
    text += fmt::format(" {} {:.9g} {:.9g} {:.9g} {:.9g}", label, f(first), f(first + 1), f(first + 2), f(first + 3));
  };
  group("position", 0);
  group("color", 4);
  group("range", 12);
  group("scales", 24);
  group("direction", 8);
  group("cone", 16);
  group("shadow_cone", 20);
  // Two 4 x 4 matrices, one column per group: words 36 to 51 and 68 to 83, the latter ending with
  // the last word of the record.
  for (std::size_t k = 0; k < 4; ++k) {
    group("area_column", 36 + 4 * k);
    group("mask_column", 68 + 4 * k);
  }
  text += '\n';
  return text;
}

std::uint32_t BytesPerPixel(gpu::Format format) {
  const std::uint32_t bytes = gpu::FormatBytes(gpu::FormatInfo(format));
  // A 0 passed on from here would make every buffer size computed from it 0 as well.
  return bytes != 0 ? bytes : 4;
}

bool TargetNameFilter::Passes(std::string_view name) const {
  return all || std::find(names.begin(), names.end(), name) != names.end();
}

TargetNameFilter ParseTargetNameFilter(const char* text) {
  TargetNameFilter f;
  if (text == nullptr || text[0] == '\0') return f;
  f.all = false;
  std::string_view rest(text);
  while (true) {
    // Without a comma left, substr takes the whole rest and the loop ends. \"a,,b\" gives \"a\",
    // \"\" and \"b\", and a trailing comma adds one empty name.
    const std::size_t comma = rest.find(',');
    f.names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return f;
}

std::vector<std::uint8_t> MirrorPicture(const void* pixels, std::uint64_t bytes, std::uint32_t width,
                                        std::uint32_t side) {
  std::vector<std::uint8_t> out(std::size_t{side} * side * 4, 0);
  const auto* halves = static_cast<const std::uint8_t*>(pixels);
  for (std::uint32_t y = 0; y < side; ++y) {
    // Stopping at `width` keeps a square wider than the image from reading on into the next row;
    // the columns beyond stay 0.
    for (std::uint32_t x = 0; x < side && x < width; ++x) {
      const std::uint64_t at = (std::uint64_t{y} * width + x) * 8;
      // The source may be shorter than the square needs: with 64 bytes and a width of 4, row 2
      // starts at byte 64 and is skipped, so it stays 0.
      if (at + 8 > bytes) continue;
      for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint16_t half = 0;
        std::memcpy(&half, halves + at + c * 2, 2);
        const float v = HalfToFloat(half);
        // std::clamp passes NaN through, and rounding that to an integer has no defined result.
        // Infinities take the same path, so they come out as 0, not 255.
        const float clamped = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        // Rows step by `side` here but by `width` in the source. A channel of 0.5 becomes 0.73
        // after the power and is stored as 186; the fourth channel gets the same curve.
        out[(std::size_t{y} * side + x) * 4 + c] =
            static_cast<std::uint8_t>(std::lround(255.0f * std::pow(clamped, 0.45454544f)));
      }
    }
  }
  return out;
}

void SceneRenderer::ReleaseRetiredBuffers(bool all) {
  // The frame counter only grows (the slot index comes round again), so a
  // buffer goes once every frame that was in flight when it retired is done.
  std::erase_if(retiredBuffers_, [&](RetiredBuffer& r) {
    // A buffer retired in frame 10 goes once frameCounter reaches 10 + kFrameSlots. `all` skips
    // that wait, so the GPU must be done with the buffers by then. The predicate also does the
    // destroying, which works because std::erase_if calls it once per element.
    if (!all && frameCounter < r.frame + kFrameSlots) return false;
    device_->DestroyBuffer(r.buffer);
    return true;
  });
}

// True means the copy was recorded, not that it has run. No barrier towards the host is recorded
// here; DumpTargets adds its own after the call.
bool SceneRenderer::RecordTargetReadback(gpu::CommandList& cmd, gpu::RenderTarget& image,
                                         gpu::BufferResource& buffer) {
  if (device_ == nullptr || image.Empty()) return false;
  ReleaseRetiredBuffers(false);
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * BytesPerPixel(image.format);
  // The buffer grows but never shrinks, so after a resize to a smaller image it can be larger than
  // the picture it holds. 1920 x 1080 at 8 bytes per pixel needs 16588800 bytes.
  if (buffer.size < needed) {
    // A frame still in flight may copy into the old buffer: it is destroyed
    // only once that frame's slot comes round again.
    if (buffer.handle != 0) {
      retiredBuffers_.push_back({buffer, frameCounter});
      // The retired list now owns the old buffer. Clearing the caller's struct leaves one owner,
      // and if the new buffer cannot be made the caller is left with an empty one.
      buffer = gpu::BufferResource{};
    }
    if (!MakeStaging(*device_, needed, "target readback", buffer)) return false;
  }
  // Read before the transition, which changes the layout the image is tracked in; it is needed
  // below to put the image back.
  const std::uint32_t before = image.layout;
  gpu::ImageTransition to{&image, kImageLayoutTransferSrc};
  cmd.TransitionImages(std::span(&to, 1));
  gpu::BufferImageCopy region;
  const bool depth = gpu::FormatIsDepth(gpu::FormatInfo(image.format));
  // The copy must name the aspect the image has: 2 for depth formats, 1 for colour.
  region.subresource.aspectMask = depth ? 2 : 1;
  region.imageExtent = {image.width, image.height, 1};
  cmd.CopyImageToBuffer(image, kImageLayoutTransferSrc, buffer, std::span(&region, 1));
  // An image whose layout was 0 has no earlier layout to return to and stays a transfer source.
  if (before != 0) {
    to.newLayout = before;
    cmd.TransitionImages(std::span(&to, 1));
  }
  return true;
}

void SceneRenderer::WriteTargetFile(const std::string& prefix, std::ostream& index, const std::string& name,
                                    const void* pixels, gpu::Extent2D extent, gpu::Format format) const {
  std::ofstream out(prefix + "." + name + ".bin", std::ios::binary);
  // The length comes from the extent and format, not from the buffer, because a kept readback
  // buffer may be larger than the image. `pixels` must hold at least this much; rows follow each
  // other without padding or a header.
  const std::uint64_t bytes = std::uint64_t{extent.width} * extent.height * BytesPerPixel(format);
  if (out) out.write(static_cast<const char*>(pixels), static_cast<std::streamsize>(bytes));
  // The raw file does not describe itself, so a reader needs this line: name, width, height and
  // the format's number.
  index << name << ' ' << extent.width << ' ' << extent.height << ' ' << static_cast<std::uint32_t>(format) << '\n';
}

bool SceneRenderer::DumpTargets(const std::string& prefix) {
  // Cleared before anything can return, so one request gives one attempt, even without a device.
  targetDumpPending = false;
  if (device_ == nullptr) return true;
  // Earlier frames may still be drawing into the targets or copying into the kept dump buffers
  // read further down.
  device_->WaitIdle();
  const TargetNameFilter filter = ParseTargetNameFilter(std::getenv("HV_TARGET_DUMP_NAMES"));
  std::ofstream index(prefix + ".targets.txt");
  // One staging buffer and one submission per image, so the extra memory at any time is that of a
  // single image. A return from the lambda skips that image and the dump goes on.
  const auto dumpImage = [&](const char* name, gpu::RenderTarget& image) {
    if (image.Empty() || !filter.Passes(name)) return;
    gpu::BufferResource staging;
    const std::uint64_t size = std::uint64_t{image.width} * image.height * BytesPerPixel(image.format);
    if (!MakeStaging(*device_, size, "target dump", staging)) return;
    const bool copied = SubmitDumpCopy(*device_, "target dump", {&staging}, [&](gpu::CommandList& cmd) {
      (void)RecordTargetReadback(cmd, image, staging);
      cmd.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);  // transfer writes to host reads
    });
    if (!copied) return;
    device_->InvalidateBuffer(staging, 0, staging.size);
    if (staging.mapped != nullptr) {
      WriteTargetFile(prefix, index, name, staging.mapped, {image.width, image.height}, image.format);
    }
    device_->DestroyBuffer(staging);
  };
  for (const DumpRow& row : kDumpTargets) dumpImage(row.name, targets_[static_cast<std::size_t>(row.id)]);
  // The upscaler's images are not built on this system; the Full tier's and
  // the path tracer's exist while a ray tracer made them.
  for (std::uint32_t i = 0; i < kFullTierImages; ++i) dumpImage(kFullTierDumpNames[i], rt_.fullImages[i]);
  for (std::uint32_t i = 0; i < kPathImagesFirst; ++i) dumpImage(kPathDumpNames[i], rt_.pathFirst[i]);
  for (std::uint32_t i = 0; i < kPathImagesSecond; ++i) {
    dumpImage(kPathDumpNames[kPathImagesFirst + i], rt_.pathSecond[i]);
  }
  WriteRtLightTable(prefix);
  // The scene colour at three points of the dumped frame, then the mirror.
  const gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  // The three buffers hold no size of their own; they are written with the Hdr target's extent and
  // format, so they must come from a frame with the same target.
  if (targetDumpComplete && !hdr.Empty()) {
    for (auto [name, buffer] : {std::pair<const char*, gpu::BufferResource*>{"compose", &composeDump_},
                                {"forward", &forwardDump_}, {"scene", &sceneDump_}}) {
      if (buffer->mapped == nullptr || !filter.Passes(name)) continue;
      device_->InvalidateBuffer(*buffer, 0, buffer->size);
      WriteTargetFile(prefix, index, name, buffer->mapped, {hdr.width, hdr.height}, hdr.format);
    }
  }
  // The mirror does not depend on targetDumpComplete, just on a mapped buffer and a target that
  // exists.
  const gpu::RenderTarget& mirror = targets_[static_cast<std::size_t>(TargetId::Mirror)];
  if (mirrorDump_.mapped != nullptr && !mirror.Empty() && filter.Passes("mirror")) {
    device_->InvalidateBuffer(mirrorDump_, 0, mirrorDump_.size);
    WriteTargetFile(prefix, index, "mirror", mirrorDump_.mapped, {mirror.width, mirror.height}, mirror.format);
    // The smallest of the three keeps the square inside the image: a size of 512 in a 1024 x 256
    // mirror gives 256.
    const std::uint32_t side = std::min({mirrorDumpSize_, mirror.width, mirror.height});
    const std::vector<std::uint8_t> picture = MirrorPicture(mirrorDump_.mapped, mirrorDump_.size, mirror.width, side);
    std::ofstream raw(prefix + ".mirror.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    // Four bytes per pixel, already through the display curve, so no GPU format applies and the
    // format place holds 0.
    index << "mirror_square " << side << ' ' << side << " 0" << '\n';
  }
  // The next dump leaves the three scene colour buffers out until the flag is set again.
  targetDumpComplete = false;
  LogInfo("render targets written to {}.*.bin", prefix);
  return true;
}

void SceneRenderer::WriteRtLightTable(const std::string& prefix) {
  if (rayTracing_ == nullptr || !(rtFrame.AnyFull() || pathTracing)) return;
  // Light i is looked up both in the record array and in culledLights_.lights, so the shorter of
  // the two bounds the index.
  const std::size_t count = std::min<std::size_t>(counts_.lightRecords, culledLights_.lights.size());
  if (count == 0) return;
  // The statistics are kept per frame slot. The last frame's slot is taken when it is a valid
  // index, else the output's current slot wrapped into range.
  const std::uint32_t slot = lastFrameSlot_ < kFrameSlots ? lastFrameSlot_ : output_->slotIndex % kFrameSlots;
  const gpu::BufferResource stats = rayTracing_->FullTierBuffer(slot);
  if (stats.handle == 0) return;
  // Four floats, 16 bytes, per light, cut to what the buffer holds. The loop below writes whole
  // entries: 40 bytes give two lights.
  const std::uint64_t bytes = std::min<std::uint64_t>(count * 16, stats.size);
  gpu::BufferResource staging;
  if (!MakeStaging(*device_, bytes, "light statistics dump", staging)) return;
  const bool copied = SubmitDumpCopy(*device_, "light statistics dump", {&staging}, [&](gpu::CommandList& cmd) {
    cmd.CopyBuffer(stats, 0, staging, 0, bytes);
    cmd.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);
  });
  if (!copied) return;
  device_->InvalidateBuffer(staging, 0, staging.size);
  if (staging.mapped != nullptr) {
    std::ofstream out(prefix + ".rt_lights.txt");
    const auto* values = static_cast<const std::uint8_t*>(staging.mapped);
    for (std::size_t i = 0; i < count && (i + 1) * 16 <= bytes; ++i) {
      std::array<float, 4> entry{};
      std::memcpy(entry.data(), values + i * 16, 16);
      // The record comes from the CPU copy of the frame constants, while the statistics come from
      // the GPU; the shared index i pairs them.
      const std::size_t at = kLightRecordsOffset + i * kLightRecordBytes;
      // Records lie in rising order, so once one does not fit no later one can.
      if (at + kLightRecordBytes > frameConstants_.size()) break;
      out << RtLightTableEntry(static_cast<std::uint32_t>(i), *culledLights_.lights[i], entry,
                               std::span<const std::uint8_t, kLightRecordBytes>(frameConstants_.data() + at,
                                                                                kLightRecordBytes));
    }
  }
  device_->DestroyBuffer(staging);
}

// The file holds the mesh count, the meshes, the draw count and the draws. A mesh is its name
// length and name, the vertex, index and submesh counts, the vertices as five floats, the indices,
// then eight words per submesh. A reader depends on this order and these widths, as nothing in the
// file marks them.
void SceneRenderer::DumpDraws(const std::vector<DrawItem>& items, const std::string& path) {
  if (device_ == nullptr) return;
  device_->WaitIdle();
  std::ofstream out(path, std::ios::binary);
  if (!out) return;
  std::vector<const GpuMesh*> meshes;
  for (const DrawItem& item : items) {
    // A mesh shared by several draws is stored once, at its first appearance. Its place in this
    // list is the number the draws refer to.
    if (item.mesh != nullptr && std::find(meshes.begin(), meshes.end(), item.mesh) == meshes.end()) {
      meshes.push_back(item.mesh);
    }
  }
  Put(out, static_cast<std::uint32_t>(meshes.size()));
  for (const GpuMesh* mesh : meshes) {
    Put(out, static_cast<std::uint32_t>(mesh->name.size()));
    out.write(mesh->name.data(), static_cast<std::streamsize>(mesh->name.size()));
    gpu::BufferResource vertices;
    gpu::BufferResource indices;
    bool read = false;
    // The second staging buffer is tried after the first succeeds. If the second fails, the first
    // still has a handle and is freed at the end of the loop body.
    if (mesh->vertexBuffer.handle != 0 && mesh->indexBuffer.handle != 0 &&
        MakeStaging(*device_, mesh->vertexBuffer.size, "draw dump", vertices) &&
        MakeStaging(*device_, mesh->indexBuffer.size, "draw dump", indices)) {
      const bool copied =
          SubmitDumpCopy(*device_, "draw dump", {&vertices, &indices}, [&](gpu::CommandList& cmd) {
            cmd.CopyBuffer(mesh->vertexBuffer, 0, vertices, 0, mesh->vertexBuffer.size);
            cmd.CopyBuffer(mesh->indexBuffer, 0, indices, 0, mesh->indexBuffer.size);
            cmd.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);
          });
      if (copied) {
        device_->InvalidateBuffer(vertices, 0, vertices.size);
        device_->InvalidateBuffer(indices, 0, indices.size);
        read = vertices.mapped != nullptr && indices.mapped != nullptr;
      }
    }
    // Without a readback both counts are 0, which tells a reader that no geometry follows, while
    // the name and submeshes are still written. A 880-byte vertex buffer gives 10 vertices.
    const auto vertexCount = read ? static_cast<std::uint32_t>(mesh->vertexBuffer.size / kVertexBytes) : 0u;
    const auto indexCount = read ? static_cast<std::uint32_t>(mesh->indexBuffer.size / 4) : 0u;
    Put(out, vertexCount);
    Put(out, indexCount);
    Put(out, static_cast<std::uint32_t>(mesh->submeshes.size()));
    if (read) {
      const auto* v = static_cast<const std::uint8_t*>(vertices.mapped);
      for (std::uint32_t i = 0; i < vertexCount; ++i) {
        std::array<float, 5> f{};
        std::memcpy(f.data(), v + std::size_t{i} * kVertexBytes, 12);           // position
        std::memcpy(f.data() + 3, v + std::size_t{i} * kVertexBytes + 40, 8);   // first texture coordinate
        out.write(reinterpret_cast<const char*>(f.data()), sizeof f);
      }
      // Sized by the count written above, so stray bytes after the last whole 4-byte index do not
      // shift the rest of the file.
      out.write(static_cast<const char*>(indices.mapped), static_cast<std::streamsize>(std::size_t{indexCount} * 4));
    }
    for (const SubMesh& s : mesh->submeshes) {
      const std::array<std::uint32_t, 8> words{s.firstIndex, s.indexCount, s.baseVertex, s.material,
                                               s.pass,       s.kind,       s.doubleSided, s.group};
      out.write(reinterpret_cast<const char*>(words.data()), sizeof words);
    }
    if (vertices.handle != 0) device_->DestroyBuffer(vertices);
    if (indices.handle != 0) device_->DestroyBuffer(indices);
  }
  // The count stands before the draws in the file, so it is taken in a pass of its own, which must
  // skip the same items as the loop below.
  std::uint32_t drawCount = 0;
  for (const DrawItem& item : items) drawCount += item.mesh != nullptr ? 1 : 0;
  Put(out, drawCount);
  for (const DrawItem& item : items) {
    if (item.mesh == nullptr) continue;
    // The search cannot miss: the list was built from these same items.
    const auto at = std::find(meshes.begin(), meshes.end(), item.mesh) - meshes.begin();
    Put(out, static_cast<std::int32_t>(at));
    Put(out, item.world);
    Put(out, item.tag);
    // The cast keeps the bits, so an override of -1 is stored as 4294967295. Bones are reduced to
    // a flag, 1 when the item has any.
    const std::array<std::uint32_t, 4> words{static_cast<std::uint32_t>(item.materialOverride),
                                             item.boneCount > 0 ? 1u : 0u, item.survival, item.hideMask};
    out.write(reinterpret_cast<const char*>(words.data()), sizeof words);
    // A fixed 32 bytes per draw, so hiddenSubmeshes must stay at least that large.
    out.write(reinterpret_cast<const char*>(item.hiddenSubmeshes.data()), 32);
    Put(out, item.tint);
  }
  LogInfo("draw dump: {} meshes, {} draws in {}", meshes.size(), drawCount, path);
}

}  // namespace hv
