// UifInstance::Draw of a 300-node UI model (10 groups of 29 textured quads,
// animated positions and colours on some) beside a reference measured in the
// same run:
//  - BM_UifInstanceDraw: Draw into a draw list (depth sort, node worlds,
//    states, images, vertices);
//  - BM_FlatWalk: the same vertices from world transforms, colours and draw
//    states computed beforehand, one AddTriangles per node in the same order.
// Read BM_UifInstanceDraw against BM_FlatWalk. Both lists must hold the same
// vertices (positions within 0.001 pixel): checked once at start, and by
// counts in every timed iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "support/ui/ui_writers.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"
#include "ui/uif/uif_node_fields.h"

namespace {

using namespace hv::ui;

constexpr int kGroups = 10;
constexpr int kPerGroup = 29;
// Counts only the meshes, 10 * 29 = 290. The groups add 10 more nodes but no draw, so both lists
// must hold exactly this many commands.
constexpr std::size_t kMeshes = kGroups * kPerGroup;

// Stands in for real fonts and textures. The model has only plain and mesh nodes, so it gives no
// fonts.
class BenchResources : public UifResources {
 public:
  const BitmapFont* Font(int, int) override { return nullptr; }
  const UiFontStyle* FindFontStyleByHash(std::uint64_t, int) const override { return nullptr; }
  // The path length serves as the handle, which keeps the model's three paths apart: 10, 11 and
  // 12. A new path of an equal length would share a handle.
  int Texture(std::string_view path) override { return static_cast<int>(path.size()); }
  std::uint32_t TextureFlags(std::uint32_t) const override { return 0x40000000u; }
};

// Builds the model in memory. Ids run in the order nodes are added, so group g has id 30 * g and
// its meshes take the next 29; each parent precedes its children.
UifModel MakeModel() {
  hv::test::ui::UifContent fixture;
  for (int i = 0; i < kGroups * (kPerGroup + 1); ++i) fixture.names.push_back(hv::HashName48("n" + std::to_string(i)));
  fixture.names.push_back(hv::HashName48("Base_Texture"));
  // Index of the name just pushed, 300 here, after the 300 node names. Pushing another name
  // between these two lines would make every binding point at the wrong one.
  const auto slotName = static_cast<std::uint16_t>(fixture.names.size() - 1);
  fixture.texturePaths = {"/ui/a.ftex", "/ui/bb.ftex", "/ui/ccc.ftex"};
  std::uint16_t id = 0;
  for (int g = 0; g < kGroups; ++g) {
    hv::test::ui::UifNodeSpec group;
    group.id = id++;
    group.kind = kUifKindPlain;
    group.translation = {static_cast<float>(g * 6 - 30), 10.0f, 0.0f, 0.0f};
    group.angle = static_cast<float>(g * 7);
    const std::uint16_t groupId = group.id;
    fixture.nodes.push_back(group);
    for (int k = 0; k < kPerGroup; ++k) {
      hv::test::ui::UifNodeSpec mesh;
      mesh.id = id++;
      mesh.kind = kUifKindMesh;
      mesh.parentId = groupId;
      // Depths repeat in the cycle 0, 2, 4, 1, 3 as k grows, so the depth sort has both reordering
      // and ties to deal with.
      mesh.translation = {0.0f, static_cast<float>(-k), static_cast<float>((k * 7) % 5), 0.0f};
      mesh.scale = {1.5f, 0.5f};
      mesh.positions = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
      mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      mesh.indices = {0, 1, 2, 0, 2, 3};
      mesh.bindings = {{slotName, static_cast<std::uint16_t>(k % 3)}};
      fixture.nodes.push_back(mesh);
    }
  }
  UifModel model;
  // The written bytes are a temporary that lives only until this statement ends.
  model.Load(hv::ByteSpan(hv::test::ui::WriteUif(fixture).bytes));
  return model;
}

// State shared by both benchmarks. Member order matters: instance is built from model and
// resources, so they must be declared before it.
struct Fixture {
  UifModel model = MakeModel();
  BenchResources resources;
  UifInstance instance{model, &resources};
  UiCanvas canvas = hv::game::FitUiCanvas(1920, 1080);
  // The reference's inputs, in drawing order.
  struct Flat {
    std::int32_t node;
    Transform2D world;
    glm::vec4 colour;
    UiDrawState state;
  };
  std::vector<Flat> flat;
  std::vector<UiVertex> expected;
  bool valid = false;

