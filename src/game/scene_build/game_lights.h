// The lights that follow the player and the story: the hand-held light with
// the weak lights where its beam lands, the mirror's reflected beam, the
// cutscenes' lights and camera overrides, and two scripted accent lights.
//
// The game hands its state in through the plain records below (filled by the
// frame loop from the session); the builder turns them into scene lights.
// The environment switches are read once per process into
// GameLightOptions; callers and tests may pass their own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/camera.h"
#include "render/scene/renderer_options.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

struct TickBlend;

// --- the game's state ---------------------------------------------------------

// The hand-held light's light parameters (the player parameter script's).
struct HandyLightParameters {
  glm::vec3 colour{1.0f};
  float kelvin = 6500.0f;
  float lumen = 0.0f;
  float lightSize = 0.0f;
  float innerRange = 0.0f;
  float outerRange = 1.0f;
  float umbraAngle = 60.0f;    // degrees, full cone
  float penumbraAngle = 40.0f;
  float attenuationExponent = 1.0f;
  float dimmer = 0.0f;
  float powerScale = 1.0f;
};

// Where the beam lands and bounces, as the game traced it, and the colour the
// renderer read back at the landing point.
struct ReflectionSample {
  bool present = false;
  std::array<glm::vec3, 2> hits{};
  glm::vec3 bounce{0.0f, 1.0f, 0.0f};
  std::array<float, 2> weights{};
  std::array<float, 2> attenuations{};
  float spotShare = 0.0f;
  glm::vec3 readBack{1.0f};
  bool readBackValid = false;
  std::uint32_t readBackAge = 0;  // frames since the colour was read
  std::uint8_t sampleRequest = 0;
  glm::vec3 samplePoint{0.0f};
};

struct HandyLightInputs {
  bool on = false;
  glm::vec3 tint{1.0f};
  glm::vec3 fallbackTint{1.0f};  // used while the tint is exactly white
  bool tintFade = false;         // tint changes fade over 2 s
  HandyLightParameters parameters;
  bool street = false;
  glm::vec3 aimTarget{0.0f};
  float holdBlend = 0.0f;
  float loweredBlend = 0.0f;
  float breathClock = 0.0f;
  float breathWeight = 0.0f;
  bool fixedPose = false;
  glm::vec3 fixedPosition{0.0f};
  glm::vec3 fixedDirection{0.0f, 0.0f, -1.0f};
  bool bodyFlash = false;
  glm::vec3 bodyFlashPoint{0.0f};
  bool freeCamera = false;
  bool freeCameraBody = false;
  bool thirdPerson = false;
  bool thirdPersonBody = false;
  float thirdPersonTime = 0.0f;
  bool statusBit0 = false;
  bool nightDevev = false;  // a survival night's devev runs
  float maskRollOffset = 0.0f;  // degrees
  float maskRollTarget = 0.0f;  // degrees
  float maskRollWeight = 0.0f;
  std::uint64_t frame = 0;
  ReflectionSample reflection;
  // Written back: the light's radiant colour / 0.001256637.
  glm::vec3 radiance{0.0f};
};

// A scripted light's pose as the game reports it.
struct AccentLightPose {
  bool lit = false;
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f, -1.0f, 0.0f};
  float strength = 1.0f;
  glm::mat4 area{1.0f};
  bool areaValid = false;
};

// One light of a running cutscene as the scene build takes it.
struct DemoSceneLight {
  std::string demo;
  std::string light;
  bool point = false;
  bool on = false;
  glm::vec3 colour{1.0f};
  float kelvin = 6500.0f;
  float lumen = 0.0f;
  float tint = 0.0f;
  float powerScale = 1.0f;
  float attenuationExponent = 1.0f;
  float outerAngle = 60.0f;
  float innerAngle = 40.0f;
  float innerRange = 0.0f;
  float outerRange = 1.0f;
  bool castShadow = false;
  float shadowOuterAngle = 60.0f;
  float shadowInnerAngle = 40.0f;
  float viewBias = 0.0f;
  float shadowBias = 0.0f;
  bool specular = true;
  float shadowDrawRate = 1.0f;
  float lightSize = 0.0f;
  glm::mat4 world{1.0f};
};

