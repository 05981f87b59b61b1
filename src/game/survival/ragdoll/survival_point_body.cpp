/*
 * Lets a set of linked points follow an animation and give way to pushes. Build lays out nodes and
 * links, SetTargets brings in the animated positions and measures the links, and Step moves the
 * nodes, calling Relax in each sub-step. Blast only changes velocities, which the next Step turns
 * into motion. Build clears the ready flag and the first SetTargets raises it; until then Blast
 * and Step do nothing. Call SetTargets before each Step, since Step carries the nodes over the
 * whole way from the previous target to the new one.
 */
#include "game/survival/ragdoll/survival_point_body.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace hv::game {

namespace {

constexpr float kLowestGround = -1e9f;
constexpr int kMostSubSteps = 12;
constexpr float kLongestSubStep = 0.004166667f;  // 1/240 s
constexpr float kSpringDamping = 1.1f;  // x omega: a damping ratio of 0.55
constexpr float kDrag = 0.4f;           // 1/s
constexpr float kFloorSlide = 14.0f;    // 1/s, horizontal decay on the floor
// Caps the upward speed that a floor correction leaves behind: a node lifted 0.05 m within 1/240 s
// would otherwise leave the floor at 12 m/s.
constexpr float kFloorRise = 1.5f;      // m/s, fastest rise off the floor
constexpr float kCrownHeight = 0.18f;   // m x scale above the head
constexpr int kRelaxPasses = 4;

struct NodeRow {
  const char* bone;
  float mass, radius, frequency;
};

// Nodes 0-4, then (after the crown) 6-19.
constexpr NodeRow kTrunk[5] = {
    {"SKL_000_WAIST", 11.0f, 0.14f, 5.0f}, {"SKL_001_SPINE", 9.0f, 0.13f, 3.2f}, {"SKL_002_CHEST", 11.0f, 0.15f, 2.6f},
    {"SKL_003_NECK", 2.0f, 0.06f, 2.6f},   {"SKL_004_HEAD", 4.5f, 0.11f, 2.2f},
};
// Row i becomes node 6 + i. kLinkTable names nodes by these numbers, so moving a row here ties its
// links to other bones.
constexpr NodeRow kLimbs[14] = {
    {"SKL_011_LUARM", 2.5f, 0.06f, 3.0f},   {"SKL_012_LFARM", 1.8f, 0.05f, 2.7f},  {"SKL_013_LHAND", 0.6f, 0.05f, 2.4f},
    {"SKL_021_RUARM", 2.5f, 0.06f, 3.0f},   {"SKL_022_RFARM", 1.8f, 0.05f, 2.7f},  {"SKL_023_RHAND", 0.6f, 0.05f, 2.4f},
    {"SKL_030_LTHIGH", 8.0f, 0.09f, 6.5f},  {"SKL_031_LLEG", 4.0f, 0.06f, 8.0f},   {"SKL_032_LFOOT", 1.2f, 0.05f, 10.0f},
    {"SKL_033_LTOE", 0.4f, 0.035f, 10.0f},  {"SKL_040_RTHIGH", 8.0f, 0.09f, 6.5f}, {"SKL_041_RLEG", 4.0f, 0.06f, 8.0f},
    {"SKL_042_RFOOT", 1.2f, 0.05f, 10.0f},  {"SKL_043_RTOE", 0.4f, 0.035f, 10.0f},
};

enum Kind : std::uint8_t { kOrdinary, kMinimum, kMaximum };

struct LinkRow {
  std::int8_t a, b;
  Kind kind;
  float value;  // stiffness (ordinary), factor (minimum), rest x scale (maximum)
};

// The order counts too: Relax goes through the links in this order, and later links see positions
// that earlier ones have moved.
constexpr LinkRow kLinkTable[45] = {
    // The trunk and the crown.
    {1, 0, kOrdinary, 1.0f}, {2, 1, kOrdinary, 1.0f}, {3, 2, kOrdinary, 1.0f}, {4, 3, kOrdinary, 1.0f},
    {5, 4, kOrdinary, 1.0f}, {5, 3, kOrdinary, 1.0f},
    // The left limbs; the minimum links keep knee, elbow and leg from folding flat.
    {6, 2, kOrdinary, 1.0f}, {7, 6, kOrdinary, 1.0f}, {8, 7, kOrdinary, 1.0f}, {12, 0, kOrdinary, 1.0f},
    {13, 12, kOrdinary, 1.0f}, {14, 13, kOrdinary, 1.0f}, {15, 14, kOrdinary, 1.0f}, {12, 14, kMinimum, 0.55f},
    {6, 8, kMinimum, 0.35f}, {0, 14, kMinimum, 0.5f},
    // The right limbs.
    {9, 2, kOrdinary, 1.0f}, {10, 9, kOrdinary, 1.0f}, {11, 10, kOrdinary, 1.0f}, {16, 0, kOrdinary, 1.0f},
    {17, 16, kOrdinary, 1.0f}, {18, 17, kOrdinary, 1.0f}, {19, 18, kOrdinary, 1.0f}, {16, 18, kMinimum, 0.55f},
    {9, 11, kMinimum, 0.35f}, {0, 18, kMinimum, 0.5f},
    // Hip braces.
    {0, 12, kOrdinary, 1.0f}, {0, 16, kOrdinary, 1.0f}, {1, 12, kOrdinary, 1.0f}, {1, 16, kOrdinary, 1.0f},
    {12, 16, kOrdinary, 1.0f},
    // Shoulder braces.
    {2, 6, kOrdinary, 1.0f}, {2, 9, kOrdinary, 1.0f}, {3, 6, kOrdinary, 1.0f}, {3, 9, kOrdinary, 1.0f},
    {6, 9, kOrdinary, 1.0f},
    // Soft links across the body.
    {0, 2, kOrdinary, 0.35f}, {12, 6, kOrdinary, 0.2f}, {16, 9, kOrdinary, 0.2f}, {12, 9, kOrdinary, 0.15f},
    {16, 6, kOrdinary, 0.15f}, {4, 2, kOrdinary, 0.3f},
    // The head never closer to the waist than 0.7 of its animated distance.
    {0, 4, kMinimum, 0.7f},
    // The feet and the knees never farther apart than a stride.
    {14, 18, kMaximum, 0.85f}, {13, 17, kMaximum, 0.6f},
};

}  // namespace

