/*
 * Builds small skinned test models in code and writes them as fmdl bytes, along with the motions
 * for one of them. The rig functions fill a SkinRig with bones, materials and meshes through
 * shared triangle helpers, and WriteSkinRig turns such a rig into a file. A vertex names its bone
 * by index in the rig's bone list, so the order of that list ties mesh and skeleton together. The
 * motions meet the ghost's skeleton only through the bone name they hash.
 */
#include "support/vfs/synthetic_nerith.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include <glm/common.hpp>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/pathcode/path_code.h"
#include "support/anim/key_run_writer.h"
#include "support/formats/fmdl_writer.h"

namespace hv::test {
namespace {

template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
  // The value's raw bytes go in, in the byte order of the machine that runs this. memcpy is needed
  // because the end of the buffer may not be aligned for T.
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// Bone indices of Nerith's rig and of hsh0's.
enum : std::uint8_t { kRoot, kSpine, kNeck, kUpperArm, kForearm, kHand, kFinger, kHeadOrTail, kOdd, kRightArm };

// (a, b, c) counter-clockwise seen from the front (+z); the file stores a
// triangle clockwise seen from its front.
void Triangle(RigMesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  m.indices.insert(m.indices.end(), {a, c, b});
}

// A grid of quads in the plane z = 0.1 on one bone, two triangles each.
void Grid(RigMesh& m, std::span<const float> xs, std::span<const float> ys, std::uint8_t bone, float uvScale) {
  // Indices count on from the vertices already in the mesh, so a grid can follow other geometry.
  const auto first = static_cast<std::uint16_t>(m.vertices.size());
  for (float y : ys) {
    for (float x : xs) m.vertices.push_back({{x, y, 0.1f}, {0, 0, 1}, {uvScale * x, uvScale * y}, bone});
  }
  const auto w = static_cast<std::uint16_t>(xs.size());
  // Adding 1 on the left keeps an empty list from wrapping round, as size() - 1 would; a list with
  // fewer than two values gives no quads.
  for (std::size_t r = 0; r + 1 < ys.size(); ++r) {
    for (std::size_t c = 0; c + 1 < xs.size(); ++c) {
      const auto at = static_cast<std::uint16_t>(first + r * w + c);
      // With four columns and first 0, the quad at 0 becomes (0, 1, 4) and (1, 5, 4), which share
      // the edge from 1 to 4.
      Triangle(m, at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + w));
      Triangle(m, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + w + 1),
               static_cast<std::uint16_t>(at + w));
    }
  }
}

}  // namespace