  Fixture() {
    // Overrides must be set before the Draw and NodeWorld calls below, so that the expected
    // vertices and the flat inputs come from the same state. Every third index gives 100 of the
    // 300 nodes.
    for (std::size_t i = 0; i < model.nodes.size(); i += 3) {
      UifNodeState& s = *instance.StateAt(static_cast<std::int32_t>(i));
      s.colour = {0.5f, 1.0f, 1.0f, 0.8f};
      s.colourSet = true;
      s.translation = {0.1f, 0.2f, 0.0f};
      // Groups get the colour override but not the translation one.
      s.translationSet = model.nodes[i].kind == kUifKindMesh;
    }
    UiDrawList list;
    list.BeginFrame({1920, 1080});
    instance.Draw(list, canvas, 0, 1.0f, {});
    expected.assign(list.Vertices().begin(), list.Vertices().end());

    std::vector<std::int32_t> order;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
      if (model.nodes[i].kind == kUifKindMesh) order.push_back(static_cast<std::int32_t>(i));
    }
    // Command k is paired with order[k] below, so this must give the same order as Draw, ties
    // included.
    SortNodesByDepth(order, model);
    std::vector<UifNodeWorld> cache;
    for (std::size_t k = 0; k < order.size(); ++k) {
      // One cache serves the whole loop. The result is a reference, so its fields are copied into
      // flat before the next call.
      const UifNodeWorld& w = instance.NodeWorld(order[k], cache, 1.0f, {});
      flat.push_back({order[k], w.transform, w.colour, list.States()[list.Commands()[k].drawIndex]});
    }
    UiDrawList check;
    check.BeginFrame({1920, 1080});
    FlatWalk(check);
    // Draw folds the canvas mapping into the node's transform, so positions
    // may differ in the last bits.
    valid = list.Commands().size() == kMeshes && check.Vertices().size() == expected.size();
    for (std::size_t i = 0; valid && i < expected.size(); ++i) {
      const UiVertex& a = check.Vertices()[i];
      const UiVertex& b = expected[i];
      // Only positions get a tolerance; texture coordinates and colours are copied through and
      // must match exactly. A NaN position fails too, since its comparison is false.
      valid = std::fabs(a.position.x - b.position.x) < 1e-3f && std::fabs(a.position.y - b.position.y) < 1e-3f &&
              a.texcoord == b.texcoord && a.colour == b.colour;
    }
  }

  // Emits one vertex per index, six per quad, so a full walk gives 290 * 6 = 1740.
  void FlatWalk(UiDrawList& list) const {
    std::vector<UiVertex>& v = scratch;
    for (const Flat& f : flat) {
      const UifNode& node = model.nodes[static_cast<std::size_t>(f.node)];
      v.clear();
      for (const std::uint16_t n : node.indices) {
        const glm::vec2 p = TransformPoint2D(f.world, node.positions[n] * node.size);
        UiVertex vertex;
        // Maps model units to canvas units, ten per unit around (640, 360) with y flipped, then to
        // pixels. For example p = (-30, 10) lands at (340, 260) before the canvas scale and
        // offset.
        vertex.position = canvas.offset + canvas.scale * glm::vec2(640.0f + 10.0f * p.x, 360.0f - 10.0f * p.y);
        vertex.texcoord = node.uvs[n];
        vertex.colour = f.colour;
        v.push_back(vertex);
      }
      list.AddTriangles(v, f.state, kUiEffectImage, 0);
    }
  }
  // Kept between calls so that clearing it reuses its capacity and the reference does not pay for
  // an allocation per node. FlatWalk changes it although const, so two threads must not walk one
  // fixture at once.
  mutable std::vector<UiVertex> scratch;
};

// Builds the fixture on the first call. Both benchmarks call this ahead of their loops, which
// keeps the setup and the vertex check out of the timing.
Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

void BM_UifInstanceDraw(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.valid) {
    state.SkipWithError("the instance and the flat walk draw different vertices");
    return;
  }
  // Lives outside the loop, so every iteration works on the same list object, restarted by
  // BeginFrame.
  UiDrawList list;
  for (auto _ : state) {
    list.BeginFrame({1920, 1080});
    f.instance.Draw(list, f.canvas, 0, 1.0f, {});
    if (list.Commands().size() != kMeshes || list.Vertices().size() != f.expected.size()) {
      state.SkipWithError("Draw appended another number of draws or vertices");
      return;
    }
    benchmark::DoNotOptimize(list.Vertices().data());
  }
  // Reports all 300 nodes, groups included, not the 290 draws.
  state.counters["nodes"] = static_cast<double>(f.model.nodes.size());
}
BENCHMARK(BM_UifInstanceDraw)->Unit(benchmark::kMicrosecond);

void BM_FlatWalk(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.valid) {
    state.SkipWithError("the instance and the flat walk draw different vertices");
    return;
  }
  // Set up and checked just as in BM_UifInstanceDraw, so the two times differ only by how the
  // vertices are produced.
  UiDrawList list;
  for (auto _ : state) {
    list.BeginFrame({1920, 1080});
    f.FlatWalk(list);
    if (list.Commands().size() != kMeshes || list.Vertices().size() != f.expected.size()) {
      state.SkipWithError("the flat walk appended another number of draws or vertices");
      return;
    }
    benchmark::DoNotOptimize(list.Vertices().data());
  }
}
BENCHMARK(BM_FlatWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
