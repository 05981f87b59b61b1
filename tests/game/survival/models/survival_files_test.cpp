// Survival data files: node loads with their skin slots, the guns pass of
// guns.json and carry_poses.json, and the pickups pass with reloads.json and
// hand_press.json, over a scratch survival folder, a counting reader and the
// model cache on the fake device.
#include "game/survival/models/survival_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/survival/survival_folder.h"
#include "vfs/vfs.h"

namespace hv::game::survival_files {
namespace {

namespace fs = std::filesystem;
using test::GunsEntry;
using test::LogCapture;
using test::NodeFileWriter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the survival file readers on files written into a scratch folder and checks the armory
// fields they fill, the lines they log and the files they open. The shared fixture wraps the
// reader so that file names are recorded, which lets tests prove that something was read once,
// again or not at all. Lower tests call LoadNode with a NodeFileCache of their own; the others run
// the guns pass, the pickups pass or both through ReadSurvivalFiles. The armory, the model cache
// and the list of reads last for a whole test, so a second call sees what the first one left. A
// LogCapture has to be created before the call whose lines it checks.
json::Value ParseEntry(const std::string& text) {
  json::Value v;
  // A typing error in a test's JSON shows up here with its text, instead of as a puzzling failure
  // later on.
  EXPECT_TRUE(json::Parse(text, v, nullptr)) << text;
  return v;
}

// A node file with the nodes Slide (material steel, 2 triangles), Frame
// (steel, 3) and Grip (old_grip with an image, 1).
NodeFileWriter GunNodes() {
  // The triangle counts 2, 3 and 1 differ on purpose of telling the nodes apart: a test can see
  // from a count which node it got.
  NodeFileWriter w;
  const int steel = w.AddMaterial("steel");
  const int grip = w.AddMaterial("old_grip", true);
  w.AddNode("Slide", {{steel, 2}});
  w.AddNode("Frame", {{steel, 3}});
  w.AddNode("Grip", {{grip, 1}});
  return w;
}

// The scene and textures that the model cache is built on come from the fake device base, which is
// constructed before the members below. Nothing here creates the survival folder, so a test that
// writes no file runs without one.
class SurvivalFilesTest : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // textures.
    ASSERT_TRUE(texturesStarted);
    source.folder = folder;
    source.read = [this](const fs::path& path) {
      // The name is recorded before the read, so attempts on files that do not exist count as
      // well. Only the last path part is kept, which hides the scratch folder's varying path.
      reads.push_back(path.filename().string());
      return mods::ReadOverrideFile(path);
    };
  }

  // Counts the buffers whose usage has at least one of the bits in 0xC0. Tests compare the count
  // before and after a load: an unchanged number means that no mesh was uploaded again.
  int MeshBuffers() const {
    return static_cast<int>(std::count_if(device.bufferDescs.begin(), device.bufferDescs.end(),
                                          [](const gpu::BufferDesc& d) { return (d.usage & 0xC0) != 0; }));
  }
  void WriteGuns(const std::map<std::string, GunsEntry>& entries) {
    test::WriteFileText(folder / "guns.json", test::GunsJson(entries));
  }
  void WriteNodes(const std::string& name = "guns.glb") { test::WriteFileBytes(folder / name, GunNodes().Glb()); }
  // Parts map a part name to a node name in guns.glb; keys map a key to raw JSON text, so a test
  // can also write values of the wrong type.
  GunsEntry Gun(std::map<std::string, std::string> parts, std::map<std::string, std::string> keys = {}) {
    return GunsEntry{"guns.glb", std::move(parts), std::move(keys)};
  }
  // Guns pass on, pickups pass off. Slot 1 is the handgun, 2 the shotgun, 3 the revolver, 4 the
  // lever, 5 the double and 6 the flashlight; 0 does not narrow the pass to one of them.
  void Read(int slot) { ReadSurvivalFiles(source, cache, armory, true, false, slot); }

  test::ScratchDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path folder = dir.path() / "survival";
  std::vector<std::string> reads;
  SurvivalFolder source;
  Vfs vfs;
  ModelCache cache{vfs, scene, textures};
  ArmoryModels armory;
};

// ---------------------------------------------------------------- LoadNode

