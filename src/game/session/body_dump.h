// The player body fitted for a survival night's clothing, and its dump for
// checking the fit outside the game: vertices.bin (the 88-byte vertex
// records), indices.bin (u32 each) and submeshes.txt (one line per submesh:
// first index, index count, base vertex, material, group, kind and the
// material's name, "?" for a material index past the list).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

#include "formats/model/mesh_data.h"

namespace hv::game {

using FitBodyVertex = std::function<void(Vertex& vertex, const FmdlMaterial& material)>;

// Hands each vertex that a submesh with a known material reaches to `fit`
// once, with the first such submesh's material; indices past the vertices
// are skipped. Returns how many vertices were handed over.
std::size_t FitBodyMesh(MeshData& mesh, std::span<const FmdlMaterial> materials, const FitBodyVertex& fit);

// Writes the three dump files into `folder`; a file that cannot be opened is
// skipped and the others are still written.
void WriteBodyDump(const MeshData& mesh, std::span<const FmdlMaterial> materials, const std::filesystem::path& folder);

}  // namespace hv::game
