// The session's view state beside the eye camera: the third-person solver's
// offsets and weight, the sprint, the flashlight aim and the flashlight's
// reflection probe, with the small view-direction helpers they share.
// Plain data; the game ticks it on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "render/textures/texture_manager.h"

namespace hv::game {

// The unit view direction of a camera yaw and pitch: yaw 0 looks along -z.
glm::vec3 ViewForward(float yaw, float pitch);
// The camera's right direction for a yaw (horizontal).
glm::vec3 ViewRight(float yaw);
// The third-person smoothing step: without `settled` the value takes the
// target at once; with it, it closes 1 - e^(-k dt) of the gap (k 12 falling,
// 3 rising). The result never exceeds `cap`.
float Approach(bool settled, float dt, float value, float target, float cap);
// The angle brought into [-pi, pi].
float WrapPi(float a);

struct ThirdPersonState {
  bool on = false;
  bool shown = false;  // the rendered camera stands away from the eyes
  float weight = 0.0f;
  float distance = 0.0f;
  float shoulder = 0.0f;
  float lift = 0.0f;
  bool blocked = false;
  bool settled = false;
  float tight = 0.0f;
  float roomAhead = 0.0f;
  bool drawPose = false;
  std::vector<glm::vec3> characters;  // scratch of one tick
};

struct SprintState {
  bool sprinting = false;
  float stepPhase = 0.0f;  // radians, 0..4 pi
  float smoothedStick = 0.0f;
  std::int32_t stepsSeen = 0;
};

// The flashlight aim record: what the beam frame is built from.
struct HandyAim {
  glm::vec3 firstStage{0.0f};
  glm::vec3 point{0.0f};
  glm::vec3 explicitOrigin{0.0f}, explicitDirection{0.0f};
  bool explicitOn = false;
  glm::vec3 lastRayOrigin{0.0f}, lastCameraPosition{0.0f};
  glm::vec3 lastCameraForward{0.0f, 0.0f, 1.0f};
  bool valid = false;
  float openingWeight = 0.0f;
  bool openingSeen = false, openingFade = false;
  float cameraDemoWeight = 0.0f;
  float swayClock = 0.0f;
  float idleWeight = 0.0f;
  glm::vec3 lastPlayerPosition{0.0f};
  float breathAngle = 0.0f, breathFrom = 0.0f;
  int breathKey = -1;
  float demoAngle = 0.0f, demoWeight = 0.0f;
  double demoFrame = -1.0;
  glm::vec2 heldLook{0.0f};
  glm::vec2 scriptedStick{0.0f};
};

// The flashlight's reflection probe of one tick and its smoothing.
struct HandyReflection {
  glm::vec3 flashPoint{0.0f}, beam{0.0f};
  bool valid = false, settled = false, jumping = false;
  glm::vec3 newPoint{0.0f}, oldPoint{0.0f}, lastTarget{0.0f};
  glm::vec3 cameraPosition{0.0f}, cameraForward{0.0f};
  glm::vec3 normal{0.0f};
  float newWeight = 0.0f, oldWeight = 0.0f;
  float spotShare = 0.0f;
  float attenuation[2] = {0.0f, 0.0f};
  glm::vec3 conePoints[4] = {};
  std::uint32_t updates = 0;
};

// The mirror body's environment switches: read once per process, copied
// into each game (tests change the copy).
struct MirrorSwitches {
  bool bodyOff = false;    // HV_MIRROR_BODY beginning with "0"
  bool trace = false;      // HV_MIRROR_TRACE
  bool modelHide = false;  // HV_HANDY_MODEL_HIDE
  bool lensHide = false;   // HV_HANDY_LENS_HIDE
  bool bonesLog = false;   // HV_HANDY_BONES
  glm::vec3 turn{0.0f};    // HV_HANDY_MODEL_TURN, radians
  glm::vec3 position{-0.105f, 0.02f, -0.045f};  // HV_HANDY_MODEL_POS
  float lensGain = 1.0f;   // HV_HANDY_LENS_GAIN
  static const MirrorSwitches& Process();
};
// "x,y,z" in degrees as radians; fields that do not parse are 0.
glm::vec3 ReadHandyModelTurn(const char* text);
// "x,y,z" in metres; fields that do not parse keep the defaults.
glm::vec3 ReadHandyModelPos(const char* text);
// A decimal number; 1 when unset, 0 when it does not parse.
float ReadHandyLensGain(const char* text);

// The flashlight's lens: a 2 cm disc facing +z ("handy_lens", 18 vertices, a
// fan of 16 triangles) drawn at the prop's front.
MeshData HandyLensMesh();
// The lens's self-lit material before the beam's radiance reaches it.
MaterialRecord HandyLensMaterial();

// The mirror body's state between frames.
struct MirrorBody {
  MirrorSwitches switches = MirrorSwitches::Process();
  bool firstPersonLatch = false;
  std::vector<glm::mat4> palette;  // the animator's skin matrices, in the body model's space
  // The body draw's bone matrices: `palette` under the body's world matrix,
  // as the renderer skins in the world. The draw points into it until the
  // frame is recorded.
  std::vector<glm::mat4> drawPalette;
  glm::vec3 handLightPoint{0.0f};
  bool handLightValid = false;
  bool propPresent = false;
  std::uint64_t propRetryTick = 0;
  std::int32_t lensMaterial = -1;
  MaterialRecord lensRecord;  // the last record written
  std::uint32_t lensUploads = 0;
  bool noMeshReported = false;  // the player's model without a mesh was reported once
};

// The flashlight's breathing roll (degrees) at a clip time in frames.
float HandyBreathStanding(float clipTime);
float HandyBreathWalking(float clipTime);
// The hand-authored roll of the opening cutscene (degrees) at a frame.
float HandyDemoAngle(double frame);

}  // namespace hv::game
