// A synthetic player body of our own: a 45-bone "SKL_..." humanoid (spine,
// arms, legs with toes, two-joint fingers, help bones), a finger rig that
// places the waist, solves both legs from targets and turns the feet, and
// player motions written through the motion archive writer. The animator's
// tests use it, and the synthetic game folder carries it so that its player
// can walk. No GoogleTest calls here.
//
// Bind pose: y up, facing +Z, left is +X; waist at 1 m, hips at 0.95 m,
// knees at 0.5 m slightly forward, ankles at 0.08 m, toes 0.12 m ahead.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "support/anim/box_faces.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/formats/fmdl_writer.h"

namespace hv::test::player {

struct BoneDef {
  std::string name;
  int parent;
  glm::vec3 position;
};

inline std::vector<BoneDef> HumanoidBones() {
  std::vector<BoneDef> b = {
      {"SKL_000_WAIST", -1, {0, 1.0f, 0}},       {"SKL_001_SPINE", 0, {0, 1.1f, 0}},
      {"SKL_002_CHEST", 1, {0, 1.3f, 0}},        {"SKL_003_NECK", 2, {0, 1.5f, 0}},
      {"SKL_004_HEAD", 3, {0, 1.6f, 0}},         {"SKL_010_LSHLD", 2, {0.05f, 1.45f, 0}},
      {"SKL_011_LUARM", 5, {0.18f, 1.45f, 0}},   {"SKL_012_LFARM", 6, {0.45f, 1.45f, 0}},
      {"SKL_013_LHAND", 7, {0.7f, 1.45f, 0}},    {"SKL_020_RSHLD", 2, {-0.05f, 1.45f, 0}},
      {"SKL_021_RUARM", 9, {-0.18f, 1.45f, 0}},  {"SKL_022_RFARM", 10, {-0.45f, 1.45f, 0}},
      {"SKL_023_RHAND", 11, {-0.7f, 1.45f, 0}},  {"SKL_030_LTHIGH", 0, {0.1f, 0.95f, 0}},
      {"SKL_031_LLEG", 13, {0.1f, 0.5f, 0.05f}}, {"SKL_032_LFOOT", 14, {0.1f, 0.08f, 0}},
      {"SKL_033_LTOE", 15, {0.1f, 0.02f, 0.12f}}, {"SKL_040_RTHIGH", 0, {-0.1f, 0.95f, 0}},
      {"SKL_041_RLEG", 17, {-0.1f, 0.5f, 0.05f}}, {"SKL_042_RFOOT", 18, {-0.1f, 0.08f, 0}},
      {"SKL_043_RTOE", 19, {-0.1f, 0.02f, 0.12f}},
  };
  // Two joints per finger, five fingers per hand: 20 bones, named as the
  // player model names them ("SKL_101_LF10": left thumb, joint 0); the thumb
  // has joints 0 and 1, the other fingers 1 and 2.
  for (int hand = 0; hand < 2; ++hand) {
    const float sx = hand == 0 ? 1.0f : -1.0f;
    const int handBone = hand == 0 ? 8 : 12;
    for (int f = 1; f <= 5; ++f) {
      const int joint = f == 1 ? 0 : 1;
      const int first = static_cast<int>(b.size());
      const float z = 0.02f * static_cast<float>(f - 3);
      const char side = hand == 0 ? 'L' : 'R';
      b.push_back({fmt::format("SKL_{}_{}F{}{}", 99 + hand * 20 + f * 2, side, f, joint), handBone,
                   {sx * 0.76f, 1.45f, z}});
      b.push_back({fmt::format("SKL_{}_{}F{}{}", 100 + hand * 20 + f * 2, side, f, joint + 1), first,
                   {sx * 0.8f, 1.45f, z}});
    }
  }
  // Help bones: knee and elbow twists, shoulder correctives.
  b.push_back({"SKL_200_LKNEE_HELP", 13, {0.1f, 0.52f, 0.05f}});
  b.push_back({"SKL_201_RKNEE_HELP", 17, {-0.1f, 0.52f, 0.05f}});
  b.push_back({"SKL_202_LELBOW_HELP", 6, {0.45f, 1.45f, -0.02f}});
  b.push_back({"SKL_203_RELBOW_HELP", 10, {-0.45f, 1.45f, -0.02f}});
  return b;  // 21 + 20 + 4 = 45 bones
}

// The help-bone table of the body: the knee helps take half the rotation of
// their lower legs under the thighs, the elbow helps half the twist of their
// forearms about the arm's axis under the upper arms.
inline std::vector<anim::HelpBoneSpec> HumanoidHelpBones() {
  std::vector<anim::HelpBoneSpec> entries;
  const auto partial = [](std::int16_t target, std::int16_t driver, std::int16_t parent) {
    anim::HelpBoneSpec h;
    h.kind = 2;
    h.target = target;
    h.driver = driver;
    h.parent = parent;
    h.weight = 0.5f;
    return h;
  };
  entries.push_back(partial(41, 14, 13));
  entries.push_back(partial(42, 18, 17));
  for (const auto& [target, driver, parent] : {std::array<std::int16_t, 3>{43, 7, 6}, {44, 11, 10}}) {
    anim::HelpBoneSpec h = partial(target, driver, parent);
    h.kind = 7;
    h.a = glm::vec3(1.0f, 0.0f, 0.0f);
    entries.push_back(h);
  }
  return entries;
}

// `extra` more bones hang below the chest in chains of five (a larger
// skeleton for benchmarks).
inline std::vector<std::uint8_t> HumanoidFmdl(int extra = 0) {
  FmdlWriter w;
  std::vector<BoneDef> bones = HumanoidBones();
  for (int i = 0; i < extra; ++i) {
    const int parent = i % 5 == 0 ? 2 : static_cast<int>(bones.size()) - 1;
    bones.push_back({fmt::format("SKL_{}_STRAND", 300 + i), parent,
                     {0.01f * static_cast<float>(i / 5), 1.3f - 0.05f * static_cast<float>(i % 5), -0.1f}});
  }
  for (const BoneDef& d : bones)
    w.AddBone(d.name, d.parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(d.parent), {d.position.x, d.position.y, d.position.z});
  return w.Write().bytes;
}

// The same skeleton with a body to draw: boxes for the torso, the head and
// each upper and lower arm and leg around the bind pose, every vertex
// weighted whole to the bone of its segment, one untextured material. The
// synthetic game carries this one, so that a view of the player (the photo
// mode's camera, a mirror) has a body to show. A bone named `unnamed` is
// written under another name, so that the model lacks it.
inline std::vector<std::uint8_t> HumanoidBodyFmdl(std::string_view unnamed = {}) {
  FmdlWriter w;
  for (const BoneDef& d : HumanoidBones())
    w.AddBone(!unnamed.empty() && d.name == unnamed ? d.name + "_GONE" : d.name, d.parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(d.parent), {d.position.x, d.position.y, d.position.z});
  // Each segment: its bone and the box's corners in the bind pose.
  struct Segment {
    std::uint16_t bone;
    glm::vec3 low, high;
  };
  const Segment segments[] = {
      {2, {-0.18f, 0.95f, -0.11f}, {0.18f, 1.5f, 0.11f}},     // torso on the chest
      {4, {-0.1f, 1.5f, -0.11f}, {0.1f, 1.76f, 0.11f}},       // head
      {6, {0.18f, 1.39f, -0.05f}, {0.45f, 1.5f, 0.05f}},      // left upper arm
      {7, {0.45f, 1.4f, -0.045f}, {0.72f, 1.49f, 0.045f}},    // left forearm
      {10, {-0.45f, 1.39f, -0.05f}, {-0.18f, 1.5f, 0.05f}},   // right upper arm
      {11, {-0.72f, 1.4f, -0.045f}, {-0.45f, 1.49f, 0.045f}}, // right forearm
      {13, {0.03f, 0.5f, -0.07f}, {0.17f, 0.95f, 0.08f}},     // left thigh
      {14, {0.04f, 0.05f, -0.06f}, {0.16f, 0.5f, 0.1f}},      // left leg
      {17, {-0.17f, 0.5f, -0.07f}, {-0.03f, 0.95f, 0.08f}},   // right thigh
      {18, {-0.16f, 0.05f, -0.06f}, {-0.04f, 0.5f, 0.1f}},    // right leg
  };
  std::vector<std::uint16_t> groupBones;
  for (const Segment& s : segments) groupBones.push_back(s.bone);
  w.AddBoneGroup(2, groupBones);
  const std::uint16_t shader = w.AddShader("synthetic_body", "default");
  w.AddMaterial("body", shader, {}, {});

  // 36 bytes a vertex: position, normal (floats), uv (halves), weights
  // (unorm 4), bone indices into the group (uint 4).
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> triangles;
  const auto put = [&bytes](const auto& value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  };
  std::uint16_t vertexCount = 0;
  for (std::size_t segment = 0; segment < std::size(segments); ++segment) {
    const Segment& s = segments[segment];
    for (int axis = 0; axis < 3; ++axis) {
      for (int side = 0; side < 2; ++side) {
        glm::vec3 normal(0.0f);
        normal[axis] = side == 0 ? -1.0f : 1.0f;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const std::uint16_t first = vertexCount;
        for (int corner = 0; corner < 4; ++corner) {
          glm::vec3 p;
          p[axis] = side == 0 ? s.low[axis] : s.high[axis];
          p[u] = (corner == 1 || corner == 2) ? s.high[u] : s.low[u];
          p[v] = corner >= 2 ? s.high[v] : s.low[v];
          put(p.x), put(p.y), put(p.z);
          put(normal.x), put(normal.y), put(normal.z);
          put(std::uint16_t{0}), put(std::uint16_t{0});
          bytes.insert(bytes.end(), {255, 0, 0, 0});
          bytes.insert(bytes.end(), {static_cast<std::uint8_t>(segment), 0, 0, 0});
          ++vertexCount;
        }
        // Corners go round the face; the winding faces the normal.
        if (side == 1) {
          triangles.insert(triangles.end(), {first, static_cast<std::uint16_t>(first + 1),
                                             static_cast<std::uint16_t>(first + 2), first,
                                             static_cast<std::uint16_t>(first + 2),
                                             static_cast<std::uint16_t>(first + 3)});
        } else {
          triangles.insert(triangles.end(), {first, static_cast<std::uint16_t>(first + 2),
                                             static_cast<std::uint16_t>(first + 1), first,
                                             static_cast<std::uint16_t>(first + 3),
                                             static_cast<std::uint16_t>(first + 2)});
        }
      }
    }
  }
  const std::uint16_t region = w.AddRegion(0, {});
  const std::uint32_t offset = w.AppendToRegion(region, bytes);
  const std::vector<FmdlElementDesc> elements = {{0, 1, 0}, {2, 1, 12}, {8, 7, 24}, {1, 8, 28}, {7, 9, 32}};
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 36, offset, elements};
  FmdlMeshDesc mesh;
  mesh.material = 0;
  mesh.boneGroup = 0;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = vertexCount;
  mesh.firstIndex = w.AppendIndices(triangles);
  mesh.indexCount = static_cast<std::uint32_t>(triangles.size());
  w.AddMesh(mesh);
  w.SetBounds({0.72f, 1.76f, 0.11f}, {-0.72f, 0.05f, -0.11f});
  return w.Write().bytes;
}