struct NodeCase {
  const char* label;
  const char* entry;        // the guns.json entry
  const char* warning;      // the expected warning, "" for none
  // Kept apart from the warning because an entry that names no file, or lacks the part, loads
  // nothing and yet logs nothing.
  bool loads;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam, which would bring in a second Test base.
class LoadNodeTable : public SurvivalFilesTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(LoadNodeTable, GivesItsMeshOrItsWarning) {
  WriteNodes();
  test::WriteFileBytes(dir.path() / "secret.glb", GunNodes().Glb());  // beside the folder, not in it
  fs::create_directories(folder);
  // The link's own name lies inside the folder and only its target is outside, so comparing the
  // names alone would let it through.
  fs::create_symlink(dir.path() / "secret.glb", folder / "link.glb");
  const NodeCase& c = GetParam();
  LogCapture log;
  NodeFileCache files(source);
  const GpuMesh* mesh = LoadNode(files, cache, ParseEntry(c.entry), "body", nullptr);
  EXPECT_EQ(mesh != nullptr, c.loads);
  const auto warnings = log.Lines("warn");
  if (std::string(c.warning).empty()) {
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  } else {
    // ElementsAre with one entry also demands that there is no second warning.
    EXPECT_THAT(warnings, ElementsAre(c.warning));
  }
}

// The refused paths are judged by where they lead, not by whether they contain "..":
// "../secret.glb" leaves the folder and is refused, while "sub/../guns.glb" comes back into it and
// loads although no folder sub exists. A node that is lacking and a file that is lacking both
// warn, with different reasons in the brackets.
INSTANTIATE_TEST_SUITE_P(
    Nodes, LoadNodeTable,
    ::testing::Values(
        NodeCase{"found", R"({"file":"guns.glb","parts":{"body":"Slide"}})", "", true},
        NodeCase{"lacked", R"({"file":"guns.glb","parts":{"body":"Barrel"}})",
                 "survival: survival/guns.glb node Barrel not read (the glTF has no triangle meshes)", false},
        NodeCase{"unreadable", R"({"file":"none.glb","parts":{"body":"Slide"}})",
                 "survival: survival/none.glb node Slide not read (missing)", false},
        NodeCase{"no_file", R"({"parts":{"body":"Slide"}})", "", false},
        NodeCase{"no_node", R"({"file":"guns.glb","parts":{"moving":"Slide"}})", "", false},
        NodeCase{"no_parts", R"({"file":"guns.glb"})", "", false},
        NodeCase{"parent", R"({"file":"../secret.glb","parts":{"body":"Slide"}})",
                 "survival: survival/../secret.glb node Slide not read (outside the survival folder)", false},
        NodeCase{"link_out", R"({"file":"link.glb","parts":{"body":"Slide"}})",
                 "survival: survival/link.glb node Slide not read (outside the survival folder)", false},
        NodeCase{"down_and_up", R"({"file":"sub/../guns.glb","parts":{"body":"Slide"}})", "", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SurvivalFilesTest, AnAbsoluteNameIsOutsideTheFolderAndIsNeverRead) {
  WriteNodes();
  test::WriteFileBytes(dir.path() / "secret.glb", GunNodes().Glb());
  LogCapture log;
  NodeFileCache files(source);
  // Joining an absolute path onto a folder with the filesystem library drops the folder, so such a
  // name would reach the file if the joined path were not checked.
  const std::string name = (dir.path() / "secret.glb").string();
  const json::Value e = ParseEntry(R"({"file":")" + name + R"(","parts":{"body":"Slide"}})");
  EXPECT_EQ(LoadNode(files, cache, e, "body", nullptr), nullptr);
  // The refusal has to come before the reader is called, not after the bytes are loaded.
  EXPECT_TRUE(reads.empty());
  // Only the end of the line is compared, because the scratch path in it differs between runs.
  EXPECT_TRUE(log.Contains("(outside the survival folder)"));
}

TEST_F(SurvivalFilesTest, PartsInARowNamingOneFileReadItOnceAndAlternatingFilesReadEachTime) {
  WriteNodes("a.glb");
  WriteNodes("b.glb");
  NodeFileCache files(source);
  const json::Value e = ParseEntry(R"({"file":"a.glb","parts":{"body":"Frame","moving":"Slide","hammer":"Grip"}})");
  for (const char* part : {"body", "moving", "hammer"}) EXPECT_NE(LoadNode(files, cache, e, part, nullptr), nullptr);
  // Three parts from one file cost a single read, since the cache still holds that file when the
  // next part asks.
  EXPECT_THAT(reads, ElementsAre("a.glb"));

  const json::Value b = ParseEntry(R"({"file":"b.glb","parts":{"body":"Frame"}})");
  LoadNode(files, cache, b, "body", nullptr);
  LoadNode(files, cache, e, "body", nullptr);
  LoadNode(files, cache, b, "body", nullptr);
  // The cache remembers one file at a time. After a.glb, the sequence b, a, b replaces the held
  // file at each step, so it adds three reads. Entries that mix files therefore load fastest with
  // the parts of one file next to each other.
  EXPECT_THAT(reads, ElementsAre("a.glb", "b.glb", "a.glb", "b.glb"));
}

TEST_F(SurvivalFilesTest, AFileThatFailedIsNotTriedAgainUntilAnotherIsNamed) {
  NodeFileCache files(source);
  const json::Value e = ParseEntry(R"({"file":"gone.glb","parts":{"body":"Frame","moving":"Slide"}})");
  EXPECT_EQ(LoadNode(files, cache, e, "body", nullptr), nullptr);
  EXPECT_EQ(LoadNode(files, cache, e, "moving", nullptr), nullptr);
  // The second part finds the failed name still held and gives up without a read, so one absent
  // file costs one attempt however many parts name it.
  EXPECT_THAT(reads, ElementsAre("gone.glb"));
}

TEST_F(SurvivalFilesTest, TheCacheKeyIsFileAndNodeAndALoadAgainUploadsNothingButGathersAgain) {
  WriteNodes();
  NodeFileCache files(source);
  const json::Value e = ParseEntry(R"({"file":"guns.glb","parts":{"body":"Slide"}})");
  std::vector<SkinSlot> first;
  const GpuMesh* mesh = LoadNode(files, cache, e, "body", &first);
  ASSERT_NE(mesh, nullptr);
  // The key joins the file's path and the node name with '#', so two nodes of one file are
  // separate cache entries.
  EXPECT_TRUE(cache.CachedKeys().contains("/Assets/hv_zeda/survival/guns.glb#Slide"));
  const int buffers = MeshBuffers();
  // One mesh makes two buffers that the counter recognises; this is the base for the comparison
  // below.
  EXPECT_EQ(buffers, 2);

  std::vector<SkinSlot> second;
  EXPECT_EQ(LoadNode(files, cache, e, "body", &second), mesh);
  EXPECT_EQ(MeshBuffers(), buffers);
  // The mesh comes from the cache, yet the caller's list must still be filled, so the triangles
  // are gathered again from the file.
  ASSERT_EQ(second.size(), 1u);
  ASSERT_NE(second[0].source, nullptr);
  EXPECT_EQ(second[0].source->Triangles(), 2u);
  // The first list is still alive, so its source cannot have been freed and its address reused:
  // differing pointers really mean two objects.
  EXPECT_NE(second[0].source, first[0].source);
}

TEST_F(SurvivalFilesTest, ALoadedNodeOutlivesAReleaseOfUnusedModels) {
  WriteNodes();
  NodeFileCache files(source);
  const json::Value e = ParseEntry(R"({"file":"guns.glb","parts":{"body":"Slide"}})");
  ASSERT_NE(LoadNode(files, cache, e, "body", nullptr), nullptr);
  // The second load finds the entry in the cache. It must not take a further reference, which the
  // single Release below would then fail to balance.
  ASSERT_NE(LoadNode(files, cache, e, "body", nullptr), nullptr);
  cache.NextFrame();
  // The entry has to survive this because the loader holds a reference to it, even though no frame
  // has drawn the mesh.
  cache.ReleaseUnused();
  EXPECT_TRUE(cache.CachedKeys().contains("/Assets/hv_zeda/survival/guns.glb#Slide"));
  cache.Release("/Assets/hv_zeda/survival/guns.glb#Slide");  // one reference was taken, not two
  cache.NextFrame();
  cache.ReleaseUnused();
  EXPECT_FALSE(cache.CachedKeys().contains("/Assets/hv_zeda/survival/guns.glb#Slide"));
}

TEST_F(SurvivalFilesTest, BuffersAreAskedForThroughTheOverridesNotTheSurvivalFolder) {
  NodeFileWriter w = GunNodes();
  test::WriteFileText(folder / "beside.gltf", w.GltfWithFile("beside.bin"));
  // The buffer file does lie next to the model in the survival folder and is still not found,
  // because a buffer in a file of its own is looked up elsewhere.
  test::WriteFileBytes(folder / "beside.bin", w.Binary());
  test::WriteFileText(folder / "embedded.gltf", w.GltfWithDataUri());
  test::WriteFileBytes(folder / "whole.glb", w.Glb());
  LogCapture log;
  NodeFileCache files(source);
  EXPECT_EQ(LoadNode(files, cache, ParseEntry(R"({"file":"beside.gltf","parts":{"body":"Slide"}})"), "body", nullptr),
            nullptr);
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("survival: survival/beside.gltf node Slide not read (buffer 0 (beside.bin) was not found "
                          "beside the model)"));
  // A data URI and a .glb carry their bytes inside the file, so they need no second lookup and
  // load.
  EXPECT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"embedded.gltf","parts":{"body":"Slide"}})"), "body",
                     nullptr),
            nullptr);
  EXPECT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"whole.glb","parts":{"body":"Slide"}})"), "body", nullptr),
            nullptr);
}

// ---------------------------------------------------------------- skin slots

TEST(SkinChannel, FollowsTheNameTests) {
  // The names fit a case-sensitive search for parts of a word: "grip" or "wood" gives 1, "plain"
  // gives 2 and the rest 0. That is why Wood_Grip gets 0, its capitals matching neither word, and
  // woodhammer gets 1.
  const std::vector<std::pair<std::string, int>> cases = {
      {"old_grip", 1}, {"Wood_Grip", 0}, {"hammer_plain", 2}, {"grp", 0}, {"woodhammer", 1},
      {"wood", 1},     {"grip", 1},      {"plain", 2},        {"", 0},    {"steel", 0}};
  for (const auto& [name, channel] : cases) EXPECT_EQ(SkinChannel(name), channel) << name;
}

TEST_F(SurvivalFilesTest, EachMaterialOfANodeBecomesASlotWithItsChannelRecordAndSource) {
  NodeFileWriter w;
  const char* names[] = {"old_grip", "Wood_Grip", "hammer_plain", "grp", "woodhammer"};
  std::vector<NodeFileWriter::Primitive> prims;
  // Material i gets i + 1 triangles and only the first one an image, so a slot that was filled
  // from the wrong material shows up in its count or its image.
  for (int i = 0; i < 5; ++i) prims.push_back({w.AddMaterial(names[i], i == 0), i + 1});
  w.AddNode("Body", prims);
  test::WriteFileBytes(folder / "guns.glb", w.Glb());
  LogCapture log;
  NodeFileCache files(source);
  std::vector<SkinSlot> slots;
  ASSERT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"guns.glb","parts":{"body":"Body"}})"), "body", &slots),
            nullptr);
  ASSERT_EQ(slots.size(), 5u);
  const int channels[] = {1, 0, 2, 0, 1};
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 5; ++i) {
    const SkinSlot& s = slots[i];
    EXPECT_EQ(s.channel, channels[i]) << names[i];
    // Checked before the index is used in the next line, where a bad one would read past the
    // table.
    ASSERT_LT(s.material, textures.Materials().size());
    // The slot keeps a copy of the material record as it stood after loading; it is compared byte
    // for byte.
    EXPECT_EQ(std::memcmp(&s.base, &textures.Materials()[s.material], sizeof(MaterialRecord)), 0);
    ASSERT_NE(s.source, nullptr);
    // The source is named after the node and the material's table index, not after the material,
    // so the name is built from the slot here.
    EXPECT_EQ(s.source->name, "Body_" + std::to_string(s.material));
    EXPECT_EQ(s.source->channel, channels[i]);
    EXPECT_EQ(s.source->Triangles(), i + 1);
    // Positions, normals and uvs run in parallel with one entry per triangle corner; an index into
    // one must be valid in the others.
    EXPECT_EQ(s.source->positions.size(), s.source->uvs.size());
    EXPECT_EQ(s.source->normals.size(), s.source->uvs.size());
    // The image key is made from the file's name without its extension, the image's index in the
    // file and the suffix for sRGB. The other materials have no image and leave it empty.
    const std::string image = i == 0 ? "/Assets/hv_zeda/survival/guns_gltf_image0_srgb" : "";
    EXPECT_EQ(s.source->image, image);
    expected.push_back(fmt::format("survival: skin surface Body_{} ({}) channel {}: {} triangles, image {}",
                                   s.material, names[i], channels[i], i + 1, image.empty() ? "none" : image));
  }
  // Compares the complete list in order, so the lines must follow the order of the slots.
  EXPECT_EQ(log.LinesStartingWith("survival: skin surface"), expected);
  // The corners as written: triangle 0 of the first submesh.
  EXPECT_EQ(slots[0].source->positions[1], glm::vec3(1, 0, 0));
  EXPECT_EQ(slots[0].source->normals[1], glm::vec3(0, 0, 1));
  EXPECT_EQ(slots[0].source->uvs[2], glm::vec2(0.0f, 0.1f));
}

