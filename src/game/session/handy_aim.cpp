// The flashlight's aim: a point in the hallway that follows the view with a
// lag, steered a little apart while a cutscene holds the player, with the
// breathing roll, the walk's idle weight and the opening cutscene's hand-made
// roll. The beam, the held prop and the scene's flashlight are all posed
// from this record (through ViewAngles::ComputeFrame).
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "game/session/game.h"

namespace hv::game {

namespace {

// Each tick this turns the player's animation, cutscene state and look input into one smoothed aim
// point plus the weights and roll angles kept in handyAim. The breathing and cutscene curves are
// sampled first, then the camera's axes and the stick give a direction, and a ray from the chest
// finds the point to follow. Both follow stages and the jump test depend on values left by the
// previous tick, so the update must run once per tick and store its origin, eye and forward vector
// at the end. A jump of the view snaps the point instead of dragging it across the hallway.
constexpr float kStanding[50] = {
    0.13f,  0.07f,  0.02f,  -0.03f, -0.11f, -0.21f, -0.32f, -0.44f, -0.57f, -0.7f,  -0.87f, -0.99f, -1.11f,
    -1.19f, -1.2f,  -1.18f, -1.15f, -1.09f, -1.03f, -0.94f, -0.82f, -0.72f, -0.61f, -0.48f, -0.31f, -0.17f,
    -0.01f, 0.13f,  0.3f,   0.44f,  0.58f,  0.73f,  0.85f,  0.95f,  1.03f,  1.1f,   1.17f,  1.22f,  1.2f,
    1.17f,  1.13f,  1.03f,  0.97f,  0.88f,  0.77f,  0.66f,  0.55f,  0.36f,  0.27f,  0.2f};

// Entries are two units of clip time apart, so these 36 loop after 72 units and the 50 standing
// entries after 100.
constexpr float kWalking[36] = {-3.08f,  -5.9f,   -8.86f,  -11.58f, -14.09f, -16.41f, -18.26f, -19.17f, -19.27f,
                                -18.68f, -17.62f, -16.15f, -14.23f, -11.95f, -9.43f,  -6.91f,  -4.27f,  -1.69f,
                                0.85f,   3.13f,   5.12f,   6.85f,   8.14f,   9.05f,   9.78f,   10.19f,  10.4f,
                                10.38f,  10.17f,  9.72f,   8.89f,   7.67f,   6.17f,   3.24f,   1.57f,   -0.45f};

// One entry for every 2 frames of "gc_p00_030" from frame 228.
constexpr float kDemoAngle[160] = {
    101.9f, 101.8f, 100.2f, 96.4f,  95.7f,  94.8f,  93.8f,  92.9f,  93.0f,  93.4f,  93.9f,  94.5f,  95.5f,  97.2f,
    97.3f,  98.0f,  98.6f,  99.0f,  99.2f,  99.1f,  98.9f,  98.7f,  97.3f,  95.8f,  94.1f,  91.9f,  89.1f,  87.8f,
    86.8f,  83.3f,  80.1f,  77.9f,  75.4f,  72.2f,  69.6f,  67.3f,  64.0f,  62.2f,  61.0f,  57.1f,  56.5f,  55.5f,
    55.3f,  55.8f,  57.5f,  61.3f,  73.3f,  76.4f,  82.0f,  93.2f,  172.0f, 232.0f, 270.7f, 279.3f, 288.0f, 287.0f,
    286.0f, 285.0f, 284.3f, 283.7f, 283.0f, 283.0f, 283.0f, 283.0f, 283.7f, 284.3f, 285.0f, 285.7f, 286.3f, 287.0f,
    287.7f, 287.4f, 286.4f, 283.8f, 278.6f, 270.5f, 264.6f, 259.6f, 255.5f, 254.8f, 253.6f, 251.9f, 247.6f, 243.6f,
    239.7f, 235.3f, 231.7f, 228.9f, 224.2f, 219.9f, 216.1f, 211.4f, 207.4f, 204.5f, 205.3f, 207.0f, 209.4f, 215.0f,
    220.4f, 225.8f, 232.2f, 237.9f, 242.9f, 249.1f, 254.2f, 258.2f, 261.6f, 264.4f, 266.5f, 267.4f, 267.7f, 267.4f,
    266.6f, 265.7f, 264.6f, 263.5f, 262.6f, 262.1f, 261.5f, 261.0f, 260.6f, 259.7f, 258.8f, 257.8f, 256.8f, 256.0f,
    255.6f, 255.7f, 256.1f, 257.0f, 258.5f, 260.4f, 262.5f, 264.7f, 266.8f, 269.0f, 270.8f, 272.6f, 274.5f, 275.9f,
    277.2f, 278.6f, 280.2f, 281.8f, 283.2f, 284.8f, 286.1f, 287.5f, 289.6f, 291.5f, 293.3f, 295.3f, 297.2f, 299.2f,
    300.7f, 301.9f, 302.7f, 302.8f, 302.8f, 302.7f};

constexpr std::string_view kOpeningDemo = "gc_p00_030";
constexpr double kDemoFirstFrame = 228.0;
// The last of the 160 entries falls here: 228 + 2 * 159 = 546.
constexpr double kDemoLastFrame = 546.0;

template <std::size_t N>
float LoopedCurve(const float (&table)[N], float time) {
  // Negative times count as zero. With 50 entries, time 101 gives 50.5, which wraps to 0.5 and
  // lands halfway between the first two entries: 0.10 in the standing table.
  float u = std::fmod(std::max(time, 0.0f) * 0.5f, static_cast<float>(N));
  const auto i = std::min(static_cast<std::size_t>(u), N - 1);
  const float f = u - std::floor(u);
  // The neighbour index wraps too, so the last entry blends back into the first without a step.
  return table[i] + f * (table[(i + 1) % N] - table[i]);
}

}  // namespace

float HandyBreathStanding(float clipTime) { return LoopedCurve(kStanding, clipTime); }
float HandyBreathWalking(float clipTime) { return LoopedCurve(kWalking, clipTime); }

float HandyDemoAngle(double frame) {
  // Frames outside the curve hold its end values. Frame 229 gives 0.5, the middle of 101.9 and
  // 101.8, so 101.85.
  const double a = frame > kDemoLastFrame ? 159.0 : (std::max(frame, kDemoFirstFrame) - kDemoFirstFrame) * 0.5;
  // Stopping at 158 keeps i + 1 inside the table; at the last frame the fraction becomes 1 and
  // picks entry 159 exactly.
  const auto i = std::min(static_cast<int>(std::floor(a)), 158);
  const float f = static_cast<float>(std::min(1.0, a - i));
  return kDemoAngle[i] + f * (kDemoAngle[i + 1] - kDemoAngle[i]);
}

void Game::UpdateHandyAim(float dt) {
  HandyAim& aim = handyAim;
  PlayerController& p = *player;

  // 1. The breathing roll follows the first animator's walk state.
  const anim::PlayerAnimator& walk = p.walkAnimator;
  const int kind = walk.Kind() == anim::ClipKind::kLoop ? 0 : static_cast<int>(walk.Kind());
  const int clip = walk.Slot();
  float target = aim.breathFrom;
  if (kind == 0 && clip == 4) target = HandyBreathStanding(walk.Time());
  if (kind == 0 && clip < 4) target = HandyBreathWalking(walk.Time());
  // The key joins clip and kind, so clip 2 of kind 1 is 10. On a change the blend restarts from
  // the angle reached last tick, which keeps the roll from jumping while the new clip fades in.
  if (clip + 8 * kind != aim.breathKey) {
    aim.breathFrom = aim.breathAngle;
    aim.breathKey = clip + 8 * kind;
  }
  aim.breathAngle = aim.breathFrom + std::clamp(walk.FadeWeight(), 0.0f, 1.0f) * (target - aim.breathFrom);

  // 2. Sway clock and idle weight.
  if (dt > 0.0f) {
    const glm::vec3 position = p.body.position;
    // Height is left out, so only movement across the floor counts as walking. The enclosing test
    // on dt also protects this division.
    const float speed = glm::length(glm::vec2(position.x - aim.lastPlayerPosition.x, position.z - aim.lastPlayerPosition.z)) / dt;
    aim.lastPlayerPosition = position;
    if (flashlightOn) aim.swayClock = std::fmod(aim.swayClock + dt, 60.0f);
    // The weight needs a quarter of a second to go fully either way: a tick of 0.05 s moves it by
    // 0.2.
    aim.idleWeight = std::clamp(aim.idleWeight + (speed < 0.15f ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
  }

  // 3-6. The cutscene weights.
  const float c = std::max(dt, 0.0f);
  // A full weight fades out in two thirds of a second; at 60 ticks a second this is 0.025 a tick,
  // or 40 ticks.
  const float fade = c / 0.6666667f;
  const double frame = demos->CurrentFrame(kOpeningDemo);
  if (frame >= kDemoFirstFrame && flashlightOn) {
    aim.demoFrame = frame;
    aim.demoAngle = HandyDemoAngle(frame);
    aim.demoWeight = 1.0f;
  } else if (flashlightOn && aim.demoFrame >= kDemoFirstFrame && aim.demoFrame < kDemoLastFrame) {
    // The cutscene no longer reports frames: the curve plays on at 60 frames a second.
    aim.demoFrame = std::min(aim.demoFrame + 60.0 * c, kDemoLastFrame);
    aim.demoAngle = HandyDemoAngle(aim.demoFrame);
    aim.demoWeight = 1.0f;
  } else {
    // A value below the first frame keeps the play-on branch shut until the cutscene reports a
    // frame again. Switching the light off therefore ends the curve rather than pausing it.
    aim.demoFrame = -1.0;
    aim.demoWeight = std::max(aim.demoWeight - fade, 0.0f);
  }

  Camera demoCamera;
  // The camera filled in here is scratch; what counts is whether a cutscene supplies one.
  const bool cameraDemo = flashlightOn && demos->MakeCamera(demoCamera);
  aim.cameraDemoWeight = cameraDemo ? 1.0f : std::max(aim.cameraDemoWeight - fade, 0.0f);

  const bool holding = demos->DemoHoldingPlayer() != nullptr;
  if (demos->IsPlaying(kOpeningDemo)) {
    // This latch outlasts the opening while a cutscene still holds the player, so that a direct
    // follow-on does not start the fade. Once it clears, the weight stays until one of the
    // conditions below begins the fade.
    aim.openingSeen = true;
    aim.openingFade = false;
    aim.openingWeight = flashlightOn ? 1.0f : 0.0f;
  } else if (aim.openingSeen && !holding) {
    aim.openingSeen = aim.openingFade = false;
  }
  if (aim.openingWeight > 0.0f && !aim.openingSeen && !aim.openingFade &&
      (demos->IsPlaying("gc_p01_090") || holding || !floors->IsCurrentFloor("f060")))
    aim.openingFade = true;
  if (aim.openingFade) {
    aim.openingWeight -= fade;
    aim.openingFade = aim.openingWeight > 0.0f;
    aim.openingWeight = std::max(aim.openingWeight, 0.0f);
  }

  // 7-8. The camera and its frame.
  const Camera camera = bodyView && overrideCameraOn ? p.MakeCamera() : [&] {
    Camera current;
    CurrentCamera(current);
    return current;
  }();
  const glm::vec3 eye = camera.position;
  const glm::vec3 f = glm::normalize(ViewForward(camera.yaw, camera.pitch));
  const glm::vec3 u = camera.Up();
  const glm::vec3 side = glm::cross(f, u);
  // For a view along -z this gives +x, the level right-hand axis. It vanishes when looking
  // straight up or down, where the camera's own side axis takes over.
  glm::vec3 r(-f.z, 0.0f, f.x);
  if (glm::length(r) > 0.0001f) {
    r = glm::normalize(r);
    // Matching the camera's side keeps left and right correct on screen when the camera is rolled
    // past a quarter turn.
    if (glm::dot(r, side) < 0.0f) r = -r;
  } else {
    r = glm::normalize(side);
  }
  const glm::vec3 v = glm::normalize(glm::cross(r, f));

  // 9-10. The light stick.
  if (cameraDemo && holding) {
    // Held look input decays with a time constant of 0.15 s, whatever the tick length.
    const float keep = std::exp(-c / 0.15f);
    for (int i = 0; i < 2; ++i)
      aim.heldLook[i] = std::clamp(keep * aim.heldLook[i] + 25.0f * tickInput.look[static_cast<std::size_t>(i)], -1.0f, 1.0f);
  } else {
    aim.heldLook = glm::vec2(0.0f);
  }
  glm::vec2 stick(0.0f);
  if (steps->currentStep != 28) {
    const float g = cameraDemo ? 0.2f : 1.0f;
    // The gyro's flashlight mode turns the light on top of the stick; its
    // limits (0.75, 0.5625) are twice the stick's half-angle scale below.
    const glm::vec2 gyro(tickInput.flashlight_aim[0], tickInput.flashlight_aim[1]);
    const glm::vec2 aimed =
        holding ? p.LookStick(tickInput, options.invertHorizontal, options.invertVertical) + aim.heldLook
                : aim.scriptedStick;
    stick = g * glm::clamp(aimed + gyro, glm::vec2(-1.0f), glm::vec2(1.0f));
  }

  // 11. The aim direction: a stereographic turn of the view by the stick.
  const float a = 0.375f * stick.x;
  const float b = 0.28125f * stick.y;
  const float q = a * a + b * b;
  // The result has unit length because (1 - q)^2 + 4q = (1 + q)^2. A full sideways stick gives a =
  // 0.375 and turns the aim about 41 degrees; positive stick y aims down.
  const glm::vec3 direction = ((1.0f - q) * f + 2.0f * a * r - 2.0f * b * v) / (1.0f + q);
  const float length = 10.0f * (1.0f + q);

  // 12. The ray starts at the chest point's offset from the eye, carried over
  // to the camera's heading.
  const glm::vec3 chest = glm::vec3(p.BodyTransform() * glm::vec4(0.0f, 1.65f, 0.15f, 1.0f));
  const glm::vec3 d = chest - p.eye;
  const glm::vec3 flat = p.FlatForward();
  // The chest offset is split into forward and sideways parts in the body's heading, then rebuilt
  // in the camera's, with its height unchanged.
  const float along = glm::dot(flat, d);
  const float across = flat.x * d.z - flat.z * d.x;
  glm::vec3 fh(f.x, 0.0f, f.z);
  fh = glm::length(fh) > 0.0001f ? glm::normalize(fh) : flat;
  const glm::vec3 rh(-fh.z, 0.0f, fh.x);
  const glm::vec3 origin = eye + along * fh + across * rh + glm::vec3(0.0f, d.y, 0.0f);

  // 13. Where the ray meets the hallway.
  RayHit hit;
  const glm::vec3 reached =
      lineCollision.Raycast(origin, direction, length, hit, false) ? hit.point : origin + length * direction;

  // 14-16. Snap on a jump, else follow in two stages.
  if (cameraDemo || !aim.valid || overrideCameraOn || glm::length(origin - aim.lastRayOrigin) > 3.0f ||
      glm::length(eye - aim.lastCameraPosition) > 0.25f || glm::dot(f, aim.lastCameraForward) < 0.9659f)
    aim.firstStage = aim.point = reached;
  // The values below are stored on snapping ticks as well, so the jump test compares neighbouring
  // ticks. Its 0.9659 is the cosine of about 15 degrees.
  aim.valid = true;
  aim.lastRayOrigin = origin;
  aim.lastCameraPosition = eye;
  aim.lastCameraForward = f;
  // The power makes the follow independent of tick length: 1/60 s closes 6.25 percent of the gap,
  // and two such ticks equal one of 1/30 s. After a snap there is no gap to close.
  const float k1 = 1.0f - std::pow(0.9375f, 60.0f * c);
  aim.firstStage += k1 * (reached - aim.firstStage);
  const float k2 = 1.0f - std::pow(0.32f, 30.0f * c);
  aim.point += k2 * (aim.firstStage - aim.point);
}

}  // namespace hv::game
