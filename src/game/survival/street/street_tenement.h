// Pieces of the street sheets model for the survival street's city: the
// strips of the three tenement blocks cut out of it, and the side faces that
// the piers standing out of a tenement's facades lack.
//
// Coordinates are the game's world coordinates in metres, y up; each piece
// is a model-cache entry made by an edit of the decoded street sheets model
// (the number of submesh ranges kept). Main thread only.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <string>

#include "formats/model/mesh_data.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

// One tenement block: its footprint, the strip along the facade that faces
// the street (with the x direction that facade faces) and the strip along
// the facade that faces -z; rectangles as min x, min z, max x, max z.
struct Tenement {
  const char* name = "";
  float block[4] = {};
  float streetStrip[4] = {};
  float streetDirection = 1.0f;
  float frontStrip[4] = {};
};

// "south", "north" and "west", in that order.
extern const Tenement kTenements[3];

// min x <= px <= max x and min z <= pz <= max z; false when a value is NaN.
bool InsideXZ(float px, float pz, float minX, float minZ, float maxX, float maxZ);

// The edit of a cut: keeps the triangles whose centre (x0/3 + x1/3 + x2/3,
// likewise z) lies in lo..hi, with dropParts none of ranges 4, 7 and 8;
// kept vertices are shared and numbered in first use; every range keeps its
// place (base vertex 0) and the mesh is named `key`. A corner outside the
// vertex list drops its triangle; a range past the index list is cut to it.
// The kept triangle count.
std::size_t CutTenementMesh(MeshData& mesh, const std::string& key, glm::vec2 lo, glm::vec2 hi, bool dropParts);

// The edit of the pier sides: every range's quads behind the pier edges of
// the tenement's street and front facades, nothing else; the mesh named
// `key`. The quad count.
std::size_t BuildPierSidesMesh(MeshData& mesh, const Tenement& tenement, const std::string& key);

// The piece named `name` (a tenement name and "_across", "_street_wing" or
// "_side_wing"), cached under "<street sheets path>#street_block_<name>":
// cut on the first call; on every call its ranges are made two-sided without
// shadows and the facade material gets the street cut flag. `holds` keeps
// the entry for as long as the caller keeps the mesh. Null when the model
// cannot be had.
const GpuMesh* CutTenement(ModelCache& cache, const std::string& name, glm::vec2 lo, glm::vec2 hi, bool dropParts,
                           ModelHolds& holds);

// The pier sides of one tenement, cached under "<street sheets
// path>#street_block_sides_<tenement name>" and kept by `holds`; null on
// failure.
const GpuMesh* BuildSides(ModelCache& cache, const Tenement& tenement, ModelHolds& holds);

}  // namespace hv::game
