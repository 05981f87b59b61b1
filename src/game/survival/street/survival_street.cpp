/*
 * Assembles the night's city from cut models, each with a placement, and turns it into draw items.
 * Build does the placing once and in a fixed order: it cuts the tenement meshes, fills the piece
 * and box lists, then makes the shell from those boxes and adds the fences. The ground is chosen
 * on each successful call. AppendDraws reads only what Build left behind, while ShowBothSides
 * changes the shared model cache entry and keeps its own saved state.
 */
#include "game/survival/street/survival_street.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "game/survival/street/range_triangles.h"
#include "game/survival/street/street_tenement.h"
#include "game/survival/street/street_tower.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

// A panel's length is its end less its start, 5.777 - 1.8 = 3.977, so the three must change
// together.
constexpr float kPanelStart = 1.8f;
constexpr float kPanelEnd = 5.777f;
constexpr float kPanelLength = 3.977f;

glm::mat4 TranslateBy(const glm::vec3& t) { return glm::translate(glm::mat4(1.0f), t); }

}  // namespace

glm::mat4 PlaceAt(float x, float z) { return TranslateBy({x, 0.0f, z}); }

glm::mat4 PlaceTurnedAt(float x, float z) {
  glm::mat4 m(1.0f);
  m[0] = {-1.0f, 0.0f, 0.0f, 0.0f};
  m[2] = {0.0f, 0.0f, -1.0f, 0.0f};
  m[3] = {x, 0.0f, z, 1.0f};
  return m;
}

// Reads the mesh's old arrays and writes new ones that replace them only at the end, because every
// panel copies the same source triangles again.
std::size_t BuildFencesMesh(MeshData& mesh, std::span<const StreetWall> lines, std::span<const std::uint8_t> fenced,
                            const std::string& key) {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  for (std::size_t k = 0; k < mesh.submeshes.size(); ++k) {
    SubMesh& range = mesh.submeshes[k];
    const auto first = static_cast<std::uint32_t>(indices.size());
    if (k == 3 || k == 7) {
      for (std::size_t l = 0; l < lines.size() && l < fenced.size(); ++l) {
        if (fenced[l] != 1) continue;
        const StreetWall& line = lines[l];
        const glm::vec2 start(line.x0, line.z0);
        const glm::vec2 d = glm::vec2(line.x1, line.z1) - start;
        const float length = glm::length(d);
        if (!(length > 0.0f)) continue;
        const glm::vec2 dir = d / length;
        // The first wall line is 19.25 m long: 19.25 / 3.977 = 4.84 gives 5 panels, each squeezed
        // by 19.25 / 19.885 = 0.968 so that they end at the line's end. A line too short to round
        // up to one still gets one panel.
        int panels = static_cast<int>(std::round(length / kPanelLength));
        if (panels < 2) panels = 1;
        const float stretch = length / (static_cast<float>(panels) * kPanelLength);
        // Turns the panel's +z onto the line's direction and its +x onto (dir.y, -dir.x), the same
        // axes the positions use below.
        const auto turn = [&](const glm::vec3& v) {
          return glm::vec3(v.x * dir.y + v.z * dir.x, v.y, -v.x * dir.x + v.z * dir.y);
        };
        for (int p = 0; p <= panels; ++p) {
          ForEachRangeTriangle(mesh, range, [&](std::size_t a, std::size_t b, std::size_t c) {
            const float z0 = mesh.vertices[a].position.z, z1 = mesh.vertices[b].position.z,
                        z2 = mesh.vertices[c].position.z;
            const float cz = z0 / 3.0f + z1 / 3.0f + z2 / 3.0f;
            // Half open, so a triangle centred right on the panel's end is not laid there as well
            // as at the next panel's start.
            if (cz < kPanelStart || cz >= kPanelEnd) return;
            if (p == panels) {
              // The run ends with the post at a panel's start (range 3's).
              const float spread = std::max({0.0f, z0, z1, z2}) - std::min({1e9f, z0, z1, z2});
              // The centroid limit alone would let in triangles that reach along the panel past
              // the line's end: corners at z 1.8, 1.8 and 2.6 have their centroid at 2.07, but
              // their spread of 0.8 keeps them out.
              if (k != 3 || cz > 2.1f || spread > 0.3f) return;
            }
            const auto m = static_cast<std::uint32_t>(vertices.size());
            for (const std::size_t corner : {a, b, c}) {
              Vertex v = mesh.vertices[corner];
              // In the closing pass p equals the panel count, so z 1.8 comes out at the full
              // length: 5 * 3.977 * 0.968 = 19.25.
              const float along = (v.position.z - kPanelStart + static_cast<float>(p) * kPanelLength) * stretch;
              const float across = v.position.x + 17.0f;
              v.position = {start.x + along * dir.x + across * dir.y, v.position.y,
                            start.y + along * dir.y - across * dir.x};
              v.normal = turn(v.normal);
              const glm::vec3 tangent = turn(glm::vec3(v.tangent));
              v.tangent = {tangent, v.tangent.w};
              vertices.push_back(v);
            }
            indices.insert(indices.end(), {m, m + 1, m + 2});
          });
        }
      }
    }
    // Set only now, since the triangle walk above still needed the range's old place in the index
    // list.
    range.firstIndex = first;
    range.indexCount = static_cast<std::uint32_t>(indices.size()) - first;
    range.baseVertex = 0;
  }
  mesh.vertices = std::move(vertices);
  mesh.indices = std::move(indices);
  mesh.name = key;
  return mesh.indices.size() / 3;
}