// The same skeleton dressed as the survival night reads the player: boxes
// with the materials and base-colour textures the arm and body fits look
// for, in three mesh groups: "body" (the root), "sleeve_r" (the right upper
// sleeve) and "hood", both under "body". Every vertex is weighted whole to
// its box's bone. The hood group's boxes straddle y 0 so that some of their
// corners lie below -0.04; a hood box in the body group comes earlier (the
// hood group is the last hood submesh's).
struct ClothedBox {
  const char* material;
  std::uint16_t group;
  std::uint16_t bone;
  glm::vec3 low, high;
};

inline constexpr std::array<std::pair<const char*, const char*>, 8> kClothedMaterials = {{
    {"new_hand", "plr_hand0"},
    {"skin_white_male1", "plr_face0"},
    {"fabric_low_glossy5", "plr_shirt0"},
    {"fabric_no_glossy_hood_new", "plr_hood0"},
    {"fabric_no_glossy_hdam_new", "plr_hdam0"},
    {"fabric_hi_glossy_jaket", "plr_jaket0"},
    {"alminium_a", "plr_zip0"},
    {"fabric_no_glossy", "plr_pants0"},
}};

inline std::vector<ClothedBox> ClothedBoxes() {
  return {
      {"fabric_low_glossy5", 0, 2, {-0.18f, 0.95f, -0.11f}, {0.18f, 1.5f, 0.11f}},          // 0 shirt
      {"skin_white_male1", 0, 4, {-0.1f, 1.5f, -0.11f}, {0.1f, 1.76f, 0.11f}},            // 1 head
      {"fabric_hi_glossy_jaket", 0, 6, {0.18f, 1.39f, -0.05f}, {0.45f, 1.5f, 0.05f}},     // 2 left upper sleeve
      {"fabric_hi_glossy_jaket", 0, 7, {0.45f, 1.4f, -0.045f}, {0.72f, 1.49f, 0.045f}},   // 3 left lower sleeve
      {"fabric_hi_glossy_jaket", 0, 11, {-0.72f, 1.4f, -0.045f}, {-0.45f, 1.49f, 0.045f}},  // 4 right lower sleeve
      {"new_hand", 0, 8, {0.72f, 1.42f, -0.04f}, {0.8f, 1.48f, 0.04f}},                  // 5 left hand
      {"new_hand", 0, 12, {-0.8f, 1.42f, -0.04f}, {-0.72f, 1.48f, 0.04f}},               // 6 right hand
      {"alminium_a", 0, 2, {-0.01f, 1.0f, 0.11f}, {0.01f, 1.4f, 0.12f}},                 // 7 zip
      {"fabric_no_glossy", 0, 13, {0.03f, 0.5f, -0.07f}, {0.17f, 0.95f, 0.08f}},         // 8 left leg
      {"fabric_no_glossy", 0, 17, {-0.17f, 0.5f, -0.07f}, {-0.03f, 0.95f, 0.08f}},       // 9 right leg
      {"fabric_no_glossy_hood_new", 0, 3, {-0.05f, -0.2f, 0.3f}, {0.05f, 0.2f, 0.4f}},   // 10 stray hood
      {"fabric_hi_glossy_jaket", 1, 10, {-0.45f, 1.39f, -0.05f}, {-0.18f, 1.5f, 0.05f}},  // 11 right upper sleeve
      {"fabric_no_glossy_hood_new", 2, 3, {-0.12f, -0.1f, -0.2f}, {0.12f, 0.1f, -0.1f}},  // 12 hood
      {"fabric_hi_glossy_jaket", 2, 2, {-0.15f, -0.12f, -0.22f}, {0.15f, 0.12f, -0.08f}},  // 13 hood's jacket
      {"fabric_low_glossy5", 2, 2, {-0.1f, -0.08f, -0.18f}, {0.1f, 0.05f, -0.12f}},      // 14 hood's shirt
  };
}

