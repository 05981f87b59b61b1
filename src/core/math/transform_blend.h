// Blending two world transforms of one object between game ticks: the
// previous tick's (factor 0) and the current one's (factor 1). Rotations
// turn along the shorter arc, each axis scales linearly, the position moves
// linearly; a jump over 1.0 unit, and matrices that a rotation cannot
// describe (a degenerate axis, a mirror), are not swept through quaternions.
//
// Matrices are glm's column-major 4x4: columns 0..2 the scaled axes, column
// 3 the translation. Nothing here allocates; every output may alias an input.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace hv {

// The first rule that applies: t >= 1 gives b; a equal to b in all sixteen
// values gives b (a NaN makes them unequal); translations more than 1.0
// apart give b; an axis shorter than 0.000001 or a determinant of 0 or less
// on either side blends every column linearly; otherwise the unit axes blend
// as quaternions (SlerpShortest), each axis length linearly and column 3 by
// LerpVec4.
void BlendTransforms(glm::mat4& out, const glm::mat4& a, const glm::mat4& b, float t);

// qa towards qb along the shorter arc (qb negated when the dot product is
// negative); a plain unnormalised lerp when |dot| is above 0.9999999.
void SlerpShortest(glm::quat& out, const glm::quat& qa, const glm::quat& qb, float t);

// (1 - t) a + t b.
void LerpVec4(glm::vec4& out, const glm::vec4& a, const glm::vec4& b, float t);

// parent x lerp(a x offsetA, b x offsetB, t), the lerp column by column:
// an attached transform (a bone under its item) blended in the space of its
// holder and expressed under `parent`.
void BlendAttachedTransforms(glm::mat4& out, const glm::mat4& a, const glm::mat4& b, const glm::mat4& parent,
                             const glm::mat4& offsetA, const glm::mat4& offsetB, float t);

// a + (b - a) t on all four columns.
glm::mat4 LerpColumns(const glm::mat4& a, const glm::mat4& b, float t);

// A rigid frame from `from` toward `to` by t (the hands and arms between two
// holds): each side's rotation taken from its axes made unit (an axis
// shorter than 1e-12 stands as the unit axis), turned along the shorter arc
// (SlerpShortest) and normalised (the identity if that fails), the position
// moved linearly. Scale is dropped: column 3 is (position, 1).
glm::mat4 BlendFrames(const glm::mat4& from, const glm::mat4& to, float t);

}  // namespace hv
