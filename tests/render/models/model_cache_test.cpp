/*
 * Checks the model cache on a fake GPU device, with models read from a synthetic game written to a
 * scratch directory and from three small models kept in memory overrides. The fixture mounts both,
 * and a test then builds its own ModelCache over the same vfs, scene and textures, fetches entries
 * by path and compares them with the bytes, live objects and calls the device recorded. Order
 * matters in the release tests: a fetch marks its entry as used in the current frame unless it is
 * made under hold, so NextFrame must come before a release that should free it. The last fixture
 * test adds ModelHolds, whose references keep entries alive across frames.
 */
#include "render/models/model_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>

#include "formats/model/fmdl.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using test::FakeDevice;
using test::FmdlWriter;
using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kBad[] = "/Assets/qorv/t/bad.fmdl";
constexpr char kPlain[] = "/Assets/qorv/t/plain.fmdl";
constexpr char kMissingTexture[] = "/Assets/qorv/t/missing_texture.fmdl";

// Matches whole names in the device's call log. Callers compare a count taken before a step with
// one taken after it, because setup can add calls of the same name.
int Count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Two position-only meshes: a quad (material 0) and a triangle (material 1).
std::vector<std::uint8_t> PlainModel() {
  FmdlWriter w;
  w.AddMaterial("first", 0, {}, {});
  w.AddMaterial("second", 0, {}, {});
  const std::array<float, 3> quad[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::uint16_t quadTris[] = {0, 1, 2, 0, 2, 3};
  w.AddSimpleMesh(quad, quadTris, 0);
  // Indices are local to their mesh. In the decoded model these three vertices follow the quad's
  // four, so 0, 1, 2 become 4, 5, 6 and the model has seven vertices in all.
  const std::array<float, 3> tri[] = {{0, 0, 5}, {2, 0, 5}, {0, 2, 5}};
  const std::uint16_t triTris[] = {0, 1, 2};
  w.AddSimpleMesh(tri, triTris, 1);
  // The maximum comes first, then the minimum. The values agree with the seven vertices, so a
  // recomputed box is the same as the stored one until an edit moves something.
  w.SetBounds({2, 2, 5}, {0, 0, 0});
  return w.Write().bytes;
}

// A mesh of three vertices whose second triangle names vertex 3, and a second
// mesh whose material number is past the model's one material.
std::vector<std::uint8_t> BadModel() {
  FmdlWriter w;
  w.AddMaterial("only", 0, {}, {});
  const std::array<float, 3> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The bad triangle sits between two good ones, so dropping it must also close the gap. The last
  // triangle has another vertex order than the first, which shows whether the right ones were
  // kept.
  const std::uint16_t tris[] = {0, 1, 2, 0, 2, 3, 2, 1, 0};
  w.AddSimpleMesh(tri, tris, 0);
  const std::uint16_t one[] = {0, 1, 2};
  w.AddSimpleMesh(tri, one, 9);
  return w.Write().bytes;
}

// One mesh whose material names a texture that texture.qar lacks and one
// it has.
std::vector<std::uint8_t> MissingTextureModel() {
  FmdlWriter w;
  // AddTexture returns the number by which a material slot names the texture, so both textures are
  // added before the slots are listed.
  const std::uint16_t missing = w.AddTexture("nowhere.tga", "/Assets/qorv/t/");
  const std::uint16_t there = w.AddTexture("box_bc1.tga", "/Assets/qorv/synthetic/tex/");
  // The missing texture and the present one share a material, so the test can see that one failed
  // lookup does not disturb the other slot.
  const std::vector<std::pair<std::string, std::uint16_t>> slots = {{"Base_Tex_SRGB", missing},
                                                                    {"NormalMap_Tex_NRM", there}};
  w.AddMaterial("half", 0, slots, {});
  const std::array<float, 3> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tris[] = {0, 1, 2};
  w.AddSimpleMesh(tri, tris, 0);
  return w.Write().bytes;
}

// The device, scene and textures come from FakeModelGpu, a base that is built before the members
// below and destroyed after them. Among those members vfs is last, so it ends before the directory
// object it was mounted from.
class ModelCacheTest : public ::testing::Test, public test::FakeModelGpu {
 protected:
  void SetUp() override {
    std::string error;
    // The game must be on disk before it is mounted. A fatal failure in SetUp keeps the test body
    // from running, so the tests can rely on a mounted game.
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    overrides->Put(kBad, BadModel());
    overrides->Put(kPlain, PlainModel());
    overrides->Put(kMissingTexture, MissingTextureModel());
    // The fixture keeps its own shared pointer to the overrides, so a test can still ask them how
    // often a path was looked up.
    vfs.SetOverrides(overrides);
    ASSERT_TRUE(texturesStarted);
  }

  // Copies what the fake device stores for a buffer. An unknown handle gives an empty vector, so a
  // caller's size check fails before any bytes are compared.
  std::vector<std::uint8_t> Memory(const gpu::BufferResource& buffer) {
    const auto* bytes = device.BufferMemory(buffer.handle);
    return bytes != nullptr ? *bytes : std::vector<std::uint8_t>{};
  }

  test::ScratchDir dir;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
};

TEST_F(ModelCacheTest, GetBuildsOnceAndIgnoresAPreDecodedModelForACachedKey) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* first = cache.Get(test::kSyntheticModelPath);
  ASSERT_NE(first, nullptr);
  // The mask picks vertex and index buffers out of the device's buffer descriptions, so buffers
  // made for other uses do not disturb the count.
  const int meshBuffers =
      static_cast<int>(std::count_if(device.bufferDescs.begin(), device.bufferDescs.end(),
                                     [](const gpu::BufferDesc& d) { return (d.usage & 0xC0) != 0; }));
  EXPECT_EQ(meshBuffers, 2);  // one vertex and one index buffer
  // A model with one vertex cannot be mistaken for the cached one. The same pointer, still two
  // mesh buffers and a built count of 1 show that it was not used.
  auto other = std::make_shared<FmdlModel>();
  other->vertices.resize(1);
  EXPECT_EQ(cache.Get(test::kSyntheticModelPath, other), first);
  EXPECT_EQ(std::count_if(device.bufferDescs.begin(), device.bufferDescs.end(),
                          [](const gpu::BufferDesc& d) { return (d.usage & 0xC0) != 0; }),
            2);
  EXPECT_EQ(cache.built, 1u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(first->positions.size(), 10u);
}

TEST_F(ModelCacheTest, AnEntryHoldsItsMeshMaterialsTexturesAndSkeleton) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* e = cache.Get(test::kSyntheticModelPath);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->mesh, nullptr);
  // A separate decode of the same file is the reference for the uploaded bytes.
  FmdlModel decoded;
  ASSERT_TRUE(cache.ReadModel(test::kSyntheticModelPath, decoded));

  // The vertex buffer holds the decoded 88-byte records as they are.
  const auto vertices = Memory(e->mesh->vertexBuffer);
  ASSERT_EQ(vertices.size(), decoded.vertices.size() * sizeof(Vertex));
  EXPECT_EQ(std::memcmp(vertices.data(), decoded.vertices.data(), vertices.size()), 0);
  const auto indices = Memory(e->mesh->indexBuffer);
  // Indices are uploaded as 32-bit values, hence 4 bytes each.
  ASSERT_EQ(indices.size(), decoded.indices.size() * 4);
  EXPECT_EQ(std::memcmp(indices.data(), decoded.indices.data(), indices.size()), 0);

  // Submesh materials are material-table indices whose records hold the textures.
  ASSERT_EQ(e->materials.size(), 3u);
  ASSERT_EQ(e->materialIndices.size(), 3u);
  ASSERT_EQ(e->mesh->submeshes.size(), 3u);
  // The two lists can be compared position by position because submesh i of this model uses
  // material i.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(e->mesh->submeshes[i].material, e->materialIndices[i]);
  const auto& table = textures.Materials();
  const MaterialRecord& m0 = table[e->materialIndices[0]];
  EXPECT_EQ(m0.baseTexture, textures.Find(test::kSyntheticBgra8Texture));
  EXPECT_EQ(m0.specularTexture, textures.Find(test::kSyntheticBc3Texture));
  // A material that names no normal map gets the built-in flat normal instead of an empty slot.
  EXPECT_EQ(m0.normalTexture, TextureManager::kFlatNormal);
  EXPECT_EQ(table[e->materialIndices[1]].baseTexture, textures.Find(test::kSyntheticBc1Texture));
  const std::uint32_t cube = table[e->materialIndices[2]].baseTexture;
  EXPECT_EQ(cube, textures.Find(test::kSyntheticCubeTexture));
  // FindById gives the slot of a cube map, and zero is a valid slot, so the check is for zero or
  // more.
  EXPECT_GE(textures.FindById(cube), 0);
  for (const char* t : {test::kSyntheticBgra8Texture, test::kSyntheticBc1Texture, test::kSyntheticBc3Texture}) {
    // Find gives 0 for a texture that is not loaded, and the lowest ids belong to built-in
    // textures. An id from kBuiltinCount up therefore proves a real load.
    EXPECT_GE(textures.Find(t), TextureManager::kBuiltinCount) << t;
  }
  EXPECT_EQ(textures.Image(textures.Find(test::kSyntheticBc1Texture))->format, gpu::Format::BC1_RGBA_UNORM_BLOCK);
  EXPECT_EQ(cache.texturesMissing, 0u);

  EXPECT_THAT(e->skeleton.names, ElementsAre("root", "arm"));
  // A parent of -1 marks the root; the arm's parent is bone 0.
  EXPECT_THAT(e->skeleton.parents, ElementsAre(-1, 0));
  EXPECT_EQ(e->skeleton.bindPositions[1], glm::vec3(0, 1, 0));
  EXPECT_EQ(e->skeleton.bindOffsets[1], glm::vec3(0, 1, 0));
  EXPECT_TRUE(e->skinned);
  EXPECT_TRUE(e->mesh->skinned);
  EXPECT_EQ(e->boundsMin, glm::vec3(-1, 0, -1));
  EXPECT_EQ(e->boundsMax, glm::vec3(1, 2, 1));
}