// The synthetic game's dressed player: the same skeleton in clothes laid out
// as a player's, so that a survival night's arms come out whole: jacket
// sleeves that end short of the wrist cut (92 % of the forearm, the cut takes
// cloth past 95 %), hands of their own from 0.69 m out (the body fit pulls a
// hand in inside 0.74 m), a shirt, a zip and trousers, a patch of bare
// forearm skin that pokes through the left sleeve, and a hood behind the
// neck in the hood group. The boxes of the plain body's head and legs.
inline std::vector<ClothedBox> DressedBoxes() {
  return {
      {"fabric_low_glossy5", 0, 2, {-0.18f, 0.95f, -0.11f}, {0.18f, 1.5f, 0.11f}},          // shirt
      {"skin_white_male1", 0, 4, {-0.1f, 1.5f, -0.11f}, {0.1f, 1.76f, 0.11f}},            // head
      {"fabric_hi_glossy_jaket", 0, 6, {0.18f, 1.39f, -0.05f}, {0.45f, 1.5f, 0.05f}},     // left upper sleeve
      {"fabric_hi_glossy_jaket", 0, 7, {0.45f, 1.4f, -0.045f}, {0.68f, 1.49f, 0.045f}},   // left lower sleeve
      {"fabric_hi_glossy_jaket", 0, 11, {-0.68f, 1.4f, -0.045f}, {-0.45f, 1.49f, 0.045f}},  // right lower sleeve
      {"new_hand", 0, 8, {0.69f, 1.415f, -0.035f}, {0.8f, 1.475f, 0.035f}},              // left hand
      {"new_hand", 0, 12, {-0.8f, 1.415f, -0.035f}, {-0.69f, 1.475f, 0.035f}},           // right hand
      {"alminium_a", 0, 2, {-0.01f, 1.0f, 0.11f}, {0.01f, 1.4f, 0.12f}},                 // zip
      {"fabric_no_glossy", 0, 13, {0.03f, 0.5f, -0.07f}, {0.17f, 0.95f, 0.08f}},         // left thigh
      {"fabric_no_glossy", 0, 14, {0.04f, 0.05f, -0.06f}, {0.16f, 0.5f, 0.1f}},          // left leg
      {"fabric_no_glossy", 0, 17, {-0.17f, 0.5f, -0.07f}, {-0.03f, 0.95f, 0.08f}},       // right thigh
      {"fabric_no_glossy", 0, 18, {-0.16f, 0.05f, -0.06f}, {-0.04f, 0.5f, 0.1f}},        // right leg
      // The bare left forearm by the elbow, poking 1 cm out of its sleeve's
      // top (the arm fit pulls it back inside).
      {"fabric_no_glossy_hdam_new", 0, 7, {0.455f, 1.4f, -0.03f}, {0.47f, 1.5f, 0.03f}},  // left forearm skin
      {"fabric_hi_glossy_jaket", 1, 10, {-0.45f, 1.39f, -0.05f}, {-0.18f, 1.5f, 0.05f}},  // right upper sleeve
      {"fabric_no_glossy_hood_new", 2, 3, {-0.12f, 1.42f, -0.2f}, {0.12f, 1.6f, -0.11f}},  // hood
  };
}

