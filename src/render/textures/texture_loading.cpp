// Loading textures: ftex files, mods' PNG images and image files, and the
// decode-ahead on the worker pool.
#include <algorithm>
#include <chrono>
#include <vector>

#include "core/log.h"
#include "formats/image/image_decode.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "platform/files.h"
#include "render/textures/texture_internal.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

using textures_detail::LayerBytes;
using textures_detail::MillisecondsSince;

// A format without a case here comes back unchanged, so a format that is already linear passes
// through as it is.
gpu::Format LinearVariant(gpu::Format format) {
  switch (format) {
    case gpu::Format::B8G8R8A8_SRGB:
      return gpu::Format::B8G8R8A8_UNORM;
    case gpu::Format::R8G8B8A8_SRGB:
      return gpu::Format::R8G8B8A8_UNORM;
    case gpu::Format::BC1_RGBA_SRGB_BLOCK:
      return gpu::Format::BC1_RGBA_UNORM_BLOCK;
    case gpu::Format::BC2_SRGB_BLOCK:
      return gpu::Format::BC2_UNORM_BLOCK;
    case gpu::Format::BC3_SRGB_BLOCK:
      return gpu::Format::BC3_UNORM_BLOCK;
    default:
      return format;
  }
}

// Mod images named like the game's normal and specular maps hold linear
// data; every other image is colour.
bool ImageIsSrgb(std::string_view name) {
  // The match is on the end of the name and is case-sensitive, so the caller must strip the
  // extension first: "wall_nrm" counts as linear, "wall_nrm.png" would count as colour.
  return !(name.ends_with("_nrm") || name.ends_with("_srm") || name.ends_with("_lin"));
}

// The suffix gives the raw variant its own entry in byName_, so one file can be loaded both as
// colour and as raw values. LoadedTextureNames strips it again.
std::string KeyFor(std::string_view name, int mode) {
  std::string key = StripExtension(name);
  if (mode == 1) key += "#raw";
  return key;
}

}  // namespace

bool TextureManager::ModsLoaded() const {
  const mods::ModSet* set = mods::CurrentModSet();
  return set != nullptr && !set->Empty();
}

// ------------------------------------------------------------ loading

std::uint32_t TextureManager::CreateFromFtex(const std::string& key, const FtexTexture& texture, int mode) {
  gpu::Format format = texture.GpuFormat();
  if (mode == 1) format = LinearVariant(format);
  const std::uint64_t info = gpu::FormatInfo(format);
  if (info == 0) {
    LogWarn("texture: {} not loaded: pixel format {} is not supported", key, texture.format);
    return 0;
  }
  // The product is taken in 64 bits so large counts from a file cannot wrap. Passing this check is
  // what keeps the index f * mipCount + m below within mips.
  if (texture.mipCount == 0 || texture.faceCount == 0 ||
      texture.mips.size() < std::uint64_t{texture.mipCount} * texture.faceCount) {
    LogWarn("texture: {} not loaded: it has no mip levels", key);
    return 0;
  }
  const std::uint32_t faces = texture.faceCount;
  std::vector<std::vector<std::uint8_t>> joined;  // the faces of each level, for cube maps
  std::vector<TextureLevel> levels;
  // The bound of 32 keeps the shifts below defined, since shifting a 32-bit value by 32 or more is
  // not.
  for (std::uint32_t m = 0; m < texture.mipCount && m < 32; ++m) {
    TextureLevel level;
    // Each side stops at 1 on its own: a 256 x 64 texture has 2 x 1 at level 7, where 64 >> 7
    // alone would give 0.
    level.width = std::max(1u, texture.width >> m);
    level.height = std::max(1u, texture.height >> m);
    const std::uint64_t faceBytes = LayerBytes(info, level.width, level.height);
    if (faces == 1) {
      // A single face is not copied: the level points into the texture, which must stay alive
      // until Create returns.
      level.data = texture.mips[m].data();
      level.size = texture.mips[m].size();
    } else {
      // Growing the outer vector moves the inner ones without moving their bytes, so the data
      // pointers already stored in levels stay valid.
      std::vector<std::uint8_t>& all = joined.emplace_back();
      bool whole = true;
      for (std::uint32_t f = 0; f < faces; ++f)
        whole = whole && texture.mips[f * texture.mipCount + m].size() >= faceBytes;
      // If one face is short, the joined level stays empty. Create then treats it as incomplete
      // and starts after it or ends the chain before it.
      if (whole) {
        all.reserve(static_cast<std::size_t>(faceBytes * faces));
        for (std::uint32_t f = 0; f < faces; ++f) {
          // The mips are stored face by face, each with its whole chain: with 3 levels, level 1 of
          // face 2 is entry 2 * 3 + 1 = 7.
          const auto& mip = texture.mips[f * texture.mipCount + m];
          // Only faceBytes are taken of each face, as the upload expects the layers of a level
          // packed without gaps.
          all.insert(all.end(), mip.begin(), mip.begin() + static_cast<std::ptrdiff_t>(faceBytes));
        }
      }
      level.data = all.data();
      level.size = all.size();
    }
    levels.push_back(level);
  }
  return Create(key, format, levels, faces);
}