TEST_F(ModelCacheTest, AMissingTextureIsCountedAndLeavesItsSlotEmpty) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* e = cache.Get(kMissingTexture);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cache.texturesMissing, 1u);
  const MaterialRecord& m = textures.Materials()[e->materialIndices[0]];
  // Id 0 stands for no texture. The failed lookup is counted and leaves the slot at 0, but the
  // model is still built.
  EXPECT_EQ(m.baseTexture, 0u);
  EXPECT_EQ(m.normalTexture, textures.Find(test::kSyntheticBc1Texture));
  EXPECT_EQ(m.flags & kMaterialNormalTexture, kMaterialNormalTexture);
  // The entry lists just the texture that loaded, one of the two its material names.
  EXPECT_EQ(e->textures.size(), 1u);
}

TEST_F(ModelCacheTest, EmptyAndMissingPathsGiveNullAndAreNotReadAgain) {
  ModelCache cache(vfs, scene, textures);
  // An empty path returns null without counting as a failure: the three calls here leave failed at
  // 1, which belongs to the missing file.
  EXPECT_EQ(cache.Get(""), nullptr);
  EXPECT_EQ(cache.Get("/Assets/qorv/none.fmdl"), nullptr);
  EXPECT_EQ(cache.Get("/Assets/qorv/none.fmdl"), nullptr);
  // The failure is remembered under its key, so the second Get answers without another lookup.
  EXPECT_EQ(overrides->Lookups("/Assets/qorv/none.fmdl"), 1);
  EXPECT_EQ(cache.failed, 1u);
  EXPECT_EQ(cache.built, 0u);
  EXPECT_TRUE(cache.CachedKeys().empty());
}