// All vertices go into one region, each mesh as a stream at its own offset. Skinning and colour
// are set for the whole rig, so the element list and stride are worked out once; the bytes
// appended in the vertex loop must keep to those offsets.
std::vector<std::uint8_t> WriteSkinRig(const SkinRig& rig) {
  FmdlWriter w;
  std::vector<std::uint16_t> group;
  for (std::size_t b = 0; b < rig.bones.size(); ++b) {
    const RigBone& bone = rig.bones[b];
    // A negative parent marks a root and is written as 0xFFFF.
    w.AddBone(bone.name, bone.parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(bone.parent),
              {bone.position.x, bone.position.y, bone.position.z});
    // The group lists bones 0, 1, 2 and so on, so a place in the group equals the bone index and a
    // vertex can write its bone directly. Bones from index 32 on are written but stay out of the
    // group, so no vertex may be bound to them.
    if (group.size() < 32) group.push_back(static_cast<std::uint16_t>(b));
  }
  if (rig.skinned && !group.empty()) w.AddBoneGroup(2, group);
  for (const std::string& name : rig.materials) w.AddMaterial(name, 0, {}, {});
  const std::uint16_t region = w.AddRegion(0, {});
  std::vector<FmdlElementDesc> elements = {{0, 1, 0}, {2, 1, 12}, {8, 1, 24}};  // position, normal, uv
  if (rig.skinned) {
    elements.push_back({1, 8, 36});  // weights
    elements.push_back({7, 9, 40});  // bone indices
  }
  // Skinning adds four weight bytes at 36 and four index bytes at 40. Colour starts where the
  // vertex has ended so far, at 44 skinned or 36 unskinned, which makes the stride 48 or 40.
  std::uint8_t stride = rig.skinned ? 44 : 36;
  std::array<std::uint8_t, 4> colour{};
  if (rig.colour) {
    elements.push_back({3, 8, stride});  // colour
    stride += 4;
    for (int k = 0; k < 4; ++k) {
      // Clamping comes first, since a value outside 0 to 1 would not fit the eight bits. 0.5 gives
      // 127.5, which lround takes to 128.
      colour[k] = static_cast<std::uint8_t>(std::lround(std::clamp((*rig.colour)[k], 0.0f, 1.0f) * 255.0f));
    }
  }
  // The corners start far out on the wrong sides, so the first vertex replaces both.
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const RigMesh& m : rig.meshes) {
    std::vector<std::uint8_t> bytes;
    for (const RigVertex& v : m.vertices) {
      for (int k = 0; k < 3; ++k) Append(bytes, v.position[k]);
      for (int k = 0; k < 3; ++k) Append(bytes, v.normal[k]);
      Append(bytes, v.uv.x);
      Append(bytes, v.uv.y);
      // The texture coordinate is declared with the same three-float format as the position.
      // Without this third float the weights would land at 32, not 36.
      Append(bytes, 0.0f);
      if (rig.skinned) bytes.insert(bytes.end(), {255, 0, 0, 0, v.bone, 0, 0, 0});
      if (rig.colour) bytes.insert(bytes.end(), colour.begin(), colour.end());
      lo = glm::min(lo, v.position);
      hi = glm::max(hi, v.position);
    }
    const std::uint32_t offset = w.AppendToRegion(region, bytes);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), stride, offset, elements};
    FmdlMeshDesc mesh;
    mesh.material = static_cast<std::uint16_t>(m.material);
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = static_cast<std::uint16_t>(m.vertices.size());
    // Indices stay relative to the mesh's own first vertex, because the stream offset already
    // leads there.
    mesh.firstIndex = w.AppendIndices(m.indices);
    mesh.indexCount = static_cast<std::uint32_t>(m.indices.size());
    w.AddMesh(mesh);
  }
  w.SetBounds({hi.x, hi.y, hi.z}, {lo.x, lo.y, lo.z});
  return w.Write().bytes;
}

std::vector<anim::MotionSpec> GhostMotionSpecs() {
  using namespace anim;
  constexpr std::uint32_t kFrames = 60;
  // Travel of the root over the loop, the spine's bow about x at rest and
  // its sway about z over the loop.
  struct Shape {
    float travel, bow, sway;
  };
  // Matched to kGhostMotions by position. The loop below runs over that table, so a motion added
  // there needs an entry here too.
  constexpr Shape kShapes[] = {{1.2f, 0.1f, 0.12f}, {0.0f, 0.35f, 0.0f}, {3.0f, 0.5f, 0.06f}};
  std::vector<MotionSpec> out;
  for (std::size_t m = 0; m < std::size(kGhostMotions); ++m) {
    const Shape& shape = kShapes[m];
    std::vector<RunKey> travel, spine;
    const auto bend = [&](std::uint32_t frame) {
      const float phase = 6.2831853f * static_cast<float>(frame) / static_cast<float>(kFrames);
      const glm::vec4 bow(std::sin(0.5f * shape.bow), 0.0f, 0.0f, std::cos(0.5f * shape.bow));
      // One full sine over the loop brings frame 60 back to the pose of frame 0, so the loop
      // closes without a jump. The factor 0.5 is there because a quaternion holds half the angle:
      // a sway of 0.12 rad gives a its peak of 0.06.
      const float a = 0.5f * shape.sway * std::sin(phase);
      // The bow, then the sway (x, y, z, w).
      return glm::normalize(glm::vec4(bow.x * std::cos(a), -bow.x * std::sin(a), bow.w * std::sin(a), bow.w * std::cos(a)));
    };
    // Frame 0 is left out because WriteKeyRun takes it as the start value. Each key carries the
    // frames since the one before: sixty steps of 1 for the travel and six of 10 for the spine,
    // both adding up to kFrames.
    for (std::uint32_t i = 1; i <= kFrames; ++i) {
      travel.push_back({1, glm::vec4(0.0f, 0.0f, shape.travel * static_cast<float>(i) / static_cast<float>(kFrames), 0.0f)});
      if (i % 10 == 0) spine.push_back({10, bend(i)});
    }
    // The channel's 3 and 32 are repeated in its WriteKeyRun call, as are the spine's 0 and 16;
    // change them together.
    GroupSpec root{::hv::anim::kRootUnitId, ::hv::anim::kUnitLoop,
                   {ChannelSpec{0, 3, 32, false, WriteKeyRun(3, 32, glm::vec4(0.0f), travel)}}};
    GroupSpec body{HashName32("SKL_001_SPINE"), ::hv::anim::kUnitLoop,
                   {ChannelSpec{0, 0, 16, false, WriteKeyRun(0, 16, bend(0), spine)}}};
    NodeSpec top("ROOT");
    top.children = {UnitNode(0, kFrames, 5, {root, body})};
    out.push_back(MotionSpec{PathCode64(kGhostMotions[m].path), {top}});
  }
  return out;
}

