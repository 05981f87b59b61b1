// The gathered draw list of a frame: one entry per visible submesh of every
// draw item, with the frame's matrix palette (skin matrices, previous world
// matrices and previous skin matrices) and the draw identities that carry
// one frame of transform history for motion vectors.
//
// A draw's identity hashes its tag and mesh, plus how often that pair
// occurred earlier in the same gathering, so two items of one mesh and tag
// keep their identities from frame to frame as long as their order holds.
// A previous transform is appended only for draws that moved by less than
// 1.0 or whose bones changed; still draws (exact float equality) and jumps
// cost no palette space. The palette holds at most 16384 matrices: a skinned
// item that does not fit is drawn unskinned, a previous transform that does
// not fit is dropped (the draw counts as still). Nothing is logged for it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/model/mesh_data.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv {

struct GatheredDraw {
  std::uint32_t flags = 0;
  const GpuMesh* mesh = nullptr;
  const SubMesh* submesh = nullptr;
  glm::mat4 world{1.0f};
  glm::vec4 tint{1.0f};
  float emissive = 0.0f;  // the draw item's own light
  std::int32_t material = 0;
  std::int32_t paletteOffset = -1;
  std::int32_t previousTransform = -1;
  std::int32_t previousPaletteOffset = -1;
  glm::vec3 centre{0.0f};
  float radius = 0.0f;
  std::uint8_t hideMask = 0;      // bit 0 camera view, bit 1 mirror view
  std::uint8_t occludedMask = 0;  // bit 0: an occluder hides it in the camera view
  std::uint8_t reserved = 0;
  std::uint8_t handy = 0;
  std::uint8_t noShadow = 0;
};

// The HV_DRAW_EXCLUDE and HV_DRAW_EXCLUDE_MESH switches.
struct DrawExclusions {
  bool excludeSet = false;  // HV_DRAW_EXCLUDE present (an empty text excludes every item)
  std::string exclude;
  std::vector<std::pair<std::string, std::uint32_t>> submeshes;  // name part, submesh index

  // Whether an item of this mesh path is left out.
  bool ExcludesItem(const std::string& path) const;
  // Whether submesh `index` of a mesh of this path is left out.
  bool ExcludesSubmesh(const std::string& path, std::uint32_t index) const;
};

// Parses the two switches (null when unset). Submesh entries are separated
// by commas, each "name:index" with a decimal index; entries without a colon
// or with an index that does not parse whole are ignored.
DrawExclusions ParseDrawExclusions(const char* exclude, const char* excludeMesh);
// The process's switches, read once.
const DrawExclusions& GetDrawExclusions();

// The mesh whose first two submeshes get the floor separation.
inline constexpr const char* kF100HousePath =
    "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_vrtn001.fmdl";

class DrawListBuilder {
 public:
  static constexpr std::uint32_t kMaxPaletteMatrices = 16384;

  // Rebuilds the draw list and the palette from the items. `historyValid`
  // is false after a camera cut (no previous transforms this frame);
  // `f100Save` is the renderer's f100-save flag. Swaps the identity maps at
  // the end.
  void Build(const std::vector<DrawItem>& items, bool historyValid, bool f100Save, const DrawExclusions& exclusions);

  const std::vector<GatheredDraw>& Draws() const { return draws_; }
  std::vector<GatheredDraw>& Draws() { return draws_; }
  const std::vector<glm::mat4>& Palette() const { return palette_; }

  // The identity of an item's draw for a mesh address and tag, the n-th of
  // that pair in one gathering.
  static std::uint64_t DrawIdentity(std::uint64_t tag, const GpuMesh* mesh, std::uint64_t n);

 private:
  struct Remembered {
    glm::mat4 world{1.0f};
    std::vector<glm::mat4> bones;
    void Recycle() {
      world = glm::mat4(1.0f);
      bones.clear();
    }
  };

  // A map from 64-bit keys with open addressing whose slots and values keep
  // their storage when cleared, so that a warm frame allocates nothing (the
  // remembered bone lists keep their capacity too).
  template <class V>
  class KeyMap {
   public:
    // The value under `key`, made (as a recycled value) when missing.
    V& At(std::uint64_t key, bool* made = nullptr);
    const V* Find(std::uint64_t key) const;
    void Clear();

   private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::size_t Slot(std::uint64_t key) const;
    void Grow();
    std::vector<std::uint32_t> slots_;  // index into keys_/values_, or kEmpty
    std::vector<std::uint64_t> keys_;
    std::vector<V> values_;
    std::size_t size_ = 0;
  };

  std::vector<GatheredDraw> draws_;
  std::vector<glm::mat4> palette_;
  KeyMap<Remembered> current_;
  KeyMap<Remembered> previous_;
  KeyMap<std::uint64_t> keyCounts_;
};

}  // namespace hv
