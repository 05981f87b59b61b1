// The torso tube that keeps the arms out of the body, finger curls and the
// hand-bone trace.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

// Heights above the waist along the torso axis, and the tube's radius per
// height (rows) and direction k·45° about the axis (columns), measured.
constexpr float kTorsoHeights[8] = {-0.13f, -0.08f, 0.00f, 0.08f, 0.16f, 0.24f, 0.32f, 0.38f};
// Directions wrap round, so column 7 blends back into column 0. The largest entry, 0.276, is
// repeated as a literal in the early-out bound of TorsoPushOut; a larger radius here needs that
// literal raised too, or probes just inside the tube are skipped.
constexpr float kTorsoRadius[8][8] = {
    {0.154f, 0.212f, 0.218f, 0.192f, 0.177f, 0.209f, 0.217f, 0.214f},
    {0.154f, 0.214f, 0.220f, 0.192f, 0.173f, 0.213f, 0.217f, 0.214f},
    {0.147f, 0.203f, 0.198f, 0.190f, 0.165f, 0.199f, 0.202f, 0.194f},
    {0.160f, 0.200f, 0.197f, 0.189f, 0.150f, 0.192f, 0.202f, 0.191f},
    {0.165f, 0.192f, 0.202f, 0.199f, 0.149f, 0.202f, 0.204f, 0.188f},
    {0.165f, 0.194f, 0.223f, 0.224f, 0.169f, 0.233f, 0.217f, 0.185f},
    {0.160f, 0.185f, 0.201f, 0.257f, 0.169f, 0.246f, 0.235f, 0.182f},
    {0.150f, 0.166f, 0.236f, 0.253f, 0.184f, 0.276f, 0.242f, 0.167f},
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The finger and joint digits of a finger bone of one hand, or false.
bool FingerJoint(const std::string& name, char side, int& finger, int& joint) {
  // The size test comes first because index 11 is read below. "SKL_104_LF21" gives side 'L',
  // finger 2 and joint 1; characters past index 11 are ignored.
  if (name.size() <= 11 || name.compare(0, 4, "SKL_") != 0 || name[7] != '_' || name[8] != side || name[9] != 'F')
    return false;
  for (int i = 4; i < 7; ++i)
    if (name[static_cast<std::size_t>(i)] < '0' || name[static_cast<std::size_t>(i)] > '9') return false;
  if (name[10] < '0' || name[10] > '9' || name[11] < '0' || name[11] > '9') return false;
  finger = name[10] - '0';
  joint = name[11] - '0';
  return true;
}

}  // namespace

PlayerAnimator::TorsoFrame PlayerAnimator::CurrentTorsoFrame() const {
  TorsoFrame f;
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  const std::int32_t iw = set.torsoBones[0], ic = set.torsoBones[1], in = set.torsoBones[2];
  const std::size_t count = bones_.size();
  if (iw < 0 || ic < 0 || in < 0 || static_cast<std::size_t>(iw) >= count || static_cast<std::size_t>(ic) >= count ||
      static_cast<std::size_t>(in) >= count)
    return f;
  const glm::mat4& wm = bones_[static_cast<std::size_t>(iw)];
  const glm::mat4& cm = bones_[static_cast<std::size_t>(ic)];
  f.waist = glm::vec3(wm[3]);
  const glm::vec3 axis = glm::vec3(bones_[static_cast<std::size_t>(in)][3]) - f.waist;
  f.length = glm::length(axis);
  // With the waist and the third torso bone at the same point there is no direction to divide by,
  // so the frame is returned before valid is set.
  if (f.length < 0.001f) return f;
  f.axis = axis / f.length;
  f.waistSide = glm::vec3(wm[0]);
  f.chestSide = glm::vec3(cm[0]);
  f.chestFront = glm::vec3(cm[2]);
  f.valid = true;
  return f;
}

