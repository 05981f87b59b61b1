#include "support/vfs/synthetic_task_things.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/formats/fmdl_writer.h"
#include "support/vfs/archive_writers.h"

namespace hv::test {
namespace {

using Points = std::vector<std::array<float, 3>>;

struct Mesh {
  const char* name;  // its mesh group's
  std::uint16_t material;
  Points positions;
  std::vector<std::uint16_t> triangles;
};

Mesh Box(const char* name, std::uint16_t material, std::array<float, 3> lo, std::array<float, 3> hi) {
  Points p;
  for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
  return {name, material, p, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}};
}

std::vector<std::uint8_t> Model(const std::vector<const char*>& materials, const std::vector<Mesh>& meshes) {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("task_thing", "default");
  for (const char* m : materials) w.AddMaterial(m, shader, {}, {});
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    const Mesh& m = meshes[i];
    w.AddSimpleMesh(m.positions, m.triangles, m.material);
    const std::uint16_t group = w.AddMeshGroup(m.name, 0xFFFF);
    w.AddGroupAssignment(group, 1, static_cast<std::uint16_t>(i));
    for (const auto& p : m.positions) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
  }
  w.SetBounds(hi, lo);
  return w.Write().bytes;
}

}  // namespace

std::string TaskLabelPath(int number) {
  return fmt::format("/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc{:03}.fmdl",
                     number);
}

std::vector<std::uint8_t> TaskPoleModel() {
  const std::array<float, 3> lo{kTaskBoxMin[0], kTaskBoxMin[1], kTaskBoxMin[2]};
  const std::array<float, 3> hi{kTaskBoxMax[0], kTaskBoxMax[1], kTaskBoxMax[2]};
  // On the cut's edges: a corner exactly at x -0.085, and one exactly at
  // y 1.12; the cut keeps neither.
  Mesh edge{"edge",
            0,
            {{-0.3f, 0.7f, 0.2f}, {-0.085f, 0.7f, 0.2f}, {-0.3f, 0.9f, 0.2f}, {-0.3f, 1.12f, 0.2f}, {-0.2f, 1.0f, 0.2f}},
            {0, 1, 2, 2, 4, 3}};
  return Model({"pole_paint"}, {Box("pole", 0, {-0.05f, 0.0f, -0.05f}, {0.05f, 8.0f, 0.05f}), Box("box", 0, lo, hi),
                                Box("arm", 0, {-1.0f, 1.2f, -0.05f}, {-0.1f, 1.3f, 0.05f}), edge});
}

std::vector<std::uint8_t> TaskLanternModel() {
  return Model({"lantern_iron", "lantern_glass_Constant"},
               {Box("frame", 0, {-0.12f, 0.0f, -0.12f}, {0.12f, 0.05f, 0.12f}),
                Box("glass", 1, {-0.1f, 0.05f, -0.1f}, {0.1f, 0.45f, 0.1f}),
                Box("cap", 0, {-0.12f, 0.45f, -0.12f}, {0.12f, 0.5f, 0.12f})});
}

std::vector<std::uint8_t> TaskDoorModel() {
  return Model({"wood_a", "door_frame"}, {Box("wood_a", 0, {-0.8f, 0.0f, -0.02f}, {0.0f, 2.0f, 0.02f}),
                                          Box("frame", 1, {-0.9f, 0.0f, -0.06f}, {0.1f, 2.1f, 0.06f})});
}

std::vector<std::uint8_t> TaskBoxModel(const char* material, float size) {
  const float h = 0.5f * size;
  return Model({material}, {Box("box", 0, {-h, 0.0f, -h}, {h, size, h})});
}

std::vector<std::uint8_t> TaskHallwayPackage() {
  FpkWriter fpk;
  fpk.Add(kTaskRadioPath, TaskBoxModel("radio_case", 0.3f));
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/hallway/synthetic.txt", {'h', 'a', 'l', 'l'});
  return fpk.Build();
}

void AddSyntheticTaskThings(SyntheticGame& game) {
  game.archiveFiles.push_back({kTaskPolePath, TaskPoleModel()});
  game.archiveFiles.push_back({kTaskLanternPath, TaskLanternModel()});
  game.archiveFiles.push_back({kTaskDoorPath, TaskDoorModel()});
  for (int n = 3; n <= 8; ++n) game.archiveFiles.push_back({TaskLabelPath(n), TaskBoxModel("label_card", 0.12f)});
}

}  // namespace hv::test
