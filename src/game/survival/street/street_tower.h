// The street scene's tenement tower, cut out of the street sheets model in
// three slabs that the street house stacks to any number of storeys: the
// base (up to 10 m, with a hole where the house's doorway goes), one storey
// (10 to 13.93 m) and the top (everything from 10 m up). Where the cut
// leaves a front panel with a deeper panel to its right, the cut adds the
// side wall that the model's front lacked.
//
// Coordinates: the model's own, turned a quarter turn about +Y into street
// space (metres, +Y up, the tower's front facing +Z) by TenementToStreet.
//
// The cut runs as the model cache's edit of the decoded model, once per
// part; the cache keeps the result under "<model path>#street_tower_<part>".
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/model/mesh_data.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

inline constexpr char kStreetSheetsModel[] =
    "/Assets/qorv/environ/object/qorvsb/map/qorvsb_mapp001/scenes/qorvsb_mapp001_buld001.fmdl";
// The facade material whose records get the street cut flag.
inline constexpr char kStreetFacadeMaterialSuffix[] = "qorvsb_mapp001_co004";
inline constexpr std::uint32_t kMaterialStreetCut = 0x10000000u;

enum class TowerPart : std::uint8_t { Base = 0, Storey = 1, Top = 2 };

struct TowerSlab {
  float lowest = 0.0f;   // model y kept from
  float highest = 0.0f;  // model y kept up to
  const char* name = "";
};
TowerSlab TowerSlabOf(TowerPart part);
// The model cache key of a part.
std::string TowerPartKey(TowerPart part);

// One front-facing triangle of the model as the side search sees it, in
// street coordinates: its x and y ranges and the depth of its first vertex.
struct FrontRect {
  float minX = 0.0f;
  float maxX = 0.0f;
  float minY = 0.0f;
  float maxY = 0.0f;
  float z = 0.0f;
};

// Model to street space: x' = z - 19.09, y' = y, z' = 35.99 - x; normal and
// tangent turned alike, the handedness and every other attribute kept.
void TenementToStreet(Vertex& out, const Vertex& v);
// a + (b - a) t on every float attribute; normal and tangent renormalised
// (a's when they collapse); a's handedness, joints and weights.
void LerpVertex(Vertex& out, const Vertex& a, const Vertex& b, float t);
// One clip of a convex polygon against the plane where coordinate `axis`
// (0 x, 1 y, 2 z) equals `value`, keeping the side below or above; points on
// the plane are kept either way. Fewer than three points left: empty.
void ClipPolygon(std::vector<Vertex>& out, const std::vector<Vertex>& in, int axis, float value, bool keepBelow);

// The front records of every +Z-facing triangle whose centroid lies in the
// tenement box.
std::vector<FrontRect> SurveyFront(const MeshData& mesh);
// The side behind the right-hand vertical edge a -> b of a front triangle,
// from a plain scan of every front record: how far behind a.z it reaches, or
// 0 when a neighbour as far forward covers 60 % of the edge or no neighbour
// lies 0.02 to 1.2 m deeper.
float SideDepth(const std::vector<FrontRect>& fronts, const Vertex& a, const Vertex& b);

struct TowerCut {
  std::size_t triangles = 0;  // after the cut, sides included
  std::size_t sides = 0;      // triangles of added sides
};
// Cuts `part` out of the decoded street model in place: new vertices in
// street space, one range per range of the source (so the submesh count
// stays), base vertex 0, the mesh named `key`. Corners outside the vertex
// list drop their triangle; ranges past the index list are cut short.
TowerCut CutTower(MeshData& mesh, TowerPart part, const std::string& key);

// The GPU mesh of a part, cut on the first call and the cache's afterwards;
// its ranges two-sided and the facade material flagged; `holds` keeps the
// entry for as long as the caller keeps the mesh. Null when the model cannot
// be read or cut.
const GpuMesh* BuildTowerPart(ModelCache& cache, TowerPart part, ModelHolds& holds);

}  // namespace hv::game
