/*
 * Builds small box models with flat-coloured textures and appends them to a synthetic game's
 * archive files and textures. The model functions return plain bytes and change nothing;
 * AddSyntheticTaskThings pairs those bytes with their game paths. A material holds its texture's
 * path without extension, and the same constant with ".ftex" added names the texture entry, which
 * ties the two together. The hallway package is built on its own and is not among the things added
 * there.
 */
#include "support/vfs/synthetic_task_things.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "support/formats/simple_model.h"
#include "support/vfs/archive_writers.h"

namespace hv::test {
namespace {

// The arguments are the mesh name, an index into the model's material list, and the low and high
// corners.
constexpr auto& Box = SimpleBox;

// Every material of these models on the one shader "task_thing".
std::vector<std::uint8_t> Model(const std::vector<SimpleMaterial>& materials,
                                const std::vector<SimpleMesh>& meshes) {
  return SimpleModel("task_thing", materials, meshes);
}

}  // namespace

// The number is padded to three digits, so 3 gives a name ending in mapc003; its range is not
// checked.
std::string TaskLabelPath(int number) {
  return fmt::format("/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc{:03}.fmdl",
                     number);
}

std::vector<std::uint8_t> TaskPoleModel() {
  // The corners come from the header's constants, so the mesh and whatever measures against those
  // constants stay in step.
  const std::array<float, 3> lo{kTaskBoxMin[0], kTaskBoxMin[1], kTaskBoxMin[2]};
  const std::array<float, 3> hi{kTaskBoxMax[0], kTaskBoxMax[1], kTaskBoxMax[2]};
  // On the cut's edges: a corner exactly at x -0.085, and one exactly at
  // y 1.12; the cut keeps neither.
  SimpleMesh edge{"edge",
            0,
            {{-0.3f, 0.7f, 0.2f}, {-0.085f, 0.7f, 0.2f}, {-0.3f, 0.9f, 0.2f}, {-0.3f, 1.12f, 0.2f}, {-0.2f, 1.0f, 0.2f}},
            {0, 1, 2, 2, 4, 3}};
  // The edge mesh's triangles share corner 2 and lie at z 0.2, clear of the box's face at z 0.10.
  // The index order 2, 4, 3 winds the second one the same way as the first.
  return Model({{"pole_paint", kTaskPoleTexture}}, {Box("pole", 0, {-0.05f, 0.0f, -0.05f}, {0.05f, 8.0f, 0.05f}), Box("box", 0, lo, hi),
                                Box("arm", 0, {-1.0f, 1.2f, -0.05f}, {-0.1f, 1.3f, 0.05f}), edge});
}

std::vector<std::uint8_t> TaskLanternModel() {
  return Model({{"lantern_iron", kTaskIronTexture}, {"lantern_glass_Constant", kTaskGlassTexture}},
               {Box("frame", 0, {-0.12f, 0.0f, -0.12f}, {0.12f, 0.05f, 0.12f}),
                Box("glass", 1, {-0.1f, 0.05f, -0.1f}, {0.1f, 0.45f, 0.1f}),
                Box("cap", 0, {-0.12f, 0.45f, -0.12f}, {0.12f, 0.5f, 0.12f})});
}

// The leaf has one upright edge on x = 0 and reaches 0.8 to negative x. The frame goes 0.1 beyond
// it on both sides and at the top.
std::vector<std::uint8_t> TaskDoorModel() {
  return Model({{"wood_a", kTaskWoodTexture}, {"door_frame", kTaskIronTexture}}, {Box("wood_a", 0, {-0.8f, 0.0f, -0.02f}, {0.0f, 2.0f, 0.02f}),
                                          Box("frame", 1, {-0.9f, 0.0f, -0.06f}, {0.1f, 2.1f, 0.06f})});
}

// Half the size goes to each side in x and z, but the full size goes up from y = 0: size 0.3 spans
// -0.15..0.15 and 0..0.3.
std::vector<std::uint8_t> TaskBoxModel(const char* material, float size, const char* texture) {
  const float h = 0.5f * size;
  return Model({{material, texture}}, {Box("box", 0, {-h, 0.0f, -h}, {h, size, h})});
}

std::vector<std::uint8_t> TaskHallwayPackage() {
  FpkWriter fpk;
  fpk.Add(kTaskRadioPath, TaskBoxModel("radio_case", 0.3f));
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/hallway/synthetic.txt", {'h', 'a', 'l', 'l'});
  return fpk.Build();
}

// Entries are appended without a look for earlier ones, so a second call on the same game would
// add them all twice.
void AddSyntheticTaskThings(SyntheticGame& game) {
  game.archiveFiles.push_back({kTaskPolePath, TaskPoleModel()});
  game.archiveFiles.push_back({kTaskLanternPath, TaskLanternModel()});
  game.archiveFiles.push_back({kTaskLampPath, TaskBoxModel("lamp_iron", 0.3f, kTaskIronTexture)});
  game.archiveFiles.push_back({kTaskDoorPath, TaskDoorModel()});
  for (int n = 3; n <= 8; ++n)
    game.archiveFiles.push_back({TaskLabelPath(n), TaskBoxModel("label_card", 0.12f, kTaskLabelTexture)});
  // Each a colour of its own, so that a picture tells them apart.
  const std::pair<const char*, std::array<std::uint8_t, 3>> textures[] = {{kTaskPoleTexture, {{150, 170, 120}}},
                                                                          {kTaskIronTexture, {{60, 60, 66}}},
                                                                          {kTaskGlassTexture, {{200, 40, 30}}},
                                                                          {kTaskWoodTexture, {{120, 70, 40}}},
                                                                          {kTaskLabelTexture, {{220, 210, 180}}}};
  // Five textures are enough because the iron one serves the lantern, the plain lamp and the door
  // frame.
  for (const auto& [path, c] : textures)
    game.textures.push_back({std::string(path) + ".ftex", FlatTexture(c[0], c[1], c[2])});
}

}  // namespace hv::test
