// The ghost's sitting pose (the bathtub fit set upright, or the built-in
// bend of the bind pose) and her idle motion on it, with the date's calls.
#include "game/date/ghost_pose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/date/nerith_date.h"
#include "game/extras/nerith_pose_fit.h"
#include "render/models/model_cache.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kSittingScale = 0.9f;

int FindBone(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Treats a missing, negative or out-of-range parent entry as a root, so a result of 0 or more can
// index a table sized by the names.
int ParentOf(const GhostSkeleton& s, std::size_t b) {
  const std::int32_t p = b < s.parents.size() ? s.parents[b] : -1;
  return p >= 0 && static_cast<std::size_t>(p) < s.names.size() ? p : -1;
}

glm::vec3 BindOf(const GhostSkeleton& s, std::size_t b) { return b < s.bind.size() ? s.bind[b] : glm::vec3(0.0f); }

// Whether the chain of parents above `b` (not `b` itself) reaches `root`;
// a looping parent table ends the walk.
bool Below(const GhostSkeleton& s, std::size_t b, int root) {
  int p = ParentOf(s, b);
  for (std::size_t steps = 0; p >= 0 && steps < s.names.size(); ++steps) {
    if (p == root) return true;
    p = ParentOf(s, static_cast<std::size_t>(p));
  }
  return false;
}

// A skinning matrix carries bind positions to posed ones, so applying it to the bone's own bind
// position gives the joint's place in the pose.
glm::vec3 Joint(const std::vector<glm::mat4>& m, const GhostSkeleton& s, std::size_t b) {
  return glm::vec3(m[b] * glm::vec4(BindOf(s, b), 1.0f));
}

bool EndsWith(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
}

struct BathtubFit {
  bool tried = false;
  std::vector<glm::mat4> pose;
};

BathtubFit& ProcessFit() {
  static BathtubFit fit;
  return fit;
}

}  // namespace

const std::vector<glm::mat4>& NerithBathtubFit(Vfs* vfs, ModelCache* models) {
  BathtubFit& fit = ProcessFit();
  // Null services return before `tried` is set, so a later call with both services can still make
  // the fit.
  if (fit.tried || vfs == nullptr || models == nullptr) return fit.pose;
  // Set before the work, so a failure is remembered too and the package isn't loaded again on the
  // next call.
  fit.tried = true;
  bool loadedPackage = false;
  bool readable = vfs->Read(kNerithBathtubPath).has_value();
  // Mounted only for the lookup, and forgotten again only when this mounted
  // it: a stage or a prefetch that loaded the package keeps reading it.
  if (!readable && !vfs->HasPackage(kNerithBathtubPackage)) {
    loadedPackage = vfs->LoadPackage(kNerithBathtubPackage) != nullptr;
    LogInfo("nerith date: {} read for the sitting pose{}", kNerithBathtubPackage, loadedPackage ? "" : " (not found)");
    readable = vfs->Read(kNerithBathtubPath).has_value();
  }
  if (readable && models->Get(kNerithBathtubPath) != nullptr) {
    NerithPoseFit result = FitNerithStaticPose(*models, kNerithBathtubPath, {}, 0.5, 0.05, "the bathtub Nerith");
    if (result.fitted) fit.pose = std::move(result.boneMatrices);
  }
  if (loadedPackage) vfs->ForgetPackage(kNerithBathtubPackage);
  return fit.pose;
}

// Overwrites the static object in place, so a reference handed out earlier by NerithBathtubFit now
// sees an empty pose.
void ResetNerithBathtubFit() { ProcessFit() = BathtubFit{}; }

