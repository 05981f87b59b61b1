// One running demo (cutscene) and the records it carries: its camera
// parameters, its placement, its actors, lights and effects.
//
// A RunningDemo is owned by the cutscene player's list through a unique
// pointer: it is moved, never shared or copied, and a reference to it stays
// valid while other demos are appended. Its fields are plain data that the
// player's update, the event functors, the camera hand-over and the actors'
// posing write in the game tick.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/anim/skeleton.h"
#include "formats/demo/demo_info.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"

namespace hv {
class DemoStream;
struct GpuMesh;
struct ModelEntry;
struct DemoEvent;
namespace anim {
struct Skeleton;
class HelpBones;
class SimRig;
class SimRigid;
}  // namespace anim
}  // namespace hv

namespace hv::game {

// Demo frames per second (60000 / 1001) and audio sample frames per second.
inline constexpr double kDemoFrameRate = 60000.0 / 1001.0;
inline constexpr double kAudioFrameRate = 48000.0;

// The camera parameters of a demo: 20 values and a flag word, one bit for
// each value a parameter functor has set.
struct DemoCameraParams {
  static constexpr std::size_t kValueCount = 20;
  static constexpr std::size_t kFlagsSlot = 20;
  std::array<float, kValueCount> values{13.0f,  5.0f, 1.0f, 0.0f, 0.0f, -10.0f, 1.0f, 2.0f, 1.2f, 3.0f,
                                        1.0f,   0.05f, 2000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::uint32_t flags = 0;

  float& operator[](std::size_t slot) { return values[slot]; }
  float operator[](std::size_t slot) const { return values[slot]; }
};

// Where a demo stands in the world.
struct DemoPlacement {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
};

// A demo an event functor asked to start, following a parent demo's frame.
struct QueuedDemoPlay {
  std::string name;
  std::string parentName;
  double parentFrameOffset = 0.0;
};

// A functor that runs over a frame range.
struct RangedFunctor {
  const DemoEvent* node = nullptr;
  std::int32_t startFrame = 0;
  std::int32_t endFrame = 0;
};

// A model of a running demo.
struct DemoActor {
  std::string name;
  std::string modelPath;
  bool skinned = false;
  bool drawn = false;
  bool visible = true;
  std::int32_t rootTrack = -1;
  std::int32_t boneTrack = -1;
  const GpuMesh* model = nullptr;  // the model cache's mesh to draw, not owned; null when it did not load
  const ModelEntry* modelEntry = nullptr;  // its cache entry (submeshes under bones), held by the demo
  std::uint64_t modelKey = 0;   // the key (and tag) its draw items carry; 0 before it is created
  std::shared_ptr<anim::Skeleton> skeleton;
  std::shared_ptr<anim::HelpBones> helpBones;
  std::vector<std::int32_t> boneOfChannel;
  std::vector<glm::mat4> boneMatrices;
  std::vector<glm::mat4> skinMatrices;  // in the model's space
  // The draw's bone matrices: skinMatrices under `world`, as the renderer
  // skins in the world; empty for an actor without a mesh to draw.
  std::vector<glm::mat4> drawPalette;
  std::uint64_t boneStamp = 0;  // changes whenever drawPalette is written with new matrices
  anim::Pose pose;              // local bone pose, one entry per skeleton bone
  glm::mat4 world{1.0f};
  std::set<std::uint64_t> hiddenMeshes;
  bool playerBody = false;
  std::shared_ptr<anim::SimRig> simRig;
  std::shared_ptr<anim::SimRigid> simState;
  double lastSimFrame = -1.0;
  bool simSuspended = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> suspendSections;
};

// A light of a running demo.
struct DemoLight {
  std::string demoName;
  std::string name;
  bool isPoint = false;
  bool enabled = true;
  std::string attachName;
  glm::vec4 color{0.1f, 0.5f, 0.1f, 1.0f};
  float temperature = 6500.0f;
  float lumen = 1.0f;
  float tint = 0.0f;
  float powerScale = 1.0f;
  float coneExponent = 1.2f;
  float outerAngle = 45.0f;
  float innerAngle = 30.0f;
  float rangeStart = 0.05f;
  float range = 5.0f;
  bool castsShadow = true;
  float shadowUmbraAngle = 45.0f;
  float shadowPenumbraAngle = 45.0f;
  float viewBias = 0.0f;
  float bias = 0.0f;
  bool extraSwitch = true;
  float extraScale = 1.0f;
  float extraValue = 0.0f;
  std::int32_t endFrame = -1;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 translation{0.0f};
  std::string constraintTarget;
  glm::vec3 constraintOffset{0.0f};
  glm::mat4 world{1.0f};
};

// An effect of a running demo.
struct DemoEffect {
  std::string demoName;
  std::uint64_t id = 0;
  std::uint64_t fileId = 0;
  std::string effectPath;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};  // degrees about X, Y and Z
  std::string followName;
  glm::vec3 followOffset{0.0f};
  glm::quat followRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::mat4 world{1.0f};
  std::map<std::uint64_t, glm::vec4> paramOverrides;
  std::int32_t startFrame = 0;
  std::int32_t endFrame = -1;
  std::string soundEvent;
  std::string soundStopEvent;
  bool stopWithFade = false;
  float stopFadeTime = 0.0f;
  std::int32_t stopFadeCurve = 4;
  bool soundPending = false;
  std::uint64_t soundObject = 0;
  std::uint32_t playingId = 0;
};

struct RunningDemo {
  std::string name;
  double seconds = 0.0;
  double durationSeconds = 0.0;
  double frame = 0.0;
  double previousFrame = -1.0;
  std::uint32_t frameCount = 0;
  DemoPlacement placement;
  bool finished = false;
  bool looping = false;
  bool started = false;
  double startWait = 0.0;
  double startWaitFrames = 3.0;  // in 1/30 s
  bool saveWaitChecked = false;
  double leadIn = 0.0;
  double endLinger = 0.0;
  bool skipping = false;
  bool quiet = false;
  bool reachedEnd = false;
  bool finishMotionPosted = false;
  std::shared_ptr<DemoStream> stream;
  std::shared_ptr<DemoInfo> info;
  std::uint64_t nextEvent = 0;  // first event of the stream's ordered list not yet dispatched
  std::vector<RangedFunctor> rangedFunctors;
  std::map<std::pair<const DemoEvent*, std::uint32_t>, float> rangedStartValues;
  std::vector<const DemoEvent*> skippableFunctors;  // each carries its until frame
  // Camera state (the camera hand-over).
  bool cameraEnabled = false;
  bool cameraActive = false;
  bool cameraShown = false;
  bool cameraHandedBack = false;
  double cameraLinger = 0.0;
  glm::vec3 cameraPosition{0.0f};
  glm::quat cameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
  float cameraFocalLength = 13.0f;
  bool blendActive = false;
  std::int32_t blendStartFrame = 0;
  std::int32_t blendFrames = 0;
  glm::vec3 blendFromPosition{0.0f};
  glm::quat blendFromRotation{1.0f, 0.0f, 0.0f, 0.0f};
  float blendFromFocalLength = 13.0f;
  glm::vec3 blendOffset{0.0f};
  Camera gameCamera{glm::vec3(0.0f, 1.6f, 5.0f), 0.0f, 0.0f, 0.0f, 1.0471976f, 0.05f, 100.0f};  // captured eye camera
  bool gameCameraCaptured = false;
  DemoCameraParams cameraParams;
  bool holdsPlayer = false;
  bool playerReleased = false;
  std::string playerCharacterId;  // the control character whose "characterId" is "Player"
  bool bodyVisible = false;       // the player's body stays visible (mesh functor)
  bool keepPlayerMeshes = false;  // player mesh show and hide requests are ignored
  std::vector<DemoActor> actors;
  // The cache entries of the actors' models (and those preloaded for them):
  // the actors draw them until the demo ends, fetching them once.
  ModelHolds heldModels;
  std::set<std::string> locatorNames;
  std::vector<DemoLight> lights;
  std::vector<DemoEffect> effects;
  bool colorGradeSet = false;
  glm::vec4 colorScale{1.0f};
  float startSlope = 0.4f;
  float endSlope = 0.6f;
  std::map<std::uint64_t, std::vector<float>> functorValues;
  std::uint32_t streamSoundId = 0;
  bool audioClock = false;
  std::uint64_t audioBaseFrames = 0;
  std::uint64_t audioLastFrames = 0;
  double audioError = 0.0;
  double audioStartFrame = 0.0;
  std::string parentName;
  double parentFrameOffset = 0.0;
  std::set<std::uint64_t> functorKeys;
  double holdFrame = -1.0;  // held as scenery at this frame; -1 when not held
  // The caption the demo's last subtitle functor showed (0: none) and the
  // demo's seconds at that functor's frame: while the caption shows, its
  // time is the demo's own since then, so its lines stay with the voice
  // when the demo's clock jumps to the audio.
  std::uint32_t captionId = 0;
  double captionStart = 0.0;
};

// The first actor of the demo with that name, or null.
DemoActor* FindActor(RunningDemo& demo, std::string_view name);

// The tag of a demo actor's draws: F(actor) ^ (F(demo) * 31) ^ 0x44454d4f,
// F the 64-bit FNV-1a of the name's bytes.
std::uint64_t DemoActorTag(std::string_view demoName, std::string_view actorName);

// The yaw and pitch (radians) of a rotation: yaw about +Y, then pitch about
// +X; the yaw is also the heading of a character so rotated.
glm::vec2 YawPitchOf(const glm::quat& rotation);
// The rotation of a yaw about +Y times a pitch about +X.
glm::quat RotationFromYawPitch(float yaw, float pitch);
// The vertical field of view (radians) of a focal length in mm, at least 1.
float FieldOfViewOfFocalLength(float focalLength);
// The weight of a camera blend-in of `type` at progress t (clamped to
// [0, 1]); types 2 and 3 are mixed with the straight line by `rate`.
float CameraBlendWeight(std::int32_t type, float t, float rate, float centre);

// The start frame of an event node: its first section's start, 0 without one.
std::int32_t EventStartFrame(const DemoEvent& node);

// The float parameter `key` of a functor node, interpolated by `t` between
// its two value sets when it has two; `fallback` when the node lacks it.
float FunctorFloat(const DemoEvent& node, std::uint32_t key, float fallback, float t);
// The vector parameter `key` of a functor node: missing components from
// `fallback`; two value sets interpolate by `t` (a quaternion parameter by
// the shorter-arc slerp, the others linearly).
glm::vec4 FunctorVector(const DemoEvent& node, std::uint32_t key, const glm::vec4& fallback, float t);

}  // namespace hv::game
