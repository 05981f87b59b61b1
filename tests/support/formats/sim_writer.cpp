/*
 * Builds a simulation data set in two stages. The Add methods create entities in zelk2 at once and
 * note their addresses in member lists; Bytes then turns those lists into the root and description
 * entities that refer to them, and serialises everything. Bytes adds these entities anew on each
 * call, so call it once, after all the Adds.
 */
#include "support/formats/sim_writer.h"

#include <cstring>
#include <map>

namespace hv::test {
namespace {

constexpr std::uint8_t kI32 = 4, kF32 = 8, kBool = 10, kString = 11, kEntityPtr = 13, kVec4 = 15, kQuat = 16;

// Packs addresses as consecutive 8-byte values in the machine's byte order, the element form of an
// entity pointer property. An empty list skips the copy and gives no bytes.
std::vector<std::uint8_t> AddressBytes(const std::vector<std::uint64_t>& addresses) {
  std::vector<std::uint8_t> bytes(addresses.size() * 8);
  if (!addresses.empty()) std::memcpy(bytes.data(), addresses.data(), bytes.size());
  return bytes;
}

}  // namespace

// Linear search in which the first match wins. An unknown address falls back to the first entity,
// so at least one must exist. The reference points into the writer's vector and is lost when
// another entity is added.
Zelk2Entity& SimWriter::Entity(std::uint64_t address) {
  for (Zelk2Entity& e : zelk2.Entities())
    if (e.address == address) return e;
  return zelk2.Entities().front();
}

std::uint64_t SimWriter::AddBody(const SimBodyProps& props) {
  // Addresses start at 0x1010 and rise by 0x10, so 0 is not handed out and can mean "none"
  // elsewhere in this class.
  const std::uint64_t a = NextAddress();
  // This reference stays valid below because building properties adds strings to the writer, not
  // entities.
  Zelk2Entity& e = zelk2.AddEntity("PhRigidBodyParam", a);
  e.staticProperties.push_back(zelk2.Values<std::int32_t>("motionType", kI32, {props.motionType}));
  e.staticProperties.push_back(zelk2.Values<float>("mass", kF32, {props.mass}));
  e.staticProperties.push_back(zelk2.Vectors("defaultPosition", {props.position}, kVec4));
  // Without writeRotation the property is absent altogether, which differs from writing an
  // identity rotation.
  if (props.writeRotation) e.staticProperties.push_back(zelk2.Vectors("defaultRotation", {props.rotation}, kQuat));
  bodyList_.push_back(a);
  return a;
}

std::uint64_t SimWriter::AddShape(int type, std::array<float, 4> size, std::array<float, 4> offset) {
  const std::uint64_t a = NextAddress();
  Zelk2Entity& e = zelk2.AddEntity("PhPrimitiveShapeParam", a);
  e.staticProperties.push_back(zelk2.Values<std::int32_t>("type", kI32, {type}));
  e.staticProperties.push_back(zelk2.Vectors("size", {size}, kVec4));
  e.staticProperties.push_back(zelk2.Vectors("offset", {offset}, kVec4));
  bodyList_.push_back(a);
  return a;
}

// The entity starts without properties; use the returned address with Entity to add some.
std::uint64_t SimWriter::AddBodyListEntry(const std::string& className) {
  const std::uint64_t a = NextAddress();
  zelk2.AddEntity(className, a);
  bodyList_.push_back(a);
  return a;
}

std::uint64_t SimWriter::AddConstraint(int bodyA, int bodyB, const SimConstraintProps& props) {
  const std::uint64_t a = NextAddress();
  Zelk2Entity& e = zelk2.AddEntity("PhBallsocketParam", a);
  e.staticProperties.push_back(zelk2.Vectors("defaultPosition", {props.pivot}, kVec4));
  e.staticProperties.push_back(zelk2.Vectors("refA", {props.refA}, kVec4));
  e.staticProperties.push_back(zelk2.Vectors("refB", {props.refB}, kVec4));
  e.staticProperties.push_back(zelk2.Values<std::uint8_t>("limitedFlag", kBool, {static_cast<std::uint8_t>(props.limited ? 1 : 0)}));
  e.staticProperties.push_back(zelk2.Values<float>("limit", kF32, {props.limit}));
  e.staticProperties.push_back(zelk2.Values<std::uint8_t>("stopTwistFlag", kBool, {static_cast<std::uint8_t>(props.stopTwist ? 1 : 0)}));
  constraintList_.push_back(a);
  // The two lists run in parallel: constraint k owns bodyIndices_[2k] and bodyIndices_[2k + 1].
  // Push both indices with every constraint, or all later pairs shift.
  bodyIndices_.push_back(bodyA);
  bodyIndices_.push_back(bodyB);
  return a;
}

void SimWriter::AddMissingConstraint(int bodyA, int bodyB) {
  // A made-up address far above those NextAddress gives in ordinary use. Its index pair is still
  // pushed, so the constraints after it keep their own bodies.
  constraintList_.push_back(0xDEAD0000);
  bodyIndices_.push_back(bodyA);
  bodyIndices_.push_back(bodyB);
}

std::uint64_t SimWriter::AddUnit(const std::string& map, const std::string& key, std::uint64_t body,
                                 const std::string& boneName, std::uint64_t constraint) {
  const std::uint64_t param = NextAddress();
  // The param entity is added and filled before the unit is created, since adding the unit may
  // move the entity vector.
  zelk2.AddEntity("SimBoneParam", param).staticProperties.push_back(zelk2.Strings("boneName", {boneName}, kString));
  const std::uint64_t a = NextAddress();
  Zelk2Entity& e = zelk2.AddEntity("SimBoneUnit", a);
  e.staticProperties.push_back(zelk2.Plain("body", kEntityPtr, AddressBytes({body}), 1));
  e.staticProperties.push_back(zelk2.Plain("param", kEntityPtr, AddressBytes({param}), 1));
  if (constraint != 0) e.staticProperties.push_back(zelk2.Plain("constraint", kEntityPtr, AddressBytes({constraint}), 1));
  // Only remembered here; Bytes places the unit in its map.
  units_.push_back({map, key, a});
  return a;
}

void SimWriter::AddWind(const std::vector<std::string>& bones, float coefficient) {
  std::vector<std::uint8_t> codes;
  for (const std::string& b : bones) {
    // Text also stores the bone name in the string table, so the 8-byte code written here can be
    // resolved.
    const std::uint64_t code = zelk2.Text(b);
    codes.insert(codes.end(), reinterpret_cast<const std::uint8_t*>(&code),
                 reinterpret_cast<const std::uint8_t*>(&code) + 8);
  }
  const std::uint64_t a = NextAddress();
  std::uint64_t param = 0;
  // A coefficient of 0 still writes a param entity; a negative one leaves both the entity and the
  // controlParam property out.
  if (coefficient >= 0.0f) {
    param = NextAddress();
    zelk2.AddEntity("SimWindControlParam", param)
        .staticProperties.push_back(zelk2.Values<float>("coefficient", kF32, {coefficient}));
  }
  Zelk2Entity& e = zelk2.AddEntity("SimWindControl", a);
  e.staticProperties.push_back(zelk2.Plain("bones", kString, codes, static_cast<std::uint16_t>(bones.size())));
  if (param != 0) e.staticProperties.push_back(zelk2.Plain("controlParam", kEntityPtr, AddressBytes({param}), 1));
  controls_.push_back(a);
}

std::vector<std::uint8_t> SimWriter::Bytes() {
  if (writeRoot) {
    std::uint64_t engine = 0;
    // Three states: -1 writes no engine entity, while 0 and 1 write one with the flag off or on.
    // It is added before the root so that the root reference below stays valid.
    if (moveAsWind_ >= 0) {
      engine = NextAddress();
      zelk2.AddEntity("SimEngineParam", engine)
          .staticProperties.push_back(
              zelk2.Values<std::uint8_t>("convertMoveToWind", kBool, {static_cast<std::uint8_t>(moveAsWind_)}));
    }
    Zelk2Entity& root = zelk2.AddEntity("SimOnPhysics", NextAddress());
    // Groups the units by map name. The maps come out sorted by name, but units within one keep
    // the order they were added, and a repeated key stays as a second entry.
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::uint64_t>>> maps;
    for (const Unit& u : units_) {
      maps[u.map].first.push_back(u.key);
      maps[u.map].second.push_back(u.address);
    }
    // Keys and addresses were pushed together, so entry i of one belongs to entry i of the other.
    // The width of 8 is one address.
    for (const auto& [name, entries] : maps)
      root.staticProperties.push_back(zelk2.Keyed(name, kEntityPtr, entries.first, AddressBytes(entries.second), 8));
    root.staticProperties.push_back(zelk2.Plain("controls", kEntityPtr, AddressBytes(controls_),
                                                static_cast<std::uint16_t>(controls_.size())));
    if (engine != 0) root.staticProperties.push_back(zelk2.Plain("engineParam", kEntityPtr, AddressBytes({engine}), 1));
  }
  if (writeDescription) {
    Zelk2Entity& desc = zelk2.AddEntity("PhObjectDesc", NextAddress());
    desc.staticProperties.push_back(zelk2.Plain("bodies", kEntityPtr, AddressBytes(bodyList_),
                                                static_cast<std::uint16_t>(bodyList_.size())));
    desc.staticProperties.push_back(zelk2.Plain("constraints", kEntityPtr, AddressBytes(constraintList_),
                                                static_cast<std::uint16_t>(constraintList_.size())));
    // Four bytes per index; the count written below is the number of indices, twice that of the
    // constraints.
    std::vector<std::uint8_t> indices(bodyIndices_.size() * 4);
    if (!indices.empty()) std::memcpy(indices.data(), bodyIndices_.data(), indices.size());
    desc.staticProperties.push_back(
        zelk2.Plain("bodyIndices", kI32, indices, static_cast<std::uint16_t>(bodyIndices_.size())));
  }
  return zelk2.Write().bytes;
}

}  // namespace hv::test