TEST_F(SurvivalFilesTest, TwoSubmeshesOfOneMaterialShareOneSlotAndOneLine) {
  NodeFileWriter w;
  const int steel = w.AddMaterial("steel");
  w.AddNode("Slide", {{steel, 2}, {steel, 3}});  // the slide and the frame
  test::WriteFileBytes(folder / "guns.glb", w.Glb());
  LogCapture log;
  NodeFileCache files(source);
  std::vector<SkinSlot> slots;
  ASSERT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"guns.glb","parts":{"body":"Slide"}})"), "body", &slots),
            nullptr);
  ASSERT_EQ(slots.size(), 1u);
  // The triangles of both submeshes are collected in one source: 2 + 3 = 5.
  EXPECT_EQ(slots[0].source->Triangles(), 5u);
  // The line is logged when the slot is made, before the second submesh is added, so it reports 2
  // triangles and not 5.
  EXPECT_THAT(log.LinesStartingWith("survival: skin surface"),
              ElementsAre(fmt::format("survival: skin surface Slide_{} (steel) channel 0: 2 triangles, image none",
                                      slots[0].material)));
}

TEST_F(SurvivalFilesTest, APartWhoseMaterialIsAlreadyASlotAddsItsTrianglesToIt) {
  WriteNodes();
  NodeFileCache files(source);
  std::vector<SkinSlot> slots;
  const json::Value e = ParseEntry(R"({"file":"guns.glb","parts":{"body":"Slide"}})");
  LoadNode(files, cache, e, "body", &slots);
  LoadNode(files, cache, e, "body", &slots);  // the same cache entry, so the same material
  ASSERT_EQ(slots.size(), 1u);
  // The two triangles of Slide are added twice. Loading one node again into the same list makes
  // its source grow, so a caller that starts over has to clear the list first.
  EXPECT_EQ(slots[0].source->Triangles(), 4u);
}

TEST_F(SurvivalFilesTest, MaterialTableIndexZeroGetsNoSlot) {
  // A full table: the node's material becomes the default one, index 0.
  while (textures.Materials().size() < TextureManager::kMaxMaterials) textures.AddMaterial(MaterialRecord{});
  // The table was filled before this load; with a free entry left, the node's steel would get an
  // index of its own and a slot.
  WriteNodes();
  LogCapture log;
  NodeFileCache files(source);
  std::vector<SkinSlot> slots;
  // A full material table costs only the skin slot; the mesh itself still loads.
  ASSERT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"guns.glb","parts":{"body":"Slide"}})"), "body", &slots),
            nullptr);
  EXPECT_TRUE(slots.empty());
  EXPECT_TRUE(log.LinesStartingWith("survival: skin surface").empty());
}

TEST_F(SurvivalFilesTest, APickupMakesNoSourcesAndNoLines) {
  WriteNodes();
  LogCapture log;
  NodeFileCache files(source);
  // A null slot list is how a caller says that it wants no skin sources.
  EXPECT_NE(LoadNode(files, cache, ParseEntry(R"({"file":"guns.glb","parts":{"medkit":"Grip"}})"), "medkit", nullptr),
            nullptr);
  EXPECT_TRUE(log.LinesStartingWith("survival: skin surface").empty());
}

TEST(GatherBakeSources, DropsTrianglesOutsideTheVerticesAndKeepsTheRest) {
  FmdlModel m;
  m.vertices.resize(4);
  // Vertex i sits at x = i, so a position tells which vertex it came from.
  for (std::size_t i = 0; i < 4; ++i) m.vertices[i].position = glm::vec3(static_cast<float>(i), 0, 0);
  // The eleven indices split into (0, 1, 2), (1, 2, 9), (1, 2, 3) and the rest 0, 1. The first and
  // third stay, which gives 2 triangles.
  m.indices = {0, 1, 2, 1, 2, 9, 1, 2, 3, 0, 1};  // the second triangle names vertex 9; two indices left over
  SubMesh s;
  s.indexCount = 11;
  m.submeshes.push_back(s);
  SubMesh wraps;  // 0xFFFFFFFF + 1 must not wrap to vertex 0
  wraps.indexCount = 3;
  // With this base, index 1 would become vertex 0 and index 2 vertex 1 in 32-bit arithmetic, so
  // the sum has to be checked without wrapping.
  wraps.baseVertex = 0xFFFFFFFFu;
  m.submeshes.push_back(wraps);
  SubMesh pastEnd;  // runs off the index list
  // Starting at 6, the list still holds five indices: 1, 2, 3 make one triangle, and 0, 1 are too
  // few for another.
  pastEnd.firstIndex = 6;
  pastEnd.indexCount = 9;
  m.submeshes.push_back(pastEnd);
  const auto sources = GatherBakeSources(m);
  // There is one source per submesh, also for the one that keeps no triangle, so a source can be
  // matched to its submesh by index.
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0]->Triangles(), 2u);
  // Position 3 is the first corner of the second triangle that was kept. It is vertex 1, so the
  // dropped triangle left no gap behind.
  EXPECT_EQ(sources[0]->positions[3], glm::vec3(1, 0, 0));
  EXPECT_EQ(sources[0]->positions[5], glm::vec3(3, 0, 0));
  EXPECT_EQ(sources[1]->Triangles(), 0u);
  EXPECT_EQ(sources[2]->Triangles(), 1u);
  EXPECT_EQ(sources[0]->image, "");  // no material
}

// ---------------------------------------------------------------- the guns pass

TEST_F(SurvivalFilesTest, WithoutTheFolderOneWarningAndNoOtherFileOpened) {
  LogCapture log;
  Read(0);
  EXPECT_THAT(log.Lines(), ElementsAre("survival: no survival/guns.json beside the game, the guns are built"));
  // The pass ends after the first file; the carry poses are not asked for when there are no guns
  // to carry.
  EXPECT_THAT(reads, ElementsAre("guns.json"));
  // No slot is marked as read when guns.json could not be opened.
  EXPECT_EQ(armory.read_flags, 0);
}

TEST_F(SurvivalFilesTest, ABrokenGunsFileIsOneWarningWithTheParsersText) {
  test::WriteFileText(folder / "guns.json", "{\"handgun\": [1,");
  std::string parserText;
  json::Value ignored;
  // The expected wording is taken from the parser itself, so a change of its messages does not
  // break this test. The assertion also proves that the text really is malformed.
  ASSERT_FALSE(json::Parse("{\"handgun\": [1,", ignored, &parserText));
  LogCapture log;
  Read(0);
  EXPECT_THAT(log.Lines(), ElementsAre("survival: survival/guns.json unreadable (" + parserText +
                                       "), the guns are built"));
  EXPECT_THAT(reads, ElementsAre("guns.json"));
}

TEST_F(SurvivalFilesTest, OneSlotReadsOnlyItsGunOnceAndAnAbsentGunIsMarkedRead) {
  WriteNodes();
  WriteGuns({{"revolver", Gun({{"body", "Frame"}, {"moving", "Slide"}, {"hammer", "Grip"}})},
             {"shotgun", Gun({{"body", "Frame"}})}});
  LogCapture log;
  // Slot 3 is the revolver. The shotgun has a complete entry in the same file and still must not
  // load.
  Read(3);
  // The order is fixed: guns.json, then the poses, then the models. The three parts share one read
  // of guns.glb.
  EXPECT_THAT(reads, ElementsAre("guns.json", "carry_poses.json", "guns.glb"));
  // The bit's position is the slot number, so slot 3 gives 8.
  EXPECT_EQ(armory.read_flags, 1 << 3);
  EXPECT_NE(armory.guns[3].body, nullptr);
  EXPECT_EQ(armory.guns[2].body, nullptr);
  EXPECT_THAT(log.LinesStartingWith("survival: the "),
              ElementsAre("survival: the revolver from survival/guns.json (moving part yes, hammer yes, magazine no)"));
  EXPECT_TRUE(armory.guns[3].from_file);
  EXPECT_FALSE(armory.guns[2].from_file);

  LogCapture again;
  // The bit from the first call makes this one skip the gun, so guns.glb stays at one read.
  Read(3);
  EXPECT_TRUE(again.LinesStartingWith("survival: the ").empty());
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "guns.glb"), 1);

  Read(1);  // no "handgun": marked read, nothing else
  // The bit is set although guns.json has no handgun. Without it, the lookup would be repeated
  // each time the slot is asked for.
  EXPECT_EQ(armory.read_flags, (1 << 3) | (1 << 1));
  EXPECT_EQ(armory.guns[1].body, nullptr);
  EXPECT_FALSE(armory.guns[1].from_file);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "guns.glb"), 1);
}