// A cutscene's lighting or camera block: each value replaces the record's
// when its flag bit is set.
struct DemoParameterBlock {
  std::uint32_t flags = 0;
  float shutter = 0.0f;                    // 0x8
  float exposureCompensation = 0.0f;       // 0x10
  float minExposure = 0.0f;                // 0x20
  float maxExposure = 0.0f;                // 0x40
  float bloomSize = 0.0f;                  // 0x80
  float keyValue = 0.0f;                   // 0x400
  float bloomWeight = 0.0f;                // 0x800
  float bloomBrightnessExtraction = 0.0f;  // 0x1000
  std::array<float, 3> addExpComp{};       // 0x2000, with addExpCompEv
  std::array<float, 3> addExpCompEv{};
};

struct DemoLens {
  float focalLength = 35.0f;
  float focusDistance = 1.0f;  // bit 0
  float aperture = 100.0f;     // bit 1
  std::uint32_t flags = 0;
};

struct DemoSceneParameters {
  std::uint8_t active = 0;
  glm::vec3 colorScale{1.0f};
  float startSlope = 0.4f;
  float endSlope = 0.6f;
  // The parameter tracks' current values: by 48-bit parameter code, and by
  // parameter code and the 48-bit name code of an entity.
  std::unordered_map<std::uint64_t, std::vector<float>> tracks;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<float>> entityTracks;
};

// What the cutscene player holds for the running cutscenes.
struct DemoState {
  std::vector<DemoSceneLight> lights;
  std::optional<DemoParameterBlock> lightingParameters;
  std::optional<DemoParameterBlock> cameraSettings;
  std::optional<DemoLens> lens;
  std::optional<DemoSceneParameters> sceneParameters;
  bool nightDevev = false;      // a survival night's devev is active
  bool nightHoldsLens = false;  // that devev sets the lens itself
};

// --- switches -----------------------------------------------------------------

struct HintGlintSettings {
  float intensity = 0.6f;
  float offset = 0.05f;
  float range = 0.3f;
};
struct IntercomLightSettings {
  float lumen = 500.0f;
  float kelvin = 9500.0f;
  float outerAngle = 150.0f;
  float innerAngle = 80.0f;
  float range = 5.0f;
};
// "%f,%f,%f" and "%f,%f,%f,%f,%f" over the defaults; a null text gives them.
HintGlintSettings ReadHintGlintSettings(const char* text);
IntercomLightSettings ReadIntercomLightSettings(const char* text);

struct GameLightOptions {
  bool handyOff = false;         // HV_RENDER_OFF holds "handy"
  bool handyPoseLog = false;     // HV_HANDY_POSE_LOG set
  float streetGain = 16.0f;      // HV_STREET_HANDY_GAIN
  bool reflect = true;           // HV_REFLECT: unset or a non-zero integer
  bool reflectSample = false;    // HV_REFLECT_SAMPLE set
  bool vfxTrace = false;         // HV_VFX_TRACE_LOG set
  bool mirrorCapture = true;     // HV_MIRROR_CAPTURE not starting with '0'
  bool mirrorTrace = false;      // HV_MIRROR_TRACE set
  bool mirrorShadowConeHandy = false;  // HV_MIRROR_SHADOW_CONE exactly "handy"
  bool mirrorLightShadow = true;       // HV_MIRROR_LIGHT_SHADOW not 0
  std::uint8_t mirrorViewExclusion = 0;  // HV_MIRROR_LIGHT_CAMERA 0: 1
  bool mirrorLightClip = true;         // HV_MIRROR_LIGHT_CLIP not 0
  bool mirrorLightOff = false;         // HV_MIRROR_LIGHT_OFF starting with '1'
  HintGlintSettings hintGlint;         // HV_NERITH_HINT_GLINT
  IntercomLightSettings intercom;      // HV_INTERCOM_LIGHT
};