// Returns 0 both when there is no image to use and when the image cannot be decoded; in either
// case Load goes on to the ftex texture.
std::uint32_t TextureManager::LoadOverridePng(const std::string& key, std::string_view name, int mode) {
  if (overrides_ == nullptr) return 0;
  const std::string stem = StripExtension(name);
  // A stronger mod's .ftex wins over a weaker one's image; the image first
  // only of one mod's two.
  if (ModsLoaded() && mods::OverrideStrength(stem + ".ftex") < mods::OverrideStrength(stem + ".png")) return 0;
  const auto bytes = overrides_->FindOverride(stem + ".png");
  if (!bytes) return 0;
  MipLevels pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string error;
  // Mode 1 asks for the raw values, whatever the name says.
  const bool srgb = mode == 0 && ImageIsSrgb(stem);
  if (!EncodedImage{bytes->data(), bytes->size()}.Decode(srgb, kMaxImageDimension, pixels, width, height, error)) {
    LogWarn("mods: {}.png ignored: {}", stem, error);
    return 0;
  }
  std::vector<TextureLevel> levels;
  for (std::size_t m = 0; m < pixels.size(); ++m) {
    // The levels only point into pixels, which lives until Create has copied them into its staging
    // buffer.
    levels.push_back({std::max(1u, width >> m), std::max(1u, height >> m), pixels[m].data(), pixels[m].size()});
  }
  return Create(key, srgb ? gpu::Format::R8G8B8A8_SRGB : gpu::Format::R8G8B8A8_UNORM, levels);
}

// Index 0 is also the built-in white texture, so a failed load still gives a drawable index; found
// is what tells the caller that it failed.
std::uint32_t TextureManager::Load(const TextureSource& archive, std::string_view name, std::uint8_t& found, int mode) {
  found = 0;
  const std::string key = KeyFor(name, mode);
  if (key.empty() || device_ == nullptr) return 0;
  if (const auto it = byName_.find(key); it != byName_.end()) {
    // A decode queued for a texture made another way since (a mod's image,
    // Create) is never taken: it goes rather than keep its levels.
    if (mode == 0 && decodes_.erase(key) != 0) std::erase(decodeQueue_, key);
    found = 1;
    return it->second;
  }
  std::uint32_t index = LoadOverridePng(key, name, mode);
  if (index == 0) {
    std::shared_ptr<FtexTexture> texture;
    bool ok = false;
    bool decoded = false;
    const std::string stem = StripExtension(name);
    // Decodes are filed under the plain stem, not the key, so a raw request can take one as well;
    // CreateFromFtex applies the mode afterwards.
    if (const auto it = decodes_.find(stem); it != decodes_.end()) {
      // Decoded (or being decoded) ahead: that decode is the one, whatever
      // it gave.
      const std::shared_ptr<DecodeJob> job = it->second;
      // The local shared pointer keeps the job alive after its table entry is gone.
      decodes_.erase(it);
      std::erase(decodeQueue_, stem);
      const auto start = std::chrono::steady_clock::now();
      job->Wait();
      // Only the time spent waiting here is added, not what the decode took on a worker.
      readMilliseconds += MillisecondsSince(start);
      // The job's fields may be read only after Wait, because the task writes them.
      ok = job->ok && job->texture != nullptr;
      texture = job->texture;
      decoded = true;
    }
    if (!decoded) {
      const auto start = std::chrono::steady_clock::now();
      texture = std::make_shared<FtexTexture>();
      ok = LoadFtexTexture(archive, overrides_.get(), name, *texture);
      readMilliseconds += MillisecondsSince(start);
    }
    if (ok) index = CreateFromFtex(key, *texture, mode);
  }
  found = index != 0 ? 1 : 0;
  return index;
}