TEST_F(SurvivalFilesTest, AGunWhoseBodyDoesNotLoadKeepsEverythingButItsFlag) {
  WriteNodes();
  WriteGuns({{"handgun", Gun({{"body", "Barrel"}, {"moving", "Slide"}}, {{"muzzle", "[1,2,3]"}})}});
  // Poses are supplied for the gun, so their absence afterwards comes from the failed body and not
  // from a lacking file.
  test::WriteFileText(folder / "carry_poses.json",
                      test::CarryPosesJson({{"handgun", {{std::vector<float>(16, 1.0f)}, {std::vector<float>(16, 2.0f)}}}}));
  // This start value differs from the [1,2,3] in the file, so the check below can tell a field
  // that was kept from one that was read.
  armory.guns[1].muzzle = glm::vec3(7.0f);
  LogCapture log;
  Read(1);
  // The failure counts as read too, so the warning is not logged again for this slot.
  EXPECT_EQ(armory.read_flags, 1 << 1);
  EXPECT_EQ(armory.guns[1].body, nullptr);
  // Slide exists and would load, but without a body the rest of the entry is not applied.
  EXPECT_EQ(armory.guns[1].moving, nullptr);
  EXPECT_EQ(armory.guns[1].muzzle, glm::vec3(7.0f));
  EXPECT_FALSE(armory.guns[1].carried.present);
  EXPECT_FALSE(armory.guns[1].from_file);
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("survival: survival/guns.glb node Barrel not read (the glTF has no triangle meshes)"));
}

struct KeyCase {
  const char* label;
  // An empty name means that no key is written, which shows what the reader does to a field that
  // the file does not mention.
  const char* key;
  const char* value;  // raw JSON
  // Receives the rig before and after the read, so a case can demand either a new value or the old
  // one.
  void (*check)(const GunRig& before, const GunRig& after);
};

class GunKeyTable : public SurvivalFilesTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GunKeyTable, ReadsTheValueOrKeepsTheField) {
  const KeyCase& c = GetParam();
  WriteNodes();
  std::map<std::string, std::string> keys;
  if (c.key[0] != '\0') keys[c.key] = c.value;
  WriteGuns({{"handgun", Gun({{"body", "Frame"}}, keys)}});
  GunRig& gun = armory.guns[1];
  // These values are not the defaults, so a field that was wrongly reset can be told from one that
  // was kept.
  gun.muzzle = glm::vec3(5, 6, 7);
  gun.rake = 0.25f;
  gun.magazine_drop = glm::vec3(0, 0, 3);
  gun.fingers.fingers[1] = glm::vec4(9);
  // A copy, since gun is a reference to the slot that Read changes.
  const GunRig before = gun;
  Read(1);
  // Without this, the cases that expect a kept value would also pass when the gun did not load at
  // all.
  ASSERT_TRUE(gun.from_file);
  c.check(before, gun);
}