// Index values and material numbers come from the file: a triangle naming a
// vertex past its mesh is dropped and a material past the list takes the
// default material, with one warning for the model.
TEST_F(ModelCacheTest, BadIndicesAndMaterialsAreMendedBeforeUpload) {
  // The capture has to exist before the Get, because the warning is written while the entry is
  // built.
  LogCapture log;
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* e = cache.Get(kBad);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->mesh, nullptr);
  ASSERT_EQ(e->mesh->submeshes.size(), 2u);
  EXPECT_EQ(e->mesh->submeshes[0].indexCount, 6u);  // the middle triangle is gone
  // The second submesh moves up from index 9 to 6, since three of the nine indices before it were
  // dropped.
  EXPECT_EQ(e->mesh->submeshes[1].firstIndex, 6u);
  // Material number 9 is past the one-material list, so the submesh points at record 0, the
  // default.
  EXPECT_EQ(e->mesh->submeshes[1].material, 0u);
  const auto indices = Memory(e->mesh->indexBuffer);
  std::vector<std::uint32_t> values(indices.size() / 4);
  std::memcpy(values.data(), indices.data(), indices.size());
  FmdlModel decoded;  // the reader turns the winding: (0, 1, 2) reads as (0, 2, 1)
  ASSERT_TRUE(cache.ReadModel(kBad, decoded));
  // ReadModel still returns the bad triangle: 9 + 3 = 12 indices. The mending happens when the
  // entry is built, so the expected list is made here by leaving out indices 3 to 5.
  ASSERT_EQ(decoded.indices.size(), 12u);
  std::vector<std::uint32_t> expected(decoded.indices.begin(), decoded.indices.begin() + 3);
  expected.insert(expected.end(), decoded.indices.begin() + 6, decoded.indices.end());
  EXPECT_EQ(values, expected);
  const auto warns = log.LinesStartingWith("model cache: /Assets/qorv/t/bad.fmdl: ");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_THAT(warns[0], HasSubstr("1 triangles indexing past their vertices dropped, 1 submeshes with a material"));
}