std::uint32_t TextureManager::LoadImageFile(const std::string& path, std::string_view name) {
  // The key is the name exactly as given; unlike in Load, no extension is stripped.
  if (const auto it = byName_.find(std::string(name)); it != byName_.end()) return it->second;
  // An unreadable file and an empty one both end up as no bytes and get the same message.
  const std::vector<std::uint8_t> bytes = ReadWholeFileBytes(path).value_or(std::vector<std::uint8_t>());
  MipLevels pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string error;
  if (bytes.empty() ||
      !EncodedImage{bytes.data(), bytes.size()}.Decode(true, kMaxImageDimension, pixels, width, height, error)) {
    LogWarn("textures: image {} not loaded: {}", path, bytes.empty() ? "cannot be read" : error);
    return 0;
  }
  std::vector<TextureLevel> levels;
  for (std::size_t m = 0; m < pixels.size(); ++m) {
    levels.push_back({std::max(1u, width >> m), std::max(1u, height >> m), pixels[m].data(), pixels[m].size()});
  }
  return Create(name, gpu::Format::R8G8B8A8_SRGB, levels);
}

// ------------------------------------------------------------ decode-ahead

void TextureManager::DecodeAhead(const TextureSource& archive, const std::vector<std::string>& paths) {
  // With mods loaded, Load may pick a mod's image instead, and the decode would go unused.
  if (ModsLoaded()) return;
  for (const std::string& path : paths) {
    std::string stem = StripExtension(path);
    // This also drops repeats within paths, since the first occurrence is already in decodes_.
    if (stem.empty() || byName_.contains(stem) || decodes_.contains(stem)) continue;
    auto job = std::make_shared<DecodeJob>();
    // A raw pointer, because a shared one captured by the job's own task would form a cycle and
    // the job would never be freed.
    DecodeJob* target = job.get();
    // The archive is captured by address, so it must outlive the decodes started here.
    const TextureSource* source = &archive;
    job->task = std::make_unique<ParallelTask>([target, source, stem, overrides = overrides_] {
      auto texture = std::make_shared<FtexTexture>();
      target->ok = LoadFtexTexture(*source, overrides.get(), stem, *texture);
      target->texture = std::move(texture);
    });
    decodes_.emplace(stem, std::move(job));
    // The stem is moved only now, after the table has taken its copy.
    decodeQueue_.push_back(std::move(stem));
  }
}

// False means finished, already taken or never requested; it does not say that the texture is
// loaded.
bool TextureManager::IsDecoding(std::string_view path) const {
  const auto it = decodes_.find(StripExtension(path));
  return it != decodes_.end() && !it->second->Finished();
}

// Takes at most count finished decodes without waiting for running ones. With A finished, B
// running, C finished and a count of 2, it loads A and C, returns 2 and leaves B queued.
int TextureManager::FinishDecoded(const TextureSource& archive, int count) {
  int taken = 0;
  for (std::size_t i = 0; i < decodeQueue_.size() && taken < count;) {
    const auto it = decodes_.find(decodeQueue_[i]);
    if (it == decodes_.end()) {
      decodeQueue_.erase(decodeQueue_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!it->second->Finished()) {
      ++i;
      continue;
    }
    // A copy, because Load erases the queue's own string.
    const std::string name = decodeQueue_[i];
    std::uint8_t found = 0;
    Load(archive, name, found, 0);  // takes the finished decode out of both tables
    // Load can return before it reaches the queue, for example when an override image was used, so
    // the entry is removed here if it is still in place.
    if (i < decodeQueue_.size() && decodeQueue_[i] == name)
      decodeQueue_.erase(decodeQueue_.begin() + static_cast<std::ptrdiff_t>(i));
    // Failed loads count too, so the result is the number of decodes handled, not of textures
    // made.
    ++taken;
  }
  return taken;
}

bool TextureManager::AddDecodedTexture(std::string_view path, std::shared_ptr<FtexTexture> texture) {
  const std::string stem = StripExtension(path);
  if (ModsLoaded() || stem.empty() || texture == nullptr || byName_.contains(stem) || decodes_.contains(stem))
    return false;
  auto job = std::make_shared<DecodeJob>();
  job->texture = std::move(texture);
  job->ok = true;
  // The job has no task, so it counts as finished at once. It is not put in decodeQueue_, so
  // FinishDecoded passes it by and it waits for a Load of its name.
  decodes_.emplace(stem, std::move(job));
  return true;
}

// Drops only decodes not yet taken; textures already created from these paths stay.
void TextureManager::ForgetDecodedTextures(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string stem = StripExtension(path);
    decodes_.erase(stem);
    std::erase(decodeQueue_, stem);
  }
}

void TextureManager::CancelDecodes() {
  decodes_.clear();  // each job's task is dropped or waited for
  decodeQueue_.clear();
}

}  // namespace hv