void SurvivalPointBody::AddNode(const anim::Skeleton& skeleton, std::string_view boneName, float mass, float radius,
                                float frequency) {
  Node n;
  n.bone = skeleton.FindBone(boneName);
  n.inverseMass = 1.0f / mass;
  n.radius = radius * scale;
  n.frequency = frequency;
  nodes.push_back(n);
}

bool SurvivalPointBody::Build(const anim::Skeleton& skeleton, float enemyScale) {
  nodes.clear();
  links.clear();
  scale = enemyScale;
  // Makes the next SetTargets place the nodes afresh instead of letting them spring over from
  // older positions.
  ready = false;

  for (const NodeRow& r : kTrunk) AddNode(skeleton, r.bone, r.mass, r.radius, r.frequency);
  // The crown has to be added between the two tables to become node 5. Its bone stays -1, which
  // makes SetTargets give it the raised head position.
  Node crown;
  crown.inverseMass = 1.0f;
  crown.radius = 0.08f * scale;
  crown.frequency = 2.2f;
  nodes.push_back(crown);
  for (const NodeRow& r : kLimbs) AddNode(skeleton, r.bone, r.mass, r.radius, r.frequency);

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i != 5 && nodes[i].bone < 0) {
      nodes.clear();
      return false;
    }
  }

  nodeOfBone.assign(skeleton.BoneCount(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::int32_t bone = nodes[i].bone;
    if (bone >= 0 && static_cast<std::size_t>(bone) < nodeOfBone.size())
      nodeOfBone[static_cast<std::size_t>(bone)] = static_cast<std::int32_t>(i);
  }
  headNode = 4;
  crownNode = 5;
  rootNode = 0;

  links.reserve(std::size(kLinkTable));
  for (const LinkRow& r : kLinkTable) {
    Link l;
    l.a = r.a;
    l.b = r.b;
    switch (r.kind) {
      case kOrdinary: l.stiffness = r.value; break;
      // Until SetTargets multiplies it by a distance, rest holds the bare factor. The stiffness
      // keeps its default of 1.
      case kMinimum:
        l.rest = r.value;
        l.minOnly = 1;
        break;
      // A maximum link has its length at once: for the feet 0.85 m at scale 1 and 1.02 m at scale
      // 1.2. SetTargets passes over it.
      case kMaximum:
        l.rest = r.value * scale;
        l.unmeasured = 0;
        l.maxOnly = 1;
        break;
    }
    links.push_back(l);
  }
  return true;
}