GameLightOptions ReadGameLightOptions(const EnvironmentLookup& get);
// The process environment's, read once on first use (thread-safe).
const GameLightOptions& GameLightOptionsFromEnv();

// --- the lights -----------------------------------------------------------------

inline constexpr std::uint64_t kIntercomLightTag = 0x494e54434f4d4c54ull;  // INTCOMLT
inline constexpr std::uint64_t kHintGlintTag = 0x4e52484e54474c54ull;      // NRHNTGLT
// The ghost date's scene: its draws and its three lights (+ the light's index).
inline constexpr std::uint64_t kNerithDateDrawTag = 0x4e52544844415445ull;   // NRTHDATE
inline constexpr std::uint64_t kNerithDateLightTag = 0x4e524441544c5400ull;  // NRDATLT + 0, 1, 2
// The radiant colour handed back to the game is divided by this.
inline constexpr float kHandyRadianceScale = 0.001256637f;

// The tint the hand-held light fades through when the game changes it.
struct HandyTintFade {
  glm::vec3 current{1.0f};
  glm::vec3 from{1.0f};
  glm::vec3 last{1.0f};
  float timeLeft = 0.0f;
  bool started = false;

  // One frame: the game's tint (its fallback when exactly white), faded over
  // 2 s when `fade` is set, else taken at once.
  void Advance(const glm::vec3& tint, const glm::vec3& fallback, bool fade, float seconds);
};

// The up vector of the light's mask for a light along `direction`: the
// hand's natural roll relative to the camera, plus the offset, eased towards
// the target by the weight (angles in degrees).
glm::vec3 HandyLightUp(const Camera& camera, const glm::vec3& direction, float rollOffset, float rollTarget,
                       float rollWeight);

// The weak lights where the beam lands and bounces (up to four), after the
// hand-held light `handy`.
void AddReflectLights(const HandyLightInputs& game, const SceneLight& handy, const GameLightOptions& options,
                      SceneLighting& lighting);

// The box entry point of a ray (world space) into the box that `box` maps
// the cube [-0.5, 0.5]^3 onto; false when the ray misses.
bool RayBoxEntry(const glm::mat4& box, const glm::vec3& origin, const glm::vec3& direction, glm::vec3& out);

// The projective clip of the pyramid from `light` through the mirror's
// rectangle (its mesh's bounds, flattened along the thinnest axis); false
// when the mirror has no mesh or the pyramid is degenerate.
bool MirrorClipMatrix(const SceneMirror& mirror, const glm::vec3& light, const glm::vec3& normal, glm::mat4& out);

// The reflected beam of the hand-held light in the mirror nearest the
// camera, as a spot light "MirrorLight"; `umbra` and `penumbra` are the
// hand-held light's cone angles (degrees). Nothing without a mirror with a
// light area or without a hand-held light in the list.
void AddMirrorLight(const Camera& camera, float umbra, float penumbra, const GameLightOptions& options,
                    SceneLighting& lighting);

// The scripted accent lights, each only while the game reports it lit.
void AddHintGlintLight(const AccentLightPose& pose, const HintGlintSettings& settings, SceneLighting& lighting);
void AddIntercomLight(const AccentLightPose& pose, const IntercomLightSettings& settings, SceneLighting& lighting);

// The scene light's name of a cutscene light: "{demo}|{light}".
std::string DemoSceneLightName(const DemoSceneLight& light);
// One cutscene light (nothing while off or without luminous power), named
// by DemoSceneLightName and placed between ticks from the blend's previous
// placement of the same light.
void AddDemoLight(const DemoSceneLight& light, const TickBlend* blend, SceneLighting& lighting);
// The running cutscene's exposure, bloom, shutter, lens and colour overrides.
void ApplyDemoCameraParameters(const DemoState& demo, SceneLighting& lighting);

}  // namespace hv::game
