// LoadGltfModel: a mod's .glb or .gltf beside a game model's path in its
// place, the game's fmdl otherwise, with the lookups it makes counted.
#include <gtest/gtest.h>

#include "gltf_test_util.h"
#include "mods/gltf/load_gltf_model.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv::mods {
namespace {

using test::LogCapture;

class LoadModel : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_ / "game", &error)) << error;
    ASSERT_TRUE(vfs_.MountGame(dir_ / "game"));
    ASSERT_TRUE(vfs_.Read(kModel));
  }
  void TearDown() override { SetCurrentModSet(nullptr); }
  // A mod file at the game path `path` (below the mod's assets folder).
  void ModFile(const std::string& path, const test::GltfBytes& bytes, const std::string& mod = "m") {
    test::WriteFileBytes(dir_ / "mods" / mod / "assets" / path.substr(std::string("/Assets/").size()),
                         std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
  void UseMods() {
    set_ = LoadModSet(dir_ / "mods", {}, nullptr);
    SetCurrentModSet(set_.get());
  }
  // The mods "strong" (priority 10) and "weak", which would win a tie of
  // priorities by its name, in that order.
  void UseStrongAndWeakMods() {
    test::WriteFileText(dir_ / "mods" / "strong" / "mod.json", R"({"priority": 10})");
    UseMods();
    ASSERT_EQ(set_->mods.size(), 2u);
    ASSERT_EQ(set_->mods[0].folderName, "strong");
  }
  std::size_t GameVertices() {
    FmdlModel m;
    return LoadGltfModel(vfs_, kModel, m) ? m.vertices.size() : 0;
  }

  static constexpr const char* kModel = test::kSyntheticModelPath;  // .../skinned_box.fmdl
  const std::string stem_ = "/Assets/qorv/synthetic/skinned_box";
  test::ScratchDir dir_;
  Vfs vfs_;
  std::unique_ptr<ModSet> set_;
};

TEST_F(LoadModel, WithoutModsTheFmdlIsReadAndNothingIsLookedUp) {
  const std::uint64_t before = OverrideLookupCount();
  FmdlModel model;
  ASSERT_TRUE(LoadGltfModel(vfs_, kModel, model));
  EXPECT_FALSE(model.vertices.empty());
  EXPECT_FALSE(model.boneNames.empty());
  EXPECT_EQ(OverrideLookupCount(), before);
  EXPECT_FALSE(LoadGltfModel(vfs_, "/Assets/qorv/none.fmdl", model));
}

TEST_F(LoadModel, TheGlbComesFirstAndKeepsTheOriginalsSkeleton) {
  ModFile(stem_ + ".glb", OneTriangle().Glb());
  test::GltfWriter two = OneTriangle();
  two.members["nodes"] = R"([{"mesh":0},{"mesh":0}])";
  ModFile(stem_ + ".gltf", test::ToGltfBytes(two.GltfWithDataUri()));
  ModFile("/Assets/qorv/props/crate.gltf", test::ToGltfBytes(OneTriangle().GltfWithDataUri()));
  UseMods();
  LogCapture log;
  FmdlModel model;
  ASSERT_TRUE(LoadGltfModel(vfs_, kModel, model));
  EXPECT_EQ(model.name, stem_ + ".glb");
  EXPECT_EQ(model.vertices.size(), 3u);
  EXPECT_FALSE(model.boneNames.empty());
  // A prop whose game file is missing: imported without a reference.
  ASSERT_TRUE(LoadGltfModel(vfs_, "/Assets/qorv/props/crate.fmdl", model));
  EXPECT_EQ(log.LevelLines(),
            (std::vector<std::string>{
                "info mods: model " + std::string(kModel) + " from " + stem_ +
                    ".glb (3 vertices, 1 meshes, the original's skeleton and groups)",
                "info mods: model /Assets/qorv/props/crate.fmdl from /Assets/qorv/props/crate.gltf (3 vertices, 1 "
                "meshes)"}));
}

TEST_F(LoadModel, ARefusedGlbGivesTheGamesModelAndTheGltfIsNeverAskedFor) {
  ModFile(stem_ + ".glb", test::ToGltfBytes("glTF not really"));
  ModFile(stem_ + ".gltf", test::ToGltfBytes(OneTriangle().GltfWithDataUri()));
  const std::size_t gameVertices = GameVertices();
  UseMods();
  LogCapture log;
  const std::uint64_t before = OverrideLookupCount();
  FmdlModel model;
  ASSERT_TRUE(LoadGltfModel(vfs_, kModel, model));
  EXPECT_EQ(OverrideLookupCount() - before, 1u);
  EXPECT_EQ(model.vertices.size(), gameVertices);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"mods: " + stem_ +
                                                         ".glb refused: the .glb has no JSON chunk; the game's model "
                                                         "is used"});
}