// The bones stand in the order of the enum above, whose values the vertices use; moving one here
// would bind vertices to the wrong bone.
SkinRig SyntheticNerithRig() {
  SkinRig rig;
  rig.bones = {{"SKL_000_ROOT", -1, {0, 0, 0}},          {"SKL_001_SPINE", 0, {0, 0.2f, 0}},
               {"SKL_003_NECK", 1, {0, 0.56f, 0}},       {"SKL_011_LUARM", 1, {0.15f, 0.4f, 0}},
               {"SKL_012_LFARM", 3, {0.40f, 0.4f, 0}},   {"SKL_013_LHAND", 4, {0.62f, 0.4f, 0}},
               {"SKL_109_LF33", 5, {0.70f, 0.4f, 0}},    {"SKL_004_HEAD", 2, {0, 0.65f, 0}}};
  rig.materials = {"ocho_body"};
  RigMesh m;
  const float xs[] = {0.0f, 0.1f, 0.2f, 0.3f};
  const float ys[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  Grid(m, xs, ys, kSpine, 1.0f);
  // The arm strip and the head, each vertex with texture coordinates of its own.
  const RigVertex strip[] = {
      {{0.18f, 0.38f, 0.1f}, {0, 0, 1}, {}, kUpperArm}, {{0.24f, 0.38f, 0.1f}, {0, 0, 1}, {}, kUpperArm},
      {{0.18f, 0.42f, 0.1f}, {0, 0, 1}, {}, kUpperArm}, {{0.24f, 0.42f, 0.1f}, {0, 0, 1}, {}, kUpperArm},
      {{0.30f, 0.38f, 0.1f}, {0, 0, 1}, {}, kUpperArm},  // past the upper-arm limit (0.26)
      {{0.45f, 0.38f, 0.1f}, {0, 0, 1}, {}, kForearm},  {{0.45f, 0.42f, 0.1f}, {0, 0, 1}, {}, kForearm},
      {{0.65f, 0.40f, 0.1f}, {0, 0, 1}, {}, kHand},     {{-0.05f, 0.62f, 0.1f}, {0, 0, 1}, {}, kHeadOrTail},
      {{0.05f, 0.62f, 0.1f}, {0, 0, 1}, {}, kHeadOrTail}, {{0.0f, 0.70f, 0.1f}, {0, 0, 1}, {}, kHeadOrTail}};
  const auto first = static_cast<std::uint16_t>(m.vertices.size());
  for (std::size_t i = 0; i < std::size(strip); ++i) {
    RigVertex v = strip[i];
    // Runs from 0.50 to 0.70 in steps of 0.02 at height 0.9, outside the grid's 0 to 0.3 by 0 to
    // 0.4, so no two vertices share a pair.
    v.uv = {0.5f + 0.02f * static_cast<float>(i), 0.9f};
    m.vertices.push_back(v);
  }
  // The grid takes vertices 0 to 19, so at(0) is 20.
  auto at = [&](int i) { return static_cast<std::uint16_t>(first + i); };
  Triangle(m, at(0), at(1), at(2));   // upper arm: kept
  Triangle(m, at(1), at(3), at(2));   // upper arm: kept
  Triangle(m, at(1), at(4), at(3));   // reaches past the limit
  Triangle(m, at(4), at(5), at(6));   // forearm
  Triangle(m, at(5), at(7), at(6));   // hand
  Triangle(m, at(8), at(9), at(10));  // head: kept
  rig.meshes.push_back(std::move(m));
  return rig;
}

SkinRig SyntheticGhostRig() {
  SkinRig rig;
  rig.bones = {{"SKL_000_WAIST", -1, {0, 1.0f, 0}},      {"SKL_001_SPINE", 0, {0, 1.15f, 0}},
               {"SKL_002_CHEST", 1, {0, 1.35f, 0}},      {"SKL_003_NECK", 2, {0, 1.5f, 0}},
               {"SKL_004_HEAD", 3, {0, 1.6f, 0}},        {"SKL_011_LUARM", 2, {0.18f, 1.45f, 0}},
               {"SKL_012_LFARM", 5, {0.45f, 1.45f, 0}},  {"SKL_013_LHAND", 6, {0.7f, 1.45f, 0}},
               {"SKL_021_RUARM", 2, {-0.18f, 1.45f, 0}}, {"SKL_022_RFARM", 8, {-0.45f, 1.45f, 0}},
               {"SKL_023_RHAND", 9, {-0.7f, 1.45f, 0}},  {"SKL_030_LTHIGH", 0, {0.1f, 0.95f, 0}},
               {"SKL_031_LLEG", 11, {0.1f, 0.5f, 0}},    {"SKL_032_LFOOT", 12, {0.1f, 0.08f, 0}},
               {"SKL_033_LTOE", 13, {0.1f, 0.02f, 0.12f}}, {"SKL_040_RTHIGH", 0, {-0.1f, 0.95f, 0}},
               {"SKL_041_RLEG", 15, {-0.1f, 0.5f, 0}},   {"SKL_042_RFOOT", 16, {-0.1f, 0.08f, 0}},
               {"SKL_043_RTOE", 17, {-0.1f, 0.02f, 0.12f}}};
  rig.materials = {"ocho_body"};
  // The bones must be in place before this call, which makes one triangle for each: 19 bones give
  // 57 vertices. This rig's bone order is not that of the enum, so the enum's names don't apply to
  // it.
  AddBoneTriangles(rig, 0.1f);
  return rig;
}

// Appends a new mesh and leaves existing ones alone. Bone b owns vertices 3b to 3b + 2.
void AddBoneTriangles(SkinRig& rig, float z) {
  RigMesh m;
  for (std::size_t b = 0; b < rig.bones.size(); ++b) {
    const glm::vec3 at = rig.bones[b].position + glm::vec3(0.0f, 0.0f, z);
    const auto first = static_cast<std::uint16_t>(m.vertices.size());
    const auto bone = static_cast<std::uint8_t>(b);
    m.vertices.push_back({at + glm::vec3(-0.05f, -0.05f, 0.0f), {0, 0, 1}, {0.0f, 0.0f}, bone});
    m.vertices.push_back({at + glm::vec3(0.05f, -0.05f, 0.0f), {0, 0, 1}, {1.0f, 0.0f}, bone});
    m.vertices.push_back({at + glm::vec3(0.0f, 0.05f, 0.0f), {0, 0, 1}, {0.5f, 1.0f}, bone});
    Triangle(m, first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2));
  }
  rig.meshes.push_back(std::move(m));
}

