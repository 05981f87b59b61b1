/*
 * Fits and dumps a body mesh small enough to work out by hand: four vertices, six indices, two
 * submeshes. FitBodyMesh passes the vertices that the submeshes reach to a callback, with the
 * submesh's material, and returns how many it fitted. WriteBodyDump puts three files into a
 * folder, which the tests read back and compare with fixed sizes, offsets and text.
 */
#include "game/session/body_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::game {
namespace {

// A file that cannot be opened reads as an empty string, so a missing dump shows up in the size
// checks.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two triangles in two submeshes sharing vertices 1 and 2; the second
// submesh starts at base vertex 1.
MeshData TwoSubmeshes(std::uint32_t materialA, std::uint32_t materialB) {
  MeshData mesh;
  mesh.vertices.resize(4);
  // x holds the vertex's own number, so a callback or a dumped record shows which vertex it is.
  for (std::size_t i = 0; i < 4; ++i) mesh.vertices[i].position = glm::vec3(static_cast<float>(i), 0.0f, 0.0f);
  mesh.indices = {0, 1, 2, 0, 1, 2};
  SubMesh a;
  a.firstIndex = 0;
  a.indexCount = 3;
  a.material = materialA;
  a.group = 7;
  a.kind = 2;
  SubMesh b = a;
  b.firstIndex = 3;
  // Added to the local indices 0, 1, 2, so this submesh reaches vertices 1, 2 and 3.
  b.baseVertex = 1;
  b.material = materialB;
  mesh.submeshes = {a, b};
  return mesh;
}

std::vector<FmdlMaterial> Materials() {
  std::vector<FmdlMaterial> m(2);
  m[0].name = "skin";
  m[1].name = "jacket";
  return m;
}

TEST(BodyDumpTest, ASharedVertexIsFittedOnceWithTheFirstSubmeshsMaterial) {
  MeshData mesh = TwoSubmeshes(0, 1);
  std::vector<std::string> seen(4);
  const std::size_t fitted = FitBodyMesh(mesh, Materials(), [&](Vertex& v, const FmdlMaterial& material) {
    const auto k = static_cast<std::size_t>(v.position.x);
    seen[k] += material.name + ";";
    v.position.y += 1.0f;
  });
  EXPECT_EQ(fitted, 4u);
  // Vertices 1 and 2 belong to both submeshes; a second fit would leave "skin;jacket;" here and a
  // y of 2 below.
  EXPECT_EQ(seen, (std::vector<std::string>{"skin;", "skin;", "skin;", "jacket;"}));
  for (const Vertex& v : mesh.vertices) EXPECT_EQ(v.position.y, 1.0f);
}

TEST(BodyDumpTest, IndicesPastTheVerticesAreSkipped) {
  MeshData mesh = TwoSubmeshes(0, 1);
  mesh.indices[5] = 3;  // 3 + base 1: past the four vertices
  mesh.submeshes[1].indexCount = 9;  // past the index list
  // The count comes back even without a callback. The second submesh gives 0 + 1 and 1 + 1, both
  // already counted, then 3 + 1 = 4 and six positions past the index list.
  EXPECT_EQ(FitBodyMesh(mesh, Materials(), nullptr), 3u);  // vertex 3 is no longer reached
}

TEST(BodyDumpTest, TheThreeFilesInTheirFormats) {
  test::ScratchDir dir;
  MeshData mesh = TwoSubmeshes(1, 0);
  WriteBodyDump(mesh, Materials(), dir.path());
  const std::string vertices = ReadAll(dir.path() / "vertices.bin");
  ASSERT_EQ(vertices.size(), 4u * 88u);
  float x = 0.0f;
  std::memcpy(&x, vertices.data() + 3 * 88, 4);
  EXPECT_EQ(x, 3.0f);
  std::uint8_t weights[4];
  std::memcpy(weights, vertices.data() + 76, 4);
  EXPECT_EQ(weights[0], 0);
  const std::string indices = ReadAll(dir.path() / "indices.bin");
  ASSERT_EQ(indices.size(), 6u * 4u);
  std::uint32_t third = 0;
  std::memcpy(&third, indices.data() + 8, 4);
  EXPECT_EQ(third, 2u);
  // The columns are first index, index count, base vertex, material number, group, kind and
  // material name.
  EXPECT_EQ(ReadAll(dir.path() / "submeshes.txt"), "0 3 0 1 7 2 jacket\n3 3 1 0 7 2 skin\n");
}

TEST(BodyDumpTest, MaterialsPastTheListFitNothingAndDumpWithQuestionMarks) {
  test::ScratchDir dir;
  MeshData mesh = TwoSubmeshes(5, 9);
  int calls = 0;
  EXPECT_EQ(FitBodyMesh(mesh, Materials(), [&](Vertex&, const FmdlMaterial&) { ++calls; }), 0u);
  EXPECT_EQ(calls, 0);
  WriteBodyDump(mesh, Materials(), dir.path());
  EXPECT_EQ(ReadAll(dir.path() / "vertices.bin").size(), 4u * 88u);
  EXPECT_EQ(ReadAll(dir.path() / "indices.bin").size(), 24u);
  // The material number is written as it stands; only the name becomes a question mark.
  EXPECT_EQ(ReadAll(dir.path() / "submeshes.txt"), "0 3 0 5 7 2 ?\n3 3 1 9 7 2 ?\n");
}

TEST(BodyDumpTest, AnUnopenableFileIsSkippedAndTheOthersWritten) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "indices.bin");  // a folder in its place
  WriteBodyDump(TwoSubmeshes(0, 1), Materials(), dir.path());
  EXPECT_EQ(ReadAll(dir.path() / "vertices.bin").size(), 4u * 88u);
  EXPECT_FALSE(ReadAll(dir.path() / "submeshes.txt").empty());
}

}  // namespace
}  // namespace hv::game
