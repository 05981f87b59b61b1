// The survival night's changes to the street's shared caches, and their
// undoing: the road paved with one asphalt mapped from above, two props
// lifted off the surfaces they flicker against, and untextured props
// dressed in textures of other street assets.
//
// Each change is made when a night starts (on) and undone when it stops
// (off). The changes land in the model cache's GPU meshes (vertex buffers
// rewritten through gpu::UploadBuffer, which waits for its copy) and in the
// texture manager's material table (records rewritten by SetMaterial); off
// gives back every record and every vertex as it was before on, so the rest
// of the game sees the street unchanged once the night is over. Off is safe
// in any state; a second on while on changes nothing. A model or texture
// missing from the player's game data leaves its part of the change out.
//
// Threads: main thread only (the night's start and stop).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/model/mesh_data.h"
#include "render/textures/texture_manager.h"

namespace hv {
class ModelCache;
}  // namespace hv

namespace hv::game {

// The road's texture repeats every this many metres in x and in z; the
// street builder lays the ground beyond the street with the same tile.
inline constexpr float kRoadTile = 6.347572f;

inline constexpr char kStreetCarModel[] = "/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001.fmdl";
inline constexpr char kStreetCarVariantModel[] =
    "/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001_vrtn001.fmdl";

// Material flags the dressing sets (what they change is the renderer's
// business): the two road meshes' shared asphalt, and the street's and the
// cars' other materials, which keep their highlights to the pixel.
inline constexpr std::uint32_t kMaterialRoadAsphalt = 0x08000000u;
inline constexpr std::uint32_t kMaterialSharpHighlights = 0x20000000u;

// One material record as it was before the night changed it.
struct MaterialSave {
  std::uint32_t index = 0;
  MaterialRecord record;
};

class SurvivalDressing {
 public:
  // The street map's cross street (range 4) given the street's material
  // (range 15), both road meshes re-mapped from above with one kRoadTile
  // tile and lowered toward the street's south end by up to a millimetre,
  // their vertices uploaded into the cached GPU mesh, and the street's and
  // the parked cars' other materials marked kMaterialSharpHighlights. A map
  // with fewer than 16 ranges or without a GPU mesh is left alone without a
  // line; one whose ranges 4 and 15 are not the two roads is left alone
  // with a warning; one that cannot be read again keeps the cross street's
  // new material only.
  void PaveStreet(ModelCache& cache, bool on);
  // The garbage pile 3 mm up and the wall 3 mm back in z, their decoded
  // vertices uploaded into their cached GPU meshes; one warning for each
  // prop that cannot be moved, the other is moved still.
  void LiftProps(ModelCache& cache, bool on);
  // The untextured meshes of five props (the case, the catwalk and the
  // plant's "leaf", "adobe" and "iron" meshes) given the base colour,
  // normal and specular textures of the can, the tree's leaf or the carton;
  // a texture missing from the archive keeps the material's own for its
  // slot, and a material shared by several meshes is dressed once.
  void DressProps(ModelCache& cache, bool on);

  // The street's material while the street is paved, else -1; the night
  // hands it to the street builder.
  std::int32_t StreetMaterial() const { return streetMaterial_; }
  // The cross street's material while paved, else -1.
  std::int32_t CrossMaterial() const { return crossMaterial_; }
  const std::vector<MaterialSave>& HighlightSaves() const { return highlightSaves_; }
  const std::vector<MaterialSave>& DressSaves() const { return dressSaves_; }
  // How many props are lifted now.
  std::size_t LiftedProps() const { return liftedProps_.size(); }

 private:
  struct LiftedProp {
    std::string path;
    std::vector<Vertex> vertices;  // as decoded, before the lift
  };

  void UnpaveStreet(ModelCache& cache);
  // Marks `material` kMaterialSharpHighlights, saving it first; the roads'
  // two materials, one already saved and one outside the table are skipped.
  void KeepHighlights(TextureManager& textures, std::uint32_t material);

  std::int32_t crossMaterial_ = -1;
  MaterialRecord crossSaved_;
  std::int32_t streetMaterial_ = -1;
  MaterialRecord streetSaved_;
  std::vector<MaterialSave> highlightSaves_;
  std::vector<Vertex> roadVertices_;  // the street map's vertices as read, while paved
  std::vector<LiftedProp> liftedProps_;
  std::vector<MaterialSave> dressSaves_;
};

}  // namespace hv::game
