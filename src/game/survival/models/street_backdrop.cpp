#include "game/survival/models/street_backdrop.h"

#include <cstdint>
#include <numbers>

#include <glm/matrix.hpp>

namespace hv::game {
namespace {

// The backdrop's own sequence: a 32-bit linear congruential generator whose
// draws are the top 24 bits of the state as a fraction in [0, 1).
class BackdropSequence {
 public:
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_ = 24301u;
};

constexpr float kGroundHeight = -0.03f;
constexpr float kHalfDepth = 6.0f;            // every building is 12 m deep
constexpr float kTextureScale = 1.0f / 6.0f;  // one facade repeat per 6 m

void AddGround(MeshBuilder& builder, int subset, float x0, float x1, float z0, float z1) {
  builder.AddQuad(subset, glm::vec3(x0, kGroundHeight, z0), glm::vec3(x1, kGroundHeight, z0),
                  glm::vec3(x1, kGroundHeight, z1), glm::vec3(x0, kGroundHeight, z1), glm::vec3(0.0f, 1.0f, 0.0f),
                  glm::vec2(0.0f), glm::vec2(1.0f));
}

void AddBuilding(MeshBuilder& builder, int subset, const glm::mat4& transform, glm::vec3 halfExtents,
                 std::vector<BackdropBox>* boxes) {
  builder.AddBox(subset, transform, halfExtents, 0.0f, kTextureScale);
  if (boxes != nullptr) boxes->push_back({glm::inverse(transform), halfExtents});
}

}  // namespace

void BuildStreetBackdrop(MeshBuilder& builder, int boxSubset, int groundSubset, std::vector<BackdropBox>* boxes) {
  AddGround(builder, groundSubset, 12.0f, 70.0f, -100.0f, 300.0f);
  AddGround(builder, groundSubset, -80.0f, -18.0f, -100.0f, 300.0f);
  AddGround(builder, groundSubset, -18.0f, 12.0f, 190.0f, 300.0f);

  BackdropSequence random;
  // Side rows along the street, right then left, from z -80 until a box
  // starts at or past z 280.
  for (const float s : {1.0f, -1.0f}) {
    const float base = s > 0.0f ? 48.0f : -50.0f;
    for (float z = -80.0f; z < 280.0f;) {
      const float length = 16.0f + 12.0f * random.Next();
      const float height = 12.0f + 12.0f * random.Next();
      const float centreX = 6.0f * s + base + 4.0f * s * random.Next();
      AddBuilding(builder, boxSubset, Translation(centreX, height / 2.0f, z + length / 2.0f),
                  glm::vec3(kHalfDepth, height / 2.0f, length / 2.0f), boxes);
      z += length;
    }
  }
  // End rows across the street, before its near end and beyond its far end,
  // from x -62 until a box starts at or past x 60; turned so that their
  // length runs along street X.
  for (const float end : {-80.0f, 280.0f}) {
    const float rowZ = end < 0.0f ? end - 6.0f : end + 6.0f;
    for (float x = -62.0f; x < 60.0f;) {
      const float length = 16.0f + 12.0f * random.Next();
      const float height = 12.0f + 12.0f * random.Next();
      AddBuilding(builder, boxSubset,
                  TranslationRotation(glm::vec3(x + length / 2.0f, height / 2.0f, rowZ), std::numbers::pi_v<float> / 2.0f,
                                      glm::vec3(0.0f, 1.0f, 0.0f)),
                  glm::vec3(kHalfDepth, height / 2.0f, length / 2.0f), boxes);
      x += length;
    }
  }
}

}  // namespace hv::game