TEST_F(ModelCacheTest, GetEditedRunsTheEditOnceAndRecomputesTheBounds) {
  ModelCache cache(vfs, scene, textures);
  int runs = 0;
  // The edit receives mesh data that it may change freely. The cache computes the bounds after it
  // returns.
  auto edit = [&](MeshData& mesh) {
    ++runs;
    for (Vertex& v : mesh.vertices) v.position *= 2.0f;
  };
  const ModelEntry* e = cache.GetEdited(kPlain, "doubled", edit);
  ASSERT_NE(e, nullptr);
  // The key, not the model path, identifies the edited entry, so the second call returns the
  // stored one and leaves runs at 1.
  EXPECT_EQ(cache.GetEdited(kPlain, "doubled", edit), e);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(e->boundsMin, glm::vec3(0, 0, 0));
  // The plain maximum (2, 2, 5) doubled. The entry and its mesh each carry the box, and both must
  // follow the edit.
  EXPECT_EQ(e->boundsMax, glm::vec3(4, 4, 10));
  EXPECT_EQ(e->mesh->boundsMax, glm::vec3(4, 4, 10));
  // The plain model under its own path is a separate entry.
  const ModelEntry* plain = cache.Get(kPlain);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain, e);
  EXPECT_EQ(plain->boundsMax, glm::vec3(2, 2, 5));
}

