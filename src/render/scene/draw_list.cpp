/*
 * Turns draw items into a flat list of submesh draws and one shared matrix palette, and works out
 * which draws moved since the frame before. Build walks the items in order: it places the skin
 * matrices, looks up last frame's transform by identity, then emits a draw for each submesh that
 * is neither hidden nor excluded. Two hash maps carry the history and trade places at the end of
 * each Build, so Build has to run once per frame for the history to mean one frame.
 */
#include "render/scene/draw_list.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <glm/geometric.hpp>

#include "core/log.h"

namespace hv {
namespace {

// The item masks are four 64-bit words, so an index of 256 or more must not be looked up in them.
constexpr std::uint32_t kMaskableSubmeshes = 256;

// The f100-save flag last logged: -1 before the first house submesh. Kept
// for the process's life so the line appears once per change.
std::atomic<int> g_lastF100Flag{-1};

bool Contains(const std::string& path, const std::string& part) {
  return path.find(part) != std::string::npos;
}

}  // namespace

bool DrawExclusions::ExcludesItem(const std::string& path) const {
  return excludeSet && Contains(path, exclude);
}

bool DrawExclusions::ExcludesSubmesh(const std::string& path, std::uint32_t index) const {
  for (const auto& [part, entryIndex] : submeshes) {
    if (entryIndex == index && Contains(path, part)) return true;
  }
  return false;
}

DrawExclusions ParseDrawExclusions(const char* exclude, const char* excludeMesh) {
  DrawExclusions out;
  if (exclude != nullptr) {
    out.excludeSet = true;
    out.exclude = exclude;
  }
  if (excludeMesh != nullptr) {
    std::string_view rest(excludeMesh);
    while (true) {
      const std::size_t comma = rest.find(',');
      // On the last entry comma is npos and substr takes all that remains. As an example,
      // "a:1,b:2x,c" yields only the pair (a, 1).
      const std::string_view entry = rest.substr(0, comma);
      const std::size_t colon = entry.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view digits = entry.substr(colon + 1);
        std::uint32_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
          out.submeshes.emplace_back(std::string(entry.substr(0, colon)), index);
        }
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

const DrawExclusions& GetDrawExclusions() {
  static const DrawExclusions exclusions =
      ParseDrawExclusions(std::getenv("HV_DRAW_EXCLUDE"), std::getenv("HV_DRAW_EXCLUDE_MESH"));
  return exclusions;
}

std::uint64_t DrawListBuilder::DrawIdentity(std::uint64_t tag, const GpuMesh* mesh, std::uint64_t n) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mesh));
  // An untagged draw is known by its mesh address alone. With n = 0 the result is the base key
  // itself, which Build uses to count occurrences; the unsigned products may wrap. Since the
  // address takes part, history is found only while the mesh stays at the same address.
  const std::uint64_t key =
      tag != 0 ? (tag * 0x9E3779B97F4A7C15ull) ^ (address * 0xC2B2AE3D27D4EB4Full) : address << 12;
  return key + n * 0xD6E8FEB86659FD93ull;
}

template <class V>
std::size_t DrawListBuilder::KeyMap<V>::Slot(std::uint64_t key) const {
  // Mixes high bits into the low ones, because the mask keeps only low bits and an untagged base
  // key has twelve zero bits there. The mask needs a slot count that is a power of two and not
  // zero; Grow starts at 64 and doubles.
  std::uint64_t h = key ^ (key >> 29);
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

template <class V>
void DrawListBuilder::KeyMap<V>::Grow() {
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, kEmpty);
  // Only the slot table is rebuilt. Keys and values stay at their indices, so growing the table
  // moves no bone lists.
  for (std::size_t i = 0; i < size_; ++i) {
    std::size_t at = Slot(keys_[i]);
    while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(i);
  }
}