const GpuMesh* BuildFences(ModelCache& cache, ModelHolds& holds) {
  const std::string key = std::string(kStreetMapModel) + "#street_fences";
  const ModelEntry* entry = holds.Take(cache, key, cache.GetEdited(kStreetMapModel, key, [&](MeshData& mesh) {
    const std::size_t triangles = BuildFencesMesh(mesh, StreetWalls(), StreetWallFences(), key);
    LogInfo("street: the night's fences, {} triangles", triangles);
  }));
  return entry != nullptr ? entry->mesh.get() : nullptr;
}

void SurvivalStreet::AddPlacedPiece(const GpuMesh* mesh, const glm::mat4& placement, const glm::vec3& centre,
                                    const glm::vec3& halfExtents) {
  pieces_.push_back({mesh, placement, glm::vec4(1.0f)});
  boxes_.push_back({placement * TranslateBy(centre), halfExtents});
}

bool SurvivalStreet::Build(ModelCache& cache, int roadMaterial, float roadTileLength) {
  if (attempted_ && !built_) return false;
  if (!attempted_) {
    // Set before the cutting, so a return on failure leaves attempted_ without built_, which the
    // test above answers with false from then on.
    attempted_ = true;
    struct Cut {
      const GpuMesh* across;
      const GpuMesh* sides;
      const GpuMesh* streetWing;
      const GpuMesh* sideWing;
    };
    // All twelve meshes are cut before anything is placed, so a failure leaves no pieces behind.
    Cut cuts[3] = {};
    for (int t = 0; t < 3; ++t) {
      const Tenement& block = kTenements[t];
      const std::string name = block.name;
      const glm::vec2 frontLo(block.frontStrip[0], block.frontStrip[1]), frontHi(block.frontStrip[2], block.frontStrip[3]);
      const glm::vec2 streetLo(block.streetStrip[0], block.streetStrip[1]),
          streetHi(block.streetStrip[2], block.streetStrip[3]);
      Cut& c = cuts[t];
      c.across = CutTenement(cache, name + "_across", frontLo, frontHi, false, holds_);
      c.sides = BuildSides(cache, block, holds_);
      c.streetWing = CutTenement(cache, name + "_street_wing", streetLo, streetHi, true, holds_);
      c.sideWing = CutTenement(cache, name + "_side_wing", frontLo, frontHi, true, holds_);
      if (c.across == nullptr || c.sides == nullptr || c.streetWing == nullptr || c.sideWing == nullptr) {
        LogWarn("street: the tenements could not be cut from {}", kStreetSheetsModel);
        return false;
      }
    }

    // Every block at three placements: its front turned half about the
    // block's centre, its sides on that copy and where the front stands,
    // and a box.
    glm::mat4 p2(1.0f);
    p2[0] = {0.68305f, 0.0f, 0.730371f, 0.0f};
    p2[2] = {-0.730371f, 0.0f, 0.68305f, 0.0f};
    p2[3] = {24.00827f, 0.0f, 194.6185f, 1.0f};
    const glm::mat4 placements[3] = {glm::mat4(1.0f), PlaceAt(0.512074f, 97.65f), p2};
    for (const glm::mat4& p : placements) {
      for (int t = 0; t < 3; ++t) {
        const Tenement& block = kTenements[t];
        const float x0 = block.block[0], z0 = block.block[1], x1 = block.block[2], z1 = block.block[3];
        // x0 + x1 is twice the centre, so the half turn leaves the centre in place: with x from 10
        // to 30, 20 goes to 40 - 20 = 20 and 10 goes to 30.
        const glm::mat4 turned = p * PlaceTurnedAt(x0 + x1, z0 + z1);
        pieces_.push_back({cuts[t].across, turned, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f)});
        pieces_.push_back({cuts[t].sides, turned, glm::vec4(1.0f)});
        pieces_.push_back({cuts[t].sides, p, glm::vec4(1.0f)});
        // The box stands on the ground, 19.5 m high, and stops 1 m short of the block's edge on
        // each side.
        boxes_.push_back({p * TranslateBy({(x0 + x1) / 2.0f, 9.75f, (z0 + z1) / 2.0f}),
                          {(x1 - x0) / 2.0f - 1.0f, 9.75f, (z1 - z0) / 2.0f - 1.0f}});
      }
    }

    // Facade repeats along the street.
    const Cut& south = cuts[0];
    const Cut& west = cuts[2];
    for (const float z : {27.2f, 73.2f, 125.2f, 183.0f, 214.5f}) {
      AddPlacedPiece(south.streetWing, PlaceAt(41.75f, z - 0.6f), {17.05f, 9.75f, 16.8f}, {2.0f, 9.75f, 16.5f});
    }
    struct Scaled {
      float x, z, s;
    };
    for (const Scaled w : {Scaled{-34.35f, -31.49f, 1.0f}, Scaled{-34.35f, -62.98f, 1.0f},
                           Scaled{-34.35f, 28.641796f, 1.0505f}, Scaled{-34.35f, 61.722042f, 1.0505f},
                           Scaled{-41.35f, 118.6f, 1.0f}, Scaled{-41.35f, 150.1f, 1.0f}}) {
      glm::mat4 placement = PlaceAt(w.x, w.z);
      // Stretches along z only and leaves the shift alone; at 1.0505 the piece's 33 m box grows
      // with it to 34.67 m.
      placement[2] *= w.s;
      AddPlacedPiece(west.streetWing, placement, {-21.45f, 9.75f, 72.1f}, {2.0f, 9.75f, 16.5f});
    }
    for (const float x : {14.0f, 45.5f, -80.0f, -48.5f}) {
      AddPlacedPiece(south.sideWing, PlaceAt(x - 14.25f, 291.4f), {30.0f, 9.75f, 3.4f}, {16.5f, 9.75f, 2.0f});
    }
    AddPlacedPiece(south.sideWing, PlaceTurnedAt(-6.75f, 19.6f), {30.0f, 9.75f, 3.4f}, {16.5f, 9.75f, 2.0f});

    // Needs the finished box list, so every piece that adds a box must be placed before this.
    BuildCityShell(shell_, cache, boxes_);
    if (const GpuMesh* fences = BuildFences(cache, holds_))
      pieces_.push_back({fences, glm::mat4(1.0f), glm::vec4(1.0f)});
    built_ = true;
    lastBoxes_ = std::move(boxes_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    boxes_.clear();
  }

  // The lookup makes an empty slot for a new material. A slot left empty is tried again on the
  // next call, and a filled one keeps the tile length it was built with.
  std::unique_ptr<GpuMesh>& ground = grounds_[roadMaterial];
  if (ground == nullptr) BuildCityGround(ground, cache, roadMaterial, roadTileLength);
  ground_ = ground.get();
  return true;
}