// A body of `boxes` on the humanoid skeleton, each box its own submesh with
// its material of kClothedMaterials, in the mesh groups "body" (0),
// "sleeve_r" (1) and "hood" (2); a group's boxes come in a row, groups in
// order.
inline std::vector<std::uint8_t> ClothedBodyFmdl(const std::vector<ClothedBox>& boxes = ClothedBoxes()) {
  FmdlWriter w;
  for (const BoneDef& d : HumanoidBones())
    w.AddBone(d.name, d.parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(d.parent), {d.position.x, d.position.y, d.position.z});
  std::vector<std::uint16_t> groupBones;
  for (const ClothedBox& b : boxes)
    if (std::find(groupBones.begin(), groupBones.end(), b.bone) == groupBones.end()) groupBones.push_back(b.bone);
  w.AddBoneGroup(2, groupBones);
  const std::uint16_t shader = w.AddShader("synthetic_body", "default");
  for (const auto& [name, texture] : kClothedMaterials) {
    const std::vector<std::pair<std::string, std::uint16_t>> slots = {
        {"Base_Tex_SRGB", w.AddTexture(std::string(texture) + ".tga", "/Assets/qorv/synthetic/")}};
    w.AddMaterial(name, shader, slots, {});
  }
  w.AddMeshGroup("body", 0xFFFF);
  w.AddMeshGroup("sleeve_r", 0);
  w.AddMeshGroup("hood", 0);
  const std::vector<FmdlElementDesc> elements = {{0, 1, 0}, {2, 1, 12}, {8, 7, 24}, {1, 8, 28}, {7, 9, 32}};
  const auto put = [](std::vector<std::uint8_t>& bytes, const auto& value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  };
  const std::uint16_t region = w.AddRegion(0, {});
  std::vector<std::uint16_t> groupMeshes(3, 0);
  std::vector<std::uint16_t> groupFirst(3, 0xFFFF);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const ClothedBox& s = boxes[k];
    const auto local = static_cast<std::uint8_t>(
        std::find(groupBones.begin(), groupBones.end(), s.bone) - groupBones.begin());
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> triangles;
    std::uint16_t count = 0;
    const auto corner = [&](const glm::vec3& p, const glm::vec3& normal, const glm::vec2& /*uv*/) {
      put(bytes, p.x), put(bytes, p.y), put(bytes, p.z);
      put(bytes, normal.x), put(bytes, normal.y), put(bytes, normal.z);
      put(bytes, std::uint16_t{0}), put(bytes, std::uint16_t{0});
      bytes.insert(bytes.end(), {255, 0, 0, 0});
      bytes.insert(bytes.end(), {local, 0, 0, 0});
      ++count;
    };
    BoxFaces(s.low, s.high, 0, corner, triangles);
    const std::uint32_t offset = w.AppendToRegion(region, bytes);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 36, offset, elements};
    FmdlMeshDesc mesh;
    mesh.material = static_cast<std::uint16_t>(
        std::find_if(kClothedMaterials.begin(), kClothedMaterials.end(),
                     [&](const auto& m) { return std::string_view(m.first) == s.material; }) -
        kClothedMaterials.begin());
    mesh.boneGroup = 0;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = count;
    mesh.firstIndex = w.AppendIndices(triangles);
    mesh.indexCount = static_cast<std::uint32_t>(triangles.size());
    const std::uint16_t index = w.AddMesh(mesh);
    if (groupFirst[s.group] == 0xFFFF) groupFirst[s.group] = index;
    ++groupMeshes[s.group];
  }
  for (std::uint16_t g = 0; g < 3; ++g)
    if (groupMeshes[g] != 0) w.AddGroupAssignment(g, groupMeshes[g], groupFirst[g]);
  glm::vec3 high = boxes.empty() ? glm::vec3(0.0f) : boxes[0].high, low = boxes.empty() ? glm::vec3(0.0f) : boxes[0].low;
  for (const ClothedBox& b : boxes) high = glm::max(high, b.high), low = glm::min(low, b.low);
  w.SetBounds({high.x, high.y, high.z}, {low.x, low.y, low.z});
  return w.Write().bytes;
}