// Three rules show here. A value of the wrong kind or length leaves the field alone, so [1, 2]
// keeps the old muzzle. Inside an array of the right length, an entry that is not a number counts
// as 0, so [1, "x", 3] gives (1, 0, 3). The magazine direction is brought to unit length even
// without its key, so the preset (0, 0, 3) becomes (0, 0, 1), while a zero vector stays zero and
// does not become NaN.
INSTANTIATE_TEST_SUITE_P(
    Keys, GunKeyTable,
    ::testing::Values(
        KeyCase{"muzzle_two", "muzzle", "[1, 2]",
                [](const GunRig& b, const GunRig& a) { EXPECT_EQ(a.muzzle, b.muzzle); }},
        KeyCase{"muzzle_text", "muzzle", R"([1, "x", 3])",
                [](const GunRig&, const GunRig& a) { EXPECT_EQ(a.muzzle, glm::vec3(1, 0, 3)); }},
        KeyCase{"muzzle_beyond_float", "muzzle", "[1e300, -1e300, 3]",
                [](const GunRig&, const GunRig& a) {
                  // JSON numbers can exceed the range of a float. They are held to the largest
                  // finite value, so that no infinity gets into the matrices built from them.
                  constexpr float kMax = std::numeric_limits<float>::max();
                  EXPECT_EQ(a.muzzle, glm::vec3(kMax, -kMax, 3));
                }},
        KeyCase{"muzzle_object", "muzzle", R"({"x": 1})",
                [](const GunRig& b, const GunRig& a) { EXPECT_EQ(a.muzzle, b.muzzle); }},
        KeyCase{"rake_text", "rake", R"("2")", [](const GunRig& b, const GunRig& a) { EXPECT_EQ(a.rake, b.rake); }},
        KeyCase{"rake", "rake", "-0.5", [](const GunRig&, const GunRig& a) { EXPECT_EQ(a.rake, -0.5f); }},
        KeyCase{"drop", "magazine_drop", "[0, -2, 0]",
                [](const GunRig&, const GunRig& a) { EXPECT_EQ(a.magazine_drop, glm::vec3(0, -1, 0)); }},
        KeyCase{"drop_kept_normalised", "", "",
                [](const GunRig&, const GunRig& a) { EXPECT_EQ(a.magazine_drop, glm::vec3(0, 0, 1)); }},
        KeyCase{"drop_zero", "magazine_drop", "[0, 0, 0]",
                [](const GunRig&, const GunRig& a) { EXPECT_EQ(a.magazine_drop, glm::vec3(0)); }},
        KeyCase{"fingers_short", "fingers", "[[1,1,1,1],[2,2,2,2],[3,3,3],[4,4,4,4],[5,5,5,5]]",
                [](const GunRig& b, const GunRig& a) { EXPECT_EQ(a.fingers.fingers, b.fingers.fingers); }},
        KeyCase{"fingers", "support_fingers", "[[1,1,1,1],[2,2,2,2],[3,3,3,3],[4,4,4,4],[5,\"x\",5,5]]",
                [](const GunRig&, const GunRig& a) {
                  // Five rows of four are needed. In the case before this one a single row of
                  // three makes the reader drop the whole set, while here the "x" in the last row
                  // only turns into 0.
                  EXPECT_EQ(a.support_fingers.fingers[1], glm::vec4(2));
                  EXPECT_EQ(a.support_fingers.fingers[4], glm::vec4(5, 0, 5, 5));
                }},
        KeyCase{"trigger", "trigger_index", "[0.1, 0.2, 0.3, 0.4]",
                [](const GunRig& b, const GunRig& a) {
                  // The flag separates a pose given in the file from the zeros a rig starts with;
                  // a list of three numbers leaves it unset.
                  EXPECT_FALSE(b.trigger_index_present);
                  EXPECT_TRUE(a.trigger_index_present);
                  EXPECT_EQ(a.trigger_index, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
                }},
        KeyCase{"trigger_three", "trigger_index", "[0.1, 0.2, 0.3]",
                [](const GunRig&, const GunRig& a) { EXPECT_FALSE(a.trigger_index_present); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SurvivalFilesTest, EveryGunKeyLandsInItsField) {
  WriteNodes();
  // The keys are numbered 1 to 20 in their first component, so two fields that were swapped, or a
  // key read into the wrong field, give a wrong number.
  const std::map<std::string, std::string> keys = {
      {"muzzle", "[1,0,0]"},        {"ejection", "[2,0,0]"},     {"cylinder_axis", "[3,0,0]"},
      {"cylinder_swing", "[4,0,0]"}, {"hammer_pivot", "[5,0,0]"}, {"sight_rear", "[6,0,0]"},
      {"sight_front", "[7,0,0]"},   {"wrist", "[8,0,0]"},        {"rake", "9"},
      {"grip_turn", "[10,0,0]"},    {"support", "[11,0,0]"},     {"support_turn", "[12,0,0]"},
      {"slide_travel", "13"},       {"magazine_base", "[14,0,0]"}, {"pump_grip", "[15,0,0]"},
      {"pump_travel", "16"},        {"loading_zeda", "[17,0,0]"}, {"lever_pivot", "[18,0,0]"},
      {"hinge", "[19,0,0]"},        {"barrel_side", "20"}};
  WriteGuns({{"lever", Gun({{"body", "Frame"}}, keys)}});
  Read(4);
  const GunRig& g = armory.guns[4];
  const glm::vec3 got[] = {g.muzzle,    g.ejection,     g.cylinder_axis, g.cylinder_swing, g.hammer_pivot,
                           g.sight_rear, g.sight_front,  g.wrist,         g.grip_turn,      g.support,
                           g.support_turn, g.magazine_base, g.pump_grip, g.loading_zeda,   g.lever_pivot, g.hinge};
  // The gaps at 9, 13, 16 and 20 are the keys that hold a single number; they are checked after
  // the loop.
  const float want[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 17, 18, 19};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], glm::vec3(want[i], 0, 0)) << i;
  EXPECT_EQ(g.rake, 9.0f);
  EXPECT_EQ(g.slide_travel, 13.0f);
  EXPECT_EQ(g.pump_travel, 16.0f);
  EXPECT_EQ(g.barrel_side, 20.0f);
}

TEST_F(SurvivalFilesTest, CarriedPosesAreBothOrNone) {
  WriteNodes();
  WriteGuns({{"handgun", Gun({{"body", "Frame"}})}, {"shotgun", Gun({{"body", "Frame"}})}});
  std::vector<float> gun(16);
  // Number i has the value i, so an element of the matrix shows its position in the list.
  for (int i = 0; i < 16; ++i) gun[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const test::CarryPoseRecord complete{gun, {1, 2, 3}, {4, 5, 6}};
  // One number short of a 4 by 4 matrix.
  const test::CarryPoseRecord short15{std::vector<float>(gun.begin(), gun.end() - 1), {1, 2, 3}, {4, 5, 6}};
  test::WriteFileText(folder / "carry_poses.json",
                      test::CarryPosesJson({{"handgun", {complete, short15}}, {"shotgun", {complete, complete}}}));
  LogCapture log;
  Read(0);
  // One of the handgun's two poses is incomplete, so the other is dropped as well: a gun with just
  // one of them could not be moved between the two.
  EXPECT_FALSE(armory.guns[1].carried.present);
  // The good pose must not be left behind in the rig either; its matrix is still the identity.
  EXPECT_EQ(armory.guns[1].carried.ready.gun, glm::mat4(1.0f));
  ASSERT_TRUE(armory.guns[2].carried.present);
  // The list is stored column by column, so column 1, row 2 is number 1 * 4 + 2 = 6.
  EXPECT_EQ(armory.guns[2].carried.run.gun[1][2], 6.0f);  // column 1, row 2: the seventh number
  EXPECT_EQ(armory.guns[2].carried.ready.right_pole, glm::vec3(1, 2, 3));
  EXPECT_EQ(armory.guns[2].carried.run.left_pole, glm::vec3(4, 5, 6));
  EXPECT_THAT(log.LinesStartingWith("survival: the shotgun's"),
              ElementsAre("survival: the shotgun's carried poses from survival/carry_poses.json"));
  EXPECT_TRUE(log.LinesStartingWith("survival: the handgun's").empty());
}

TEST_F(SurvivalFilesTest, ABrokenCarryFileWarnsAndAMissingOneIsSilent) {
  WriteNodes();
  WriteGuns({{"handgun", Gun({{"body", "Frame"}})}});
  {
    LogCapture log;
    Read(1);
    EXPECT_TRUE(log.Lines("warn").empty());
  }
  test::WriteFileText(folder / "carry_poses.json", "{\"handgun\": {");
  std::string parserText;
  json::Value ignored;
  ASSERT_FALSE(json::Parse("{\"handgun\": {", ignored, &parserText));
  // Slot 1 of the fixture's armory is already marked as read by the block above and would be
  // skipped, so the second half needs an armory of its own.
  ArmoryModels fresh;
  LogCapture log;
  ReadSurvivalFiles(source, cache, fresh, true, false, 1);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("survival: survival/carry_poses.json unreadable (" + parserText + ")"));
  EXPECT_FALSE(fresh.guns[1].carried.present);
  // A broken pose file costs only the poses; the gun itself is still taken from guns.json.
  EXPECT_TRUE(fresh.guns[1].from_file);
}

TEST_F(SurvivalFilesTest, TheChestFlashlightReadsItsBodyAndKeys) {
  NodeFileWriter w;
  // By the rule for material names, lamp_body falls to channel 0 and plain_clip to channel 2, so
  // the two slots can be told apart.
  const int a = w.AddMaterial("lamp_body");
  const int b = w.AddMaterial("plain_clip");
  w.AddNode("Torch", {{a, 1}, {b, 2}});
  test::WriteFileBytes(folder / "light.glb", w.Glb());
  WriteGuns({{"flashlight", GunsEntry{"light.glb",
                                      {{"body", "Torch"}},
                                      {{"lens", "[0,0,1]"}, {"clip", "[0,1,0]"}, {"mount", "[1,0,0]"},
                                       {"mount_turn", "[0.5,0,0]"}}}}});
  LogCapture log;
  Read(6);
  EXPECT_NE(armory.flashlight.mesh, nullptr);
  EXPECT_EQ(armory.flashlight.lens, glm::vec3(0, 0, 1));
  EXPECT_EQ(armory.flashlight.clip, glm::vec3(0, 1, 0));
  EXPECT_EQ(armory.flashlight.mount, glm::vec3(1, 0, 0));
  EXPECT_EQ(armory.flashlight.mount_turn, glm::vec3(0.5f, 0, 0));
  ASSERT_EQ(armory.flashlight.skin_slots.size(), 2u);
  EXPECT_EQ(armory.flashlight.skin_slots[1].channel, 2);
  // The number of mats is the number of skin slots that were made.
  EXPECT_THAT(log.LinesStartingWith("survival: the "),
              ElementsAre("survival: the chest flashlight from survival/guns.json (read, 2 mats)"));
  EXPECT_EQ(armory.read_flags, 1 << 6);
  for (int k = 1; k <= 5; ++k) EXPECT_FALSE(armory.guns[static_cast<std::size_t>(k)].from_file);
}

TEST_F(SurvivalFilesTest, AFlashlightWithoutABodyStillReadsItsKeys) {
  WriteGuns({{"flashlight", GunsEntry{"", {}, {{"lens", "[0,0,2]"}}}}});
  // A slot left over from before; it has to go although no new body takes its place.
  armory.flashlight.skin_slots.push_back(SkinSlot{});
  LogCapture log;
  Read(6);
  EXPECT_EQ(armory.flashlight.mesh, nullptr);
  EXPECT_TRUE(armory.flashlight.skin_slots.empty());
  // Unlike a gun, the flashlight reads its keys even when its mesh is absent, so a body that comes
  // from elsewhere can still use them.
  EXPECT_EQ(armory.flashlight.lens, glm::vec3(0, 0, 2));
  EXPECT_THAT(log.LinesStartingWith("survival: the "),
              ElementsAre("survival: the chest flashlight from survival/guns.json (missing, 0 mats)"));
}

TEST_F(SurvivalFilesTest, TheFlashlightBitIsSetWithoutTheKey) {
  WriteGuns({});
  LogCapture log;
  Read(6);
  // The bit is set even though guns.json has no such entry, as for an absent gun, and nothing is
  // logged.
  EXPECT_EQ(armory.read_flags, 1 << 6);
  EXPECT_TRUE(log.LinesStartingWith("survival: the ").empty());
}

TEST_F(SurvivalFilesTest, AGunsSkinSlotsComeFromAllItsParts) {
  WriteNodes();
  WriteGuns({{"handgun", Gun({{"body", "Frame"}, {"moving", "Slide"}, {"magazine", "Grip"}})}});
  // A stale slot that the read must clear first; otherwise the count below would be 4.
  armory.guns[1].skin_slots.push_back(SkinSlot{});
  Read(1);
  const GunRig& g = armory.guns[1];
  EXPECT_NE(g.moving, nullptr);
  EXPECT_EQ(g.hammer, nullptr);
  EXPECT_NE(g.magazine, nullptr);
  // Frame and Slide both use steel, but the nodes are cached as separate models, so one slot
  // cannot stand for both.
  ASSERT_EQ(g.skin_slots.size(), 3u);  // each node's materials are records of their own
  // The slots follow the order body, moving part, magazine. Only the name's start is compared,
  // because the material's table index follows it.
  EXPECT_EQ(g.skin_slots[0].source->name.substr(0, 6), "Frame_");
  EXPECT_EQ(g.skin_slots[2].channel, 1);
}

// ---------------------------------------------------------------- the pickups pass

constexpr const char* kPickupParts[] = {"ammo_handgun", "ammo_shotgun", "ammo_revolver", "ammo_lever", "medkit", "pipe",
                                        "pipe_a",       "pipe_b",       "flare",         "casing",     "shell"};

// A node file with one node per pickup part, named after it with "N_".
void WritePickupNodes(const fs::path& path) {
  NodeFileWriter w;
  const int tin = w.AddMaterial("tin_plain", true);
  // The nodes differ in name only, so tests tell them apart by their mesh pointers.
  for (const char* part : kPickupParts) w.AddNode(std::string("N_") + part, {{tin, 1}});
  test::WriteFileBytes(path, w.Glb());
}

// Parts listed in without get no entry at all, which is different from an entry that names a node
// the file lacks.
GunsEntry PickupsEntry(const std::vector<std::string>& without = {}) {
  GunsEntry e{"pickups.glb", {}, {}};
  for (const char* part : kPickupParts)
    if (std::find(without.begin(), without.end(), part) == without.end()) e.parts[part] = std::string("N_") + part;
  return e;
}

class PickupsPassTest : public SurvivalFilesTest {
 protected:
  // Guns pass off, pickups pass on. The slot number is 0 because the pickups are not read by slot.
  void ReadPickups() { ReadSurvivalFiles(source, cache, armory, false, true, 0); }
  // Loads one node by itself to get the pointer to compare with. This works because the model
  // cache returns the same mesh for the same file and node; the part name "p" has no meaning. Each
  // call reads pickups.glb again, so a test has to count its reads before calling this.
  const GpuMesh* Node(const char* part) {
    NodeFileCache files(source);
    return LoadNode(files, cache,
                    ParseEntry(R"({"file":"pickups.glb","parts":{"p":"N_)" + std::string(part) + R"("}})"), "p",
                    nullptr);
  }
};

TEST_F(PickupsPassTest, TheElevenPartsFillTheAmmoAndPropPointersWithoutSkinSources) {
  WritePickupNodes(folder / "pickups.glb");
  WriteGuns({{"pickups", PickupsEntry()}});
  LogCapture log;
  ReadPickups();
  EXPECT_THAT(log.LinesStartingWith("survival: the pickups"),
              ElementsAre("survival: the pickups from survival/guns.json (read)"));
  EXPECT_TRUE(log.LinesStartingWith("survival: skin surface").empty());
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "pickups.glb"), 1);

  // Six slots are filled from four ammunition parts: slot 0 shares the handgun's mesh with slot 1,
  // and slot 5 shares the shotgun's with slot 2.
  const GpuMesh* want[] = {Node("ammo_handgun"),  Node("ammo_handgun"), Node("ammo_shotgun"),
                           Node("ammo_revolver"), Node("ammo_lever"),   Node("ammo_shotgun")};
  for (std::size_t k = 0; k < 6; ++k) {
    ASSERT_NE(want[k], nullptr);
    EXPECT_EQ(armory.ammo[k], want[k]) << "ammo slot " << k;
  }
  const std::pair<const GpuMesh*, const char*> props[] = {
      {armory.medkit, "medkit"}, {armory.pipe, "pipe"},     {armory.pipe_a, "pipe_a"}, {armory.pipe_b, "pipe_b"},
      {armory.flare, "flare"},   {armory.casing, "casing"}, {armory.shell, "shell"}};
  for (const auto& [mesh, part] : props) EXPECT_EQ(mesh, Node(part)) << part;
  // Guards against a loader that returns one and the same mesh for every node, which would satisfy
  // the comparisons above.
  EXPECT_NE(armory.ammo[2], armory.ammo[3]);
  EXPECT_NE(armory.pipe_a, armory.pipe_b);
  for (const GunRig& g : armory.guns) EXPECT_TRUE(g.skin_slots.empty());
  EXPECT_EQ(armory.read_flags, 0);  // the guns pass did not run
}

