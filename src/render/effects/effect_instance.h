// The live state of placed effects: the key an instance is placed under, the
// instance with its emitters (one per shape of its definition), the emission
// state of each emit entry and the particles. Also the camera as the effect
// runtime sees it and the model meshes that model shapes draw.
//
// Main thread only, like the runtime that owns all of it.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/effect/effect_def.h"

namespace hv::vfx {

// The camera of one view or tick: axes, the view-projection with an infinite
// reversed depth and y pointing down, and the projection's terms.
struct EffectView {
  glm::vec3 position{0.0f};
  glm::vec3 forward{0.0f, 0.0f, -1.0f};
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  glm::vec3 right{1.0f, 0.0f, 0.0f};
  glm::mat4 viewProjection{1.0f};
  float aspect = 1.7777778f;
  float fovY = 1.0f;
  float nearZ = 0.05f;
  bool hdrOutput = false;
};

// Geometry of a model shape, shared read-only. `uvs` may be shorter than
// `positions`; three indices per triangle.
struct ModelMesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;
};

// Key of a live instance: the owner (an entity, locator or stage of the
// caller) and which of its effects. Ordered by owner, then slot, unsigned, so
// the instances of one owner are neighbours.
struct InstanceKey {
  std::uint64_t owner = 0;
  std::uint64_t slot = 0;
  auto operator<=>(const InstanceKey&) const = default;
};

// What a tick reads of a particle. Its two spawn matrices are kept apart (in
// SpawnFrame, same order), so that ageing a full emitter walks 24 bytes per
// particle instead of 152 and stays in cache.
struct Particle {
  float age = 0.0f;   // seconds
  float life = 1.0f;  // seconds
  bool endless = false;
  std::int32_t spawnIndex = 0;  // index within its spawn batch
  std::int32_t batchSize = 1;   // how many the batch asked for
  std::uint16_t random = 0;
};

struct SpawnFrame {
  glm::mat4 transform{1.0f};  // the instance transform at spawn
  // Columns: the view's right, up, forward (w 0) and position (w 1) at spawn.
  glm::mat4 cameraFrame{1.0f};
};

// Per emit entry of one emitter. Frames are 60ths of a second.
struct EmissionState {
  std::uint32_t random = 1;
  float accumulator = 1e9f;
  std::uint16_t windowStart = 0;
  std::uint16_t windowEnd = 0;
  std::uint16_t fadeInStart = 0;
  std::uint16_t fadeInEnd = 0;
  std::uint16_t fadeInLength = 0;
  std::uint16_t fadeOutStart = 0;
  std::uint16_t fadeOutEnd = 0;
  std::uint16_t fadeOutLength = 0;
  float nextDelay = 0.0f;  // seconds
  std::int32_t lastOneShotLoop = -1;
  bool oneShotFired = false;
  bool windowRolled = false;
};

// One per shape of the definition. `frames` holds one entry per particle and
// `values`, per particle, one vec4 per value slot of the definition, both in
// particle order.
struct EmitterState {
  std::vector<Particle> particles;
  std::vector<SpawnFrame> frames;
  std::vector<glm::vec4> values;
  std::vector<EmissionState> emission;  // one per emit entry of the definition
  std::uint32_t lifeRandom = 1;
  std::uint32_t particleRandom = 1;
  std::uint32_t emitterRandom = 1;
  float scrollU = 0.0f;  // [0, 1)
  float scrollV = 0.0f;
  float rotationPhase0 = 0.0f;  // [0, 2 pi)
  float rotationPhase1 = 0.0f;
};

// Visibility and fade timers of one lens-flare reference of an instance.
struct FlareState {
  bool visible = false;
  float sinceHidden = 100.0f;  // seconds
  float sinceShown = 100.0f;
  float toNextTest = 0.0f;
};

struct EffectInstance {
  std::shared_ptr<const EffectDef> def;
  glm::mat4 transform{1.0f};          // after the last tick
  glm::mat4 previousTransform{1.0f};  // before the last tick
  std::uint32_t seed = 1;
  std::uint32_t random = 1;
  float frameTime = 0.0f;  // 60ths of a second since the start or the loop point
  std::int32_t loopCount = 0;
  bool started = false;
  bool emittedThisTick = false;
  bool finished = false;  // no more emission
  bool stopped = false;   // StopInstance was called
  std::vector<EmitterState> emitters;
  std::vector<FlareState> flares;
  std::vector<std::uint32_t> slotRandom;  // per value slot
  std::vector<float> slotShared;          // per value slot: a number shared by one spawn batch
  std::unordered_map<std::uint32_t, glm::vec4> inputs;
  std::vector<std::pair<std::int32_t, glm::vec4>> parameters;  // in the order first set

  // inputs[id]; else the first parameter whose id is the low 16 bits of
  // `id`; else `fallback`.
  glm::vec4 Input(std::uint32_t id, glm::vec4 fallback) const;
};

}  // namespace hv::vfx
