/*
 * Builds small stage packages in memory, lays them under a Vfs as overrides and checks what
 * ParseStage makes of them. EntityFile and LineGeom produce the file bytes, AddStage packs them
 * into a package and its data package, and the fixture tests read stage, errors, models and geoms
 * back out of a ParsedStage. The plain tests skip the packages and call the path and geometry
 * helpers directly. The current mod set is global state, so the test that sets one has to clear it
 * again.
 */
#include "game/stages/stage_parse.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/model/fmdl.h"
#include "mods/modset/mod_set.h"
#include "support/formats/geom_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "counting_overrides.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::Zelk2Entity;
using test::Zelk2Writer;

// An empty modelFile or geomFile leaves that property out of the entity altogether; no empty path
// is written.
struct ModelRecord {
  std::string name, modelFile, geomFile;
};

// Each entity needs its own address. With a locator the transform takes 0x101, the locator 0x100
// and the first model 0x110; without one the models start at 0x100.
test::Bytes EntityFile(bool relativeLocator, const std::vector<ModelRecord>& models = {}) {
  Zelk2Writer w;
  std::uint64_t address = 0x100;
  if (relativeLocator) {
    Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    // This translation is what the main content test expects back as the fourth column of the
    // stage's origin, (0, 0, 4, 1).
    tr.staticProperties.push_back(w.Vectors("transform_translation", {{0, 0, 4, 0}}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    Zelk2Entity& loc = w.AddEntity("QorvRelativeStageLocator", address);
    loc.staticProperties.push_back(w.Strings("name", {"rel"}));
    // The locator refers to its transform by address, so this value must equal the one the
    // transform was added with.
    loc.staticProperties.push_back(w.Refs("transform", {address + 1}));
    address += 0x10;
  }
  for (const ModelRecord& m : models) {
    Zelk2Entity& e = w.AddEntity("StaticModel", address);
    e.staticProperties.push_back(w.Strings("name", {m.name}));
    if (!m.modelFile.empty()) e.staticProperties.push_back(w.Strings("modelFile", {m.modelFile}, zelk2::kPath));
    if (!m.geomFile.empty()) e.staticProperties.push_back(w.Strings("geomFile", {m.geomFile}, zelk2::kPath));
    address += 0x10;
  }
  return w.Write().bytes;
}

struct ParseFixture : ::testing::Test {
  // Both members exist before this body runs, as initializers come first. The Vfs shares the
  // overrides object, so files a test sets later are still found.
  ParseFixture() { vfs.SetOverrides(files); }

  // For a path that does not end in .fpk, FpkdPathOf returns the path itself. The second Set then
  // uses the same key as the first, and the package with the data files is the one left.
  void AddStage(const std::string& path, std::vector<std::pair<std::string, test::Bytes>> dataFiles) {
    test::FpkWriter fpk;
    fpk.Add("/Assets/x/readme.txt", test::ToBytes("stage"));
    files->Set(path, fpk.Build());
    test::FpkWriter fpkd("fpd");
    for (auto& [name, bytes] : dataFiles) fpkd.Add(name, std::move(bytes));
    files->Set(FpkdPathOf(path), fpkd.Build());
  }

  std::shared_ptr<CountingOverrides> files = std::make_shared<CountingOverrides>();
  Vfs vfs;
};

// Only a trailing ".fpk" gains the d. The dot is part of the match, so a bare "fpk" stays as it
// is, and so does a path that already ends in .fpkd.
TEST(StageParse, FpkdPathOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Assets/a.fpk", "/Assets/a.fpkd"}, {".fpk", ".fpkd"}, {"fpk", "fpk"},
      {"a.fpkd", "a.fpkd"}, {"/Assets/a.pkg", "/Assets/a.pkg"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(FpkdPathOf(in), out) << in;
}

TEST_F(ParseFixture, MissingPackageGivesNoStage) {
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/none.fpk", nullptr);
  EXPECT_EQ(result.stage, nullptr);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"stage: cannot load /Assets/none.fpk"}));
}

// The package loads, but scripts alone make no stage: the result is a null stage and one error,
// not a stage with empty contents.
TEST_F(ParseFixture, ScriptsOnlyGiveNoZelk2) {
  AddStage("/Assets/s.fpk", {{"/Assets/s/a.lua", test::ToBytes("return 1")}});
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/s.fpk", nullptr);
  EXPECT_EQ(result.stage, nullptr);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"stage: /Assets/s.fpk has no zelk2"}));
}