// Indices 0 to 6 name the same bones as in Nerith's rig, so one enum serves both; index 7 is her
// head but the tail here.
SkinRig SyntheticCreatureRig() {
  SkinRig rig;
  rig.bones = {{"SKL_000_ROOT", -1, {0, 0, 0}},         {"SKL_001_SPINE", 0, {0, 0.3f, 0}},
               {"SKL_003_NECK", 1, {0, 0.8f, 0}},       {"SKL_011_LUARM", 1, {0.35f, 0.6f, 0}},
               {"SKL_012_LFARM", 3, {0.75f, 0.6f, 0}},  {"SKL_013_LHAND", 4, {1.10f, 0.6f, 0}},
               {"SKL_109_LF33", 5, {1.25f, 0.6f, 0}},   {"SKL_050_TAIL", 0, {0, 0.1f, -0.2f}},
               {"SKL_060_ODD", -1, {0, 0, 0}},          {"SKL_021_RUARM", 1, {-0.35f, 0.6f, 0}}};
  rig.materials = {"hsh_eye", "hsh_skin"};
  RigMesh right;
  right.material = 0;
  right.vertices = {{{-0.3f, 0.58f, 0.1f}, {0, 0, 1}, {-0.6f, 1.16f}, kRightArm},
                    {{-0.4f, 0.58f, 0.1f}, {0, 0, 1}, {-0.8f, 1.16f}, kRightArm},
                    {{-0.3f, 0.62f, 0.1f}, {0, 0, 1}, {-0.6f, 1.24f}, kRightArm}};
  Triangle(right, 0, 1, 2);
  rig.meshes.push_back(std::move(right));

  RigMesh side;
  side.material = 1;
  const float xs[] = {0.1f, 0.2f, 0.3f};
  const float ys[] = {0.1f, 0.2f, 0.3f, 0.4f};
  Grid(side, xs, ys, kSpine, 2.0f);
  const RigVertex more[] = {
      {{0.1f, 0.5f, 0.1f}, {0, 0, 1}, {}, kSpine},     {{0.2f, 0.5f, 0.1f}, {0, 0, 1}, {}, kSpine},
      {{-0.1f, 0.55f, 0.1f}, {0, 0, 1}, {}, kSpine},  // behind the flank line
      {{0.4f, 0.58f, 0.1f}, {0, 0, 1}, {}, kUpperArm}, {{0.4f, 0.62f, 0.1f}, {0, 0, 1}, {}, kUpperArm},
      {{0.8f, 0.58f, 0.1f}, {0, 0, 1}, {}, kForearm},  {{0.8f, 0.62f, 0.1f}, {0, 0, 1}, {}, kForearm},
      {{1.15f, 0.60f, 0.1f}, {0, 0, 1}, {}, kHand}};
  const auto first = static_cast<std::uint16_t>(side.vertices.size());
  for (RigVertex v : more) {
    // The same factor as the grid's scale: the hand vertex at (1.15, 0.60) gets (2.3, 1.2).
    v.uv = 2.0f * glm::vec2(v.position.x, v.position.y);
    side.vertices.push_back(v);
  }
  auto at = [&](int i) { return static_cast<std::uint16_t>(first + i); };
  Triangle(side, at(0), at(1), at(2));  // dropped
  Triangle(side, at(3), at(5), at(4));
  Triangle(side, at(4), at(5), at(6));
  Triangle(side, at(5), at(7), at(6));
  rig.meshes.push_back(std::move(side));
  return rig;
}

// Works on a copy, so her rig stays as it was. The vertices keep their bone numbers, but with
// skinned false the writer leaves them out.
SkinRig StaticNerithRig(const SkinRig& her, const glm::mat4& pose) {
  SkinRig still = her;
  still.skinned = false;
  still.bones.clear();
  // Renaming in place keeps the meshes' material indices valid.
  for (std::string& name : still.materials)
    if (name == "ocho_body") name = "skin_white_male";
  // The 3 x 3 part leaves out the translation, which must not reach the normals. It keeps their
  // length only while the pose is rigid.
  const glm::mat3 turn(pose);
  for (RigMesh& m : still.meshes) {
    for (RigVertex& v : m.vertices) {
      v.position = glm::vec3(pose * glm::vec4(v.position, 1.0f));
      v.normal = turn * v.normal;
    }
  }
  return still;
}

}  // namespace hv::test
