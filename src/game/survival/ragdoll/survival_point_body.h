// The survival point body: twenty point masses, one per main bone of the
// enemy skeleton plus one above the head, held together by 45 distance links
// and pulled by damped springs toward the positions the animation gives
// their bones. A living enemy that is shot or shoved gives way and springs
// back without leaving its animation; the poser then bends the pose toward
// the points (SurvivalPoser::FollowBody).
//
// Nodes: 0 waist, 1 spine, 2 chest, 3 neck, 4 head, 5 the crown (no bone,
// 0.18 x scale above the head along the enemy's up), 6-8 left upper arm,
// forearm and hand, 9-11 the right ones, 12-15 left thigh, leg, foot and
// toe, 16-19 the right ones.
//
// Links come in three kinds: ordinary (rest re-measured from the targets on
// every SetTargets), minimum (act only while the nodes are closer than rest;
// rest is a factor of the first measured target distance) and maximum (act
// only while the nodes are farther apart than a fixed rest).
//
// World space, metres, seconds, y up. No gravity acts on the nodes: a node
// on a still target stays exactly there. Main thread only (the survival
// night's tick); no locking.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

struct SurvivalPointBody {
  struct Node {
    std::int32_t bone = -1;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 previousTarget{0.0f};
    float inverseMass = 1.0f;
    float radius = 0.05f;    // m
    float frequency = 3.0f;  // Hz of the spring toward the target
  };

  struct Link {
    std::int32_t a = 0;
    std::int32_t b = 0;
    float rest = 0.0f;       // m, or for a minimum link a factor until measured
    float stiffness = 1.0f;  // fraction of the error corrected per pass
    std::uint8_t minOnly = 0;
    std::uint8_t unmeasured = 1;
    std::uint8_t maxOnly = 0;
  };

  std::vector<Node> nodes;
  std::vector<Link> links;
  std::vector<std::int32_t> nodeOfBone;  // per skeleton bone, -1 none
  std::int32_t headNode = -1;
  std::int32_t crownNode = -1;
  std::int32_t rootNode = -1;
  float maxOffset = 0.0f;  // m, largest node distance from its target after the last step
  float scale = 1.0f;
  bool ready = false;  // targets set at least once

  // Builds the 20 nodes and 45 links for `skeleton` at the enemy's scale.
  // False, with no nodes, when a bone of the node table is missing.
  bool Build(const anim::Skeleton& skeleton, float scale);

  // The animated bone positions (world, one per bone) and the enemy's
  // rotation. The first call puts every node on its target at rest and
  // measures every ordinary and minimum link; later calls re-measure the
  // ordinary links only. A node whose bone is past the list (and the crown)
  // targets the head's position raised along the enemy's up.
  void SetTargets(const std::vector<glm::vec3>& positions, const glm::quat& rotation);

  // Every node closer than `radius` to `centre` gains (1 - d / radius)^2 of
  // `velocityChange`; nothing before the first SetTargets.
  void Blast(const glm::vec3& centre, const glm::vec3& velocityChange, float radius);

  // Advances the nodes by dt seconds in sub-steps of at most 1/240 s (at
  // most 12): each node rides along with its moving target, springs toward
  // it, the links are relaxed and the floor holds it up. An empty callback
  // reads as a ground at -1e9. Nothing when dt <= 0, without nodes or
  // before the first SetTargets.
  void Step(float dt, const SurvivalRagdoll::GroundHeightFn& ground);

  // Four passes of link projection, each in link order.
  void Relax();

  // The number of sub-steps Step takes for dt (> 0): ceil(dt / (1/240 s)),
  // 1..12.
  static int SubSteps(float dt);

  // -1 when the bone is negative or past `nodeOfBone`.
  int NodeOfBone(int bone) const;
  // The position of the bone's node; false, `out` untouched, without one.
  bool BonePosition(int bone, glm::vec3& out) const;
  // The positions of the crown and root nodes; zero without them.
  glm::vec3 CrownPosition() const;
  glm::vec3 RootPosition() const;

  // Appends a node for the named bone (bone -1 when the skeleton lacks it)
  // of `mass` kg, radius x `scale` and the spring `frequency`.
  void AddNode(const anim::Skeleton& skeleton, std::string_view boneName, float mass, float radius, float frequency);
};

}  // namespace hv::game
