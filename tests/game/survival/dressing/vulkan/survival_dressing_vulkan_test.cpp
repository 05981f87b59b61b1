// The street's asphalt, the lifted props and the dressed props through the
// real archives, model cache and texture manager on lavapipe (validation
// on): the GPU vertex buffers read back after each change and after its
// undoing, and the material table compared record by record.
#include "game/survival/dressing/survival_dressing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/model/fmdl.h"
#include "formats/texture/qar_texture_source.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_street_props.h"
#include "support/vulkan/buffer_readback.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using hv::test::StreetPropsOptions;

constexpr double kTile = 6.347572;

bool SameRecord(const MaterialRecord& a, const MaterialRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first difference between two tables, empty when they are equal.
std::string TableDifference(const std::vector<MaterialRecord>& before, const std::vector<MaterialRecord>& after) {
  if (before.size() != after.size()) return "sizes " + std::to_string(before.size()) + " and " + std::to_string(after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!SameRecord(before[i], after[i])) return "record " + std::to_string(i);
  }
  return {};
}

std::vector<Vertex> AsVertices(const std::vector<std::uint8_t>& bytes) {
  std::vector<Vertex> out(bytes.size() / sizeof(Vertex));
  std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(Vertex));
  return out;
}

class DressingVulkan : public hv::test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(textures.Init(device));
    scene.SetDevice(device);
  }
  void TearDown() override {
    if (cache) cache->ReleaseGpu();
    cache.reset();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  // A game folder of the props of `options`, mounted, and a model cache on it.
  void Mount(const StreetPropsOptions& options = {}) {
    hv::test::SyntheticGame game;
    hv::test::AddStreetProps(game, options);
    std::string error;
    ASSERT_TRUE(hv::test::WriteSyntheticGame(game, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }

  // The bytes of a device-local buffer, copied out through a readback buffer.
  std::vector<std::uint8_t> ReadBack(const gpu::BufferResource& buffer) {
    return hv::test::ReadBackBuffer(*device, buffer);
  }
  std::vector<std::uint8_t> MeshBytes(const char* path) {
    const ModelEntry* entry = cache->Get(path);
    if (entry == nullptr || entry->mesh == nullptr) return {};
    return ReadBack(entry->mesh->vertexBuffer);
  }
  const ModelEntry& Entry(const char* path) {
    const ModelEntry* entry = cache->Get(path);
    EXPECT_NE(entry, nullptr) << path;
    static const ModelEntry kNone;
    return entry != nullptr ? *entry : kNone;
  }
  // The material-table index of the entry's mesh named `name`.
  std::uint32_t MaterialOf(const ModelEntry& entry, const std::string& name) {
    for (const SubMesh& s : entry.model->submeshes) {
      if (entry.model->groupNames[s.group] == name) return entry.materialIndices[s.material];
    }
    ADD_FAILURE() << "no mesh " << name;
    return 0;
  }
  std::vector<MaterialRecord> Table() const { return textures.Materials(); }

  hv::test::ScratchDir dir;
  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  SurvivalDressing dressing;
};

// The street map as its reader decodes it, and the vertices of its two roads.
struct DecodedMap {
  FmdlModel model;
  std::set<std::uint32_t> roadVertices;
};
DecodedMap DecodeMap(const hv::test::StreetMapOptions& options) {
  DecodedMap map;
  EXPECT_TRUE(FmdlReader::Read(hv::test::StreetMapModel(options), "map", map.model));
  for (const int range : {4, 15}) {
    const SubMesh& s = map.model.submeshes[static_cast<std::size_t>(range)];
    for (std::uint32_t k = s.firstIndex; k < s.firstIndex + s.indexCount; ++k)
      map.roadVertices.insert(map.model.indices[k] + s.baseVertex);
  }
  return map;
}

TEST_F(DressingVulkan, TheRoadIsMappedFromAboveAndGivenBack) {
  ASSERT_NO_FATAL_FAILURE(Mount());
  const ModelEntry& map = Entry(hv::test::kStreetMapModelPath);
  ASSERT_NE(map.mesh, nullptr);
  const std::vector<std::uint8_t> original = ReadBack(map.mesh->vertexBuffer);
  const DecodedMap decoded = DecodeMap({});
  ASSERT_EQ(original.size(), decoded.model.vertices.size() * sizeof(Vertex));
  const std::uint32_t cross = map.mesh->submeshes[4].material, street = map.mesh->submeshes[15].material;
  ASSERT_NE(cross, street);
  std::set<std::uint32_t> marked;  // what keeps its highlights
  for (const SubMesh& s : map.mesh->submeshes) marked.insert(s.material);
  for (const char* car : {hv::test::kStreetCarPath, hv::test::kStreetCarVariantPath})
    for (const std::uint32_t m : Entry(car).materialIndices) marked.insert(m);
  marked.erase(cross);
  marked.erase(street);
  EXPECT_EQ(marked.size(), 6u);  // fence, kerb, wall; paint and glass; the variant's paint
  const std::vector<MaterialRecord> before = Table();

  hv::test::LogCapture log;
  dressing.PaveStreet(*cache, true);
  EXPECT_EQ(dressing.StreetMaterial(), static_cast<std::int32_t>(street));
  EXPECT_EQ(dressing.CrossMaterial(), static_cast<std::int32_t>(cross));
  const std::vector<Vertex> paved = AsVertices(ReadBack(map.mesh->vertexBuffer));
  ASSERT_EQ(paved.size(), decoded.model.vertices.size());
  const std::uint32_t bothRoads = static_cast<std::uint32_t>(decoded.roadVertices.size());
  for (std::uint32_t v = 0; v < paved.size(); ++v) {
    const Vertex& was = decoded.model.vertices[v];
    const Vertex& now = paved[v];
    if (!decoded.roadVertices.contains(v)) {
      EXPECT_EQ(std::memcmp(&was, &now, sizeof was), 0) << "vertex " << v << " is not on a road";
      continue;
    }
    const double x = was.position.x, z = was.position.z;
    EXPECT_NEAR(now.uv0.x, x / kTile, 1e-5) << v;
    EXPECT_NEAR(now.uv0.y, z / kTile, 1e-5) << v;
    EXPECT_NEAR(now.position.y, was.position.y + (z + 14.0) * 9.267092e-6 - 0.001, 2e-7) << v;
    EXPECT_EQ(now.position.x, was.position.x);
    EXPECT_EQ(now.position.z, was.position.z);
    EXPECT_EQ(now.tangent, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)) << v;
    EXPECT_EQ(now.normal, was.normal);
  }
  // The lift at the street's ends and where its terms cancel; the corner at
  // z -14 is the vertex both roads share: lifted once, it is 1 mm lower.
  struct Spot {
    float z;
    double lift, tolerance;
  };
  for (const Spot spot : {Spot{-14.0f, -0.001, 1e-7}, Spot{94.0f, 0.0, 1e-6}, Spot{200.0f, 0.00098, 5e-6}}) {
    int seen = 0;
    for (const std::uint32_t v : decoded.roadVertices) {
      if (decoded.model.vertices[v].position.z != spot.z) continue;
      ++seen;
      EXPECT_NEAR(paved[v].position.y - decoded.model.vertices[v].position.y, spot.lift, spot.tolerance) << spot.z;
    }
    EXPECT_GT(seen, 0) << spot.z;
  }

  // Both roads on the street's asphalt, flagged; every other material of the
  // street and the cars (the kerbs' shared one once) keeps its highlights.
  MaterialRecord asphalt = before[street];
  asphalt.flags |= kMaterialRoadAsphalt;
  EXPECT_TRUE(SameRecord(textures.Materials()[street], asphalt));
  EXPECT_TRUE(SameRecord(textures.Materials()[cross], asphalt));
  EXPECT_EQ(dressing.HighlightSaves().size(), marked.size());
  for (std::uint32_t m = 0; m < before.size(); ++m) {
    if (m == cross || m == street) continue;
    MaterialRecord expected = before[m];
    if (marked.contains(m)) expected.flags |= kMaterialSharpHighlights;
    EXPECT_TRUE(SameRecord(textures.Materials()[m], expected)) << "material " << m;
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "survival: the cross street (material " + std::to_string(cross) +
                                 ") shows the street's asphalt",
                             "survival: the road's " + std::to_string(bothRoads) +
                                 " vertices mapped from above, one tile every 6.3 m",
                             "survival: 6 of the street's materials keep their highlights to the pixel",
                         }));

  // A second on while on changes nothing.
  const std::vector<MaterialRecord> on = Table();
  dressing.PaveStreet(*cache, true);
  EXPECT_EQ(TableDifference(on, Table()), "");
  EXPECT_EQ(log.Lines().size(), 3u);

  // Off: every record and every vertex byte as before.
  dressing.PaveStreet(*cache, false);
  EXPECT_EQ(TableDifference(before, Table()), "");
  EXPECT_EQ(ReadBack(map.mesh->vertexBuffer), original);
  EXPECT_EQ(dressing.StreetMaterial(), -1);
  EXPECT_EQ(dressing.CrossMaterial(), -1);
  EXPECT_TRUE(dressing.HighlightSaves().empty());
  // And off again, without an on, changes nothing.
  dressing.PaveStreet(*cache, false);
  EXPECT_EQ(TableDifference(before, Table()), "");
  EXPECT_EQ(log.Lines().size(), 3u);
}