TEST_F(PickupsPassTest, WithoutTheMedkitThePickupsAreMissingAndAPartThatFailsKeepsItsPointer) {
  WritePickupNodes(folder / "pickups.glb");
  // The medkit has no entry, and the flare gets one naming a node that the file does not contain;
  // the two ways to fail must leave the same result.
  GunsEntry e = PickupsEntry({"medkit", "flare"});
  e.parts["flare"] = "N_nothing";
  WriteGuns({{"pickups", e}});
  // Only its address is used, to recognise a pointer that was left alone.
  GpuMesh built;  // what the prop builder made before
  armory.medkit = &built;
  armory.flare = &built;
  LogCapture log;
  ReadPickups();
  // The line says missing even though armory.medkit is not null, so it reports what this read
  // found and not whether a medkit is there to draw.
  EXPECT_THAT(log.LinesStartingWith("survival: the pickups"),
              ElementsAre("survival: the pickups from survival/guns.json (missing)"));
  EXPECT_EQ(armory.medkit, &built);
  EXPECT_EQ(armory.flare, &built);
  EXPECT_NE(armory.pipe, nullptr);
  EXPECT_NE(armory.ammo[4], nullptr);
}

TEST_F(PickupsPassTest, HasNoReadFlagAndReadsItsFilesInOrderOnEveryCall) {
  WritePickupNodes(folder / "pickups.glb");
  WriteGuns({{"pickups", PickupsEntry()}});
  ReadPickups();
  // The models come before the two key files.
  EXPECT_THAT(reads, ElementsAre("guns.json", "pickups.glb", "reloads.json", "hand_press.json"));
  LogCapture log;
  ReadPickups();
  EXPECT_THAT(log.LinesStartingWith("survival: the pickups"),
              ElementsAre("survival: the pickups from survival/guns.json (read)"));
  // Nothing marks the pickups as read, so a second call opens the model file again. The meshes
  // themselves can still come from the model cache.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "pickups.glb"), 2);
}

TEST_F(PickupsPassTest, WithoutPickupsTheKeyFilesAreReadAndWithoutGunsJsonNeither) {
  ReadPickups();
  // Without guns.json the pass stops at once and leaves both key files unopened.
  EXPECT_THAT(reads, ElementsAre("guns.json"));

  reads.clear();
  // An empty but valid guns.json is enough for the key files to be read.
  WriteGuns({});
  LogCapture log;
  ReadPickups();
  EXPECT_THAT(reads, ElementsAre("guns.json", "reloads.json", "hand_press.json"));
  EXPECT_TRUE(log.LinesStartingWith("survival: the pickups").empty());
  // Only the reloads warn, because the guns then fall back to another way of reloading; an absent
  // hand_press.json passes without a word.
  EXPECT_THAT(log.Lines("warn"), ElementsAre("survival: survival/reloads.json missing, the guns reload in place"));
}

TEST_F(PickupsPassTest, BothPassesInOneCallReadTheGunsBeforeTheirKeys) {
  WriteNodes();
  // These fingers reach the rig in the guns pass and are looked for again in the reload key below.
  WriteGuns({{"handgun",
              Gun({{"body", "Frame"}}, {{"support_fingers", "[[1,1,1,1],[2,2,2,2],[3,3,3,3],[4,4,4,4],[5,5,5,5]]"}})}});
  test::WriteFileText(folder / "reloads.json", test::ReloadsJson({{{"handgun", {std::vector<std::string>{"{}"}}}}}));
  ReadSurvivalFiles(source, cache, armory, true, true, 1);
  ASSERT_TRUE(armory.guns[1].from_file);
  ASSERT_EQ(armory.guns[1].reload_keys.size(), 1u);
  // The reload key is written as {} and so starts from the gun's support fingers. Row 3 holds
  // fours only if the guns pass ran first; in the other order it would hold the rig's starting
  // values.
  EXPECT_EQ(armory.guns[1].reload_keys[0].fingers.fingers[3], glm::vec4(4));
}

// ---------------------------------------------------------------- hand_press.json

TEST_F(PickupsPassTest, PressKeysAreSortedWithTheKeysAlreadyThereAndMalformedKeysSkipped) {
  WriteGuns({});
  const auto key = [](std::vector<float> v) { return test::NumbersJson(v); };
  test::HandPressRecord handgun;
  // The times are out of order on purpose. The key with seven numbers and the plain string must be
  // skipped, while the last one has the right length and is kept.
  handgun.right = {key({0.5f, 1, 1, 1, 1, 1}),
                   key({0.1f, 2, 2, 2, 2, 2}),
                   key({0.3f, 3, 3, 3, 3, 3}),
                   key({0.2f, 1, 2, 3, 4, 5, 6}),
                   R"("x")",
                   R"([0.4, "x", true, 1, 2, 3])"};
  handgun.left = {key({0.7f, 7, 7, 7, 7, 7})};
  test::HandPressRecord lever;
  lever.left = {key({1, 0, 0, 0, 0, 0})};
  test::WriteFileText(folder / "hand_press.json",
                      test::HandPressJson({{"handgun", handgun}, {"lever", lever}, {"pistol", handgun}}));
  HandPressKey old;
  // It shares the time 0.2 with the seven-number key of the file, so its nines show which of the
  // two is in the list.
  old.values = {0.2f, 9, 9, 9, 9, 9};
  armory.guns[1].right_press.push_back(old);
  LogCapture log;
  ReadPickups();
  std::vector<float> times;
  for (const HandPressKey& k : armory.guns[1].right_press) times.push_back(k.time());
  // The old key sits between the new ones, so the whole list is sorted after the new keys are
  // added.
  EXPECT_THAT(times, ElementsAre(0.1f, 0.2f, 0.3f, 0.4f, 0.5f));
  EXPECT_EQ(armory.guns[1].right_press[0].values[1], 2.0f);
  EXPECT_EQ(armory.guns[1].right_press[1].values[1], 9.0f);  // the old key
  // The text and the boolean both count as 0, and the numbers after them keep their places.
  const std::array<float, 6> nonNumbers = {0.4f, 0, 0, 1, 2, 3};
  EXPECT_EQ(armory.guns[1].right_press[3].values, nonNumbers);
  ASSERT_EQ(armory.guns[1].left_press.size(), 1u);
  EXPECT_EQ(armory.guns[1].left_press[0].values[1], 7.0f);
  EXPECT_TRUE(armory.guns[4].right_press.empty());
  ASSERT_EQ(armory.guns[4].left_press.size(), 1u);
  for (int k : {2, 3, 5}) EXPECT_TRUE(armory.guns[static_cast<std::size_t>(k)].right_press.empty()) << k;
  EXPECT_THAT(log.Lines("warn"), ElementsAre("survival: survival/reloads.json missing, the guns reload in place"));
}

