// The selfie's picture: the nine framing numbers, her selfie look, and the
// pose of the player's body seated beside her holding the phone.
//
// Positions are in the date scene's space (y up; she sits at the origin
// facing +z). The player's pose works on model-space bone matrices of the
// player's skeleton (y up, facing +z, left +x) before they are turned into
// skinning matrices. Main thread only, but for the framing's one-time load.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv::anim {
struct Skeleton;

// Turns bone `bone` and every bone below it (walking the parent indices
// reaches it) by translate(pivot) x rotation x translate(-pivot). Nothing for
// an index out of range.
void RotateBoneSubtree(std::vector<glm::mat4>& bones, std::span<const std::int16_t> parents, std::int32_t bone,
                       const glm::quat& rotation, const glm::vec3& pivot);
}  // namespace hv::anim

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

// Where the date's selfie stands; it never goes back to Closed in a date.
enum class SelfieStage : std::int32_t { Closed = 0, Posing = 1, Developing = 2, Saving = 3, Done = 4 };

// The log word of an expression value -2..2 ("grumpy" .. "big grin").
std::string_view SelfieExpressionWord(int value);

// A filled triangle of `size` centred on `centre` (layout units), pointing
// right or left.
void DrawSelfieArrow(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float size, bool right,
                     glm::vec4 colour);

// Camera yaw and pitch around the pair (degrees), distance (metres) and
// vertical field of view (degrees); the player's head offset from hers
// (metres); the player's body bend and lean (degrees).
struct SelfieFraming {
  float yaw = 24.0f;
  float pitch = 14.0f;
  float distance = 0.5f;
  float fov = 74.0f;
  glm::vec3 headOffset{0.22f, 0.0f, -0.08f};
  float bend = 10.0f;
  float lean = 11.0f;
};

// The framing from the text of HV_NERITH_SELFIE ("a,b,c,..."; null: the
// defaults): numbers that parse replace the defaults in order, reading stops
// at the first that does not. A given text is logged.
SelfieFraming ParseSelfieFraming(const char* text);
// The framing of HV_NERITH_SELFIE, read once per process (thread-safe).
const SelfieFraming& LoadSelfieFraming();

// The look curves over the expression scale -2..2.
inline constexpr std::array<float, 5> kSelfiePitchCurve{4.0f, 2.0f, 0.0f, 0.0f, -2.0f};
inline constexpr std::array<float, 5> kSelfieSmileCurve{-1.1f, -0.6f, 0.1f, 0.8f, 1.2f};
inline constexpr std::array<float, 5> kSelfieMouthCurve{0.05f, 0.0f, 0.0f, 0.12f, 0.5f};
inline constexpr std::array<float, 5> kSelfieLidsCurve{0.45f, 0.25f, 0.1f, 0.25f, 0.35f};
// The curve at `x`, linear between its five points; above 2 the last value,
// below -2 (or not a number) the first.
float SelfieCurve(const std::array<float, 5>& curve, float x);

// Her look: the eight pose values and the tint.
struct SelfieLookValues {
  std::array<float, 8> pose{};
  glm::vec3 tint{1.05f, 0.98f, 0.97f};
};
// From the shown values of her expression and tilt.
SelfieLookValues SelfieLookOf(float expression, float tilt, const SelfieFraming& framing);

// The selfie camera: eye, look direction (unit) and the camera's axes.
struct SelfieView {
  glm::vec3 eye{0.0f};
  glm::vec3 look{0.0f, 0.0f, -1.0f};
  glm::vec3 forward{0.0f, 0.0f, -1.0f}, right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
  glm::vec3 target{0.0f};
};
// The camera for her head at `head` (scene space).
SelfieView SelfieViewOf(const glm::vec3& head, const SelfieFraming& framing);

// Smiling, grumpy and grin weights of the player's face for a shown
// expression value.
glm::vec3 SelfieFaceWeights(float expression);

// The 25 face bones of the player's skeleton with their offsets (metres, in
// the head's frame) for smiling, grumpy and the open grin.
struct SelfieFaceBone {
  std::string_view name;
  glm::vec3 smile, grumpy, grin;
};
extern const std::array<SelfieFaceBone, 25> kSelfieFaceBones;

// What the player's pose needs and what it reports.
struct SelfiePlayerInput {
  SelfieFraming framing;
  SelfieView view;
  glm::vec3 head{0.0f};  // where the player's head lands (scene space)
  float yaw = 0.0f;      // the body's turn (radians)
  float expression = 0.0f;
  float tilt = 0.0f;
};
struct SelfiePlayerPose {
  glm::mat4 transform{1.0f};     // model to scene
  glm::mat3 headRotation{1.0f};  // the head's model-space rotation
  std::vector<std::int32_t> face;  // one bone index (or -1) per face bone row
};
// Bends, leans and places the body, raises the left arm to the phone and
// turns the eyes to the camera. Missing spine, chest, neck or head: the bones
// stay and the transform is the identity.
void PoseSelfiePlayer(const anim::Skeleton& skeleton, std::vector<glm::mat4>& bones, const SelfiePlayerInput& input,
                      SelfiePlayerPose& out);
// Moves the face bones of `skinning` by the expression's offsets turned by
// the head's rotation.
void ApplySelfieFace(std::vector<glm::mat4>& skinning, const SelfiePlayerPose& pose, float expression);

}  // namespace hv::game