// A street map the asphalt cannot be laid on leaves every record and vertex
// as it was: silently when it is short of the street or has no mesh, with
// the warning when its meshes 4 and 15 are not the two roads.
TEST_F(DressingVulkan, AMapThatIsNotTheStreetIsLeftAlone) {
  const std::string notRoads =
      "survival: the street map's cross street and street are not its meshes 4 and 15; the cross street keeps its "
      "asphalt";
  struct Case {
    const char* what;
    StreetPropsOptions props;
    void (*spoil)(const ModelEntry& map, TextureManager& textures);  // null: none
    bool warned;
  };
  StreetPropsOptions fifteen, empty, missing, same;
  fifteen.map.ranges = 15;
  empty.map.ranges = 0;  // no geometry: no GPU mesh
  missing.mapPresent = false;
  same.map.sameRoadMaterials = true;
  const Case cases[] = {
      {"15 ranges", fifteen, nullptr, false},
      {"no GPU mesh", empty, nullptr, false},
      {"no street map", missing, nullptr, false},
      {"one material for both roads", same, nullptr, true},
      {"the cross street's material outside the table", {},
       [](const ModelEntry& map, TextureManager&) { map.mesh->submeshes[4].material = 1u << 20; }, true},
      {"the street's material outside the table", {},
       [](const ModelEntry& map, TextureManager&) { map.mesh->submeshes[15].material = 1u << 20; }, true},
      {"the street's detail normal map is not the cross street's normal map", {},
       [](const ModelEntry& map, TextureManager& textures) {
         MaterialRecord street = textures.Materials()[map.mesh->submeshes[15].material];
         street.texture4 = textures.Materials()[map.mesh->submeshes[4].material].normalTexture + 1;
         textures.SetMaterial(map.mesh->submeshes[15].material, street);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache.reset();
    ASSERT_NO_FATAL_FAILURE(Mount(c.props));
    const ModelEntry* map = cache->Get(hv::test::kStreetMapModelPath);
    std::vector<std::uint8_t> vertices;
    if (map != nullptr && map->mesh != nullptr) {
      if (c.spoil) c.spoil(*map, textures);
      vertices = ReadBack(map->mesh->vertexBuffer);
    }
    const std::vector<MaterialRecord> before = Table();
    hv::test::LogCapture log;
    SurvivalDressing fresh;
    fresh.PaveStreet(*cache, true);
    EXPECT_EQ(log.Lines(), c.warned ? std::vector<std::string>{notRoads} : std::vector<std::string>{});
    EXPECT_EQ(TableDifference(before, Table()), "");
    if (!vertices.empty()) {
      EXPECT_EQ(ReadBack(map->mesh->vertexBuffer), vertices);
    }
    EXPECT_EQ(fresh.StreetMaterial(), -1);
    fresh.PaveStreet(*cache, false);
    EXPECT_EQ(TableDifference(before, Table()), "");
  }
}

// The street's record naming the cross street's normal map as its detail
// normal map, as the game's street does: the two roads are recognised and
// paved, and off gives the record back with its detail normal map.
TEST_F(DressingVulkan, AStreetWhoseDetailNormalIsTheCrossStreetsNormalIsPaved) {
  ASSERT_NO_FATAL_FAILURE(Mount());
  const ModelEntry& map = Entry(hv::test::kStreetMapModelPath);
  ASSERT_NE(map.mesh, nullptr);
  const std::uint32_t cross = map.mesh->submeshes[4].material, street = map.mesh->submeshes[15].material;
  MaterialRecord crossRecord = textures.Materials()[cross];
  crossRecord.normalTexture = 3;  // a normal map of its own, here a built-in
  textures.SetMaterial(cross, crossRecord);
  MaterialRecord streetRecord = textures.Materials()[street];
  streetRecord.texture4 = 3;
  textures.SetMaterial(street, streetRecord);
  for (const char* car : {hv::test::kStreetCarPath, hv::test::kStreetCarVariantPath}) Entry(car);  // in the table
  const std::vector<MaterialRecord> before = Table();

  hv::test::LogCapture log;
  dressing.PaveStreet(*cache, true);
  EXPECT_EQ(dressing.StreetMaterial(), static_cast<std::int32_t>(street));
  EXPECT_TRUE(log.Lines("warn").empty());
  EXPECT_EQ(textures.Materials()[cross].texture4, 3u);
  EXPECT_EQ(textures.Materials()[cross].flags, streetRecord.flags | kMaterialRoadAsphalt);
  dressing.PaveStreet(*cache, false);
  EXPECT_EQ(TableDifference(before, Table()), "");
}

// The map in the cache, but its file no longer what the cache read (a file
// that is no model, one with a range fewer): the cross street keeps the
// street's material, the road its joints, and off gives the material back.
TEST_F(DressingVulkan, AMapThatCannotBeReadAgainKeepsOnlyTheCrossStreetsMaterial) {
  hv::test::StreetMapOptions fifteen;
  fifteen.ranges = 15;
  for (const std::vector<std::uint8_t>& file : {std::vector<std::uint8_t>{'n', 'o', 't'}, hv::test::StreetMapModel(fifteen)}) {
    SCOPED_TRACE(file.size());
    cache.reset();
    vfs.SetOverrides(nullptr);
    ASSERT_NO_FATAL_FAILURE(Mount());
    const ModelEntry& map = Entry(hv::test::kStreetMapModelPath);
    ASSERT_NE(map.mesh, nullptr);
    const std::vector<std::uint8_t> vertices = ReadBack(map.mesh->vertexBuffer);
    auto overrides = std::make_shared<hv::test::MemoryOverrides>();
    overrides->Put(hv::test::kStreetMapModelPath, file);
    vfs.SetOverrides(overrides);
    const std::uint32_t cross = map.mesh->submeshes[4].material, street = map.mesh->submeshes[15].material;
    const std::vector<MaterialRecord> before = Table();

    hv::test::LogCapture log;
    SurvivalDressing fresh;
    fresh.PaveStreet(*cache, true);
    EXPECT_EQ(log.LinesStartingWith("survival: ").size(), 2u);
    EXPECT_EQ(log.Lines("warn").back(),
              "survival: the street map could not be read again, its road keeps the joints of its strips");
    std::vector<MaterialRecord> expected = before;
    expected[cross] = before[street];
    EXPECT_EQ(TableDifference(expected, Table()), "");
    EXPECT_EQ(ReadBack(map.mesh->vertexBuffer), vertices);
    EXPECT_EQ(fresh.StreetMaterial(), -1);  // the street builder is not called
    fresh.PaveStreet(*cache, true);         // on already: nothing more
    EXPECT_EQ(log.LinesStartingWith("survival: ").size(), 2u);
    fresh.PaveStreet(*cache, false);
    EXPECT_EQ(TableDifference(before, Table()), "");
  }
}

TEST_F(DressingVulkan, ACarWhoseFileIsMissingMarksNothing) {
  StreetPropsOptions props;
  props.car = false;
  ASSERT_NO_FATAL_FAILURE(Mount(props));
  hv::test::LogCapture log;
  dressing.PaveStreet(*cache, true);
  EXPECT_EQ(dressing.HighlightSaves().size(), 4u);  // the map's three and the variant's paint
  EXPECT_EQ(log.LinesStartingWith("survival: 4 of the street's materials keep their highlights").size(), 1u);
  dressing.PaveStreet(*cache, false);
}

TEST_F(DressingVulkan, ThePropsAreLiftedOffTheirSurfacesAndPutBack) {
  for (const bool pile : {true, false}) {
    SCOPED_TRACE(pile ? "both props" : "no garbage pile");
    StreetPropsOptions props;
    props.garbagePile = pile;
    cache.reset();
    ASSERT_NO_FATAL_FAILURE(Mount(props));
    const std::vector<std::uint8_t> pileBefore = MeshBytes(hv::test::kGarbagePilePath);
    const std::vector<std::uint8_t> wallBefore = MeshBytes(hv::test::kStreetWallPath);
    ASSERT_EQ(pileBefore.empty(), !pile);
    ASSERT_FALSE(wallBefore.empty());

    hv::test::LogCapture log;
    SurvivalDressing fresh;
    fresh.LiftProps(*cache, true);
    const auto moved = [](const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now, glm::vec3 by) {
      const std::vector<Vertex> a = AsVertices(was), b = AsVertices(now);
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      for (std::size_t v = 0; v < a.size(); ++v) {
        EXPECT_NEAR(b[v].position.x - a[v].position.x, by.x, 1e-6f) << v;
        EXPECT_NEAR(b[v].position.y - a[v].position.y, by.y, 1e-6f) << v;
        EXPECT_NEAR(b[v].position.z - a[v].position.z, by.z, 1e-6f) << v;
        EXPECT_EQ(b[v].normal, a[v].normal);
      }
    };
    if (pile) moved(pileBefore, MeshBytes(hv::test::kGarbagePilePath), {0.0f, 0.003f, 0.0f});
    moved(wallBefore, MeshBytes(hv::test::kStreetWallPath), {0.0f, 0.0f, -0.003f});
    EXPECT_EQ(fresh.LiftedProps(), pile ? 2u : 1u);
    EXPECT_EQ(log.Lines(), pile ? std::vector<std::string>{}
                                : std::vector<std::string>{std::string("survival: ") + hv::test::kGarbagePilePath +
                                                           " could not be moved off what it stands on"});
    fresh.LiftProps(*cache, true);  // lifted already: no second 3 mm
    moved(wallBefore, MeshBytes(hv::test::kStreetWallPath), {0.0f, 0.0f, -0.003f});

    fresh.LiftProps(*cache, false);
    EXPECT_EQ(MeshBytes(hv::test::kStreetWallPath), wallBefore);
    if (pile) {
      EXPECT_EQ(MeshBytes(hv::test::kGarbagePilePath), pileBefore);
    }
    EXPECT_EQ(fresh.LiftedProps(), 0u);
  }
}

TEST_F(DressingVulkan, UntexturedPropsAreDressedInTheStreetsTexturesAndUndressed) {
  ASSERT_NO_FATAL_FAILURE(Mount());
  const ModelEntry& plant = Entry(hv::test::kPlantPath);
  const ModelEntry& box = Entry(hv::test::kStreetCasePath);
  const ModelEntry& catwalk = Entry(hv::test::kCatwalkPath);
  const std::vector<MaterialRecord> before = Table();
  hv::test::LogCapture log;
  dressing.DressProps(*cache, true);

  const std::string can = hv::test::kCanTextures, leaf = hv::test::kLeafTextures, carton = hv::test::kCartonTextures;
  const auto texture = [&](const std::string& name) {
    const std::uint32_t index = textures.Find(name);
    EXPECT_NE(index, 0u) << name;
    return index;
  };
  constexpr std::uint32_t kOwn = 0xFFFFFFFFu;  // the slot keeps the material's own texture
  struct Case {
    const char* what;
    std::uint32_t material;
    std::uint32_t base, normal, specular;
    bool normalFlag;  // flag 2 newly set
  };
  const Case cases[] = {
      {"leaf_a: the tree leaf's alpha base colour, no normal or specular map of the leaf", MaterialOf(plant, "leaf_a"),
       texture(leaf + "_bsm_alp"), kOwn, kOwn, false},
      {"Leaf_b: a capital L is not the leaf row's", MaterialOf(plant, "Leaf_b"), kOwn, kOwn, kOwn, false},
      {"adobe_1: the carton's, its normal map \"_nrm\"", MaterialOf(plant, "adobe_1"), texture(carton + "_bsm"),
       texture(carton + "_nrm"), texture(carton + "_srm"), true},
      {"iron_2: the can's, its normal map \"_hnm\", no specular map of the can", MaterialOf(plant, "iron_2"),
       texture(can + "_bsm"), texture(can + "_hnm"), kOwn, true},
      {"leaf_c: a base colour of its own", MaterialOf(plant, "leaf_c"), kOwn, kOwn, kOwn, false},
      {"the case: the can's", MaterialOf(box, "case"), texture(can + "_bsm"), texture(can + "_hnm"), kOwn, true},
      {"the catwalk: the can's", MaterialOf(catwalk, "rail"), texture(can + "_bsm"), texture(can + "_hnm"), kOwn, true},
  };
  // The decoys (the can's "_nrm", the carton's "_hnm") are in the archive
  // but never asked for.
  for (const std::string& decoy : {can + "_nrm", carton + "_hnm"}) {
    EXPECT_EQ(textures.Find(decoy), 0u) << decoy;
    const QarTextureSource archive(vfs.TextureArchive());
    std::uint8_t found = 0;
    EXPECT_NE(textures.Load(archive, decoy, found, 0), 0u) << decoy;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MaterialRecord& was = before[c.material];
    const MaterialRecord& now = textures.Materials()[c.material];
    EXPECT_EQ(now.baseTexture, c.base == kOwn ? was.baseTexture : c.base);
    EXPECT_EQ(now.normalTexture, c.normal == kOwn ? was.normalTexture : c.normal);
    EXPECT_EQ(now.specularTexture, c.specular == kOwn ? was.specularTexture : c.specular);
    EXPECT_EQ(now.flags, was.flags | (c.normalFlag ? kMaterialNormalTexture : 0u));
    EXPECT_EQ(now.color, was.color);
  }
  // iron_3 shares iron_2's material and the catwalk's rail its deck's: each
  // dressed and saved once, the line naming the first mesh.
  EXPECT_EQ(MaterialOf(plant, "iron_3"), MaterialOf(plant, "iron_2"));
  EXPECT_EQ(MaterialOf(catwalk, "deck"), MaterialOf(catwalk, "rail"));
  EXPECT_EQ(dressing.DressSaves().size(), 5u);
  const auto line = [](const char* model, const char* mesh, const std::string& base) {
    return std::string("survival: ") + model + "'s " + mesh + " dressed in " + base;
  };
  EXPECT_EQ(log.LinesStartingWith("survival: "),
            (std::vector<std::string>{line(hv::test::kStreetCasePath, "case", can),
                                      line(hv::test::kCatwalkPath, "deck", can),
                                      line(hv::test::kPlantPath, "leaf_a", leaf),
                                      line(hv::test::kPlantPath, "adobe_1", carton),
                                      line(hv::test::kPlantPath, "iron_2", can)}));

  const std::vector<MaterialRecord> on = Table();
  dressing.DressProps(*cache, true);  // dressed already: nothing more
  EXPECT_EQ(TableDifference(on, Table()), "");
  EXPECT_EQ(log.LinesStartingWith("survival: ").size(), 5u);
  dressing.DressProps(*cache, false);
  EXPECT_EQ(TableDifference(before, Table()), "");
  EXPECT_TRUE(dressing.DressSaves().empty());
}

// Without the props' models nothing is dressed and nothing is said.
TEST_F(DressingVulkan, MissingPropsAreSkippedWithoutALine) {
  StreetPropsOptions props;
  props.dressedProps = false;
  ASSERT_NO_FATAL_FAILURE(Mount(props));
  const std::vector<MaterialRecord> before = Table();
  hv::test::LogCapture log;
  dressing.DressProps(*cache, true);
  EXPECT_TRUE(dressing.DressSaves().empty());
  EXPECT_TRUE(log.LinesStartingWith("survival: ").empty());
  EXPECT_EQ(TableDifference(before, Table()), "");
}

}  // namespace
}  // namespace hv::game