TEST_F(PickupsPassTest, AMissingPressFileIsSilentAndABrokenOneWarnsWithTheParsersText) {
  WriteGuns({});
  // A valid, empty reloads.json keeps its own warning out of the log, so the checks see only what
  // the press file causes.
  test::WriteFileText(folder / "reloads.json", "{}");
  {
    LogCapture log;
    ReadPickups();
    EXPECT_TRUE(log.Lines("warn").empty());
  }
  const std::string broken = R"({"handgun": {"right": [[0.1,)";
  test::WriteFileText(folder / "hand_press.json", broken);
  std::string parserText;
  json::Value ignored;
  ASSERT_FALSE(json::Parse(broken, ignored, &parserText));
  LogCapture log;
  ReadPickups();
  EXPECT_THAT(log.Lines("warn"), ElementsAre("survival: survival/hand_press.json unreadable (" + parserText + ")"));
  // A file that breaks off in the middle of a key adds nothing, not even the part before the
  // break.
  EXPECT_TRUE(armory.guns[1].right_press.empty());
}

// ---------------------------------------------------------------- reloads.json

// The handgun's support fingers before the reload keys are read.
FingerPose SupportFingers() {
  FingerPose p;
  // Finger j gets 10 * (j + 1) plus 0 to 3, so the first is (10, 11, 12, 13) and the last (50, 51,
  // 52, 53). All twenty numbers differ, which shows exactly which ones a shape replaced.
  for (int j = 0; j < 5; ++j) p.fingers[static_cast<std::size_t>(j)] = glm::vec4(10 * (j + 1)) + glm::vec4(0, 1, 2, 3);
  return p;
}

// The rotation of the palm as its three columns.
glm::mat3 PalmMatrix(const ReloadKey& k) { return glm::mat3_cast(k.palm); }

void ExpectNear(const glm::vec3& got, const glm::vec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

// The quarter turn that "fingers_to": [0, 0, 0], "palm_to": [0, 1, 0] gives.
const glm::mat3 kForwardTurn(glm::vec3(0, 0, 1), glm::vec3(0, -1, 0), glm::vec3(1, 0, 0));

struct ReloadCase {
  const char* label;
  const char* file;  // reloads.json; null for none
  // Gets every line logged during the read, so a case can also demand silence.
  void (*check)(const GunRig& handgun, const std::vector<std::string>& lines);
};

class ReloadTable : public PickupsPassTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadTable, ReadsTheKeys) {
  const ReloadCase& c = GetParam();
  if (c.file != nullptr) test::WriteFileText(folder / "reloads.json", c.file);
  GunRig& handgun = armory.guns[1];
  // The reload keys take their first fingers from here. This and the next two fields are preset so
  // that a field that was not touched can be recognised.
  handgun.support_fingers = SupportFingers();
  handgun.item_at = glm::vec3(9);
  handgun.eject = 0.75f;
  LogCapture log;
  // Called directly and not through the pickups pass, so no guns.json is needed and the log holds
  // only this reader's lines.
  ReadReloadKeys(source, armory);
  c.check(handgun, log.Lines());
  for (int k = 2; k <= 5; ++k) EXPECT_TRUE(armory.guns[static_cast<std::size_t>(k)].reload_keys.empty());
}

std::string BrokenReloadsLine() {
  std::string text;
  json::Value ignored;
  // Has to stay the same text as in the "broken" case of the table, since the parser's message
  // depends on it.
  EXPECT_FALSE(json::Parse(R"({"handgun": {"keys": [)", ignored, &text));
  return "survival: survival/reloads.json " + text + ", the guns reload in place";
}