// The unreadable file costs one error and its place in the list, not the stage. The contents are
// therefore a, b, c, and index 1 is b, the first with a locator; c has one too but comes later.
TEST_F(ParseFixture, FirstFileWithARelativeLocatorIsTheMainContent) {
  AddStage("/Assets/s.fpk", {{"/Assets/s/a.zelk2", EntityFile(false)},
                             {"/Assets/s/bad.zelk2", test::ToBytes("nope")},
                             {"/Assets/s/init.lua", test::ToBytes("x = 1")},
                             {"/Assets/s/b.zelk2", EntityFile(true)},
                             {"/Assets/s/c.zelk2", EntityFile(true)}});
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/s.fpk", nullptr);
  ASSERT_NE(result.stage, nullptr);
  const Stage& s = *result.stage;
  EXPECT_EQ(result.errors, (std::vector<std::string>{"stage: /Assets/s.fpk has a bad zelk2 /Assets/s/bad.zelk2"}));
  ASSERT_EQ(s.contents.size(), 3u);
  EXPECT_EQ(s.mainContent, s.contents[1].get());
  EXPECT_EQ(s.contents[0]->name, "/Assets/s.fpk");
  EXPECT_EQ(s.origin[3], glm::vec4(0, 0, 4, 1));
  // Parsing only records the origin. The placement is still the identity here, although the
  // locator stands at z 4.
  EXPECT_EQ(s.placement, glm::mat4(1.0f));
  ASSERT_EQ(s.scripts.size(), 1u);
  EXPECT_EQ(s.scripts[0].name, "/Assets/s/init.lua");
  EXPECT_EQ(s.path, "/Assets/s.fpk");
  EXPECT_NE(s.package, nullptr);
  EXPECT_NE(s.dataPackage, nullptr);
  EXPECT_TRUE(result.models.empty());
  EXPECT_TRUE(result.geoms.empty());
}

// With no locator in either file the choice falls back to index 0, and the origin stays the
// identity for want of a transform.
TEST_F(ParseFixture, WithoutARelativeLocatorTheFirstFileIsMain) {
  AddStage("/Assets/s.pkg", {{"/Assets/s/a.zelk2", EntityFile(false)}, {"/Assets/s/b.zelk2", EntityFile(false)}});
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/s.pkg", nullptr);  // the same package serves as both
  ASSERT_NE(result.stage, nullptr);
  EXPECT_EQ(result.stage->mainContent, result.stage->contents[0].get());
  EXPECT_EQ(result.stage->origin, glm::mat4(1.0f));
}

// One triangle, written as a quad whose last index repeats. Flag 0x100 makes it a line check
// triangle, and material attribute 0 selects the first entry of the record's material list, 9.
std::vector<std::uint8_t> LineGeom() {
  test::GeomNodeSpec leaf;
  leaf.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  leaf.faces = {{0, 1, 2, 2, test::GeomMaterialAttribute(0)}};
  leaf.flags = 0x100;
  test::GeomFileLayout layout;
  layout.records.push_back({{leaf}, {9}});
  return test::WriteGeomFile(layout).bytes;
}

// Models m1 and m2 name the same geometry file, which must be read once. The known model is not
// read at all and gets no entry, while the known geometry still gets one, only without its derived
// lists.
TEST_F(ParseFixture, PreReadsReadASharedGeometryFileOnceAndSkipWhatIsKnown) {
  AddStage("/Assets/s.fpk",
           {{"/Assets/s/a.zelk2", EntityFile(true, {{"m1", "/Assets/m/bad.fmdl", "/Assets/g/shared.geom"},
                                                    {"m2", "/Assets/m/known.fmdl", "/Assets/g/shared.geom"},
                                                    {"m3", "", "/Assets/g/known.geom"},
                                                    {"m4", "", "/Assets/g/missing.geom"}})}});
  files->Set("/Assets/g/shared.geom", LineGeom());
  files->Set("/Assets/g/known.geom", LineGeom());
  files->Set("/Assets/m/bad.fmdl", {1, 2, 3});
  KnownAssets known;
  known.models.insert("/Assets/m/known.fmdl");
  known.geoms.insert("/Assets/g/known.geom");
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/s.fpk", &known);
  ASSERT_NE(result.stage, nullptr);
  EXPECT_EQ(files->Count("/Assets/g/shared.geom"), 1);
  EXPECT_EQ(files->Count("/Assets/m/known.fmdl"), 0);
  ASSERT_EQ(result.models.size(), 1u);
  // Three bytes are no model. The entry is present but null, which tells a failed read apart from
  // a model that was skipped as known.
  EXPECT_EQ(result.models.at("/Assets/m/bad.fmdl"), nullptr);
  // Shared, known and missing: three paths from four records. The missing file keeps a null entry,
  // as the bad model does.
  ASSERT_EQ(result.geoms.size(), 3u);
  const auto& shared = result.geoms.at("/Assets/g/shared.geom");
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->built);
  EXPECT_EQ(shared->triangles.size(), 1u);
  ASSERT_NE(shared->materialSurfaces, nullptr);
  EXPECT_EQ(shared->materialSurfaces->at(0).material, 9u);
  ASSERT_NE(shared->lineTriangles, nullptr);
  ASSERT_NE(result.geoms.at("/Assets/g/known.geom"), nullptr);
  EXPECT_FALSE(result.geoms.at("/Assets/g/known.geom")->built);
  EXPECT_EQ(result.geoms.at("/Assets/g/missing.geom"), nullptr);

  // Moving the result leaves the source empty.
  ParsedStage taken = std::move(result);
  EXPECT_EQ(result.stage, nullptr);
  EXPECT_TRUE(result.geoms.empty());
  EXPECT_NE(taken.stage, nullptr);
}

