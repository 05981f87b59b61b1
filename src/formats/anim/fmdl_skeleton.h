// The skeleton of a model file: bone names, parents, name codes and bind
// transforms taken from an fmdl file's bone records.
#pragma once

#include <cstdint>
#include <span>

#include "formats/anim/skeleton.h"

namespace hv::anim {

// Fills `skeleton` (replacing what it held) from the bone records of an fmdl
// file: names, parents (-1 for a root), 32-bit name codes (low 32 bits of
// HashName48 of each name), model-space bind positions and the bind offset of
// each bone from its parent (its position for a root, or when the parent does
// not come before it). False, with the skeleton left empty, when the bytes are
// not an fmdl file of at least 64 bytes.
bool ReadFmdlSkeleton(Skeleton& skeleton, std::span<const std::uint8_t> fmdlBytes);

inline bool ReadFmdlSkeleton(std::span<const std::uint8_t> fmdlBytes, Skeleton& skeleton) {
  return ReadFmdlSkeleton(skeleton, fmdlBytes);
}

}  // namespace hv::anim
