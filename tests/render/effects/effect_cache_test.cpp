/*
 * Checks what an EffectRuntime remembers between loads, by counting how often it goes back to its
 * sources. A FileStore hands out built effect files by name and counts the reads, a lambda does
 * the same for models, and a LogCapture collects the warnings. Definitions are kept by name, case
 * included, and so are the failures to parse a file or to find a model; a file that was not found
 * is asked for again. The reader and the model lookup must be set before the load that needs them.
 */
#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "support/common/log_capture.h"

namespace hv::vfx {
namespace {

using namespace test;

// The warning is remembered apart from the cache: two loads read twice but log one line, so asking
// again for an absent file does not fill the log.
TEST(EffectCache, MissingFileWarnsOnceAndIsNotCached) {
  FileStore store;
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  hv::test::LogCapture log;
  EXPECT_EQ(rt.LoadEffect("fx/missing.vfx"), nullptr);
  EXPECT_EQ(rt.LoadEffect("fx/missing.vfx"), nullptr);
  EXPECT_EQ(store.calls["fx/missing.vfx"], 2);  // asked again: nothing cached
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"vfx: fx/missing.vfx not found"});

  // A file that appears later loads.
  store.files["fx/missing.vfx"] = SimpleEffect();
  EXPECT_NE(rt.LoadEffect("fx/missing.vfx"), nullptr);
}

// Content that does not parse is cached as null, so the second load neither reads nor warns again,
// unlike a missing file.
TEST(EffectCache, UnreadableFileIsCachedAsNull) {
  FileStore store;
  store.files["bad.vfx"] = {'v', 'f', 'x', 0, 0};
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  hv::test::LogCapture log;
  EXPECT_EQ(rt.LoadEffect("bad.vfx"), nullptr);
  EXPECT_EQ(rt.LoadEffect("bad.vfx"), nullptr);
  EXPECT_EQ(store.calls["bad.vfx"], 1);
  const auto warns = log.Lines("warn");
  ASSERT_EQ(warns.size(), 1u);
  // rfind from position 0 can match only at the start, so this is a prefix test; the reason that
  // follows the prefix is left open.
  EXPECT_EQ(warns[0].rfind("vfx: bad.vfx: ", 0), 0u) << warns[0];
  EXPECT_FALSE(rt.CreateInstance({1, 1}, "bad.vfx", glm::mat4(1.0f), 0));
}

TEST(EffectCache, DefinitionIsNamedAfterTheLastSlashAndSharedByName) {
  FileStore store;
  store.files["/Assets/fx/a.vfx"] = SimpleEffect();
  store.files["plain.vfx"] = SimpleEffect();
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  const auto a = rt.LoadEffect("/Assets/fx/a.vfx");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "a.vfx");
  // Pointer equality shows that the same definition is shared, not parsed a second time into an
  // equal one.
  EXPECT_EQ(rt.LoadEffect("/Assets/fx/a.vfx"), a);
  EXPECT_EQ(store.calls["/Assets/fx/a.vfx"], 1);
  EXPECT_EQ(rt.LoadEffect("plain.vfx")->name, "plain.vfx");
}

// If the key were folded to one case, the second load would return the first definition and its
// own read count would stay 0.
TEST(EffectCache, NamesDifferingInCaseAreTwoEntries) {
  FileStore store;
  store.files["Fx.vfx"] = SimpleEffect();
  store.files["fx.vfx"] = SimpleEffect();
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  const auto upper = rt.LoadEffect("Fx.vfx");
  const auto lower = rt.LoadEffect("fx.vfx");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(store.calls["Fx.vfx"], 1);
  EXPECT_EQ(store.calls["fx.vfx"], 1);
}

// The null given without a reader must not be stored, or the runtime would go on answering null
// after a reader is set.
TEST(EffectCache, NoReaderCachesNothing) {
  EffectRuntime rt;
  EXPECT_EQ(rt.LoadEffect("fx.vfx"), nullptr);
  FileStore store;
  store.files["fx.vfx"] = SimpleEffect();
  rt.fileReader = store.Reader();
  EXPECT_NE(rt.LoadEffect("fx.vfx"), nullptr);
}

// A graph with one model shape, whose port 0 takes an interval. Only the model id differs between
// the files built here, so lookups can be counted per id.
std::vector<std::uint8_t> ModelEffect(std::uint64_t model) {
  VfxWriter w;
  const auto graph = AddGraph(w);
  const auto shape = w.AddNode("FxModelPrimitiveShapeNode");
  w.Int(shape, "modelFile", model);
  w.Connect(AddInterval(w, 1), shape, 0).Connect(shape, graph, 0);
  return w.Build();
}