template <class V>
V& DrawListBuilder::KeyMap<V>::At(std::uint64_t key, bool* made) {
  // Keeps the table at most half full, so a probe always reaches an empty slot and ends: with 64
  // slots, the 33rd entry makes it 128. The returned reference holds only until a later At adds an
  // entry, which may reallocate the values.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  std::size_t at = Slot(key);
  while (slots_[at] != kEmpty) {
    if (keys_[slots_[at]] == key) {
      if (made != nullptr) *made = false;
      return values_[slots_[at]];
    }
    at = (at + 1) & (slots_.size() - 1);
  }
  // Entries past size_ are left over from before a Clear; they are reused before the vectors grow.
  if (size_ == values_.size()) {
    keys_.push_back(key);
    values_.emplace_back();
  } else {
    keys_[size_] = key;
    if constexpr (std::is_arithmetic_v<V>) {
      values_[size_] = V{};
    } else {
      values_[size_].Recycle();  // keeps the value's storage
    }
  }
  slots_[at] = static_cast<std::uint32_t>(size_);
  if (made != nullptr) *made = true;
  return values_[size_++];
}

template <class V>
const V* DrawListBuilder::KeyMap<V>::Find(std::uint64_t key) const {
  if (slots_.empty()) return nullptr;
  std::size_t at = Slot(key);
  // Entries are never removed one by one, so the first empty slot proves that the key is missing.
  while (slots_[at] != kEmpty) {
    if (keys_[slots_[at]] == key) return &values_[slots_[at]];
    at = (at + 1) & (slots_.size() - 1);
  }
  return nullptr;
}

template <class V>
void DrawListBuilder::KeyMap<V>::Clear() {
  std::fill(slots_.begin(), slots_.end(), kEmpty);
  size_ = 0;
}

