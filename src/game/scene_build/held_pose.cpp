/*
 * Computes where a hand-held light sits and points for a camera and an aim target. Tables keyed by
 * camera pitch give a pivot in camera axes, blended from the hold pose to the raised one, and a
 * short iteration then settles position and aim together, as each depends on the other. Breathing
 * sway is added to that frame next, and lowering is applied last because it re-aims from the final
 * position. Nothing is kept between calls, so the caller supplies the clock and all blend weights.
 */
#include "game/scene_build/held_pose.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// Pitch is in degrees, positive looking up. The offset runs along the camera's right, up and
// forward axes, so the negative x values lie to its left.
struct PoseRow {
  float pitch;
  glm::vec3 offset;
};

// Rows must stay in strictly ascending pitch: the lookup takes the first row at or above the pitch
// and divides by the gap between neighbours.
constexpr PoseRow kHoldRows[] = {
    {-55.0f, {-0.2402f, 0.0431f, 0.2678f}},   {-39.75f, {-0.2466f, -0.0074f, 0.2563f}},
    {-20.09f, {-0.2482f, -0.0671f, 0.2221f}}, {-10.98f, {-0.2488f, -0.0905f, 0.2022f}},
    {-2.57f, {-0.2503f, -0.1142f, 0.1773f}},  {0.0f, {-0.2495f, -0.113f, 0.174f}},
    {39.45f, {-0.2554f, -0.1395f, 0.0666f}},  {50.5f, {-0.2507f, -0.1393f, 0.0402f}},
};

// The table ends at -22.17 degrees, so any higher pitch, including a level view, uses its last
// row.
constexpr PoseRow kRaisedRows[] = {
    {-55.0f, {-0.2446f, -0.0958f, 0.1462f}},
    {-45.8f, {-0.2442f, -0.1141f, 0.1072f}},
    {-38.15f, {-0.2459f, -0.1183f, 0.0859f}},
    {-22.17f, {-0.2484f, -0.1213f, 0.038f}},
};

glm::vec3 PoseAtPitch(std::span<const PoseRow> rows, float pitch) {
  // The negated comparison also sends a NaN pitch to the first row.
  if (!(pitch > rows.front().pitch)) return rows.front().offset;
  if (pitch > rows.back().pitch) return rows.back().offset;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (pitch <= rows[i].pitch) {
      // In the hold table a pitch of 19.725 lies halfway between 0 and 39.45, so t is 0.5 and the
      // offset about (-0.2525, -0.1263, 0.1203).
      const float t = (pitch - rows[i - 1].pitch) / (rows[i].pitch - rows[i - 1].pitch);
      return rows[i - 1].offset + (rows[i].offset - rows[i - 1].offset) * t;
    }
  }
  return rows.back().offset;
}

// The aim's sideways axis: world up crossed with d, or +X when d is vertical.
glm::vec3 AimRight(const glm::vec3& d) {
  // ComputeFrame passes `d` in camera axes, so +Y here is the camera's up, and a straight-ahead
  // (0, 0, 1) gives +X, the camera's right.
  const glm::vec3 c = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), d);
  return glm::dot(c, c) <= 1e-8f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::normalize(c);
}

}  // namespace

glm::vec3 HeldPoseAtPitch(float pitchDegrees) { return PoseAtPitch(kHoldRows, pitchDegrees); }
glm::vec3 RaisedPoseAtPitch(float pitchDegrees) { return PoseAtPitch(kRaisedRows, pitchDegrees); }

const BreathTable& HoldBreathTable() {
  // Channels 0 and 1 are angles in degrees, sideways and upwards; channels 2 to 4 are shifts
  // right, up and forward in thousandths of a unit. Each row holds cosine and sine factors for the
  // first, second and third harmonic.
  static const BreathTable table{1.6666666f,
                                 {{{-0.2049f, 0.3639f, 0.004f, 0.0025f, 0.0133f, 0.0059f},
                                   {0.1032f, 0.528f, -0.0113f, 0.0153f, -0.0011f, 0.01f},
                                   {0.8702f, 0.0298f, -0.0437f, 0.1596f, -0.0671f, -0.0205f},
                                   {0.3388f, -1.9833f, -0.044f, -0.1835f, 0.0302f, -0.0566f},
                                   {-3.1988f, -0.0074f, -0.1765f, 0.0261f, -0.0551f, 0.0004f}}}};
  return table;
}

const BreathTable& RaisedBreathTable() {
  static const BreathTable table{1.2f,
                                 {{{-0.1091f, 0.0006f, 0.0042f, 0.0074f, -0.0082f, 0.0047f},
                                   {-0.0811f, 0.1397f, -0.0016f, -0.0074f, -0.0037f, -0.0005f},
                                   {1.6042f, 0.558f, -0.1545f, -0.1505f, 0.1551f, -0.067f},
                                   {1.6803f, -2.3867f, 0.095f, 0.1597f, 0.1054f, 0.0317f},
                                   {-4.0313f, 1.9254f, -0.5143f, -0.175f, -0.1193f, 0.0645f}}}};
  return table;
}

