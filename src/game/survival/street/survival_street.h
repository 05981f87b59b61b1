// The survival street's city while a night runs: the three tenement blocks
// placed three times with their turned fronts and pier sides, facade repeats
// along the street, a box shell closing them, the city ground in the road's
// material and the street map's fence along the fenced wall lines; and the
// street sheets model drawn two-sided for the night.
//
// The night calls Build when it starts (when it knows the road's material)
// and ShowBothSides on at its start and off at its stop; its draw collection
// calls AppendDraws first. World space, metres, y up. Main thread only.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "formats/model/mesh_data.h"
#include "game/survival/street/street_house_meshes.h"
#include "game/survival/street/street_walls.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
class ModelCache;
struct DrawItem;
}  // namespace hv

namespace hv::game {

inline constexpr char kStreetMapModel[] = "/Assets/qorv/environ/object/qorvsb/map/qorvsb_mapp001/scenes/qorvsb_mapp001.fmdl";
inline constexpr std::uint64_t kCityTag = 0x4349545900000000ull;  // "CITY"
inline constexpr std::uint64_t kCityShellTag = kCityTag + 0x1000;
inline constexpr std::uint64_t kCityGroundTag = kCityTag + 0x1001;

// Identity with the translation (x, 0, z).
glm::mat4 PlaceAt(float x, float z);
// Half a turn about y to (x, z): (px, py, pz) goes to (x - px, py, z - pz).
glm::mat4 PlaceTurnedAt(float x, float z);

// The edit of the fences: ranges 3 and 7's fence panel (z 1.8 to 5.777)
// laid along every fenced line, stretched to whole panels, with the closing
// post from range 3; every other range empty, the range count kept, the mesh
// named `key`. A corner outside the vertex list drops its triangle. The
// triangle count.
std::size_t BuildFencesMesh(MeshData& mesh, std::span<const StreetWall> lines, std::span<const std::uint8_t> fenced,
                            const std::string& key);
// The fences along the street's wall lines, cached under "<street map
// path>#street_fences" and kept by `holds`; null on failure.
const GpuMesh* BuildFences(ModelCache& cache, ModelHolds& holds);

class SurvivalStreet {
 public:
  struct Piece {
    const GpuMesh* mesh = nullptr;  // the model cache's
    glm::mat4 transform{1.0f};
    glm::vec4 factor{1.0f};
  };

  // Places everything on the first call (true once built; a failure is
  // final: this and every later call false, without cutting again), then
  // selects the ground of `roadMaterial`, built once per material.
  bool Build(ModelCache& cache, int roadMaterial, float roadTileLength);
  // On: the street sheets model's plain cache entry drawn two-sided, its
  // flags saved (a second on keeps the first saved); off: the saved flags
  // given back.
  void ShowBothSides(ModelCache& cache, bool on);
  // The pieces, then the shell and the ground; nothing before Build succeeded.
  void AppendDraws(std::vector<DrawItem>& out) const;

  // Calls f(mesh) for each mesh the street made itself (the shell and the
  // grounds; the pieces are the model cache's): their buffers go back only
  // through the scene renderer, before the street is destroyed.
  template <class F>
  void ForEachOwnedMesh(F&& f) {
    if (shell_ != nullptr) f(*shell_);
    for (auto& [material, ground] : grounds_) {
      if (ground != nullptr) f(*ground);
    }
  }

  const std::vector<Piece>& Pieces() const { return pieces_; }
  const GpuMesh* Ground() const { return ground_; }
  const GpuMesh* Shell() const { return shell_.get(); }
  bool Built() const { return built_; }
  // The boxes the last placing handed to the shell (for the tests).
  const std::vector<ShellBox>& LastShellBoxes() const { return lastBoxes_; }

 private:
  void AddPlacedPiece(const GpuMesh* mesh, const glm::mat4& placement, const glm::vec3& centre,
                      const glm::vec3& halfExtents);

  std::vector<Piece> pieces_;
  // The cache entries whose meshes the pieces draw.
  ModelHolds holds_;
  const GpuMesh* ground_ = nullptr;
  std::map<int, std::unique_ptr<GpuMesh>> grounds_;
  std::unique_ptr<GpuMesh> shell_;
  std::vector<bool> savedTwoSided_;
  bool attempted_ = false;
  bool built_ = false;
  std::vector<ShellBox> boxes_;
  std::vector<ShellBox> lastBoxes_;
};

}  // namespace hv::game
