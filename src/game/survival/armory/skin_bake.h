// The bake of a weapon skin onto a surface loaded from the survival node
// files: the skin's pattern is projected triplanar from the surface's 3-D
// positions and painted into textures laid out in the surface's own texture
// space, so it keeps its scale and direction across seams and parts.
//
// A still bake is a 1024 x 1024 albedo (sRGB) and srm (linear) pair with
// full mip chains; an animated mythic skin on a metal surface adds twelve
// 512 x 512 albedo frames. Bakes are cached by "survival_bake_<skin>_<source>"
// with the number of material slots that show them, and let go least recently
// used first (never one that a slot shows) once the cache holds more than
// 384 MiB; a let-go bake's textures are released by the first bake call at
// least 1.5 s later, when the GPU can no longer be drawing with them. A part
// of a bake (the pair, or the frames) whose textures cannot all be created
// is neither kept nor counted, and is painted again only 10 s later.
//
// Threads: BakeSkin, SetSlotBake and the cache belong to the main thread and
// take no lock. Only the texel painting runs in parallel, as at most 32 row
// chunks on the worker pool with the calling thread taking chunks too; the
// map, the skin and the source are read-only meanwhile.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/models/armory_models.h"
#include "gpu/types.h"
#include "render/textures/texture_manager.h"

namespace hv::game {

// The textures of one bake; 0 means absent, all zero when nothing was baked.
struct BakeTextures {
  std::int32_t albedo = 0;
  std::int32_t srm = 0;
  std::array<std::int32_t, 12> frames{};
};

}  // namespace hv::game

namespace hv::game::survival_armory {

inline constexpr int kBakeSize = 1024;
inline constexpr int kBakeFrameSize = 512;
inline constexpr int kBakeFrameCount = 12;
inline constexpr std::int64_t kStillBakeBytes = 11184810;   // two 1024 x 1024 RGBA8 chains
inline constexpr std::int64_t kFrameBakeBytes = 16777216;   // twelve 512 x 512 RGBA8 frames, counted whole
inline constexpr std::int64_t kBakeBudgetBytes = 402653184;  // 384 MiB
inline constexpr std::int64_t kBakeReleaseDelayNs = 1499999999;
inline constexpr std::int64_t kBakeRetryDelayNs = 10'000'000'000;  // after textures could not be created
inline constexpr int kBakeDilatePasses = 6;
inline constexpr int kBakeMaxChunks = 32;

// What the bake asks of the texture manager; tests hand in their own.
class BakeTextureTable {
 public:
  virtual ~BakeTextureTable() = default;
  // Creates a one-layer texture from its levels (largest first); 0 when it
  // cannot. The level bytes are read only during the call.
  virtual std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) = 0;
  virtual std::uint32_t AddRef(std::uint32_t index) = 0;
  virtual std::uint64_t Release(std::uint32_t index) = 0;
  // Textures created while this count is above 0 are releasable.
  virtual int& ReleasableCreations() = 0;
};

class ManagerBakeTable final : public BakeTextureTable {
 public:
  explicit ManagerBakeTable(TextureManager& textures) : textures_(textures) {}
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    return textures_.Create(name, format, levels, 1, false);
  }
  std::uint32_t AddRef(std::uint32_t index) override { return textures_.AddRef(index); }
  std::uint64_t Release(std::uint32_t index) override { return textures_.Release(index); }
  int& ReleasableCreations() override { return textures_.releasableCreations; }

 private:
  TextureManager& textures_;
};

// One cached bake.
struct BakeEntry {
  std::int32_t albedo = 0;
  std::int32_t srm = 0;
  std::array<std::int32_t, 12> frames{};
  bool frames_baked = false;
  std::int64_t bytes = 0;
  std::uint64_t last_use = 0;
  std::int32_t references = 0;  // material slots that show this bake
};

// Textures of a let-go bake waiting out the GPU's use of them.
struct PendingRelease {
  std::int64_t time = 0;  // nanoseconds of the bake clock at letting go
  std::vector<std::int32_t> textures;
};

// Which source triangle covers each texel (row = v, column = u), with its
// barycentric weights, and the brightness factor of the surface's image.
struct BakeMap {
  std::int32_t size = 0;
  std::vector<std::int32_t> triangle;  // -1 for none
  std::vector<glm::vec3> weights;
  std::vector<float> detail;
};

// Bakes skin `skinId` (clamped as SkinById does) onto `source`, or finds the
// bake in the cache; `animate` asks for the mythic frames. All zeros for
// skin 0, a source without triangles, or when the pair's textures could not
// be created; frames that could not be created stay 0.
BakeTextures BakeSkin(BakeTextureTable& textures, const SkinBakeSource& source, int skinId, bool animate);
BakeTextures BakeSkin(TextureManager& textures, const SkinBakeSource& source, int skinId, bool animate);
// Records that material slot `material` now shows the bake of `source` with
// `skinId` (none for a null source or a skin of 0 or below), moving one
// reference from the bake it showed before.
void SetSlotBake(BakeTextureTable& textures, int material, const SkinBakeSource* source, int skinId);
void SetSlotBake(TextureManager& textures, int material, const SkinBakeSource* source, int skinId);

// "survival_bake_<skinId>_<source name>".
std::string BakeKey(int skinId, const SkinBakeSource& source);
// The same key formed into `buffer`, reusing its storage; returns it.
const std::string& FormBakeKey(std::string& buffer, int skinId, const SkinBakeSource& source);

// --- the stages of a bake, for tests and benchmarks ---

// The coverage of `source` at size `n`, dilated six texels, with the detail
// factors of its image (all 1.0 without a usable one).
BakeMap BuildBakeMap(const SkinBakeSource& source, int n);
// Model units per pattern tile for a channel of the skin.
float BakeTileSize(const WeaponSkin& skin, int channel);
// The filigree's projection axis (0 x, 1 y, 2 z), or -1 when the bake has
// none (another pattern, not metal, a frame, or no triangles).
int FiligreeAxis(const WeaponSkin& skin, const SkinBakeSource& source, int frame);
// Paints the map into `albedo` and, when given, `srm` (N x N RGBA8 each);
// frame -1 is the still image, 0-11 a mythic frame. The rows are split into
// min(N, chunks) chunks on the worker pool; one chunk, or N below 2, runs
// inline.
void PaintBake(const BakeMap& map, const WeaponSkin& skin, const SkinBakeSource& source, int frame,
               std::vector<std::uint8_t>& albedo, std::vector<std::uint8_t>* srm, int chunks = kBakeMaxChunks);
// The mip chain of an n x n RGBA8 image down to 1 x 1, level 0 first; sRGB
// colour is averaged in linear light.
std::vector<std::vector<std::uint8_t>> BakeMipChain(std::vector<std::uint8_t> level0, int n, bool srgb);
// A painted channel as a byte: int(clamp(v, 0, 1) x 255 + 0.5); NaN gives 0.
// Inline: the painting stores six for every texel.
inline std::uint8_t BakeByte(float value) {
  // Written so that NaN takes the 0 branch.
  const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

// --- the cache, for tests and benchmarks ---

const BakeEntry* FindBake(std::string_view key);
std::int64_t BakedTotal();
std::size_t PendingReleaseCount();
// Forgets every bake, slot and pending release without releasing anything.
void ResetBakeCacheForTesting();
// Replaces the performance counter (nanoseconds); empty restores it.
void SetBakeClockForTesting(std::function<std::int64_t()> clock);
// PaintTexel calls since the process started.
std::uint64_t BakePainterCalls();

}  // namespace hv::game::survival_armory