// Rig value slots.
enum Slot : std::int16_t {
  kWaistRotation = 0,
  kWaistTranslation = 1,
  kLeftTarget = 2,
  kLeftPole = 3,
  kRightTarget = 4,
  kRightPole = 5,
  kLeftFootRotation = 6,
  kRightFootRotation = 7,
  kRootTravelSlot = 9,  // named by no unit: the root unit's own track
  kSlotCount = 10,
};

inline test::anim::RigSpec HumanoidRig(bool withFootTargets = true, bool withLArm = true) {
  using namespace test::anim;
  RigSpec rig;
  rig.name = "human_finger";
  rig.slotCount = kSlotCount;
  const char* names[7] = {"SKL_000_WAIST", "SKL_030_LTHIGH", "SKL_031_LLEG", "SKL_032_LFOOT",
                          "SKL_040_RTHIGH", "SKL_041_RLEG", "SKL_042_RFOOT"};
  for (const char* n : names) rig.bones.push_back({0, HashName32(n)});
  rig.units.push_back(RigType7(0, kWaistRotation, kWaistTranslation));
  if (withFootTargets) {
    rig.units.push_back(RigTwoBone(1, 2, 3, kLeftTarget, kLeftPole, glm::vec3(1, 0, 0)));
    rig.units.push_back(RigTwoBone(4, 5, 6, kRightTarget, kRightPole, glm::vec3(1, 0, 0)));
  }
  rig.units.push_back(RigBoneUnit(2, 3, kLeftFootRotation));
  rig.units.push_back(RigBoneUnit(2, 6, kRightFootRotation));
  if (withLArm) {
    rig.paramValueCount = static_cast<std::uint32_t>(rig.units.size());
    rig.params.push_back({1, "LArm", std::vector<float>(rig.units.size(), 0.0f)});
  }
  return rig;
}