TEST_F(ModelCacheTest, AnEditChangingTheSubmeshCountIsRefusedOnce) {
  LogCapture log;
  ModelCache cache(vfs, scene, textures);
  int runs = 0;
  auto edit = [&](MeshData& mesh) {
    ++runs;
    // Leaves one submesh where the model has two. The edit may change vertices, but the submesh
    // count has to stay as it was.
    mesh.submeshes.pop_back();
  };
  EXPECT_EQ(cache.GetEdited(kPlain, "body dump", edit), nullptr);
  // The refusal is stored under the key as well, so the edit does not run a second time.
  EXPECT_EQ(cache.GetEdited(kPlain, "body dump", edit), nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(log.Lines("warn"), Contains("model cache: body dump rebuilt with 1 submeshes for its 2"));
}

TEST_F(ModelCacheTest, GetSubsetFiltersTrianglesAndEditsVertices) {
  ModelCache cache(vfs, scene, textures);
  std::vector<std::string> filterMaterials;
  int filterCalls = 0;
  // Refuses the vertices (1, 0, 0) and (0, 0, 5). As read, the quad's
  // triangles are (0, 2, 1) and (0, 3, 2) and the far one (4, 6, 5): the
  // first is refused at its third vertex, the second kept, the far one
  // refused at its first vertex, whose two others are never asked.
  auto filter = [&](const Vertex& v, const FmdlMaterial& m) {
    ++filterCalls;
    filterMaterials.push_back(m.name);
    return !(v.position.x == 1.0f && v.position.y == 0.0f) && v.position != glm::vec3(0, 0, 5);
  };
  std::vector<std::string> editMaterials;
  auto edit = [&](Vertex& v, const FmdlMaterial& m) {
    editMaterials.push_back(m.name);
    v.position.y += 10.0f;
  };
  const ModelEntry* e = cache.GetSubset(kPlain, "subset", filter, edit);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->mesh->submeshes.size(), 2u);
  EXPECT_EQ(e->mesh->submeshes[0].firstIndex, 0u);
  EXPECT_EQ(e->mesh->submeshes[0].indexCount, 3u);
  // A submesh that lost its triangles stays in the list with a count of zero, so the submeshes
  // keep their number and order.
  EXPECT_EQ(e->mesh->submeshes[1].firstIndex, 3u);
  EXPECT_EQ(e->mesh->submeshes[1].indexCount, 0u);
  EXPECT_EQ(filterCalls, 3 + 3 + 1);
  EXPECT_EQ(filterMaterials.front(), "first");
  EXPECT_EQ(filterMaterials.back(), "second");
  // Every vertex edited once, with the first drawing submesh's material or the default.
  ASSERT_EQ(editMaterials.size(), 7u);
  EXPECT_EQ(editMaterials[0], "first");
  EXPECT_EQ(editMaterials[1], "");  // vertex 1 is no longer drawn
  // Vertex 4 belonged to the far triangle, which is no longer drawn, so its edit gets the default
  // material with an empty name.
  EXPECT_EQ(editMaterials[4], "");
  // Bounds from the edited positions.
  EXPECT_EQ(e->boundsMin, glm::vec3(0, 10, 0));
  // Vertices that are no longer drawn still count towards the box: x = 2 and z = 5 come from the
  // refused triangle. The heights 0 to 2 become 10 to 12.
  EXPECT_EQ(e->boundsMax, glm::vec3(2, 12, 5));
  EXPECT_EQ(cache.GetSubset(kPlain, "subset", filter, edit), e);
  EXPECT_EQ(filterCalls, 7);
}

TEST_F(ModelCacheTest, GetSubsetWithoutFunctionsKeepsTheModel) {
  ModelCache cache(vfs, scene, textures);
  // A null filter keeps the triangles and a null edit leaves the vertices alone, so the quad still
  // has its 6 indices and the bounds match the file.
  const ModelEntry* e = cache.GetSubset(kPlain, "whole", nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mesh->submeshes[0].indexCount, 6u);
  EXPECT_EQ(e->boundsMax, glm::vec3(2, 2, 5));
  EXPECT_EQ(cache.GetSubset("/Assets/qorv/none.fmdl", "none", nullptr, nullptr), nullptr);
}

