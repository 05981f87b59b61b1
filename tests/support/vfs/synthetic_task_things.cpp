#include "support/vfs/synthetic_task_things.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "formats/texture/ftex.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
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

struct Material {
  const char* name;
  const char* baseTexture;  // a texture path without extension; null: none
};

std::vector<std::uint8_t> Model(const std::vector<Material>& materials, const std::vector<Mesh>& meshes) {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("task_thing", "default");
  for (const Material& m : materials) {
    if (m.baseTexture == nullptr) {
      w.AddMaterial(m.name, shader, {}, {});
      continue;
    }
    const std::string_view path(m.baseTexture);
    const std::size_t slash = path.rfind('/') + 1;
    const std::uint16_t t = w.AddTexture(std::string(path.substr(slash)) + ".ftex", path.substr(0, slash));
    const std::pair<std::string, std::uint16_t> slots[] = {{"Base_Tex_SRGB", t}};
    w.AddMaterial(m.name, shader, slots, {});
  }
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

// A 4 x 4 texture of one colour (BGRA, sRGB).
std::vector<std::uint8_t> FlatTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FtexDesc desc;
  desc.format = kFtexBgra8;
  desc.flags = kFtexSrgb;
  FtexMipSpec mip;
  for (int i = 0; i < 16; ++i) mip.data.insert(mip.data.end(), {b, g, r, 255});
  desc.mips.push_back(std::move(mip));
  return WriteFtex(desc).main;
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
  return Model({{"pole_paint", kTaskPoleTexture}}, {Box("pole", 0, {-0.05f, 0.0f, -0.05f}, {0.05f, 8.0f, 0.05f}), Box("box", 0, lo, hi),
                                Box("arm", 0, {-1.0f, 1.2f, -0.05f}, {-0.1f, 1.3f, 0.05f}), edge});
}

std::vector<std::uint8_t> TaskLanternModel() {
  return Model({{"lantern_iron", kTaskIronTexture}, {"lantern_glass_Constant", kTaskGlassTexture}},
               {Box("frame", 0, {-0.12f, 0.0f, -0.12f}, {0.12f, 0.05f, 0.12f}),
                Box("glass", 1, {-0.1f, 0.05f, -0.1f}, {0.1f, 0.45f, 0.1f}),
                Box("cap", 0, {-0.12f, 0.45f, -0.12f}, {0.12f, 0.5f, 0.12f})});
}

std::vector<std::uint8_t> TaskDoorModel() {
  return Model({{"wood_a", kTaskWoodTexture}, {"door_frame", kTaskIronTexture}}, {Box("wood_a", 0, {-0.8f, 0.0f, -0.02f}, {0.0f, 2.0f, 0.02f}),
                                          Box("frame", 1, {-0.9f, 0.0f, -0.06f}, {0.1f, 2.1f, 0.06f})});
}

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
  for (const auto& [path, c] : textures)
    game.textures.push_back({std::string(path) + ".ftex", FlatTexture(c[0], c[1], c[2])});
}

}  // namespace hv::test
