// A small street map model for the survival street, written with our fmdl
// writer. Our own content. Sixteen ranges:
//   3 and 7  the fence (range 3 a panel of boards between z 1.8 and 5.777
//            with a post at its start, range 7 a top rail over the same
//            panel), running along z, 17 m across at x = 0;
//   15       the street: a strip 11.5 m wide (x -7 .. 4.5) from z -14 to 200,
//            rows of quads meeting at z 94;
//   4        the cross street: a strip from x -20 to 14 between z 88 and 100,
//            on its own material, with one triangle that reaches the
//            street's south-east corner (x 4.5, z -14): the two roads share
//            that vertex as the reader decodes them (the model cache drops
//            the triangle from its GPU mesh, with its warning);
//   others   a little geometry each (some of it inside the panel's z span),
//            two kerb ranges sharing one material.
// The roads carry texture coordinates along each strip and a tangent along
// z, so that a re-mapping from above shows in every field it writes.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

inline constexpr char kStreetMapModelPath[] =
    "/Assets/qorv/environ/object/qorvsb/map/qorvsb_mapp001/scenes/qorvsb_mapp001.fmdl";

// Triangles of range 3's boards (z 2.0 .. 5.6), of its post (z 1.8 .. 2.0)
// and of range 7's rail.
inline constexpr int kFenceBoardTriangles = 4;
inline constexpr int kFencePostTriangles = 2;
inline constexpr int kFenceRailTriangles = 2;

// The map's materials: the fence's and the filler ranges', the kerbs'
// (ranges 1 and 2), the cross street's and the street's; the last two name
// base colour textures of their own (synthetic_street_props.h holds them).
inline constexpr int kStreetMapMaterials = 5;
inline constexpr char kStreetAsphaltTexture[] = "/Assets/qorv/synthetic/street/asphalt_bsm";
inline constexpr char kCrossAsphaltTexture[] = "/Assets/qorv/synthetic/street/cross_asphalt_bsm";

struct StreetMapOptions {
  int ranges = 16;                 // fewer leave the last ones out (15: no street)
  bool sameRoadMaterials = false;  // the cross street on the street's material
  bool sharedRoadVertex = true;    // the cross street's triangle on the street's corner
  int roadRows = 4;                // rows of quads of each road (even; the street meets z 94)
  int fillerQuads = 1;             // quads of each other range away from the fence
};

std::vector<std::uint8_t> StreetMapModel(const StreetMapOptions& options = {});

// The number of vertices StreetMapModel writes.
std::uint32_t StreetMapVertexCount(const StreetMapOptions& options = {});

}  // namespace hv::test