TEST_F(ModelCacheTest, GetSubsetStartsFromAGivenModelWithoutReadingAndChecksItsRanges) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* plain = cache.Get(kPlain);
  ASSERT_NE(plain, nullptr);
  // A copy, so that the change below does not reach the model held by the cached entry.
  auto given = std::make_shared<FmdlModel>(*plain->model);
  given->indices[given->submeshes[0].firstIndex] = 99;  // the first triangle past the vertices
  int edits = 0;
  // A read of this path would fail and raise the failed count, so the zero checked at the end
  // shows that the given model was used instead.
  const std::string missing = "/Assets/qorv/none.fmdl";  // never read
  const ModelEntry* e =
      cache.GetSubset(missing, "given", nullptr, [&](Vertex&, const FmdlMaterial&) { ++edits; }, given);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mesh->submeshes[0].indexCount, plain->mesh->submeshes[0].indexCount - 3) << "dropped";
  // The edit runs once per vertex, including those of the dropped triangle.
  EXPECT_EQ(edits, static_cast<int>(given->vertices.size()));
  EXPECT_EQ(given->indices[given->submeshes[0].firstIndex], 99u) << "the given model is copied";
  EXPECT_EQ(cache.failed, 0u);
}

TEST_F(ModelCacheTest, StageReferencesNeverGoBelowZero) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* e = cache.Get(kPlain);
  cache.AddRef("/Assets/qorv/unknown.fmdl");  // no entry: nothing
  // Nothing holds a reference yet, so both calls must leave the count at zero.
  cache.Release(kPlain);
  cache.Release(kPlain);
  EXPECT_EQ(e->stageRefs, 0);
  cache.AddRef(kPlain);
  // The surplus releases left no debt: one AddRef after them gives 1, not -1.
  EXPECT_EQ(e->stageRefs, 1);
  cache.Release(kPlain);
  cache.Release(kPlain);
  EXPECT_EQ(e->stageRefs, 0);
}

TEST_F(ModelCacheTest, ReleaseUnusedFreesUnusedModelsMeshesAndTexturesAfterOneWait) {
  ModelCache cache(vfs, scene, textures);
  // Loaded under the hold, as stage loading does: not marked used.
  ++cache.hold;
  const ModelEntry* skinned = cache.Get(test::kSyntheticModelPath);
  const ModelEntry* kept = cache.Get(kPlain);
  --cache.hold;
  // This reference is what keeps the plain model through the release. Without it both models would
  // be freed, as neither is marked used.
  cache.AddRef(kPlain);
  ASSERT_NE(skinned, nullptr);
  const std::uint32_t bgra8 = textures.Find(test::kSyntheticBgra8Texture);
  ASSERT_NE(bgra8, 0u);
  // Read now, because the entry and its mesh are gone after the release.
  const std::uint64_t meshBytes = skinned->mesh->Bytes();
  const int waits = Count(device.calls, "WaitIdle");
  const std::size_t liveBefore = device.LiveObjects();

  const ReleaseResult r = cache.ReleaseUnused();
  EXPECT_EQ(r.models, 1);
  EXPECT_EQ(r.textures, 4);
  EXPECT_EQ(r.meshBytes, meshBytes);
  EXPECT_GT(r.textureBytes, 0u);
  // One wait covers the meshes and the textures together, before the device objects are destroyed.
  EXPECT_EQ(Count(device.calls, "WaitIdle"), waits + 1);
  EXPECT_EQ(device.LiveObjects(), liveBefore - 2 - 4);  // two mesh buffers, four images
  // From here on skinned points at a freed entry. It may be passed to Holds, but not read through.
  EXPECT_FALSE(cache.Holds(skinned));
  EXPECT_TRUE(cache.Holds(kept));
  EXPECT_FALSE(cache.Holds(nullptr));
  EXPECT_EQ(textures.Find(test::kSyntheticBgra8Texture), 0u);
  EXPECT_THAT(cache.CachedKeys(), ElementsAre(kPlain));

  // Nothing more to release: zeros, no wait.
  const ReleaseResult none = cache.ReleaseUnused();
  EXPECT_EQ(none.models, 0);
  EXPECT_EQ(none.textures, 0);
  EXPECT_EQ(none.meshBytes, 0u);
  EXPECT_EQ(Count(device.calls, "WaitIdle"), waits + 1);
  // Loaded again on demand.
  EXPECT_NE(cache.Get(test::kSyntheticModelPath), nullptr);
  // Two builds at the start and one for the model loaded again.
  EXPECT_EQ(cache.built, 3u);
}

