#pragma once
// A frame's draw dump (HV_DRAW_DUMP) read back: each mesh once with its
// positions, indices and submesh ranges, then the draws that place them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::test {

struct DumpedSubmesh {
  std::uint32_t firstIndex = 0, indexCount = 0, baseVertex = 0;
};

struct DumpedMesh {
  std::string name;
  std::vector<glm::vec3> positions;  // empty when the renderer could not read the mesh back
  std::vector<std::uint32_t> indices;
  std::vector<DumpedSubmesh> submeshes;
};

struct DumpedDraw {
  std::size_t mesh = 0;  // into DrawDump::meshes
  glm::mat4 world{1.0f};
  std::uint64_t tag = 0;
  std::uint32_t hideMask = 0;
  std::array<std::uint64_t, 4> hiddenSubmeshes{};  // bit i hides submesh i
};

struct DrawDump {
  std::vector<DumpedMesh> meshes;
  std::vector<DumpedDraw> draws;
};

// The dump at `path`; none, with the reason in *error, when the file is
// missing, ends early, runs on past its draws or has a draw of no mesh.
std::optional<DrawDump> ReadDrawDump(const std::filesystem::path& path, std::string* error);

// The triangles `draw` shows (its hidden submeshes left out; a corner past
// the mesh's positions drops its triangle), placed by toFrame x world.
std::vector<std::array<glm::vec3, 3>> DrawTriangles(const DrawDump& dump, const DumpedDraw& draw,
                                                    const glm::mat4& toFrame);

}  // namespace hv::test