struct FootEventDef {
  const char* name;
  std::int32_t frame;
};

// A player motion: the root unit moves by `root` over `frames` frames (loop
// flag as given); a legs unit holds the waist and both foot targets at their
// bind places; events by name at frames.
inline test::anim::MotionSpec PlayerMotion(std::uint64_t id, std::uint32_t frames, bool loop, glm::vec3 root,
                                           const std::vector<FootEventDef>& events = {}) {
  using namespace test::anim;
  const auto constant = [](glm::vec3 v) {
    return WriteKeyRun(3, 32, glm::vec4(v, 0.0f), {});
  };
  std::vector<RunKey> steps;
  for (std::uint32_t i = 1; i <= frames; ++i)
    steps.push_back({1, glm::vec4(root * (static_cast<float>(i) / static_cast<float>(frames)), 0.0f)});
  GroupSpec rootUnit{::hv::anim::kRootUnitId, static_cast<std::uint8_t>(loop ? ::hv::anim::kUnitLoop : 0),
                     {ChannelSpec{kRootTravelSlot, 3, 32, false, WriteKeyRun(3, 32, glm::vec4(0.0f), steps)}}};
  GroupSpec legs{HashName32("LEGS"), static_cast<std::uint8_t>(loop ? ::hv::anim::kUnitLoop : 0),
                 {ChannelSpec{kWaistTranslation, 3, 32, false, constant({0, 1.0f, 0})},
                  ChannelSpec{kLeftTarget, 3, 32, false, constant({0.1f, 0.08f, 0})},
                  ChannelSpec{kRightTarget, 3, 32, false, constant({-0.1f, 0.08f, 0})}}};
  NodeSpec unit = UnitNode(::hv::anim::kGaniRigDriven, frames, 5, {rootUnit, legs});
  NodeSpec root_("ROOT");
  root_.children = {unit};
  if (!events.empty()) {
    std::vector<EventSpec> list;
    for (const FootEventDef& e : events) {
      EventSpec event;
      event.type = HashName32("FootEvent");
      event.sections = {{e.frame, e.frame}};
      event.codes = {HashName48(e.name)};
      list.push_back(event);
    }
    NodeSpec node;
    node.classCode = 0x1622762D;
    node.raw = GaniEventBlock(0xAABBCCDD, {{0x11111, list}});  // ids as the reader's own tests use
    root_.children.push_back(node);
  }
  return MotionSpec{id, {root_}};
}