// A model that is not found is stored as null under its id. So b.vfx, which has the id of a.vfx,
// causes neither a second lookup nor a second warning, and the one warning names a.vfx, loaded
// first.
TEST(EffectCache, ModelsAreLookedUpOnceMissIncluded) {
  FileStore store;
  store.files["a.vfx"] = ModelEffect(0x1234);
  store.files["b.vfx"] = ModelEffect(0x1234);
  store.files["c.vfx"] = ModelEffect(0x99);
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  std::map<std::uint64_t, int> lookups;
  auto mesh = std::make_shared<ModelMesh>();
  // Four positions and six indices give the logged "4 vertices, 2 triangles": 6 / 3 = 2.
  mesh->positions.resize(4);
  mesh->indices.resize(6);
  rt.modelLookup = [&](std::uint64_t id) -> std::shared_ptr<const ModelMesh> {
    ++lookups[id];
    return id == 0x99 ? mesh : nullptr;
  };
  hv::test::LogCapture log;
  ASSERT_NE(rt.LoadEffect("a.vfx"), nullptr);
  ASSERT_NE(rt.LoadEffect("b.vfx"), nullptr);
  ASSERT_NE(rt.LoadEffect("c.vfx"), nullptr);
  EXPECT_EQ(lookups[0x1234], 1);
  EXPECT_EQ(lookups[0x99], 1);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"vfx: a.vfx model 0x1234 not found"});
  EXPECT_TRUE(log.Contains("vfx: c.vfx model 0x99: 4 vertices, 2 triangles"));
  ASSERT_EQ(rt.ModelCache().size(), 2u);
  EXPECT_EQ(rt.ModelCache().at(0x1234), nullptr);
  EXPECT_EQ(rt.ModelCache().at(0x99), mesh);

  // Clearing the caches asks again; an instance keeps its definition.
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "c.vfx", glm::mat4(1.0f), 0));
  // Both caches are dropped, hence one more read and one more lookup for c.vfx below.
  rt.ClearCaches();
  EXPECT_TRUE(rt.ModelCache().empty());
  EXPECT_NE(rt.FindInstance({1, 1})->def, nullptr);
  ASSERT_NE(rt.LoadEffect("c.vfx"), nullptr);
  EXPECT_EQ(lookups[0x99], 2);
  EXPECT_EQ(store.calls["c.vfx"], 2);
}

TEST(EffectCache, ModelWithoutLookupCountsAsNotFound) {
  FileStore store;
  store.files["a.vfx"] = ModelEffect(0x55);
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  hv::test::LogCapture log;
  ASSERT_NE(rt.LoadEffect("a.vfx"), nullptr);
  EXPECT_TRUE(log.Contains("vfx: a.vfx model 0x55 not found"));
  // at() throws for an absent key, so this also proves that an entry holding null was made.
  EXPECT_EQ(rt.ModelCache().at(0x55), nullptr);
}

// No LoadEffect comes first: PreloadTextures loads the effect by itself. The liquid node names no
// cube map, so the default one is sent.
TEST(EffectCache, PreloadTexturesSendsShapeTexturesAndLiquidCubeMaps) {
  VfxWriter w;
  const auto graph = AddGraph(w);
  const auto sprite = AddSprite(w, graph, 0, AddInterval(w, 1));
  const auto mat = w.AddNode("FxDynamicLuminanceMaterialNode");
  w.String(mat, "textureFile", "tex/a.ftex");
  w.Connect(mat, sprite, 2);
  const auto plane = w.AddNode("FxPlaneRotShapeNode");
  const auto liquid = w.AddNode("QuonLiquidMaterial2Node");
  w.String(liquid, "textureFile", "tex/b.ftex").Float(liquid, 0x62133294u, 1.0f);
  w.Connect(AddInterval(w, 1), plane, 0).Connect(liquid, plane, 2).Connect(plane, graph, 1);
  FileStore store;
  store.files["fx.vfx"] = w.Build();
  EffectRuntime rt;
  rt.fileReader = store.Reader();
  std::vector<std::string> textures, cubes;
  rt.PreloadTextures("fx.vfx", [&](const std::string& t) { textures.push_back(t); },
                     [&](const std::string& c) { cubes.push_back(c); });
  EXPECT_EQ(textures, (std::vector<std::string>{"tex/a.ftex", "tex/b.ftex"}));
  EXPECT_EQ(cubes, std::vector<std::string>{std::string(kDefaultLiquidCubeMap)});
}

}  // namespace
}  // namespace hv::vfx