// The material table never shrinks: the records of a released model are
// taken by the next models built, so stage changes do not fill it.
TEST_F(ModelCacheTest, AReleasedModelsMaterialRecordsAreTakenByTheNextBuilds) {
  ModelCache cache(vfs, scene, textures);
  // Copied out, because the entry that owns the list is released below.
  const std::vector<std::uint32_t> plain = cache.Get(kPlain)->materialIndices;
  ASSERT_EQ(plain.size(), 2u);
  const std::uint32_t inUse = textures.MaterialsInUse();
  // Without this step the model would still count as used in the current frame and would be kept.
  cache.NextFrame();
  ASSERT_EQ(cache.ReleaseUnused().models, 1);
  // Releasing does not lower this number. It tells how far the table has been filled, so only an
  // appended record raises it.
  EXPECT_EQ(textures.MaterialsInUse(), inUse);

  // One material with a normal texture: one of the freed records, rewritten.
  const ModelEntry* half = cache.Get(kMissingTexture);
  ASSERT_NE(half, nullptr);
  ASSERT_EQ(half->materialIndices.size(), 1u);
  const std::uint32_t reused = half->materialIndices[0];
  EXPECT_THAT(plain, Contains(reused));
  EXPECT_NE(textures.Materials()[reused].flags & kMaterialNormalTexture, 0u);
  EXPECT_NE(textures.Materials()[reused].normalTexture, TextureManager::kFlatNormal);
  EXPECT_EQ(textures.MaterialsInUse(), inUse);
  // Two again: the other freed record, then one appended.
  const ModelEntry* again = cache.Get(kPlain);
  ASSERT_NE(again, nullptr);
  // The plain model needs two records and one freed record is left, so the table grows by one.
  EXPECT_EQ(textures.MaterialsInUse(), inUse + 1);
  std::vector<std::uint32_t> all = again->materialIndices;
  all.push_back(reused);
  // Sorting puts equal indices side by side, so adjacent_find would meet a record given to two
  // materials.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // no record shared
}

TEST_F(ModelCacheTest, AModelFetchedInTheCurrentFrameIsKept) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* e = cache.Get(kPlain);
  // Pointers fetched during a frame stay valid until NextFrame, even without a reference.
  EXPECT_EQ(cache.ReleaseUnused().models, 0);
  EXPECT_TRUE(cache.Holds(e));
  cache.NextFrame();
  EXPECT_EQ(cache.ReleaseUnused().models, 1);
  EXPECT_FALSE(cache.Holds(e));
}

TEST_F(ModelCacheTest, ReleaseGpuAndTheDestructorLeaveNoMeshBuffers) {
  const std::size_t live = device.LiveObjects();
  {
    ModelCache cache(vfs, scene, textures);
    ASSERT_NE(cache.Get(kPlain), nullptr);
    ASSERT_NE(cache.Get(kBad), nullptr);
    // Two models with a vertex and an index buffer each. Neither names a texture, so no images are
    // added.
    EXPECT_EQ(device.LiveObjects(), live + 4);
    cache.ReleaseGpu();
    EXPECT_EQ(device.LiveObjects(), live);
    // The entry stays cached without its mesh, and a later Get does not upload it again. Callers
    // must expect a null mesh after ReleaseGpu.
    EXPECT_EQ(cache.Get(kPlain)->mesh, nullptr);
  }
  EXPECT_EQ(device.LiveObjects(), live);
  // The destructor runs after ReleaseGpu here, so this also shows that the buffers are not
  // destroyed twice.
  EXPECT_TRUE(device.misuse.empty());
}