// Rebuilds the frame from the current pose on every call. The overload below takes a ready frame,
// which goes stale once the torso bones move.
glm::vec3 PlayerAnimator::TorsoPushOut(glm::vec3& out, const glm::vec3& p, float r, float kneeExcess,
                                       float sideSign) const {
  return TorsoPushOut(CurrentTorsoFrame(), out, p, r, kneeExcess, sideSign);
}

// The push is both returned and stored in out. Since out is cleared before p is read, the two must
// not be the same variable.
glm::vec3 PlayerAnimator::TorsoPushOut(const TorsoFrame& frame, glm::vec3& out, const glm::vec3& p, float r,
                                       float kneeExcess, float sideSign) const {
  out = glm::vec3(0.0f);
  if (!frame.valid) return out;
  const glm::vec3& w = frame.waist;
  const glm::vec3& u = frame.axis;
  const float len = frame.length;
  const float h = glm::dot(p - w, u);
  // The tube fades in from 0.17 to 0.13 below the waist, and out between 0.10 and 0.04 short of
  // the axis end, so a limb crossing either end does not pop.
  const float fadeBottom = std::clamp((h + 0.17f) / 0.04f, 0.0f, 1.0f);
  const float fadeTop = std::clamp(((len - 0.04f) - h) / 0.06f, 0.0f, 1.0f);
  const float wgt = fadeBottom * fadeTop;
  if (wgt <= 0.0f) return out;
  // The side direction turns from the waist's to the chest's over the lower half of the axis: h =
  // 0.1 on a length of 0.4 gives v = 0.5.
  const float v = std::min(1.0f, 2.0f * std::max(0.0f, h / len));
  glm::vec3 j = (1.0f - v) * frame.waistSide + v * frame.chestSide;
  j -= glm::dot(j, u) * u;
  const float jl = glm::length(j);
  if (jl < 0.001f) return out;
  j /= jl;
  const glm::vec3 o = glm::cross(u, j);
  // The cross product may point to the front or the back, depending on the bone axes; rs flips it
  // so that positive cv lies on the chest's front side. The 0.01 below moves the tube's centre
  // forward.
  const float rs = glm::dot(frame.chestFront, o) >= 0.0f ? 1.0f : -1.0f;
  const glm::vec3 rel = p - (w + u * h);
  const float cu = glm::dot(rel, j);
  const float cv = rs * glm::dot(rel, o) - 0.01f;
  const float dist = std::sqrt(cu * cu + cv * cv);
  // No radius of the table can reach a probe this far out: skip the lookup
  // (the result would be zero anyway). A distance that is not a number (a
  // probe or torso frame that is not finite) is no push either, and must not
  // reach the direction's conversion to a table index.
  const float widest = 0.276f + 0.05f * std::max(appliedRun_, 0.0f) + 0.018f + std::max(r, 0.0f) +
                       std::max(kneeExcess, 0.0f);
  // The bound must stay at or above the largest rad computed below, so a term added to rad has to
  // be added to it as well.
  if (!(dist < widest)) return out;

  // Picks the table row below h, at most 6 so that x + 1 stays in range. For h = 0.10, x is 3 and
  // fh is (0.10 - 0.08) / 0.08 = 0.25.
  int x = 0;
  if (h > 0.32f)
    x = 6;
  else if (h > 0.24f)
    x = 5;
  else if (h > 0.16f)
    x = 4;
  else if (h > 0.08f)
    x = 3;
  else if (h > 0.0f)
    x = 2;
  else if (h > -0.08f)
    x = 1;
  const float fh = std::clamp((h - kTorsoHeights[x]) / (kTorsoHeights[x + 1] - kTorsoHeights[x]), 0.0f, 1.0f);
  // Column 0 faces the front and column 2 the side direction j. Equal positive cu and cv give a =
  // 0.125, s = 1 and columns 1 and 2. The modulo below also covers a tiny negative angle that
  // rounds up to a full turn.
  float a = std::atan2(cu, cv) / 6.28318531f;
  if (a < 0.0f) a += 1.0f;
  const float s = 8.0f * a;
  const int k0 = static_cast<int>(s) % 8;
  const int k1 = (k0 + 1) % 8;
  const float fs = s - std::floor(s);
  float rad = 0.05f * appliedRun_ + Lerp(Lerp(kTorsoRadius[x][k0], kTorsoRadius[x][k1], fs),
                                         Lerp(kTorsoRadius[x + 1][k0], kTorsoRadius[x + 1][k1], fs), fh);
  if (moving) rad += 0.018f * std::min(1.0f, glm::length(moveInput));
  rad += r;
  // The knee allowance widens just the side chosen by sideSign, in full up to h = -0.02 and gone
  // at 0.04.
  if (kneeExcess > 0.0f && dist > 0.0001f)
    rad += kneeExcess * std::clamp(sideSign * cu / dist, 0.0f, 1.0f) * std::clamp((0.04f - h) / 0.06f, 0.0f, 1.0f);
  const float q = dist / rad;
  if (!(q < 1.0f)) return out;
  glm::vec3 push;
  if (q > 0.001f) {
    // The push stays below the full depth and eases to zero at the surface. With rad 0.2 and dist
    // 0.1, q is 0.5 and the push is about 0.094 of the 0.1 needed.
    const float k = (1.0f - q) * (1.0f - q) / (1.0f - q + 0.03f) / q;
    push = (j * cu + o * rs * cv) * k;
  } else {
    // At the centre there is no outward direction, so the side direction stands in.
    push = j * rad;
  }
  out = push * (wgt * wgt * (3.0f - 2.0f * wgt));
  return out;
}

