// Geometry rules of the Game+ creature arm: bone classes by short name, the
// body mapping that carries hsh0 into Nerith's frame, the seam that opens her
// left flank, the vertex filters and edits the model cache applies when it
// builds the two derived meshes, and the triangle sums that measure texture
// density.
//
// Everything here is pure single-precision arithmetic (sines in radians) with
// no state of its own: a filter or edit object holds copies of, or references
// to, the tables it is given and may be called from the model cache's build
// only. Positions of hsh0 are in hsh0's model space, all others in Nerith's
// (metres, y up, her left side at positive x).
//
// The second material of a vertex (index, texture coordinates, blend) lives in
// fields the mesh layout lends to it: see SetSecondMaterial.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"

namespace hv::game::arm {

float Clamp01(float t);
float Smooth(float t);

// The text after the name's second underscore; the whole name with fewer than
// two underscores.
std::string_view ShortBoneName(std::string_view name);
std::vector<std::string> ShortBoneNames(std::span<const std::string> names);
// Bone of the slot with the largest weight byte; the earlier slot of equals.
std::uint8_t DominantBone(const Vertex& v);
// Short name of the dominant bone in `shortNames`; empty past its end.
std::string_view DominantShortName(const Vertex& v, std::span<const std::string> shortNames);

bool IsLeftArmBone(std::string_view shortName);
bool IsUpperArmBone(std::string_view shortName);
bool IsHeadBone(std::string_view shortName);
bool IsLegOrHeadBone(std::string_view shortName);
bool IsHipException(std::string_view shortName);
bool IsRightSideBone(std::string_view shortName);
// 1 upper arm, 2 forearm, 3 hand and fingers, for a left-arm bone.
int ArmSegment(std::string_view shortName);

glm::vec3 ToNerithFrame(glm::vec3 p, float torsoScale);
// Positive inside the opened patch of her left flank.
float SeamValue(glm::vec3 p);
// Positive inside the patch or the upper-arm region.
float OpenedRegionValue(glm::vec3 p);

// Once per triangle: the submesh and the three vertices (base vertex added).
// Triangles whose vertices lie past the vertex list are skipped.
using TriangleVisitor =
    std::function<void(const SubMesh&, const Vertex&, const Vertex&, const Vertex&)>;
void ForEachTriangle(const FmdlModel& model, const TriangleVisitor& visit);

// Second material of a vertex: index in color.x (as a float), texture
// coordinates in uv2, blend in color.w.
void SetSecondMaterial(Vertex& v, std::uint32_t material, glm::vec2 uv, float blend);
std::uint32_t SecondMaterialIndex(const Vertex& v);
glm::vec2 SecondUv(const Vertex& v);
float SecondBlend(const Vertex& v);

// A chosen vertex of Nerith's body that creature vertices take weights from.
struct TorsoPoint {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit length
  std::array<std::uint8_t, 4> bones{};
  std::array<std::uint8_t, 4> weights{};
};

// Keeps hsh0's left side: in front of the mapped flank, above the feet, no
// right-side bone, no leg or head bone but the hip exceptions.
struct CreatureSideFilter {
  std::vector<std::string> shortNames;  // hsh0's
  bool operator()(const Vertex& v) const;
};

// Places a creature vertex on Nerith and gives it her torso's weights
// (bones offset by hsh0's bone count), blending into hsh0's own weights along
// the arm.
struct CreatureSideEdit {
  float torsoScale = 1.0f;
  std::vector<std::string> shortNames;       // hsh0's
  std::span<const TorsoPoint> torsoPoints;   // the caller keeps them alive
  std::uint32_t creatureBones = 0;           // H
  glm::vec3 creatureShoulder{0.0f};          // M, mapped
  glm::vec3 nerithShoulder{0.0f};            // N
  glm::vec3 shoulderOffset{0.0f};            // D
  void operator()(Vertex& v) const;
};

// Picks the four largest of 256 weight accumulators (lower index of equals),
// largest first, as bytes summing to 255.
void PickWeights(const std::array<float, 256>& acc, Vertex& v);

// Key of a vertex by the bits of its position and texture coordinates.
std::uint64_t VertexKey(const Vertex& v);
using RatioTable = std::unordered_map<std::uint64_t, float>;

// Nerith's body without her left arm past the upper-arm limit.
struct OpenedSideFilter {
  std::vector<std::string> shortNames;  // Nerith's
  float upperArmLimit = -1e9f;
  bool operator()(const Vertex& v) const;
};

// Prepares the creature skin on her body and opens the flank.
struct OpenedSideEdit {
  std::vector<std::string> shortNames;  // Nerith's
  std::uint32_t creatureMaterial = 0;
  const RatioTable* ratios = nullptr;   // may be null: every ratio 1
  void operator()(Vertex& v) const;
};

float TextureAreaTerm(const Vertex& a, const Vertex& b, const Vertex& c);
float AreaTerm(const Vertex& a, const Vertex& b, const Vertex& c);

struct DensitySums {
  float texture = 0.0f;
  float area = 0.0f;
};
// hsh0's sums over the triangles the creature-side filter keeps, areas scaled
// to Nerith's frame.
DensitySums CreatureDensity(const FmdlModel& model, const CreatureSideFilter& filter, float torsoScale);
// Nerith's sums per material index over triangles near the opened region.
std::vector<DensitySums> NerithDensity(const FmdlModel& model);

}  // namespace hv::game::arm