// A draw's group bits: one per group of the first 256 that the model has,
// clear where the entry marks the group invisible.
TEST(VisibleGroups, OneBitPerShownGroupOfTheFirst256) {
  ModelEntry entry;
  EXPECT_EQ(VisibleGroups(entry), (std::array<std::uint64_t, 4>{})) << "no model";
  auto model = std::make_shared<FmdlModel>();
  model->groups.resize(3);
  entry.model = model;
  EXPECT_EQ(VisibleGroups(entry), (std::array<std::uint64_t, 4>{0b111, 0, 0, 0}));
  // Hides group 1 and group 192, which is bit 0 of the fourth word. With three groups the second
  // bit has no effect yet.
  entry.invisibleGroups = {0b010, 0, 0, 1};
  EXPECT_EQ(VisibleGroups(entry), (std::array<std::uint64_t, 4>{0b101, 0, 0, 0}));
  model->groups.resize(300);
  // Groups 256 to 299 have no bit. The four words are full except for group 1 in the first and
  // group 192 in the last.
  EXPECT_EQ(VisibleGroups(entry), (std::array<std::uint64_t, 4>{~0b010ull, ~0ull, ~0ull, ~1ull}));
}

// A keeper's holds keep its entries through many frames and releases; once
// it lets go (Clear, or its end) the next release frees them.
TEST_F(ModelCacheTest, HeldModelsOutliveReleasesUntilTheHolderLetsGo) {
  ModelCache cache(vfs, scene, textures);
  const ModelEntry* plain = nullptr;
  {
    ModelHolds holds;
    // Take adds a reference and hands the entry back, so it can wrap a Get. A null entry passes
    // through and nothing is held for it.
    plain = holds.Take(cache, kPlain, cache.Get(kPlain));
    EXPECT_EQ(holds.Take(cache, "/Assets/qorv/unknown.fmdl", cache.Get("/Assets/qorv/unknown.fmdl")), nullptr);
    // A move passes the reference on without adding one: the count is 1 again once the copy below
    // has ended.
    ModelHolds moved = std::move(holds);
    EXPECT_TRUE(holds.empty());
    {
      const ModelHolds copied = moved;  // a second keeper: a second reference
      EXPECT_EQ(plain->stageRefs, 2);
    }
    // Moves far past the frame of the fetch, so the reference alone protects the entry from the
    // release.
    for (int f = 0; f < 100; ++f) cache.NextFrame();
    EXPECT_EQ(cache.ReleaseUnused().models, 0);
    EXPECT_TRUE(cache.Holds(plain));
    EXPECT_EQ(plain->stageRefs, 1);
  }
  EXPECT_EQ(cache.ReleaseUnused().models, 1);
  EXPECT_FALSE(cache.Holds(plain));

  // Handed over without its key: held under the key the cache lists it by;
  // an entry the cache does not list is given back unheld.
  ModelHolds byEntry;
  const ModelEntry* handed = cache.Get(kPlain);
  EXPECT_EQ(byEntry.Take(cache, handed), handed);
  EXPECT_EQ(cache.KeyOf(handed), kPlain);
  // An entry the cache never made has no key, so there is nothing to hold it under.
  const ModelEntry stranger;
  EXPECT_EQ(byEntry.Take(cache, &stranger), &stranger);
  EXPECT_EQ(cache.KeyOf(&stranger), "");
  EXPECT_EQ(byEntry.keys(), std::vector<std::string>{kPlain});
  cache.NextFrame();
  EXPECT_EQ(cache.ReleaseUnused().models, 0);
  byEntry.Clear();

  // The first keeper let go by going out of scope; this one lets go through Clear while it still
  // exists.
  ModelHolds holds;
  const ModelEntry* again = holds.Take(cache, kPlain, cache.Get(kPlain));
  cache.NextFrame();
  holds.Clear();
  EXPECT_EQ(cache.ReleaseUnused().models, 1);
  EXPECT_FALSE(cache.Holds(again));
}

}  // namespace
}  // namespace hv