// Two mods replace one model in different kinds: the stronger mod's file is
// used whichever kind it is. "weak" would win a tie of priorities by its name.
TEST_F(LoadModel, TheStrongerModsModelWinsWhicheverKindItIs) {
  for (const char* strongKind : {".gltf", ".glb"}) {
    std::filesystem::remove_all(dir_ / "mods");
    const std::string weakKind = std::string(strongKind) == ".glb" ? ".gltf" : ".glb";
    const auto write = [&](const std::string& kind, const std::string& mod) {
      const test::GltfWriter triangle = OneTriangle();
      ModFile(stem_ + kind, kind == ".glb" ? triangle.Glb() : test::ToGltfBytes(triangle.GltfWithDataUri()), mod);
    };
    write(strongKind, "strong");
    write(weakKind, "weak");
    ASSERT_NO_FATAL_FAILURE(UseStrongAndWeakMods());
    FmdlModel model;
    ASSERT_TRUE(LoadGltfModel(vfs_, kModel, model)) << strongKind;
    EXPECT_EQ(model.name, stem_ + strongKind);
    SetCurrentModSet(nullptr);
  }
}

// A stronger mod's game model (.fmdl) wins over a weaker mod's glTF, and a
// stronger mod's glTF over a weaker mod's .fmdl.
TEST_F(LoadModel, TheStrongerModsGameModelAndGlbTakeTheirTurns) {
  const std::optional<std::vector<std::uint8_t>> fmdl = vfs_.Read(kModel);
  ASSERT_TRUE(fmdl);
  vfs_.SetOverrides(std::make_shared<ModOverrides>());
  for (const bool fmdlStrong : {true, false}) {
    SCOPED_TRACE(fmdlStrong ? "the .fmdl from the stronger mod" : "the .glb from the stronger mod");
    std::filesystem::remove_all(dir_ / "mods");
    ModFile(kModel, *fmdl, fmdlStrong ? "strong" : "weak");
    ModFile(stem_ + ".glb", OneTriangle().Glb(), fmdlStrong ? "weak" : "strong");
    ASSERT_NO_FATAL_FAILURE(UseStrongAndWeakMods());
    FmdlModel model;
    ASSERT_TRUE(LoadGltfModel(vfs_, kModel, model));
    EXPECT_EQ(model.name, fmdlStrong ? std::string(kModel) : stem_ + ".glb");
    SetCurrentModSet(nullptr);
  }
}

// The same with the .fmdl a file of a mod's repacked package: the package's
// mod is as strong for its files as for a loose one.
TEST_F(LoadModel, TheStrongerModsPackagedGameModelAndGlbTakeTheirTurns) {
  const std::optional<std::vector<std::uint8_t>> fmdl = vfs_.Read(kModel);
  ASSERT_TRUE(fmdl);
  struct Case {
    const char* packageMod;
    const char* glbMod;
    bool fmdlWins;
  };
  const Case cases[] = {
      {"strong", "weak", true},
      {"weak", "strong", false},
  };
  const std::string package = "/Assets/qorv/synthetic/pack.fpk";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("package from ") + c.packageMod + ", .glb from " + c.glbMod);
    std::filesystem::remove_all(dir_ / "mods");
    test::FpkWriter fpk;
    fpk.Add(kModel, *fmdl);
    ModFile(package, fpk.Build(), c.packageMod);
    ModFile(stem_ + ".glb", OneTriangle().Glb(), c.glbMod);
    ASSERT_NO_FATAL_FAILURE(UseStrongAndWeakMods());
    // A fresh file system each time: a loaded package is kept for the run.
    Vfs vfs;
    ASSERT_TRUE(vfs.MountGame(dir_ / "game"));
    vfs.SetOverrides(std::make_shared<ModOverrides>());
    ASSERT_NE(vfs.LoadPackage(package), nullptr);
    FmdlModel model;
    ASSERT_TRUE(LoadGltfModel(vfs, kModel, model));
    EXPECT_EQ(model.name, c.fmdlWins ? std::string(kModel) : stem_ + ".glb");
    EXPECT_FALSE(model.boneNames.empty());
    SetCurrentModSet(nullptr);
  }
}

