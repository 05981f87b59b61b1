// 2D outline helpers behind the mesh kit's extrusions: signed area, inset
// and ear-clipping triangulation of simple polygons given as point lists
// (closed implicitly: the last point connects to the first).
//
// Counter-clockwise outlines have a positive area and inset inwards. The
// triangulation expects a counter-clockwise outline; when no ear is left
// (a self-intersecting or clockwise rest) it ends with a fan, so it always
// returns n - 2 triangles for n >= 3 points.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

// a * d - b * c: the z of the cross product of (a, b) and (c, d).
inline float Cross2D(float a, float b, float c, float d) { return a * d - b * c; }

// The local point of outline point (u, v) at extrusion coordinate x: outline
// u runs along local Z, v along local Y, the extrusion along local X.
inline glm::vec3 OutlinePoint(float u, float v, float x) { return glm::vec3(x, v, u); }

// Shoelace area: positive for counter-clockwise order, 0 for fewer than
// three points.
float OutlineArea(const std::vector<glm::vec2>& outline);

// One point per input point, moved by `distance` along the bisector of its
// two edges' left normals (so inwards for a counter-clockwise outline),
// lengthened to keep the edges `distance` apart; the lengthening is capped at
// 1 / 0.35 so that sharp corners do not shoot off. A point's edges run to
// the nearest points that do not coincide with it, so the copies of a
// repeated point inset together; points that all coincide stay put.
std::vector<glm::vec2> InsetOutline(const std::vector<glm::vec2>& outline, float distance);

// Ear clipping: corner indices, three per triangle, each triangle
// counter-clockwise for a counter-clockwise outline. Empty for fewer than
// three points.
std::vector<std::uint32_t> TriangulateOutline(const std::vector<glm::vec2>& outline);

// True when p lies strictly inside the counter-clockwise triangle a, b, c
// (more than 1e-9 inside each edge's cross product).
bool InsideTriangle2D(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c);

}  // namespace hv::game