// The 13 clips: loops (front, right, back, left) moving 1 m over 40 frames,
// a stand, start clips moving 0.6 m and stop clips 0.2 m over 20 frames.
inline std::vector<test::anim::MotionSpec> FullMotionSet() {
  const glm::vec3 dirs[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  std::vector<test::anim::MotionSpec> m;
  for (int d = 0; d < 4; ++d)
    m.push_back(PlayerMotion(0x100 + d, 40, true, dirs[d], {{"FOOT_GROUND_R", 10}, {"FOOT_GROUND_L", 30}}));
  m.push_back(PlayerMotion(0x200, 60, true, glm::vec3(0.01f, 0, 0)));
  for (int d = 0; d < 4; ++d) m.push_back(PlayerMotion(0x300 + d, 20, false, dirs[d] * 0.6f, {{"FOOT_GROUND_L", 5}}));
  for (int d = 0; d < 4; ++d) m.push_back(PlayerMotion(0x400 + d, 20, false, dirs[d] * 0.2f, {{"FOOT_GROUND_R", 15}}));
  return m;
}

// The shared walk set for the player's walk: loops at 1.4 m/s with
// footsteps at frames 0 and 30 of a 60-frame cycle, 20-frame start steps of
// 0.6 m (a start step is at least 0.5 m long), a standing loop in place and
// 20-frame stop steps of 0.2 m.
inline std::vector<test::anim::MotionSpec> WalkMotions() {
  const glm::vec3 dirs[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  constexpr float kLoopMetres = 1.4f * 60.0f / 59.94f;
  std::vector<test::anim::MotionSpec> motions;
  for (int d = 0; d < 4; ++d)
    motions.push_back(
        PlayerMotion(0x100 + d, 60, true, dirs[d] * kLoopMetres, {{"FOOT_GROUND_R", 0}, {"FOOT_GROUND_L", 30}}));
  motions.push_back(PlayerMotion(0x200, 60, true, glm::vec3(0.0f)));
  for (int d = 0; d < 4; ++d)
    motions.push_back(PlayerMotion(0x300 + d, 20, false, dirs[d] * 0.6f, {{"FOOT_GROUND_L", 5}}));
  for (int d = 0; d < 4; ++d)
    motions.push_back(PlayerMotion(0x400 + d, 20, false, dirs[d] * 0.2f, {{"FOOT_GROUND_R", 15}}));
  return motions;
}

}  // namespace hv::test::player