void SurvivalPointBody::SetTargets(const std::vector<glm::vec3>& positions, const glm::quat& rotation) {
  const std::size_t count = positions.size();
  const auto inList = [count](std::int32_t bone) { return bone >= 0 && static_cast<std::size_t>(bone) < count; };
  // The crown rule: above the head along the enemy's up. A head whose bone
  // is past the list too has no position to start from.
  glm::vec3 crown(0.0f);
  if (headNode >= 0 && static_cast<std::size_t>(headNode) < nodes.size()) {
    const std::int32_t headBone = nodes[static_cast<std::size_t>(headNode)].bone;
    if (inList(headBone))
      crown = positions[static_cast<std::size_t>(headBone)] + rotation * glm::vec3(0.0f, kCrownHeight * scale, 0.0f);
  }

  for (Node& n : nodes) {
    const glm::vec3 target = inList(n.bone) ? positions[static_cast<std::size_t>(n.bone)] : crown;
    // Once ready, only the targets change here. Position and velocity are left to Step, so a push
    // outlasts new targets.
    if (ready) {
      n.previousTarget = n.target;
      n.target = target;
    } else {
      n.previousTarget = n.target = n.position = target;
      n.velocity = glm::vec3(0.0f);
    }
  }

  const std::size_t nodeCount = nodes.size();
  for (Link& l : links) {
    if (l.maxOnly || l.a < 0 || l.b < 0 || static_cast<std::size_t>(l.a) >= nodeCount ||
        static_cast<std::size_t>(l.b) >= nodeCount)
      continue;
    const float d =
        glm::length(nodes[static_cast<std::size_t>(l.b)].target - nodes[static_cast<std::size_t>(l.a)].target);
    if (!l.minOnly) {
      // The factor becomes metres just once: 0.55 between thigh and foot, with 0.80 m between
      // their targets, gives 0.44 m. Clearing the flag keeps the next call from multiplying that
      // length by a distance again.
      l.rest = d;
    } else if (l.unmeasured) {
      l.rest *= d;
      l.unmeasured = 0;
    }
  }
  ready = true;
}

void SurvivalPointBody::Blast(const glm::vec3& centre, const glm::vec3& velocityChange, float radius) {
  if (nodes.empty() || !ready) return;
  for (Node& n : nodes) {
    const float d = glm::length(centre - n.position);
    // The negated test also skips a NaN distance and a radius of zero, which would divide by zero
    // below. At d = 0.5 and radius 1 a node gains 0.25 of the change, whatever its mass.
    if (!(d < radius)) continue;
    const float f = 1.0f - d / radius;
    n.velocity += f * f * velocityChange;
  }
}

// Moves positions only; Step works out the velocities afterwards from where the nodes ended.
// Stiffness adds up over the passes: a link of 0.2, taken alone, has 0.8^4 or about 0.41 of its
// error left after four.
void SurvivalPointBody::Relax() {
  Node* node = nodes.data();
  const std::size_t count = nodes.size();
  for (int pass = 0; pass < kRelaxPasses; ++pass) {
    for (const Link& l : links) {
      if (l.a < 0 || l.b < 0 || static_cast<std::size_t>(l.a) >= count || static_cast<std::size_t>(l.b) >= count)
        continue;
      Node& a = node[l.a];
      Node& b = node[l.b];
      const glm::vec3 d = b.position - a.position;
      const float length = std::sqrt(glm::dot(d, d));
      if (length < 1e-6f || (l.minOnly && length >= l.rest) || (l.maxOnly && length <= l.rest)) continue;
      const float wa = a.inverseMass, wb = b.inverseMass;
      if (wa + wb <= 0.0f) continue;
      // The lighter node moves more. A thigh of 8 kg and a leg of 4 kg, 0.44 m apart with a rest
      // of 0.40 m, close the 0.04 m by moving 0.0133 m and 0.0267 m. When the nodes are too close,
      // k is negative and they part.
      const float k = ((length - l.rest) / length) * l.stiffness / (wa + wb);
      a.position += wa * k * d;
      b.position -= wb * k * d;
    }
  }
}

// 0.02 s gives 4.8, rounded up to 5 sub-steps of 0.004 s. The cap makes sub-steps longer for a
// slow frame: 0.1 s is cut into 12 of about 0.0083 s.
int SurvivalPointBody::SubSteps(float dt) {
  const float n = std::ceil(dt / kLongestSubStep);
  // Written so that NaN counts as one sub-step.
  if (!(n >= 1.0f)) return 1;
  return n >= static_cast<float>(kMostSubSteps) ? kMostSubSteps : static_cast<int>(n);
}