// Either 0x100 or 0x400 is enough by itself, whereas 0x10 and 0x80 count only together, as in
// 0x90. When no triangle is kept the result is null, not an empty list.
TEST(StageParse, LineCheckTrianglesByFlags) {
  const std::pair<std::uint64_t, bool> cases[] = {{0x100, true}, {0x400, true}, {0x90, true}, {0x10, false},
                                                  {0x80, false}, {0x800, false}, {0, false}};
  for (const auto& [flags, kept] : cases) {
    test::GeomNodeSpec leaf;
    leaf.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    leaf.faces = {{0, 1, 2, 2}};
    leaf.flags = flags;
    test::GeomFileLayout layout;
    layout.records.push_back({{leaf}, {}});
    const auto lines = BuildLineCheckTriangles(test::WriteGeomFile(layout).bytes, {});
    EXPECT_EQ(lines != nullptr, kept) << flags;
  }
  // Bytes that cannot be read as a geometry file give the same null as a file with nothing to
  // keep.
  EXPECT_EQ(BuildLineCheckTriangles(std::vector<std::uint8_t>{1, 2, 3, 4}, {}), nullptr);
}

// The leaf holds faces but no vertices, so its positions must come from the model. Of its two
// faces only the first carries a material attribute; the second, with attribute 1, must be left
// out of the surfaces.
TEST(StageParse, MaterialSurfacesTakeTheModelsPositionsWhenNeeded) {
  test::GeomNodeSpec leaf;
  leaf.external = true;
  leaf.faces = {{0, 1, 2, 2, test::GeomMaterialAttribute(0)}, {0, 1, 2, 2, 1}};
  test::GeomFileLayout layout;
  layout.records.push_back({{leaf}, {7}});
  const auto bytes = test::WriteGeomFile(layout).bytes;
  GeomTriangles first;
  bool needs = false;
  // No positions are passed on this first read, which is what makes it report through needs that
  // the file depends on a model.
  ASSERT_TRUE(ReadGeomFile(bytes.data(), bytes.size(), nullptr, 0, first, &needs));
  ASSERT_TRUE(needs);
  Vfs vfs;
  FmdlModel model;
  model.streamPositions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const auto surfaces = BuildMaterialSurfaces(vfs, "/Assets/m.fmdl", bytes, first, needs, &model);
  ASSERT_NE(surfaces, nullptr);
  ASSERT_EQ(surfaces->size(), 1u);
  // Corner c is index 2 of the face, so it takes the model's third stream position.
  EXPECT_EQ(surfaces->at(0).c, glm::vec3(3, 0, 0));
  // Without the model (and none to read) the first triangles stay: none has a material.
  EXPECT_EQ(BuildMaterialSurfaces(vfs, "/Assets/m.fmdl", bytes, first, needs, nullptr), nullptr);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// The edit says "crate" and the entity is called "hall|crate", so the part after the bar is enough
// for a match.
TEST_F(ParseFixture, ModEditsApplyWhileParsingAndReportInTheResult) {
  AddStage("/Assets/s.fpk", {{"/Assets/s/a.zelk2", EntityFile(true, {{"hall|crate", "/Assets/m.fmdl", ""}})}});
  mods::ModSet set;
  mods::LevelEdit hide;
  hide.mod = "tidy";
  hide.model = "crate";
  hide.hide = true;
  set.levelEdits.push_back(hide);
  mods::SetCurrentModSet(&set);
  ParsedStage result;
  ParseStage(result, vfs, "/Assets/s.fpk", nullptr);
  // Cleared before the first ASSERT, which returns from the test at once on failure and would
  // otherwise leave the global pointing at a local set that is gone.
  mods::SetCurrentModSet(nullptr);
  ASSERT_NE(result.stage, nullptr);
  EXPECT_TRUE(result.stage->contents[0]->models.empty());
  EXPECT_EQ(result.modMessages, (std::vector<std::string>{"mods: tidy level.json: model crate in /Assets/s.fpk: 1 matched"}));
}

}  // namespace
}  // namespace hv::game
