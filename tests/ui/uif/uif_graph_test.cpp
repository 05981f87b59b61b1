// The UI graph store with real UIF instances: a cutscene creates and starts
// a graph whose layout plays an animation on a mesh node (its position and
// one material parameter), and the store's Draw records the moved mesh.
#include <memory>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uia.h"
#include "support/ui_graphs/fake_services.h"
#include "support/vfs/fake_overrides.h"
#include "ui/graphs/ui_graph_store.h"
#include "ui/uif/uif_instance.h"
#include "uif_world.h"
#include "vfs/vfs.h"

namespace hv::ui {
namespace {

using namespace hv::test::ui;

// Serves models from memory and makes real instances over the test resources.
class InstanceResources : public UiGraphResources {
 public:
  explicit InstanceResources(UifResources& drawing) : drawing_(drawing) {}
  const UifModel* Model(std::string_view path) override {
    const auto it = models.find(std::string(path));
    return it == models.end() ? nullptr : &it->second;
  }
  std::unique_ptr<UiGraphInstance> CreateInstance(const UifModel& model) override {
    auto instance = std::make_unique<UifInstance>(model, &drawing_);
    created.push_back(instance.get());
    return instance;
  }
  std::map<std::string, UifModel> models;
  std::vector<UifInstance*> created;

 private:
  UifResources& drawing_;
};

// Frames 0 -> 30: the position of node "n0" from (0, 0) to (1, 1) and its
// URepeat_MaskTex from 0 to 1.
std::vector<std::uint8_t> MoveAnimation() {
  UiaTrackSpec t;
  t.keys = {{0, {0, 0, 0, 0}}, {30, {1, 1, 1, 1}}};
  UiaNodeSpec node;
  node.key = HashName32("n0");
  node.block = UiaBlockSpec{30, {{kUiaTranslation, 0, {t}}, {HashName32("URepeat_MaskTex"), 0, {t}}}, std::nullopt};
  return WriteUia({node}).bytes;
}

TEST(UifGraph, TheStoreDrawsACutsceneGraphThroughRealInstances) {
  auto files = std::make_shared<hv::test::FakeOverrides>();
  UigbSpec graph;
  graph.names = UigbClassNames();
  graph.names.push_back(HashName48("open"));  // 4
  graph.strings = {"/ui/menu.uilb"};
  graph.nodes = {StartEvent(1), PlayAction(10, 4, {1}, 1.0f, false)};
  files->Set("/ui/demo.uigb", WriteUigb(graph).bytes);
  UilbSpec layout;
  layout.names = {HashName48("open")};
  layout.strings = {"/ui/panel.uif", "/ui/open.uia"};
  layout.elements = {{0, {0, 0, 0}, {0}}};
  layout.animations = {{0, 1, kNoIndex, 1.0f}};
  files->Set("/ui/menu.uilb", WriteUilb(layout).bytes);
  files->Set("/ui/open.uia", MoveAnimation());
  Vfs vfs;
  vfs.SetOverrides(files);

  test_uif::TestResources drawing;
  InstanceResources resources(drawing);
  test_uif::ModelBuilder b;
  b.AddQuadMesh(-1, {0, 0}, 0.0f);
  resources.models["/ui/panel.uif"] = b.Build();

  FakeSeeds seeds;
  FakeExtras extras;
  FakeGame session;
  UiGraphStore store(UiGraphStore::Services{&vfs, &resources, &seeds, &extras});
  session.cutscenes.states["cs"] = {};
  session.queue = {{"cs", CreateGraphFunctor(), 5, "/ui/demo.uigb", 0}, {"cs", StartGraphFunctor(), 5, "", 0}};
  store.Update(session, 0.25f, false);  // frame 15: halfway
  ASSERT_EQ(resources.created.size(), 1u);
  const UifNodeState& state = resources.created[0]->NodeStates()[0];
  ASSERT_TRUE(state.translationSet);
  ASSERT_TRUE(state.paramsSet);

  UiDrawList list;
  list.BeginFrame({1280, 720});
  store.Draw(list, game::FitUiCanvas(1280, 720), 0);
  ASSERT_EQ(list.Commands().size(), 1u);
  // Corner (-1, 1) moved by (0.5, 0.5): canvas (640 - 5, 360 - 15).
  EXPECT_NEAR(list.Vertices()[0].position.x, 635.0f, 1e-3f);
  EXPECT_NEAR(list.Vertices()[0].position.y, 345.0f, 1e-3f);
  EXPECT_NEAR(list.States()[0].parameters[16], 0.5f, 1e-4f);  // URepeat_MaskTex
  EXPECT_EQ(list.States()[0].parameters[4], 1.0f);             // URepeat_BaseTex kept from the model

  // The cutscene ends: the graph closes and nothing draws.
  session.cutscenes.states["cs"].playing = false;
  store.Update(session, 0.1f, false);
  list.BeginFrame({1280, 720});
  store.Draw(list, game::FitUiCanvas(1280, 720), 0);
  EXPECT_TRUE(list.Commands().empty());
}

}  // namespace
}  // namespace hv::ui