// Works on a copy of the fit in four stages: the head is tied to the neck, the trunk is turned
// upright, the upper body is straightened joint by joint, and the whole is scaled. The outputs are
// written only at the end, after the checks have passed.
bool SittingPoseFromFit(std::span<const glm::mat4> fit, const GhostSkeleton& s, std::vector<glm::mat4>& pose,
                        std::string& description) {
  const int waist = FindBone(s.names, "SKL_000_WAIST");
  const int chest = FindBone(s.names, "SKL_002_CHEST");
  const int neck = FindBone(s.names, "SKL_003_NECK");
  const int head = FindBone(s.names, "SKL_004_HEAD");
  // A failed bathtub fit arrives here empty and can't match a skeleton that has these four bones,
  // so it ends in false as well.
  if (waist < 0 || chest < 0 || neck < 0 || head < 0 || fit.size() != s.names.size()) return false;
  const std::size_t n = s.names.size();
  std::vector<glm::mat4> w(fit.begin(), fit.end());

  // The head moves as one piece with the neck.
  for (std::size_t b = 0; b < n; ++b) {
    // The neck itself is left out, so its matrix stays the one source for the bones below it,
    // whatever their index order.
    if (static_cast<int>(b) != neck && Below(s, b, neck)) w[b] = w[static_cast<std::size_t>(neck)];
  }

  // The trunk upright: waist at the origin, neck above it, chest forward.
  const glm::vec3 waistJoint = Joint(w, s, static_cast<std::size_t>(waist));
  const glm::vec3 trunk = Joint(w, s, static_cast<std::size_t>(neck)) - waistJoint;
  glm::vec3 f = glm::vec3(w[static_cast<std::size_t>(chest)] * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
  // A trunk of no length, or a chest facing along it, has no upright frame.
  if (!(glm::length(trunk) > 1e-6f)) return false;
  const glm::vec3 u = glm::normalize(trunk);
  // Removes the part of the chest direction that runs along the trunk. With u = (0, 1, 0) and f =
  // (0, 0.6, 0.8), the dot product is 0.6 and f becomes (0, 0, 0.8), then (0, 0, 1) once
  // normalised.
  f -= glm::dot(f, u) * u;
  if (!(glm::length(f) > 1e-6f)) return false;
  f = glm::normalize(f);
  const glm::vec3 r = glm::cross(u, f);
  glm::mat4 turn(1.0f);
  for (int c = 0; c < 3; ++c) {
    // GLM indexes the column first, so r, u and f become the rows of the matrix. It therefore maps
    // u to +Y and f to +Z, the inverse of a matrix with them as columns.
    turn[c][0] = r[c];
    turn[c][1] = u[c];
    turn[c][2] = f[c];
  }
  const glm::mat4 correction = turn * glm::translate(glm::mat4(1.0f), -waistJoint);
  for (glm::mat4& m : w) m = correction * m;
  const float angle = std::acos(std::clamp(u.y, -1.0f, 1.0f)) * 57.29578f;

  // Spine to shoulders take the bind orientation at their new joints.
  for (std::string_view name :
       {"SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK", "SKL_004_HEAD", "SKL_010_LSHLD", "SKL_020_RSHLD"}) {
    // The listed order matters: a joint is placed from its parent's current matrix, so a parent in
    // the list has to be straightened before its children.
    const int k = FindBone(s.names, name);
    if (k < 0) continue;
    const std::size_t ku = static_cast<std::size_t>(k);
    const glm::mat4 oldWorld = glm::translate(w[ku], BindOf(s, ku));
    glm::vec3 joint(oldWorld[3]);
    const int p = ParentOf(s, ku);
    if (p >= 0) {
      const std::size_t pu = static_cast<std::size_t>(p);
      const glm::mat4 parentWorld = glm::translate(w[pu], BindOf(s, pu));
      const glm::vec3 offset = BindOf(s, ku) - BindOf(s, pu);
      // The spine takes the bind offset unrotated, so a leaning waist doesn't tilt it. The other
      // joints turn the offset with the parent, which has no rotation left once it has been
      // straightened.
      joint = glm::vec3(parentWorld[3]) + (name == "SKL_001_SPINE" ? offset : glm::mat3(parentWorld) * offset);
    }
    const glm::mat4 newWorld = glm::translate(glm::mat4(1.0f), joint);
    // Moves the old joint frame onto the new one. Applied to the bones below, it keeps their pose
    // relative to this joint, so they follow it instead of staying behind.
    const glm::mat4 follow = newWorld * glm::inverse(oldWorld);
    for (std::size_t b = 0; b < n; ++b) {
      if (Below(s, b, k)) w[b] = follow * w[b];
    }
    // Two translations and no rotation: the bind position lands on the new joint and the bone has
    // its bind orientation.
    w[ku] = glm::translate(newWorld, -BindOf(s, ku));
  }

  const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(kSittingScale));
  for (glm::mat4& m : w) m = scale * m;
  pose = std::move(w);
  description = fmt::format(
      "the bathtub Nerith's fit (trunk turned {:.0f} degrees upright; spine, neck, head and shoulders set straight)",
      std::round(angle));
  return true;
}

