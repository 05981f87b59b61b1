// Which submeshes of a mesh lie under a set of named mesh groups: the mask a
// draw uses to leave parts of a model out (a body's head in first person, an
// actor's hidden meshes).
//
// A submesh is under the set when its group's name code is in the set, or
// the name code of one of the group's ancestors is. Group parents come from
// the model file, so the walk up is bounded: it follows at most
// kMaskParentSteps parent links, and a parent index that is negative or past
// the group list ends it as a root does. A submesh whose group index is past
// the list belongs to no group.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/model/mesh_data.h"

namespace hv {

// Bit i (word i / 64, bit i % 64) stands for submesh i; submeshes from 256
// on have no bit.
using SubmeshMask = std::array<std::uint64_t, 4>;
inline constexpr std::size_t kSubmeshMaskBits = 256;

// Parent links followed from a submesh's own group at most.
inline constexpr int kMaskParentSteps = 64;

// The mask of the submeshes of `mesh` under the groups whose 48-bit name
// codes (HashName48 of their names) are in `groupCodes`. All zero for an
// empty set. A model entry passes its decoded model (`*entry.model`).
SubmeshMask SubmeshMaskUnderBones(const MeshData& mesh, std::span<const std::uint64_t> groupCodes);

}  // namespace hv
