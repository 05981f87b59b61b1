// A small street sheets model for the street tower's tests, written with our
// fmdl writer: the tenement's front panels (normal -X in model space, which
// faces +Z on the street) with neighbours at several depths, triangles on and
// across the storey heights, triangles at the doorway's box, and panels
// outside the tenement. Our own content.
//
// Model coordinates, metres. Street space is x' = z - 19.09, y' = y,
// z' = 35.99 - x.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

inline constexpr char kStreetSheetsModelPath[] =
    "/Assets/qorv/environ/object/qorvsb/map/qorvsb_mapp001/scenes/qorvsb_mapp001_buld001.fmdl";
inline constexpr char kStreetFacadeMaterial[] = "street_qorvsb_mapp001_co004";
inline constexpr char kStreetTrimMaterial[] = "street_qorvsb_mapp001_tr001";

// Mesh 0 (material 0, the facade): three piers at x = 12, each a 1 x 3 m
// panel over z z0..z0 + 1, y 0..3, with its right-hand neighbour over
// z0 + 1..z0 + 2: 0.5 m deeper (z0 = 0), 1.3 m deeper (z0 = 4) and at the
// same depth covering y 0..2 (z0 = 8); then, at x = 12 over z 12..13, 14..15,
// 16..17 and 20..21, one triangle each over y 7..10, 10..13, 9..11 and
// 13..15. Mesh 1 (material 1): a panel at x = 25 (outside the tenement),
// a triangle at x = 14.44 touching the doorway's box, one inside it and one
// straddling it (all three facing +Z in model space), and in each of the
// north and west tenement blocks' strips a pier with a neighbour 0.5 m deeper
// (world x 12, z 50..51 facing -x; x -20, z 55..56 facing +x).
std::vector<std::uint8_t> StreetSheetsModel();

}  // namespace hv::test