std::vector<glm::mat4> BuiltInSittingPoseOf(const GhostSkeleton& s) {
  const std::size_t n = s.names.size();
  std::vector<glm::quat> local(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  for (std::size_t b = 0; b < n; ++b) {
    const std::string_view name = s.names[b];
    // A turn of -90 degrees about X swings a thigh that points down to +Z. The legs' +90 below
    // cancels it, so a lower leg hanging from the thigh points down again.
    if (EndsWith(name, "_LTHIGH") || EndsWith(name, "_RTHIGH")) local[b] = glm::quat(0.70710677f, -0.70710677f, 0, 0);
    if (EndsWith(name, "_LLEG") || EndsWith(name, "_RLEG")) local[b] = glm::quat(0.70710677f, 0.70710677f, 0, 0);
    // The cosine of 39 degrees is 0.777, so this is 78 degrees about Z, negative on the left and
    // positive on the right, which mirrors the arms.
    if (EndsWith(name, "_LUARM")) local[b] = glm::quat(0.77714592f, 0, 0, -0.62932038f);
    if (EndsWith(name, "_RUARM")) local[b] = glm::quat(0.77714592f, 0, 0, 0.62932038f);
  }
  std::vector<glm::quat> rotation(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  std::vector<glm::vec3> joint(n, glm::vec3(0.0f));
  std::vector<glm::mat4> pose(n);
  // The single pass needs parents to come before their children in the table, since the parent's
  // rotation and joint are read as finished results.
  for (std::size_t b = 0; b < n; ++b) {
    const int p = ParentOf(s, b);
    if (p >= 0) {
      const std::size_t pu = static_cast<std::size_t>(p);
      rotation[b] = rotation[pu] * local[b];
      joint[b] = joint[pu] + rotation[pu] * (BindOf(s, b) - BindOf(s, pu));
    } else {
      rotation[b] = local[b];
    }
    pose[b] = glm::translate(glm::mat4(1.0f), joint[b]) * glm::mat4_cast(rotation[b]) *
              glm::translate(glm::mat4(1.0f), -BindOf(s, b));
  }
  return pose;
}

namespace {

// Values index kRoleNames and BoneLookup::index, so the names must keep this order. The six
// turning joints come first because kTurned is counted from kRightShoulder; kRoles is the count.
enum Role : int {
  kSpine, kChest, kNeck, kHead, kLeftShoulder, kRightShoulder, kEyeTop, kEyeDown, kMouthL, kMouthR,
  kLipDownL, kLipDownR, kLipTopL, kLipTopR, kCheek412, kCheek413, kCheek414, kCheek415, kRoles
};

constexpr std::array<std::string_view, kRoles> kRoleNames = {
    "SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK", "SKL_004_HEAD", "SKL_010_LSHLD", "SKL_020_RSHLD",
    "SKL_405_EYE_TOP", "SKL_401_EYE_DOWN", "SKL_411_MOUTH_L", "SKL_410_MOUTH_R", "SKL_408_MOUTH_DOWN_L",
    "SKL_409_MOUTH_DOWN_R", "SKL_407_MOUTH_TOP_L", "SKL_406_MOUTH_TOP_R", "SKL_412_FACE", "SKL_413_FACE",
    "SKL_414_FACE", "SKL_415_FACE"};

// The bones of the roles, looked up once per skeleton. The six joints the
// motion turns (spine, chest, shoulders, neck, head, in this order) each turn
// their own bone and everything below it: a bone's mask says which of them
// it lies under (bit k for the k-th), so that a tick composes each distinct
// mask's turns once and multiplies every bone once.
constexpr int kTurned = kRightShoulder + 1;
// Positions here are the mask bits, not the Role values. A head under spine, chest and neck has
// bits 0, 1, 4 and 5, so its mask is 51.
constexpr std::array<Role, kTurned> kTurnOrder = {kSpine, kChest, kLeftShoulder, kRightShoulder, kNeck, kHead};

struct BoneLookup {
  std::vector<std::string> names;
  std::vector<std::int32_t> parents;
  std::array<int, kRoles> index{};
  std::vector<std::uint8_t> mask;   // per bone
  std::vector<std::uint8_t> masks;  // the distinct masks of the skeleton
};

const BoneLookup& LookUp(const GhostSkeleton& s) {
  static BoneLookup cache;
  static bool made = false;
  // `made` is needed for an empty skeleton, which would match the untouched cache, where each
  // index is 0 and not the -1 of a missing bone.
  const bool same = made && std::equal(cache.names.begin(), cache.names.end(), s.names.begin(), s.names.end()) &&
                    std::equal(cache.parents.begin(), cache.parents.end(), s.parents.begin(), s.parents.end());
  if (same) return cache;
  made = true;
  cache.names.assign(s.names.begin(), s.names.end());
  cache.parents.assign(s.parents.begin(), s.parents.end());
  for (int role = 0; role < kRoles; ++role) {
    cache.index[static_cast<std::size_t>(role)] = FindBone(s.names, kRoleNames[static_cast<std::size_t>(role)]);
  }
  cache.mask.assign(s.names.size(), 0);
  for (int k = 0; k < kTurned; ++k) {
    const int b = cache.index[static_cast<std::size_t>(kTurnOrder[static_cast<std::size_t>(k)])];
    if (b < 0) continue;
    for (std::size_t i = 0; i < s.names.size(); ++i) {
      if (static_cast<int>(i) == b || Below(s, i, b)) cache.mask[i] |= static_cast<std::uint8_t>(1u << k);
    }
  }
  cache.masks.clear();
  for (std::uint8_t m : cache.mask) {
    if (std::find(cache.masks.begin(), cache.masks.end(), m) == cache.masks.end()) cache.masks.push_back(m);
  }
  return cache;
}

// The first five canonical floats of a fresh standard MT19937 seeded with
// `seed`, as std::generate_canonical<float, 24> gives them. Only the state
// words the first five outputs read are made (0..5 and 397..401), and the
// seed stays for a 0.06 s step of the twitch, so the last draws are kept.
const std::array<float, 5>& TwitchDraws(std::uint32_t seed) {
  static std::uint32_t lastSeed = 0;
  static bool drawn = false;
  static std::array<float, 5> u{};
  if (drawn && seed == lastSeed) return u;
  // Output i reads words i, i + 1 and i + 397, so the fifth needs word 401 and 402 words are
  // enough.
  std::array<std::uint32_t, 402> mt;
  mt[0] = seed;
  for (std::uint32_t i = 1; i < mt.size(); ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
  for (std::size_t i = 0; i < u.size(); ++i) {
    // The twisted words needn't be stored back: these five outputs read only words that the
    // generator has not yet overwritten at that point.
    const std::uint32_t y0 = (mt[i] & 0x80000000u) | (mt[i + 1] & 0x7fffffffu);
    std::uint32_t y = mt[i + 397] ^ (y0 >> 1) ^ ((y0 & 1u) != 0 ? 0x9908b0dfu : 0u);
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    float x = static_cast<float>(y) / 4294967296.0f;
    // A y near the top rounds up to 2^32 as a float, which would give exactly 1; the draws have to
    // stay below 1.
    if (x >= 1.0f) x = std::nextafter(1.0f, 0.0f);
    u[i] = x;
  }
  lastSeed = seed;
  drawn = true;
  return u;
}

glm::mat4 Rotation(float degrees, glm::vec3 axis) { return glm::rotate(glm::mat4(1.0f), degrees * kDegrees, axis); }
glm::mat4 Rx(float degrees) { return Rotation(degrees, {1.0f, 0.0f, 0.0f}); }
glm::mat4 Ry(float degrees) { return Rotation(degrees, {0.0f, 1.0f, 0.0f}); }
glm::mat4 Rz(float degrees) { return Rotation(degrees, {0.0f, 0.0f, 1.0f}); }

// T(d) * m.
inline void MoveBy(glm::mat4& m, glm::vec3 d) {
  const glm::vec4 by(d, 0.0f);
  m[0] += by * m[0].w;
  m[1] += by * m[1].w;
  m[2] += by * m[2].w;
  m[3] += by * m[3].w;
}

}  // namespace

// Rebuilds the matrices from the unmoved sitting pose, so nothing accumulates between ticks. It
// gathers the angles, pivots each turn on its moved joint, applies the combined turns per mask,
// and shifts the face bones last.
void AnimateGhostBones(std::span<const glm::mat4> sitting, const GhostSkeleton& s, const GhostMotion& motion,
                       std::vector<glm::mat4>& out) {
  out.resize(sitting.size());
  if (sitting.empty()) return;
  const BoneLookup& bones = LookUp(s);
  const std::size_t n = sitting.size();
  auto bone = [&](Role role) {
    const int b = bones.index[static_cast<std::size_t>(role)];
    return b >= 0 && static_cast<std::size_t>(b) < n ? b : -1;
  };
  auto maskOf = [&](std::size_t b) -> unsigned { return b < bones.mask.size() ? bones.mask[b] : 0u; };

  const bool selfie = motion.selfieOverride;
  // The sines take the clock as a double, so their arguments stay exact
  // however long the date has been open.
  const double t = selfie ? motion.selfieTime : motion.time;
  const std::array<float, 8>& v = selfie ? motion.selfiePose : motion.pose;
  const bool stare = motion.stare && !selfie;
  const float breath = static_cast<float>(stare ? 0.4 * std::sin(kTwoPi * t / 6.5) : std::sin(kTwoPi * t / 4.2));
  const float sway = stare ? 0.2f : 1.0f;

  // Neck and head later share these angles 40 to 60; a yaw of 10 degrees gives 4 at the neck and 6
  // more at the head.
  float pitch = v[1];
  float roll = v[2];
  float yaw = v[3];
  float jx = 0.0f;
  float jy = 0.0f;
  const float twitch = motion.twitchTimer;
  if (twitch > 0.0f && !selfie) {
    // The random draw holds within a step of 0.06 s: with 0.20 s left, 0.20 / 0.06 = 3.33 gives
    // step 3, and the step number makes the seed.
    const auto step = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::floor(twitch / 0.06f)));
    const std::array<float, 5>& u = TwitchDraws(step * 2654435761u + 7u);
    // Full strength until about 0.105 s are left, then a fade towards 0.3: at 0.03 s it is 0.2 +
    // 0.3 = 0.5.
    const float k = std::min(twitch / 0.15f + 0.3f, 1.0f) * motion.twitchStrength;
    roll += (2.0f * u[0] - 1.0f) * 22.0f * k;
    yaw += (2.0f * u[1] - 1.0f) * 12.0f * k;
    pitch += (2.0f * u[2] - 1.0f) * 9.0f * k;
    jx = (2.0f * u[3] - 1.0f) * 5.0f * k;
    jy = (2.0f * u[4] - 1.0f) * 5.0f * k;
  }
  pitch += static_cast<float>(std::sin(kTwoPi * t / 5.1 + 1.0));
  if (stare) roll += static_cast<float>(4.0 * std::sin(0.35 * t));
  const float swing = static_cast<float>(std::sin(kTwoPi * t / 7.3));

  // The turns, in order, each about its joint as the earlier ones left it.
  const std::array<glm::mat4, kTurned> turns = {
      Rx(0.5f * breath + v[0]) * Rz(0.8f * sway * swing),
      Rx(-0.9f * breath),
      Rz(0.4f * breath + jy),
      Rz(-0.4f * breath - jx),
      Ry(0.4f * yaw) * Rx(0.4f * pitch) * Rz(0.4f * roll),
      Ry(0.6f * yaw) * Rx(0.6f * pitch) * Rz(0.6f * roll),
  };
  std::array<glm::mat4, kTurned> about;
  auto composed = [&](unsigned mask, int below) {
    glm::mat4 m(1.0f);
    for (int k = 0; k < below; ++k) {
      if ((mask >> k) & 1u) m = about[static_cast<std::size_t>(k)] * m;
    }
    return m;
  };
  for (int k = 0; k < kTurned; ++k) {
    const int b = bone(kTurnOrder[static_cast<std::size_t>(k)]);
    about[static_cast<std::size_t>(k)] = glm::mat4(1.0f);
    if (b < 0) continue;
    const std::size_t bu = static_cast<std::size_t>(b);
    // The pivot is the joint after the sitting pose and the earlier turns above it. Taken from the
    // sitting pose alone, the neck would turn about a point the chest has already left.
    const glm::vec3 p(composed(maskOf(bu), k) * sitting[bu] * glm::vec4(BindOf(s, bu), 1.0f));
    about[static_cast<std::size_t>(k)] =
        glm::translate(glm::mat4(1.0f), p) * turns[static_cast<std::size_t>(k)] * glm::translate(glm::mat4(1.0f), -p);
  }
  // Each bone once: its mask's turns and the rise of the whole body.
  const glm::vec3 rise(0.0f, 0.003f * breath, 0.0f);
  // Six bits give 64 possible masks. Entries are filled just for masks that occur, and the loop
  // below reads no others.
  std::array<glm::mat4, 64> byMask;
  for (std::uint8_t m : bones.masks) {
    byMask[m] = composed(m, kTurned);
    MoveBy(byMask[m], rise);
  }
  for (std::size_t b = 0; b < n; ++b) {
    const unsigned m = maskOf(b);
    // Covers bones beyond the lookup too, for which maskOf gives 0 whether or not the list holds
    // that mask.
    if (m == 0) {
      out[b] = sitting[b];
      MoveBy(out[b], rise);
    } else {
      out[b] = byMask[m] * sitting[b];
    }
  }

  // The face moves along the head's axes after the turns (the rise moves
  // the head's position, not its axes).
  const int head = bone(kHead);
  if (head < 0) return;
  const glm::mat4& h = out[static_cast<std::size_t>(head)];
  // The columns are the head's turned axes and keep the sitting pose's scale, so at 90 % the face
  // moves shrink with her.
  const glm::vec3 x(h[0]);
  const glm::vec3 y(h[1]);
  const glm::vec3 z(h[2]);
  auto move = [&](Role role, glm::vec3 d) {
    const int b = bone(role);
    if (b >= 0) MoveBy(out[static_cast<std::size_t>(b)], d);
  };
  const float talk = motion.talking && !selfie ? static_cast<float>(std::abs(std::sin(17.0 * motion.time))) * 0.8f : 0.0f;
  // A pose value of 0.6 with 0.8 from talking makes 1.4 and is held at 1.2.
  const float open = std::clamp(v[5] + talk, 0.0f, 1.2f);
  const float smile = v[4];
  move(kLipDownL, y * (-0.008f * open));
  move(kLipDownR, y * (-0.008f * open));
  move(kLipTopL, y * (0.0015f * open));
  move(kLipTopR, y * (0.0015f * open));
  move(kMouthL, x * (0.003f * smile) + y * (0.004f * smile));
  move(kMouthR, x * (-0.003f * smile) + y * (0.004f * smile));
  if (motion.selfieRunning) {
    const float c = std::max(smile, 0.0f);
    move(kCheek412, x * (-0.001f * c) + y * (0.003f * c) + z * (0.001f * c));
    move(kCheek413, x * (0.001f * c) + y * (0.003f * c) + z * (0.001f * c));
    move(kCheek414, y * (0.002f * c));
    move(kCheek415, y * (0.002f * c));
  }
  float close = v[6];
  // A triangle over the last 0.15 s, fully closed at 0.075 s left: at 0.03 s it is 1 - 0.045 /
  // 0.075 = 0.4. The larger of this and the pose's own value wins, so a blink doesn't open closed
  // lids.
  if (motion.blinkTimer > 0.0f && !selfie) close = std::max(1.0f - std::abs(motion.blinkTimer - 0.075f) / 0.075f, v[6]);
  if (close >= 0.0f) {
    move(kEyeTop, y * (-0.018f * std::min(close, 1.0f)) + z * (0.002f * close));
    move(kEyeDown, y * (0.003f * std::min(close, 1.0f)));
  } else {
    // A negative value widens the eyes: -0.5 moves the top bone up by 0.002 and the lower one down
    // by 0.0015 along the head's Y axis.
    move(kEyeTop, y * (-0.004f * close));
    move(kEyeDown, y * (0.003f * close));
  }
}

void PlaceGhostBones(const glm::mat4& placement, std::span<const glm::mat4> bones, std::vector<glm::mat4>& out) {
  out.resize(bones.size());
  for (std::size_t i = 0; i < bones.size(); ++i) out[i] = placement * bones[i];
}

// --- the date's calls ---------------------------------------------------------------

void NerithDate::FitSittingPose() {
  // A reference to the process-wide fit; SittingPoseFromFit copies it, so the shared matrices stay
  // as fitted.
  const std::vector<glm::mat4>& fit = NerithBathtubFit(vfs_, models_);
  const GhostSkeleton skeleton{boneNames, boneParents, bindPositions};
  if (!SittingPoseFromFit(fit, skeleton, sittingPose, poseDescription)) {
    BuiltInSittingPose();
    return;
  }
  boneMatrices = sittingPose;
}

void NerithDate::BuiltInSittingPose() {
  sittingPose = BuiltInSittingPoseOf(GhostSkeleton{boneNames, boneParents, bindPositions});
  boneMatrices = sittingPose;
  poseDescription = std::string(kBuiltInSittingPoseText);
}

void NerithDate::AnimateGhost(float) {
  // The step length isn't used: the pose follows from the session's current clocks, timers and
  // values, gathered here for AnimateGhostBones.
  GhostMotion motion;
  motion.time = totalTime;
  motion.pose = pose;
  motion.stare = expression == "stare" || expression == "creepy";
  motion.twitchTimer = twitchTimer;
  motion.twitchStrength = twitchStrength;
  motion.blinkTimer = blinkTimer;
  motion.talking = phase == NerithDatePhase::Running && wait == NerithDateWait::Line && speaker == "nerith" &&
                   typed < static_cast<float>(lineLength);
  motion.selfieOverride = selfiePoseOverride;
  motion.selfieTime = selfiePoseTime;
  motion.selfiePose = selfiePose;
  motion.selfieRunning = selfieRunning;
  AnimateGhostBones(sittingPose, GhostSkeleton{boneNames, boneParents, bindPositions}, motion, boneMatrices);
}

}  // namespace hv::game
