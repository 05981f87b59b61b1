/*
 * Turns a .sim entity data set into a flat SimRig whose bodies and constraints refer to each other
 * by index instead of by entity pointer, and finds the path of such a file for a model. ReadSimRig
 * works in passes that depend on their order: bodies and constraints are numbered first, then the
 * units attach bones and joints to those numbers, then wind is matched by bone name and parents
 * are taken from the constraints. BodyDepths then uses the parents and bone names to build the
 * simulation order. The small readers at the top replace non-finite numbers before they are stored
 * in the rig.
 */
#include "formats/sim/sim_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "formats/entity/zelk2.h"

namespace hv::anim {
namespace {

using zelk2::DataSetFile;
using zelk2::Entity;

// The result points into set.entities, so it is usable only while the data set lives and its
// entity list is unchanged.
const Entity* FirstOfClass(const DataSetFile& set, std::string_view className) {
  for (const Entity& e : set.entities)
    if (e.className == className) return &e;
  return nullptr;
}

// The file's numbers reach the simulation every step: a NaN or infinite
// value reads as the field's default, since one would spread to every body
// and bone it touches.
float Float(const DataSetFile& set, const Entity& e, std::string_view name, float fallback) {
  const float v = set.GetFloat(e, name, 0, fallback);
  return std::isfinite(v) ? v : fallback;
}

bool Finite(const glm::vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// A vector with a NaN or infinite element reads as zero.
glm::vec3 Vec3(const DataSetFile& set, const Entity& e, std::string_view name) {
  // The test covers all four elements, so a non-finite w zeroes the vector even though only x, y
  // and z are kept.
  const glm::vec4 v = set.GetVector(e, name, 0);
  return Finite(v) ? glm::vec3(v) : glm::vec3(0.0f);
}

// A missing, zero, NaN or infinite quaternion reads as the identity.
glm::quat Quat(const DataSetFile& set, const Entity& e, std::string_view name) {
  const glm::vec4 v = set.GetVector(e, name, 0);
  return Finite(v) ? NormalizedOrIdentity(v) : IdentityQuat();
}

// The resolved entities of a list property, in element order (null for
// elements that resolve to nothing).
std::vector<const Entity*> EntityList(const DataSetFile& set, const Entity& e, std::string_view name) {
  // Null elements are kept so that positions still match the file: constraint k is paired with
  // bodyIndices[2k] and [2k + 1], and dropping an element would shift every later pair.
  std::vector<const Entity*> out;
  const zelk2::Property* p = set.FindProperty(e, name);
  if (p == nullptr) return out;
  out.reserve(p->Count());
  for (std::size_t i = 0; i < p->Count(); ++i) out.push_back(set.ResolveEntityRef(*p, i));
  return out;
}

// Fills only what the body entity itself holds. The bone name, offsets, hit and wind marks, parent
// and constraint come from later passes of ReadSimRig.
void ReadBody(const DataSetFile& set, const Entity& e, SimBody& b) {
  b.mass = Float(set, e, "mass", 1.0f);
  b.linearDamping = Float(set, e, "linearVelocityDamp", 0.0f);
  b.angularDamping = Float(set, e, "angularVelocityDamp", 0.0f);
  b.maxLinearSpeed = Float(set, e, "maxLinearVelocity", 100.0f);
  b.maxAngularSpeed = Float(set, e, "maxAngularVelocity", 180.0f);
  b.collisionId = set.GetInt(e, "collisionId", 0, 0);
  b.permittedDepth = Float(set, e, "permittedDepth", 0.0f);
  b.dynamic = set.GetInt(e, "motionType", 0, 0) == 2;
  b.noGravity = set.GetBool(e, "isNoGravity", 0, false);
  b.defaultPosition = Vec3(set, e, "defaultPosition");
  b.defaultRotation = Quat(set, e, "defaultRotation");
}

// Called only for bodies that have a shape entity; the others keep SimBody's defaults, type 0 with
// zero size.
void ReadShape(const DataSetFile& set, const Entity& e, SimBody& b) {
  b.shapeType = set.GetInt(e, "type", 0, 0);
  b.shapeSize = Vec3(set, e, "size");
  b.shapeOffset = Vec3(set, e, "offset");
  b.shapeRotation = Quat(set, e, "rotation");
}

// Depth of each body in the body tree (see SimRig::order): 0 for keyframed
// bodies, parent + 1 for dynamic ones with a parent and a bone name, none
// (-1) otherwise or when a parent chain runs longer than the body count.
std::vector<std::int32_t> BodyDepths(const std::vector<SimBody>& bodies) {
  // kUnknown marks a body not decided yet and kNone one that is decided to have no depth. Keeping
  // them apart lets later walks stop at a finished body instead of climbing its chain again.
  constexpr std::int32_t kUnknown = -2, kNone = -1;
  const std::size_t n = bodies.size();
  std::vector<std::int32_t> depth(n, kUnknown);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < n; ++start) {
    chain.clear();
    std::size_t j = start;
    std::int32_t base = kNone;
    // Walk up until a body whose depth is known or decided.
    while (true) {
      if (depth[j] != kUnknown) {
        base = depth[j];
        break;
      }
      const SimBody& b = bodies[j];
      if (!b.dynamic) {
        depth[j] = 0;
        base = 0;
        break;
      }
      // A walk that has collected n bodies without reaching a keyframed one must have met a body
      // twice, so the size test ends parent loops. With two bodies that are each other's parent,
      // the chain holds both, the third step stops, and both get -1.
      if (b.parent < 0 || b.boneName.empty() || chain.size() >= n) {
        base = kNone;
        break;
      }
      chain.push_back(j);
      j = static_cast<std::size_t>(b.parent);
    }
    // Bodies of the chain take base + 1, base + 2, ... from the top down;
    // a failed chain leaves them all without depth.
    for (std::size_t k = chain.size(); k-- > 0;) {
      if (base >= 0) ++base;
      depth[chain[k]] = base;
    }
    // A start body that stops the walk at once is not in the chain and would stay unknown. One
    // that stops a walk further up is settled when its own turn as start comes.
    if (depth[start] == kUnknown) depth[start] = kNone;
  }
  return depth;
}

}  // namespace

// The comparison is exact and case-sensitive, so "OFF" or an empty value leaves the simulation on.
bool ParseSimEnabled(const char* value) {
  if (value == nullptr) return true;
  return std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0 && std::strcmp(value, "off") != 0;
}

bool SimEnabled() {
  // The static is initialised on the first call, once even if several threads race; a later change
  // of the variable has no effect.
  static const bool on = ParseSimEnabled(std::getenv("HV_SIM"));
  return on;
}

bool ReadSimRig(SimRig& rig, std::string_view name, std::span<const std::uint8_t> bytes, std::string* error) {
  auto fail = [error](const char* reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  // Earlier contents are dropped before anything can fail, so a reused rig never mixes two files.
  rig.name = std::string(name);
  rig.bodies.clear();
  rig.constraints.clear();
  rig.order.clear();
  rig.keyframedHit.clear();
  rig.windCoefficient = 1.0f;
  rig.convertMoveToWind = false;

  DataSetFile set;
  if (!set.Load(name, bytes)) return fail("not a zelk2 file");
  const Entity* root = FirstOfClass(set, "SimOnPhysics");
  const Entity* desc = FirstOfClass(set, "PhObjectDesc");
  if (root == nullptr || desc == nullptr) return fail("no SimOnPhysics or PhObjectDesc");

  // Bodies, each with the shape entity that follows it.
  std::unordered_map<const Entity*, std::int32_t> bodyOf;
  std::vector<const Entity*> shapes;
  for (const Entity* e : EntityList(set, *desc, "bodies")) {
    if (e == nullptr) continue;
    if (e->className == "PhRigidBodyParam") {
      SimBody b;
      ReadBody(set, *e, b);
      // emplace keeps the first index if the list names the same entity twice; units then attach
      // to the first copy and the second stays without a bone name.
      bodyOf.emplace(e, static_cast<std::int32_t>(rig.bodies.size()));
      rig.bodies.push_back(std::move(b));
      // shapes runs parallel to rig.bodies. The null entry means this body still waits for a
      // shape, so a second shape entity before the next body is ignored.
      shapes.push_back(nullptr);
    } else if (e->className == "PhPrimitiveShapeParam" && !shapes.empty() && shapes.back() == nullptr) {
      shapes.back() = e;
    }
  }
  if (rig.bodies.empty()) return fail("no rigid bodies");
  for (std::size_t j = 0; j < rig.bodies.size(); ++j)
    if (shapes[j] != nullptr) ReadShape(set, *shapes[j], rig.bodies[j]);

  // Constraints.
  std::unordered_map<const Entity*, std::int32_t> constraintOf;
  const std::vector<const Entity*> constraintEntities = EntityList(set, *desc, "constraints");
  for (std::size_t k = 0; k < constraintEntities.size(); ++k) {
    SimConstraint c;
    // A missing index reads as -1, which the parent pass rejects.
    c.bodyA = set.GetInt(*desc, "bodyIndices", 2 * k, -1);
    c.bodyB = set.GetInt(*desc, "bodyIndices", 2 * k + 1, -1);
    if (const Entity* e = constraintEntities[k]) {
      c.pivot = Vec3(set, *e, "defaultPosition");
      c.refA = Vec3(set, *e, "refA");
      c.refB = Vec3(set, *e, "refB");
      c.limited = set.GetBool(*e, "limitedFlag", 0, false);
      c.limit = Float(set, *e, "limit", 0.0f);
      c.stopTwist = set.GetBool(*e, "stopTwistFlag", 0, true);
      constraintOf.emplace(e, static_cast<std::int32_t>(k));
    }
    // Pushed even for a null entity, so an index into rig.constraints equals the element's
    // position in the file's list.
    rig.constraints.push_back(c);
  }

  // Bone units: the bone each body drives, its offset and its joint.
  std::size_t units = 0;
  for (const char* mapName : {"simRootBones", "simBones", "simTransBones", "simHitBones"}) {
    const bool hitMap = std::string_view(mapName) == "simHitBones";
    // A body named by several units takes its bone name and offsets from the last one read, as the
    // four maps are visited in the order given. The hit mark is only ever set, and a joint is
    // replaced only by another that is found.
    for (const auto& [key, unit] : set.GetEntityMap(*root, mapName)) {
      if (unit == nullptr) continue;
      const Entity* bodyEntity = set.GetEntityRef(*unit, "body", 0);
      const auto found = bodyOf.find(bodyEntity);
      if (bodyEntity == nullptr || found == bodyOf.end()) continue;
      SimBody& b = rig.bodies[static_cast<std::size_t>(found->second)];
      const Entity* param = set.GetEntityRef(*unit, "param", 0);
      b.boneName = param != nullptr ? set.GetString(*param, "boneName", 0) : std::string();
      if (b.boneName.empty()) b.boneName = key;
      b.bodyOffsetPosition = Vec3(set, *unit, "bodyOffsetPos");
      b.bodyOffsetRotation = Quat(set, *unit, "offsetRot");
      if (hitMap) b.hit = true;
      // constraintOf never holds a null key, so a unit without a constraint finds nothing and
      // leaves the body's joint as it was.
      const auto joint = constraintOf.find(set.GetEntityRef(*unit, "constraint", 0));
      if (joint != constraintOf.end()) b.constraint = joint->second;
      ++units;
    }
  }

  // Wind.
  std::set<std::string, std::less<>> windBones;
  for (const Entity* control : EntityList(set, *root, "controls")) {
    if (control == nullptr || control->className != "SimWindControl") continue;
    if (const zelk2::Property* bones = set.FindProperty(*control, "bones"))
      for (std::size_t i = 0; i < bones->Count(); ++i) windBones.insert(set.StringElement(*bones, i));
    // Each wind control with a parameter entity overwrites the coefficient, so the last one in the
    // list decides it for the whole rig.
    if (const Entity* param = set.GetEntityRef(*control, "controlParam", 0))
      rig.windCoefficient = Float(set, *param, "coefficient", 1.0f);
  }
  if (const Entity* engine = set.GetEntityRef(*root, "engineParam", 0))
    rig.convertMoveToWind = set.GetBool(*engine, "convertMoveToWind", 0, false);
  // Has to follow the unit pass, since the match is by the bone name given there.
  for (SimBody& b : rig.bodies)
    if (b.dynamic && windBones.count(b.boneName) != 0) b.wind = true;

  // Parents: a unit's constraint picks the joint, else the first constraint
  // naming the body as its child.
  const auto n = static_cast<std::int32_t>(rig.bodies.size());
  for (std::size_t k = 0; k < rig.constraints.size(); ++k) {
    const SimConstraint& c = rig.constraints[k];
    // Only indices that pass here become parents, which lets BodyDepths follow them without a
    // range check; a body joined to itself is skipped as well.
    if (c.bodyA < 0 || c.bodyA >= n || c.bodyB < 0 || c.bodyB >= n || c.bodyA == c.bodyB) continue;
    SimBody& a = rig.bodies[static_cast<std::size_t>(c.bodyA)];
    // The first fitting constraint wins, and a joint chosen by a unit shuts out the others. If
    // body 3's unit picked constraint 5, constraint 2 is passed over even if it names 3 as its
    // child. If 5 does not name it so, the body gets no parent and drops out of the order.
    if (!a.dynamic || a.parent >= 0 || (a.constraint >= 0 && a.constraint != static_cast<std::int32_t>(k))) continue;
    a.parent = c.bodyB;
    a.constraint = static_cast<std::int32_t>(k);
  }

  // Simulation order and the keyframed hit bodies.
  const std::vector<std::int32_t> depth = BodyDepths(rig.bodies);
  for (std::int32_t j = 0; j < n; ++j)
    if (rig.bodies[static_cast<std::size_t>(j)].dynamic && depth[static_cast<std::size_t>(j)] >= 1)
      rig.order.push_back(j);
  // A child's depth is its parent's plus one, so depth alone puts parents first. Depths 2, 1, 1
  // for bodies 0, 1, 2 give the order 1, 2, 0.
  std::stable_sort(rig.order.begin(), rig.order.end(), [&depth](std::int32_t a, std::int32_t b) {
    return depth[static_cast<std::size_t>(a)] < depth[static_cast<std::size_t>(b)];
  });
  for (std::int32_t j = 0; j < n; ++j) {
    const SimBody& b = rig.bodies[static_cast<std::size_t>(j)];
    if (b.hit && !b.dynamic && !b.boneName.empty()) rig.keyframedHit.push_back(j);
  }

  std::size_t windInOrder = 0;
  for (const std::int32_t j : rig.order)
    if (rig.bodies[static_cast<std::size_t>(j)].wind) ++windInOrder;
  float largestLimit = 0.0f;
  // A joint without a limit counts as 180 degrees in the log line; the rig itself is not changed.
  for (const SimConstraint& c : rig.constraints) largestLimit = std::max(largestLimit, c.limited ? c.limit : 180.0f);
  LogInfo("sim: {} {} bodies ({} units, {} dynamic, {} keyframed hit, {} wind x {}), {} constraints (limits up to {} "
          "degrees){}",
          rig.name, rig.bodies.size(), units, rig.order.size(), rig.keyframedHit.size(), windInOrder,
          rig.windCoefficient, rig.constraints.size(), largestLimit,
          rig.convertMoveToWind ? ", motion as wind" : "");
  if (rig.order.empty()) return fail("no dynamic body with a parent");
  return true;
}

std::string SimulationFileFor(const zelk2::DataSetFile* parts, std::string_view modelPath) {
  if (parts != nullptr) {
    for (const zelk2::Entity& e : parts->entities) {
      // Within one entity the static properties are searched before the dynamic ones, and the
      // first match ends the search.
      for (const auto list : {e.staticProperties, e.dynamicProperties}) {
        for (const zelk2::Property& p : list) {
          if (p.type != zelk2::kString && p.type != zelk2::kPath) continue;
          for (std::size_t i = 0, n = p.Count(); i < n; ++i) {
            std::string text = parts->StringElement(p, i);
            if (text.size() >= 4 && text.compare(text.size() - 4, 4, ".sim") == 0) return text;
          }
        }
      }
    }
  }
  const std::size_t last = modelPath.rfind('/');
  // A slash at position 0 leaves no folder before it, and last - 1 would wrap around in the next
  // search.
  if (last == std::string_view::npos || last == 0) return {};
  const std::size_t before = modelPath.rfind('/', last - 1);
  const std::size_t dot = modelPath.rfind('.');
  // A dot before the last slash belongs to a folder name, not to an extension. For "A/B/m.fmdl"
  // the positions are last 3, before 1 and dot 5, so the pieces kept are "A" and "m".
  if (before == std::string_view::npos || dot == std::string_view::npos || dot < last) return {};
  return std::string(modelPath.substr(0, before)) + "/Zelk_Files/" +
         std::string(modelPath.substr(last + 1, dot - last - 1)) + "_s00.sim";
}

}  // namespace hv::anim