void PlayerAnimator::CurlFingers(bool right, const std::array<float, 20>& handPose, float weight) {
  const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
  const float b = right ? 1.0f : -1.0f;
  const char side = right ? 'R' : 'L';
  const std::size_t n = std::min(sk.names.size(), bones_.size());
  // Passes run from the finger's base outwards, so each joint's axes are read after the joint
  // before it has turned.
  for (int i = 0; i < 3; ++i) {
    for (std::size_t bone = 0; bone < n; ++bone) {
      int finger = 0, joint = 0;
      if (!FingerJoint(sk.names[bone], side, finger, joint) || finger < 1 || finger > 5) continue;
      // Finger 1 counts its joints from 0, the others from 1. Each finger owns four floats: the
      // base joint's sideways angle, then one curl per joint.
      if (joint != (finger == 1 ? i : i + 1)) continue;
      const float* row = &handPose[static_cast<std::size_t>(finger - 1) * 4];
      const glm::mat4& m = bones_[bone];
      glm::quat q = AxisAngle(glm::normalize(glm::vec3(m[2])), row[i + 1] * b * weight);
      if (i == 0 && row[0] != 0.0f) q = AxisAngle(glm::normalize(glm::vec3(m[1])), row[0] * b * weight) * q;
      RotateSubtree(static_cast<std::int32_t>(bone), q, glm::vec3(m[3]));
    }
  }
}

void PlayerAnimator::TraceHandBones(const glm::mat4& bodyWorld) const {
  if (!PlayerSkeleton() || bones_.empty()) return;
  for (const char* name :
       {"SKL_013_LHAND", "SKL_023_RHAND", "SKL_101_LF10", "SKL_104_LF21", "SKL_107_LF31", "SKL_110_LF40"}) {
    const std::int32_t b = PosedBone(name);
    if (b < 0) continue;
    const glm::vec4 world = bodyWorld * bones_[static_cast<std::size_t>(b)][3];
    LogInfo("handy bones: {} at world ({:.3f} {:.3f} {:.3f})", name, world.x, world.y, world.z);
  }
}

bool HandyBonesTrace() {
  // Read once; the variable being set is enough, so even "0" turns the trace on.
  static const bool on = std::getenv("HV_HANDY_BONES") != nullptr;
  return on;
}

}  // namespace hv::anim