void SurvivalStreet::ShowBothSides(ModelCache& cache, bool on) {
  // The saved list doubles as the state: empty means the flags are untouched, so an off without an
  // on does nothing.
  if (!on && savedTwoSided_.empty()) return;
  const ModelEntry* entry = cache.Get(kStreetSheetsModel);
  if (entry == nullptr || entry->mesh == nullptr) return;
  std::vector<SubMesh>& ranges = entry->mesh->submeshes;
  if (on) {
    if (!savedTwoSided_.empty()) return;  // the first saved flags stay
    for (SubMesh& range : ranges) {
      savedTwoSided_.push_back(range.doubleSided != 0);
      range.doubleSided = 1;
    }
    return;
  }
  for (std::size_t i = 0; i < ranges.size() && i < savedTwoSided_.size(); ++i) {
    ranges[i].doubleSided = savedTwoSided_[i] ? 1 : 0;
  }
  savedTwoSided_.clear();
}

void SurvivalStreet::AppendDraws(std::vector<DrawItem>& out) const {
  if (!built_) return;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    DrawItem item;
    item.mesh = pieces_[i].mesh;
    item.world = pieces_[i].transform;
    item.tint = pieces_[i].factor;
    // Tags follow the piece's position and must stay below the shell's at 0x1000; Build places 44
    // pieces at most.
    item.tag = kCityTag + i;
    out.push_back(item);
  }
  if (shell_ != nullptr) {
    DrawItem item;
    item.mesh = shell_.get();
    item.tag = kCityShellTag;
    out.push_back(item);
  }
  if (ground_ != nullptr) {
    DrawItem item;
    item.mesh = ground_;
    item.tag = kCityGroundTag;
    out.push_back(item);
  }
}

}  // namespace hv::game