void SurvivalPointBody::Step(float dt, const SurvivalRagdoll::GroundHeightFn& ground) {
  if (nodes.empty() || !(dt > 0.0f) || !ready) return;
  const int n = SubSteps(dt);
  const float h = dt / static_cast<float>(n);
  const std::size_t count = nodes.size();

  // The built body has 20 nodes: a record laid out otherwise takes the heap.
  constexpr std::size_t kOnStack = 32;
  std::array<float, kOnStack> floorsOnStack;
  std::array<glm::vec3, kOnStack> startsOnStack;
  std::vector<float> floorsOnHeap;
  std::vector<glm::vec3> startsOnHeap;
  float* floors = floorsOnStack.data();
  glm::vec3* starts = startsOnStack.data();
  if (count > kOnStack) {
    floorsOnHeap.resize(count);
    startsOnHeap.resize(count);
    floors = floorsOnHeap.data();
    starts = startsOnHeap.data();
  }
  // The ground is asked once per node, where the node stands before the step; the sub-steps reuse
  // that height even while the node travels sideways.
  for (std::size_t i = 0; i < count; ++i) floors[i] = ground ? ground(nodes[i].position) : kLowestGround;

  const float drag = std::exp(-kDrag * h);
  const float slide = std::exp(-kFloorSlide * h);
  const float inverseH = 1.0f / h;
  for (int s = 0; s < n; ++s) {
    const float u0 = static_cast<float>(s) / static_cast<float>(n);
    const float u1 = static_cast<float>(s + 1) / static_cast<float>(n);
    for (std::size_t i = 0; i < count; ++i) {
      Node& node = nodes[i];
      const glm::vec3 t0 = node.previousTarget * (1.0f - u0) + node.target * u0;
      const glm::vec3 t1 = node.previousTarget * (1.0f - u1) + node.target * u1;
      // The ride adds the target's own motion to the position but not to the velocity. As starts
      // is taken after it, the velocity worked out below stays relative to the target, and a
      // walking enemy does not drag its points behind.
      node.position += t1 - t0;
      starts[i] = node.position;
      const float omega = glm::two_pi<float>() * node.frequency;
      const glm::vec3 a = -omega * omega * (node.position - t1) - kSpringDamping * omega * node.velocity;
      // The velocity is updated before the position uses it (semi-implicit Euler); the reverse
      // order would feed energy into the stiff springs.
      node.velocity += a * h;
      node.velocity *= drag;
      node.position += node.velocity * h;
    }
    Relax();
    for (std::size_t i = 0; i < count; ++i) {
      Node& node = nodes[i];
      // The floor is never higher than the animated point: with the ground at 0, a radius of 0.05
      // and a target at 0.03, it lies at 0.03. Otherwise a foot animated close to the ground would
      // be pushed off its target.
      const float floor = std::min(floors[i] + node.radius, node.target.y);
      const bool onFloor = node.position.y < floor;
      if (onFloor) node.position.y = floor;
      // Replaces the spring's velocity with the distance really covered, so that corrections by
      // the links and the floor count as speed too. Without this a node held back by a link would
      // keep driving against it.
      node.velocity = (node.position - starts[i]) * inverseH;
      if (onFloor) {
        node.velocity.y = std::clamp(node.velocity.y, 0.0f, kFloorRise);
        node.velocity.x *= slide;
        node.velocity.z *= slide;
      }
    }
  }

  float largest = 0.0f;
  for (const Node& node : nodes) largest = std::max(largest, glm::length(node.target - node.position));
  maxOffset = largest;
}

int SurvivalPointBody::NodeOfBone(int bone) const {
  if (bone < 0 || static_cast<std::size_t>(bone) >= nodeOfBone.size()) return -1;
  return nodeOfBone[static_cast<std::size_t>(bone)];
}

bool SurvivalPointBody::BonePosition(int bone, glm::vec3& out) const {
  const int node = NodeOfBone(bone);
  // The index is checked against nodes as well, because a failed Build empties nodes and leaves
  // nodeOfBone as it was.
  if (node < 0 || static_cast<std::size_t>(node) >= nodes.size()) return false;
  out = nodes[static_cast<std::size_t>(node)].position;
  return true;
}

glm::vec3 SurvivalPointBody::CrownPosition() const {
  return crownNode >= 0 && static_cast<std::size_t>(crownNode) < nodes.size()
             ? nodes[static_cast<std::size_t>(crownNode)].position
             : glm::vec3(0.0f);
}

glm::vec3 SurvivalPointBody::RootPosition() const {
  return rootNode >= 0 && static_cast<std::size_t>(rootNode) < nodes.size()
             ? nodes[static_cast<std::size_t>(rootNode)].position
             : glm::vec3(0.0f);
}

}  // namespace hv::game