std::array<float, 5> BreathSway(const BreathTable& table, float clock) {
  const float cycles = clock / table.period;
  // Dropping whole cycles keeps the angle small however long the clock has run. A clock of 2 over
  // a period of 1.6666666 is 1.2 cycles, so theta is 0.2 of a turn.
  const float theta = 2.0f * kPi * (cycles - std::floor(cycles));
  std::array<float, 5> out{};
  for (std::size_t c = 0; c < out.size(); ++c) {
    const auto& k = table.channels[c];
    out[c] = k[0] * std::cos(theta) + k[1] * std::sin(theta) + k[2] * std::cos(2.0f * theta) +
             k[3] * std::sin(2.0f * theta) + k[4] * std::cos(3.0f * theta) + k[5] * std::sin(3.0f * theta);
  }
  return out;
}

HeldFrame ViewAngles::ComputeFrame(const Camera& camera, const glm::vec3& target, float hold, float lowered,
                                   float breathClock, float breathWeight) {
  const glm::vec3 forward = glm::normalize(camera.Forward());
  const glm::vec3 right = glm::normalize(glm::cross(forward, camera.Up()));
  const glm::vec3 upAxis = glm::cross(right, forward);
  // Local z points forward, which makes these axes left-handed. Cross products taken on local
  // components must therefore be converted with toWorld, not recomputed from world vectors, or
  // their sign flips.
  const auto toLocal = [&](const glm::vec3& w) {
    return glm::vec3(glm::dot(w, right), glm::dot(w, upAxis), glm::dot(w, forward));
  };
  const auto toWorld = [&](const glm::vec3& l) { return l.x * right + l.y * upAxis + l.z * forward; };

  const float pitch = std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * 180.0f / kPi;
  // This is capped at 1 but may be negative, so the uses below guard against values under zero.
  const float raise = std::min(1.0f, hold);
  glm::vec3 pivot = HeldPoseAtPitch(pitch);
  if (hold > 0.0f) pivot += (RaisedPoseAtPitch(pitch) - pivot) * raise;

  // The light sits ahead of the pivot along its own aim, so the aim is found
  // by a few fixed-point steps.
  const glm::vec3 t = toLocal(target - camera.position);
  glm::vec3 d(0.0f, 0.0f, 1.0f);
  glm::vec3 x(1.0f, 0.0f, 0.0f);
  glm::vec3 y(0.0f, 1.0f, 0.0f);
  // This is the loop's position formula for an aim straight ahead, and it serves as the first
  // guess.
  glm::vec3 p = pivot + glm::vec3(0.0377f, 0.0603f, 0.1264f);
  const auto lengthSq = [](const glm::vec3& v) { return glm::dot(v, v); };
  // A target within a thousandth of a unit of the light gives no direction to normalise, so the
  // straight-ahead aim stays.
  if (!(lengthSq(t - p) < 1e-6f)) {
    for (int step = 0; step < 6; ++step) {
      d = glm::normalize(t - p);
      x = AimRight(d);
      y = glm::cross(d, x);
      // The position is rebuilt from the new aim in the same step, so `p` and `d` still match when
      // the loop stops early or runs out of steps.
      p = pivot + 0.0377f * x + 0.0603f * y + 0.1264f * d;
      if (lengthSq(t - p) < 1e-6f) break;
    }
  }

  HeldFrame out;
  out.position = camera.position + toWorld(p);
  out.direction = glm::normalize(toWorld(d));
  out.right = glm::normalize(toWorld(x));
  out.up = glm::normalize(toWorld(y));

  if (breathWeight > 0.0f) {
    const std::array<float, 5> a = BreathSway(HoldBreathTable(), breathClock);
    const std::array<float, 5> b = BreathSway(RaisedBreathTable(), breathClock);
    std::array<float, 5> c{};
    // The two tables have different periods, so each is evaluated at the same clock first and the
    // results are blended, not the coefficients.
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = a[i] + (b[i] - a[i]) * std::max(0.0f, raise);
    out.position += toWorld(glm::vec3(c[2], c[3], c[4]) * breathWeight / 1000.0f);
    // A sideways sway towards the camera's right (a right-handed turn about
    // its up by the negated angle), then a tilt upwards about the light's
    // right axis as it was before the sway.
    const glm::quat sway = glm::angleAxis(-c[0] * breathWeight * kPi / 180.0f, upAxis);
    const glm::quat tilt = glm::angleAxis(c[1] * breathWeight * kPi / 180.0f, out.right);
    // The right-hand factor acts first, so the sway precedes the tilt. One combined turn for all
    // three axes keeps them square to each other.
    const glm::quat turn = tilt * sway;
    out.direction = glm::normalize(turn * out.direction);
    out.right = glm::normalize(turn * out.right);
    out.up = glm::normalize(turn * out.up);
  }

  if (lowered > 0.0f) {
    const float s = std::min(1.0f, lowered);
    const glm::vec3 rest = camera.position - 0.165f * right - 0.13f * upAxis + 0.185f * forward;
    out.position += (rest - out.position) * s;
    // Aiming again from the lowered position keeps the beam on the target and replaces the
    // breathing turn of the direction. A target too close to normalise leaves the earlier
    // direction.
    if (glm::length(target - out.position) > 1e-3f) out.direction = glm::normalize(target - out.position);
  }
  return out;
}

}  // namespace hv::game
