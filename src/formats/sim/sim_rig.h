// Rig simulation definitions (.sim files): the rigid bodies, their collision
// shapes and the joints between them that make a model's loose parts (cloth,
// hair, straps, hanging props) swing with its skeleton.
//
// A .sim file is a zelk2 entity data set (formats/entity/zelk2.h). The entity
// graph that the reader follows (first entity of each root class wins):
//
//   SimOnPhysics
//     simRootBones, simBones, simTransBones, simHitBones: map name -> unit
//       unit: body -> PhRigidBodyParam (one of PhObjectDesc.bodies)
//             param -> entity with "boneName" (empty: the map key names the bone)
//             bodyOffsetPos (vector), offsetRot (quaternion)
//             constraint -> one of PhObjectDesc.constraints
//     controls: list; each SimWindControl has bones (strings) and
//       controlParam -> entity with "coefficient"
//     engineParam -> entity with "convertMoveToWind"
//   PhObjectDesc
//     bodies: list of PhRigidBodyParam, each optionally followed by one
//       PhPrimitiveShapeParam (its shape: type, size, offset, rotation)
//     constraints: list; element k joins bodyIndices[2k] (the child, which
//       must be dynamic) to bodyIndices[2k + 1] (its parent)
//
// Missing properties take their defaults; integers come through zelk2's
// saturating GetInt (floats truncated, NaN 0); every quaternion is
// normalised, a zero one reads as the identity. The reader never throws: a
// file it cannot use gives false with one of four reasons. A filled rig is
// only read afterwards and may be shared between models.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace hv::zelk2 {
class DataSetFile;
}

namespace hv::anim {

struct SimBody {
  std::string boneName;
  bool dynamic = false;  // "motionType" 2: simulated; otherwise it follows its bone
  bool hit = false;      // named by "simHitBones"
  bool wind = false;     // dynamic and listed by a SimWindControl
  bool noGravity = false;
  float mass = 1.0f;
  float linearDamping = 0.0f;   // fraction of the speed lost per second
  float angularDamping = 0.0f;
  float maxLinearSpeed = 100.0f;   // metres per second
  float maxAngularSpeed = 180.0f;  // degrees per second
  std::int32_t collisionId = 0;
  float permittedDepth = 0.0f;
  glm::vec3 bodyOffsetPosition{0.0f};  // the body relative to its bone
  glm::quat bodyOffsetRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 defaultPosition{0.0f};  // rest pose, model space
  glm::quat defaultRotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t shapeType = 0;  // 2 box, 5 capsule, else sphere
  glm::vec3 shapeSize{0.0f};   // x radius, y capsule half-length; box half extents
  glm::vec3 shapeOffset{0.0f};
  glm::quat shapeRotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t parent = -1;
  std::int32_t constraint = -1;
};

struct SimConstraint {
  std::int32_t bodyA = -1;  // the child (dynamic)
  std::int32_t bodyB = -1;  // its parent
  glm::vec3 pivot{0.0f};    // rest pose, model space
  glm::vec3 refA{0.0f, -1.0f, 0.0f};  // cone axis on the child's side, rest pose
  glm::vec3 refB{0.0f, -1.0f, 0.0f};  // and on the parent's side
  bool limited = false;
  float limit = 0.0f;  // degrees, half-angle of the swing cone
  bool stopTwist = true;
};

class SimRig {
 public:
  std::string name;  // the file's path, for log lines
  std::vector<SimBody> bodies;
  std::vector<SimConstraint> constraints;
  // Simulated bodies whose chain of dynamic parents ends at a keyframed
  // body, parents before children (stable by depth).
  std::vector<std::int32_t> order;
  std::vector<std::int32_t> keyframedHit;
  float windCoefficient = 1.0f;
  bool convertMoveToWind = false;
};

// HV_SIM, read once: exactly "0", "false" or "off" switches the rig
// simulation off; anything else, or unset, leaves it on.
bool SimEnabled();
// The same rule over a given value (null: unset).
bool ParseSimEnabled(const char* value);

// Fills `rig` from a .sim file's bytes; `name` names it in the log. False,
// with the reason in `error` when given: "not a zelk2 file", "no
// SimOnPhysics or PhObjectDesc", "no rigid bodies", "no dynamic body with a
// parent" (the summary line "sim: ..." is written before that last one). A
// rig that failed may hold partial lists; callers drop it.
bool ReadSimRig(SimRig& rig, std::string_view name, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Where a posed model's .sim file is: the first string element (of any
// property of any entity, in file order) of its parts file that ends in
// ".sim"; without one, beside the model: "A/B/m.fmdl" gives
// "A/Zelk_Files/m_s00.sim". Empty when neither applies (a model path with
// fewer than two folders or no extension). `parts` may be null.
std::string SimulationFileFor(const zelk2::DataSetFile* parts, std::string_view modelPath);

}  // namespace hv::anim