void ExpectUnchanged(const GunRig& g) {
  // The values that the table test presets; the two places have to change together.
  EXPECT_TRUE(g.reload_keys.empty());
  EXPECT_EQ(g.item_at, glm::vec3(9));
  EXPECT_EQ(g.eject, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReloadTable,
    ::testing::Values(
        ReloadCase{"missing", nullptr,
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     EXPECT_THAT(lines,
                                 ElementsAre("survival: survival/reloads.json missing, the guns reload in place"));
                     ExpectUnchanged(g);
                   }},
        ReloadCase{"broken", R"({"handgun": {"keys": [)",
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     EXPECT_THAT(lines, ElementsAre(BrokenReloadsLine()));
                     ExpectUnchanged(g);
                   }},
        ReloadCase{"start_values", R"({"handgun": {"keys": [{}]}})",
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     ASSERT_EQ(g.reload_keys.size(), 1u);
                     const ReloadKey& k = g.reload_keys[0];
                     // glm's constructor takes w first, so this is the identity and a first key
                     // without a palm is not turned.
                     EXPECT_EQ(k.palm, glm::quat(1, 0, 0, 0));
                     EXPECT_EQ(k.elbow, 0.2f);
                     EXPECT_EQ(k.fingers.fingers, SupportFingers().fingers);
                     EXPECT_EQ(k.t, 0.0f);
                     // A first key starts from fixed values, of which only the elbow and the
                     // fingers are not zero here.
                     EXPECT_EQ(k.left, glm::vec3(0));
                     EXPECT_EQ(k.right_thumb, glm::vec4(0));
                     EXPECT_THAT(lines, ElementsAre("survival: the handgun's reload in 1 keys"));
                   }},
        ReloadCase{"every_field", R"({"handgun": {"item_at": [1,2,3], "item_turn": [4,5,6], "eject": 0.5, "keys": [
                     {"t": 0.5, "at": [1,1,1], "turn": [2,2,2], "hand": 3, "left": [4,4,4], "away": 5, "elbow": 6,
                      "thumb": 7, "right_thumb": [8,8,8,8], "item": 9, "seat": 10, "spent": 11, "open": 12}]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     EXPECT_EQ(g.item_at, glm::vec3(1, 2, 3));
                     EXPECT_EQ(g.item_turn, glm::vec3(4, 5, 6));
                     EXPECT_EQ(g.eject, 0.5f);
                     ASSERT_EQ(g.reload_keys.size(), 1u);
                     const ReloadKey& k = g.reload_keys[0];
                     EXPECT_EQ(k.t, 0.5f);
                     // The fields were given the numbers 1 to 12 in this order, so field i must
                     // hold i + 1.
                     const float got[] = {k.at.x,  k.turn.y,        k.hand, k.left.z, k.away,  k.elbow,
                                          k.thumb, k.right_thumb.w, k.item, k.seat,   k.spent, k.open};
                     for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], static_cast<float>(i + 1)) << i;
                   }},
        ReloadCase{"carried_from_the_previous_key",
                   R"({"handgun": {"keys": [{"left": [0.1, 0.2, 0.3], "hand": 1}, {"t": 0.4, "left": [1, 2]}, 7]}})",
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     ASSERT_EQ(g.reload_keys.size(), 3u);
                     EXPECT_EQ(g.reload_keys[1].t, 0.4f);
                     // The list of two numbers is not a vector, so the left hand stays where the
                     // previous key put it, and hand carries on as well.
                     EXPECT_EQ(g.reload_keys[1].left, glm::vec3(0.1f, 0.2f, 0.3f));
                     EXPECT_EQ(g.reload_keys[1].hand, 1.0f);
                     // An element that is not an object repeats the previous key.
                     EXPECT_EQ(g.reload_keys[2].t, 0.4f);
                     EXPECT_EQ(g.reload_keys[2].left, glm::vec3(0.1f, 0.2f, 0.3f));
                     EXPECT_THAT(lines, ElementsAre("survival: the handgun's reload in 3 keys"));
                   }},
        ReloadCase{"absent_shape",
                   R"({"handgun": {"keys": [{"fingers": "fist"}]}, "shapes": {"open": [[1],[1],[1],[1],[1]]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 1u);
                     // "fist" is not among the shapes, so the fingers stay as they were, without
                     // falling back to the shape that is there.
                     EXPECT_EQ(g.reload_keys[0].fingers.fingers, SupportFingers().fingers);
                   }},
        ReloadCase{"shape_elements",
                   R"({"handgun": {"keys": [{"fingers": "grab"}, {"t": 1}]},
                       "shapes": {"grab": [[0.5], [0.1, 0.2, 0.3, 0.4, 0.5], 7, [], [1, "x"]]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 2u);
                     const auto& f = g.reload_keys[0].fingers.fingers;
                     const auto& s = SupportFingers().fingers;
                     // A short row replaces only the joints it lists: [0.5] changes the first
                     // number and leaves 11, 12 and 13.
                     EXPECT_EQ(f[0], glm::vec4(0.5f, s[0].y, s[0].z, s[0].w));
                     // The fifth number of a row is ignored.
                     EXPECT_EQ(f[1], glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
                     EXPECT_EQ(f[2], s[2]);  // no array
                     EXPECT_EQ(f[3], s[3]);  // empty
                     // The "x" counts as 0 because its place in the row is given; the last two
                     // places are not, so they keep the support fingers' values.
                     EXPECT_EQ(f[4], glm::vec4(1, 0, s[4].z, s[4].w));
                     EXPECT_EQ(g.reload_keys[1].fingers.fingers, f);  // carried on
                   }},
        ReloadCase{"shape_of_four",
                   R"({"handgun": {"keys": [{"fingers": "grab"}]}, "shapes": {"grab": [[1],[1],[1],[1]]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 1u);
                     // A shape needs five rows. With four, not even the rows that are there are
                     // used.
                     EXPECT_EQ(g.reload_keys[0].fingers.fingers, SupportFingers().fingers);
                   }},
        ReloadCase{"palm_from_zero_forward",
                   R"({"handgun": {"keys": [{"fingers_to": [0, 0, 0], "palm_to": [0, 1, 0]}]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 1u);
                     const glm::mat3 r = PalmMatrix(g.reload_keys[0]);
                     // A zero finger direction counts as +Z. Local X then points along it, and
                     // local Y points away from the palm direction, which gives the columns (0, 0,
                     // 1) and (0, -1, 0); the third is their cross product, (1, 0, 0).
                     for (int c = 0; c < 3; ++c) ExpectNear(r[c], kForwardTurn[c]);
                     EXPECT_NEAR(glm::length(g.reload_keys[0].palm), 1.0f, 1e-6f);
                   }},
        ReloadCase{"palm_parallel_or_half_given",
                   R"({"handgun": {"keys": [{"fingers_to": [0, 0, 0], "palm_to": [0, 1, 0]},
                                            {"fingers_to": [0, 0, 2], "palm_to": [0, 0, -3]},
                                            {"fingers_to": [1, 0, 0]}, {"palm_to": [1, 0, 0]}]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 4u);
                     // Directions along one line, here +Z and -Z, do not fix a turn, and neither
                     // does one direction alone. Such keys keep the previous palm unchanged, hence
                     // the exact comparison.
                     for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(g.reload_keys[i].palm, g.reload_keys[0].palm) << i;
                     // Without this, the loop would also pass if no key had been turned at all.
                     EXPECT_NE(g.reload_keys[0].palm, glm::quat(1, 0, 0, 0));
                   }},
        ReloadCase{"malformed_palm_values", R"({"handgun": {"keys": [{"fingers_to": "x", "palm_to": [0, 1]}]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     // Counted as (0, 0, 1) and (0, 1, 0): the same turn as a zero forward.
                     const glm::mat3 r = PalmMatrix(g.reload_keys.at(0));
                     for (int c = 0; c < 3; ++c) ExpectNear(r[c], kForwardTurn[c]);
                   }},
        ReloadCase{"item_to", R"({"handgun": {"item_at": [0.1, 0.2, 0.3], "keys": [
                     {"item_to": [0.1, 0.2, 0.3]},
                     {"fingers_to": [0, 0, 1], "palm_to": [0, 1, 0]},
                     {"item_to": [1, 1, 1]},
                     {"item_to": {"x": 1}}]}})",
                   [](const GunRig& g, const std::vector<std::string>&) {
                     ASSERT_EQ(g.reload_keys.size(), 4u);
                     // The left hand is placed so that the item ends up at "item_to": left =
                     // item_to - palm * item_at. With no turn and equal positions this is exactly
                     // zero.
                     EXPECT_EQ(g.reload_keys[0].left, glm::vec3(0));
                     // The turn maps (0.1, 0.2, 0.3) to (0.3, -0.2, 0.1), so the third key's hand
                     // is at (0.7, 1.2, 0.9) and the fourth's at (-0.3, 0.2, -0.1).
                     const glm::vec3 turned = kForwardTurn * glm::vec3(0.1f, 0.2f, 0.3f);
                     // Without "fingers_to" the palm of the previous key turns the item.
                     ExpectNear(g.reload_keys[2].left, glm::vec3(1) - turned);
                     // A malformed "item_to" is the origin.
                     ExpectNear(g.reload_keys[3].left, -turned);
                   }},
        ReloadCase{"keys_not_an_array", R"({"handgun": {"keys": {}, "eject": 0.25}})",
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     // "keys" is there but is an object, so no key is read, while the other fields
                     // of the gun still are and the line is still logged.
                     EXPECT_TRUE(g.reload_keys.empty());
                     EXPECT_EQ(g.eject, 0.25f);
                     EXPECT_THAT(lines, ElementsAre("survival: the handgun's reload in 0 keys"));
                   }},
        ReloadCase{"no_keys",
                   R"({"handgun": {"item_at": [1, 1, 1], "item_turn": [1, 1, 1], "eject": 0.1}, "shotgun": 3})",
                   [](const GunRig& g, const std::vector<std::string>& lines) {
                     // Without "keys" the gun's entry is skipped as a whole, including the item
                     // position and eject value it does give. The shotgun's plain number is passed
                     // over as well.
                     ExpectUnchanged(g);
                     EXPECT_EQ(g.item_turn, glm::vec3(0));
                     EXPECT_TRUE(lines.empty());
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PickupsPassTest, TheCountIsOfTheWholeListAndASecondPassDoublesTheKeys) {
  WriteGuns({});
  test::ReloadsRecord file;
  file.guns["revolver"].keys = std::vector<std::string>{R"({"t": 0.1})", R"({"t": 0.6})"};
  // Gives the double a "keys" that is no array, so this file adds no key to it.
  file.guns["double"].keys_raw = "{}";
  test::WriteFileText(folder / "reloads.json", test::ReloadsJson(file));
  ReloadKey earlier;
  earlier.t = 5;
  armory.guns[5].reload_keys.push_back(earlier);
  {
    LogCapture log;
    ReadPickups();
    // The double reports 1 key although none was read: the number is the length of the list,
    // including the key put there above.
    EXPECT_THAT(log.LinesStartingWith("survival: the "),
                ElementsAre("survival: the revolver's reload in 2 keys", "survival: the double's reload in 1 keys"));
  }
  LogCapture log;
  ReadPickups();
  EXPECT_THAT(log.LinesStartingWith("survival: the revolver"),
              ElementsAre("survival: the revolver's reload in 4 keys"));
  std::vector<float> times;
  for (const ReloadKey& k : armory.guns[3].reload_keys) times.push_back(k.t);
  // New keys are appended behind the old ones and not sorted, unlike the press keys. Reading twice
  // into one armory thus repeats the sequence, with the time falling back in the middle.
  EXPECT_THAT(times, ElementsAre(0.1f, 0.6f, 0.1f, 0.6f));
}

// ---------------------------------------------------------------- the palm's quaternion

TEST(QuatFromRotation, MatchesGlmUpToSignAndIsUnitAlsoNearHalfTurns) {
  // The fixed seed makes a failing rotation turn up again on the next run.
  std::mt19937 rng(271);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto randomAxis = [&] {
    glm::vec3 a;
    // Points outside the unit ball are thrown away so that the directions are spread evenly, and
    // very short ones because normalising them would magnify rounding.
    do a = glm::vec3(unit(rng), unit(rng), unit(rng));
    while (glm::length(a) < 0.1f || glm::length(a) > 1.0f);
    return glm::normalize(a);
  };
  std::vector<glm::mat3> rotations;
  for (int i = 0; i < 200; ++i)
    rotations.push_back(glm::mat3_cast(glm::angleAxis(3.14159265f * unit(rng), randomAxis())));
  // Traces near -1: half turns and turns just short of them, about each
  // main axis (each of the x, y and z branches) and random ones.
  for (const float angle : {3.14159265f, 3.1405f, 3.1415f}) {
    // The trace is 1 + 2 * cos(angle), which reaches -1 at a half turn. There w = cos(angle / 2)
    // is close to 0, so a conversion that divides by w would lose its accuracy, and the largest of
    // x, y and z has to be used instead.
    for (const glm::vec3& axis : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)})
      rotations.push_back(glm::mat3_cast(glm::angleAxis(angle, axis)));
    for (int i = 0; i < 20; ++i) rotations.push_back(glm::mat3_cast(glm::angleAxis(angle, randomAxis())));
  }
  // The identity is the other end of the range, with a trace of 3.
  rotations.push_back(glm::mat3(1.0f));
  // Its diagonal is 0, -1, 0, so its trace is -1 too: it swaps X and Z and reverses Y, and no
  // single main axis dominates.
  rotations.push_back(kForwardTurn);
  for (std::size_t i = 0; i < rotations.size(); ++i) {
    const glm::mat3& m = rotations[i];
    const glm::quat got = QuatFromRotation(m);
    const glm::quat want = glm::normalize(glm::quat_cast(m));
    // A quaternion and its negative describe the same rotation, so the sign is matched before the
    // components are compared.
    const float sign = glm::dot(got, want) < 0.0f ? -1.0f : 1.0f;
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], sign * want[c], 1e-5f) << "rotation " << i << " component " << c;
    EXPECT_NEAR(glm::length(got), 1.0f, 1e-6f) << i;
    // Converting back does not depend on the sign and checks the result against the input matrix
    // itself, not just against glm's quaternion.
    const glm::mat3 back = glm::mat3_cast(got);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(back[c][r], m[c][r], 1e-5f) << i;
  }
}

}  // namespace
}  // namespace hv::game::survival_files