void DrawListBuilder::Build(const std::vector<DrawItem>& items, bool historyValid, bool f100Save,
                            const DrawExclusions& exclusions) {
  draws_.clear();
  palette_.clear();
  keyCounts_.Clear();

  for (const DrawItem& item : items) {
    if (item.mesh == nullptr) continue;
    const GpuMesh& mesh = *item.mesh;

    float radius = 0.5f * glm::length(mesh.boundsMax - mesh.boundsMin);

    // Skin matrices, when they fit in the palette.
    std::int32_t paletteOffset = -1;
    const bool hasBones = item.boneCount > 0 && item.bones != nullptr;
    if (hasBones && mesh.skinned && palette_.size() + item.boneCount <= kMaxPaletteMatrices) {
      paletteOffset = static_cast<std::int32_t>(palette_.size());
      palette_.insert(palette_.end(), item.bones, item.bones + item.boneCount);
      // Bones can carry vertices outside the model's own bounds, so the sphere is widened: a
      // radius of 2 becomes 3.5, before the world scale is applied.
      radius = radius * 1.5f + 0.5f;
    }

    // Identity: the n-th occurrence of this tag and mesh in this gathering.
    const std::uint64_t baseKey = DrawIdentity(item.tag, item.mesh, 0);
    // The post-increment numbers equal pairs 0, 1, 2 in item order. The counts were cleared above,
    // so the numbering restarts with each Build.
    const std::uint64_t n = keyCounts_.At(baseKey)++;
    const std::uint64_t identity = DrawIdentity(item.tag, item.mesh, n);
    Remembered& now = current_.At(identity);
    now.world = item.world;
    now.bones.assign(item.bones, hasBones ? item.bones + item.boneCount : item.bones);

    std::int32_t previousTransform = -1;
    std::int32_t previousPaletteOffset = -1;
    const Remembered* before = historyValid ? previous_.Find(identity) : nullptr;
    if (before != nullptr) {
      const Remembered& old = *before;
      // Old and new bones can be compared only if this item got palette space and the bone count
      // is unchanged; this also bounds the memcmp below.
      const bool comparable = paletteOffset != -1 && old.bones.size() == item.boneCount;
      const bool bonesChanged =
          comparable && std::memcmp(old.bones.data(), item.bones, sizeof(glm::mat4) * item.boneCount) != 0;
      const bool sameWorld = std::memcmp(&old.world, &item.world, sizeof(glm::mat4)) == 0;
      // A jump (a warp, a cut between shots) draws still. It is tested before
      // the bones: skin palettes are in world space, so a skinned draw that
      // moved always has changed bones.
      const bool jumped = !(glm::length(glm::vec3(item.world[3]) - glm::vec3(old.world[3])) < 1.0f);
      std::size_t needed = 0;
      // A distance that is NaN fails the test above and so counts as a jump too.
      if ((sameWorld && !bonesChanged) || jumped) {
        needed = 0;
      } else if (bonesChanged) {
        needed = old.bones.size() + 1;
      } else {
        needed = 1;
      }
      // All or nothing: an item with 60 changed bones needs 61 matrices, and if they do not fit,
      // neither the old world nor the old bones are added.
      if (needed > 0 && palette_.size() + needed <= kMaxPaletteMatrices) {
        previousTransform = static_cast<std::int32_t>(palette_.size());
        palette_.push_back(old.world);
        if (bonesChanged) {
          previousPaletteOffset = static_cast<std::int32_t>(palette_.size());
          palette_.insert(palette_.end(), old.bones.begin(), old.bones.end());
        } else {
          // Unchanged bones need no second copy, so the previous offset points at this frame's
          // skin matrices.
          previousPaletteOffset = comparable ? paletteOffset : -1;
        }
      }
    }

    const glm::vec3 localCentre = 0.5f * (mesh.boundsMin + mesh.boundsMax);
    const glm::vec3 centre = glm::vec3(item.world * glm::vec4(localCentre, 1.0f));
    // The longest axis decides, so the sphere still covers the mesh under uneven scale: axes of
    // length 1, 2 and 1 double the radius.
    const float scale = std::max({glm::length(glm::vec3(item.world[0])), glm::length(glm::vec3(item.world[1])),
                                  glm::length(glm::vec3(item.world[2]))});
    radius *= scale;

    // Tested only after the history and palette work, so an excluded item still takes its
    // occurrence number and palette space and the other draws keep theirs.
    if (exclusions.ExcludesItem(mesh.name)) continue;

    const bool anyHidden = (item.hiddenSubmeshes[0] | item.hiddenSubmeshes[1] | item.hiddenSubmeshes[2] |
                            item.hiddenSubmeshes[3]) != 0;
    const bool groupsHidden = (~item.visibleGroups[0] | ~item.visibleGroups[1] | ~item.visibleGroups[2] |
                               ~item.visibleGroups[3]) != 0;
    const bool house = mesh.name == kF100HousePath;
    for (std::uint32_t i = 0; i < mesh.submeshes.size(); ++i) {
      // Submesh 70 is bit 6 of word 1.
      if (anyHidden && i < kMaskableSubmeshes && ((item.hiddenSubmeshes[i / 64] >> (i % 64)) & 1u) != 0) continue;
      if (exclusions.ExcludesSubmesh(mesh.name, i)) continue;
      const SubMesh& sub = mesh.submeshes[i];
      // A group the mesh does not have, or past the first 256, always shows.
      if (groupsHidden && sub.group < mesh.groups.size() && sub.group < kMaskableSubmeshes &&
          ((item.visibleGroups[sub.group / 64] >> (sub.group % 64)) & 1u) == 0)
        continue;
      GatheredDraw& d = draws_.emplace_back();
      d.flags = item.flags;
      d.mesh = item.mesh;
      d.submesh = &sub;
      d.world = item.world;
      d.tint = item.tint;
      d.emissive = item.emissive;
      d.material = item.materialOverride >= 0 ? item.materialOverride : static_cast<std::int32_t>(sub.material);
      d.paletteOffset = paletteOffset;
      d.previousTransform = previousTransform;
      d.previousPaletteOffset = previousPaletteOffset;
      d.centre = centre;
      d.radius = radius;
      d.hideMask = item.hideMask;
      d.handy = item.handy;
      d.noShadow = item.survival != 0 ? item.handy : 0;

      if (house && i < 2) {
        // The house's two floor layers overlap natively; a first play
        // separates them by 0.1 mm so they do not fight in depth.
        if (!f100Save) d.world[3][1] -= 0.0001f;
        const int flag = f100Save ? 1 : 0;
        // exchange returns the flag logged before, so the second floor submesh and later frames
        // stay silent until the flag changes.
        if (g_lastF100Flag.exchange(flag) != flag) {
          LogInfo("geometry: f100 threshold {}", f100Save ? "native overlap restored after loading the f100 save"
                                                          : "clean first-play floor separation (0.1 mm)");
        }
      }
    }
  }

  // This frame's transforms become the history for the next Build, and the older map is emptied
  // for reuse. They are recorded even when historyValid is false, so history is available again
  // one frame after a cut.
  std::swap(current_, previous_);
  current_.Clear();
}

}  // namespace hv
