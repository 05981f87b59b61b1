/*
 * Reads a draw dump into meshes and draws, and turns a draw back into placed triangles.
 * ReadDrawDump walks the file once with a Cursor, checking each count against the bytes left
 * before it allocates, and ends at the first inconsistency with a reason. DrawTriangles relies on
 * the mesh index checked there, but tests index and vertex ranges itself, because the reader does
 * not look into them.
 */
#include "support/formats/draw_dump.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace hv::test {
namespace {

// Reads little-endian words off the front of the file's bytes.
class Cursor {
 public:
  // Keeps a view, so the bytes must outlive the cursor.
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool Take(T& out) {
    // The subtraction cannot wrap, since at_ moves only after this test and so never passes the
    // end. A failed Take leaves both the position and `out` unchanged.
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool Take(std::string& out, std::size_t n) {
    if (bytes_.size() - at_ < n) return false;
    out.assign(bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  // Room for n records of `size` bytes each.
  bool Holds(std::uint64_t n, std::size_t size) const { return n <= (bytes_.size() - at_) / size; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

constexpr std::size_t kVertexBytes = 20;   // position, first texture coordinate
constexpr std::size_t kSubmeshBytes = 32;  // eight words
// Mesh 4, world matrix 64, tag 8, four words 16, hidden bits 32, tint 16.
constexpr std::size_t kDrawBytes = 140;

}  // namespace

std::optional<DrawDump> ReadDrawDump(const std::filesystem::path& path, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<DrawDump> {
    if (error != nullptr) *error = path.string() + ": " + why;
    return std::nullopt;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot be opened");
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Cursor in(bytes);
  DrawDump dump;
  std::uint32_t meshCount = 0;
  if (!in.Take(meshCount)) return fail("no mesh count");
  for (std::uint32_t m = 0; m < meshCount; ++m) {
    DumpedMesh mesh;
    std::uint32_t nameBytes = 0, vertexCount = 0, indexCount = 0, submeshCount = 0;
    if (!in.Take(nameBytes) || !in.Take(mesh.name, nameBytes) || !in.Take(vertexCount) || !in.Take(indexCount) ||
        !in.Take(submeshCount))
      return fail("mesh " + std::to_string(m) + " ends early");
    // Testing the whole block first keeps a corrupt count from causing a huge allocation. It also
    // means the reads in the loop cannot run out, which is why their results are ignored.
    if (!in.Holds(vertexCount, kVertexBytes)) return fail("mesh " + mesh.name + " ends in its vertices");
    mesh.positions.resize(vertexCount);
    for (glm::vec3& p : mesh.positions) {
      // The texture coordinates are read just to step over them.
      float uv[2];
      in.Take(p.x), in.Take(p.y), in.Take(p.z), in.Take(uv[0]), in.Take(uv[1]);
    }
    if (!in.Holds(indexCount, 4)) return fail("mesh " + mesh.name + " ends in its indices");
    mesh.indices.resize(indexCount);
    for (std::uint32_t& i : mesh.indices) in.Take(i);
    if (!in.Holds(submeshCount, kSubmeshBytes)) return fail("mesh " + mesh.name + " ends in its submeshes");
    mesh.submeshes.resize(submeshCount);
    for (DumpedSubmesh& s : mesh.submeshes) {
      std::uint32_t words[8];
      for (std::uint32_t& w : words) in.Take(w);
      // The other five words of the record are dropped.
      s = {words[0], words[1], words[2]};
    }
    dump.meshes.push_back(std::move(mesh));
  }
  std::uint32_t drawCount = 0;
  if (!in.Take(drawCount)) return fail("no draw count");
  if (!in.Holds(drawCount, kDrawBytes)) return fail("ends in its draws");
  dump.draws.resize(drawCount);
  for (DumpedDraw& d : dump.draws) {
    std::int32_t mesh = 0;
    std::uint32_t words[4];
    glm::vec4 tint;
    in.Take(mesh), in.Take(d.world), in.Take(d.tag);
    for (std::uint32_t& w : words) in.Take(w);
    for (std::uint64_t& h : d.hiddenSubmeshes) in.Take(h);
    in.Take(tint);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (mesh < 0 || static_cast<std::size_t>(mesh) >= dump.meshes.size())
      return fail("a draw of mesh " + std::to_string(mesh) + " of " + std::to_string(dump.meshes.size()));
    d.mesh = static_cast<std::size_t>(mesh);
    d.hideMask = words[3];
  }
  if (!in.AtEnd()) return fail("bytes after the draws");
  return dump;
}

// draw.mesh must be a valid index into dump.meshes, as it is in a dump from ReadDrawDump.
std::vector<std::array<glm::vec3, 3>> DrawTriangles(const DrawDump& dump, const DumpedDraw& draw,
                                                    const glm::mat4& toFrame) {
  std::vector<std::array<glm::vec3, 3>> out;
  const DumpedMesh& mesh = dump.meshes[draw.mesh];
  const glm::mat4 place = toFrame * draw.world;
  for (std::size_t s = 0; s < mesh.submeshes.size(); ++s) {
    // The four words cover 256 submeshes; later ones are always shown. Submesh 70 is bit 6 of word
    // 1.
    if (s < 256 && (draw.hiddenSubmeshes[s / 64] >> (s % 64) & 1u) != 0) continue;
    const DumpedSubmesh& sub = mesh.submeshes[s];
    // 64-bit arithmetic keeps firstIndex + indexCount from wrapping. An incomplete last triangle
    // is left out: 7 indices give two triangles.
    for (std::uint64_t i = sub.firstIndex; i + 3 <= std::uint64_t{sub.firstIndex} + sub.indexCount; i += 3) {
      // Later triangles lie further along still, so the rest of the submesh can be given up.
      if (i + 3 > mesh.indices.size()) break;
      std::array<glm::vec3, 3> corners;
      bool inside = true;
      for (std::size_t k = 0; k < 3; ++k) {
        // Widened before the addition, so a large base vertex cannot wrap round to a valid
        // position.
        const std::uint64_t v = std::uint64_t{sub.baseVertex} + mesh.indices[i + k];
        if (v >= mesh.positions.size()) {
          inside = false;
          break;
        }
        corners[k] = glm::vec3(place * glm::vec4(mesh.positions[v], 1.0f));
      }
      if (inside) out.push_back(corners);
    }
  }
  return out;
}

}  // namespace hv::test