// Two mods replace different models of one folder with a .gltf whose buffer
// is a file "mesh.bin" beside it, each shipping its own mesh.bin: each model
// is built from its own mod's file, though the stronger mod's mesh.bin is the
// one that replaces the game path. A file the model's mod lacks is still
// found in another mod.
TEST_F(LoadModel, EachModsGltfReadsItsOwnFilesBesideIt) {
  test::GltfWriter weak = OneTriangle();  // corners at 0 and 1
  test::GltfWriter strong;                // the same triangle ten times larger
  const int pos = strong.AddFloats({0, 0, 0, 10, 0, 0, 0, 10, 0}, "VEC3");
  strong.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":)" + std::to_string(pos) + "}}]}]";
  strong.members["nodes"] = R"([{"mesh":0}])";
  const std::string folder = "/Assets/qorv/synthetic/";
  ModFile(stem_ + ".gltf", test::ToGltfBytes(weak.GltfWithFile("mesh.bin")), "weak");
  ModFile(folder + "mesh.bin", weak.Binary(), "weak");
  ModFile(folder + "other.gltf", test::ToGltfBytes(strong.GltfWithFile("mesh.bin")), "strong");
  ModFile(folder + "mesh.bin", strong.Binary(), "strong");
  // A third model of the weak mod names a file only the strong mod has.
  ModFile(folder + "third.gltf", test::ToGltfBytes(weak.GltfWithFile("only_strong.bin")), "weak");
  ModFile(folder + "only_strong.bin", weak.Binary(), "strong");
  ASSERT_NO_FATAL_FAILURE(UseStrongAndWeakMods());
  const auto maxX = [&](std::string_view path) {
    FmdlModel model;
    EXPECT_TRUE(LoadGltfModel(vfs_, path, model)) << path;
    float x = 0;
    for (const auto& v : model.vertices) x = std::max(x, v.position.x);
    return x;
  };
  EXPECT_FLOAT_EQ(maxX(kModel), 1.0f) << "the weak mod's model was built from the strong mod's mesh.bin";
  EXPECT_FLOAT_EQ(maxX(folder + "other.gltf"), 10.0f);
  EXPECT_FLOAT_EQ(maxX(folder + "third.gltf"), 1.0f);
}

TEST_F(LoadModel, UpperCasePathsKeepTheirCaseAndGltfPathsNameOnlyThemselves) {
  ModFile(stem_ + ".gltf", test::ToGltfBytes(OneTriangle().GltfWithDataUri()));
  ModFile("/Assets/qorv/x/broken.glb", test::ToGltfBytes("{"));
  UseMods();
  LogCapture log;
  const std::uint64_t before = OverrideLookupCount();
  FmdlModel model;
  ASSERT_TRUE(LoadGltfModel(vfs_, "/Assets/qorv/synthetic/SKINNED_BOX.FMDL", model));
  // Only the .gltf a mod has is read: the .glb no mod has is not asked for.
  EXPECT_EQ(OverrideLookupCount() - before, 1u);
  EXPECT_EQ(model.name, "/Assets/qorv/synthetic/SKINNED_BOX.gltf");
  // A glTF path no mod supplies: false, nothing logged; a refused one: no ending.
  const std::size_t lines = log.LevelLines().size();
  EXPECT_FALSE(LoadGltfModel(vfs_, "/Assets/qorv/x/none.glb", model));
  EXPECT_EQ(log.LevelLines().size(), lines);
  EXPECT_FALSE(LoadGltfModel(vfs_, "/Assets/qorv/x/broken.glb", model));
  EXPECT_TRUE(model.vertices.empty());
  ASSERT_FALSE(log.Lines("warn").empty());
  EXPECT_TRUE(log.Lines("warn").back().starts_with("mods: /Assets/qorv/x/broken.glb refused: "));
  EXPECT_FALSE(log.Lines("warn").back().ends_with("used"));
}

}  // namespace
}  // namespace hv::mods
