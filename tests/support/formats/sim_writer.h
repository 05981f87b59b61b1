// Writes rig simulation (.sim) images for tests, benchmarks and fuzz seeds:
// a zelk2 data set with one SimOnPhysics, one PhObjectDesc and the body,
// shape, constraint, bone-unit and wind entities they point at (the graph is
// pictured in formats/sim/sim_rig.h).
//
// Add bodies and shapes in list order, constraints, units and wind controls,
// then call Bytes. Each Add returns the entity's address; Entity(address)
// gives the entity to add further properties (through `zelk2`).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/formats/zelk2_writer.h"

namespace hv::test {

struct SimBodyProps {
  int motionType = 2;  // 2 dynamic
  float mass = 1.0f;
  std::array<float, 4> position{0, 0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};
  bool writeRotation = true;
};

struct SimConstraintProps {
  std::array<float, 4> pivot{0, 0, 0, 0};
  std::array<float, 4> refA{0, -1, 0, 0};
  std::array<float, 4> refB{0, -1, 0, 0};
  bool limited = false;
  float limit = 0.0f;
  bool stopTwist = true;
};

class SimWriter {
 public:
  Zelk2Writer zelk2;

  // A PhRigidBodyParam appended to the body list.
  std::uint64_t AddBody(const SimBodyProps& props);
  // A PhPrimitiveShapeParam appended to the body list (the shape of the body
  // before it): type, size (x radius, y half-length).
  std::uint64_t AddShape(int type, std::array<float, 4> size, std::array<float, 4> offset = {0, 0, 0, 0});
  // Any other entity appended to the body list.
  std::uint64_t AddBodyListEntry(const std::string& className);
  // A constraint entity appended to the constraint list, with its two body
  // indices (child, parent). Returns its address.
  std::uint64_t AddConstraint(int bodyA, int bodyB, const SimConstraintProps& props);
  // A constraint list element that resolves to no entity.
  void AddMissingConstraint(int bodyA, int bodyB);
  // A bone unit in `map` under `key`: its body, a param entity with
  // `boneName`, and optionally its constraint (address, 0: none).
  std::uint64_t AddUnit(const std::string& map, const std::string& key, std::uint64_t body,
                        const std::string& boneName, std::uint64_t constraint = 0);
  // A SimWindControl with its bones and, when coefficient >= 0, a
  // controlParam with that coefficient.
  void AddWind(const std::vector<std::string>& bones, float coefficient);
  void SetMoveAsWind(bool on) { moveAsWind_ = on ? 1 : 0; }
  // Leave out the root (SimOnPhysics) or the description (PhObjectDesc).
  bool writeRoot = true;
  bool writeDescription = true;

  Zelk2Entity& Entity(std::uint64_t address);
  std::vector<std::uint8_t> Bytes();

 private:
  std::uint64_t NextAddress() { return next_ += 0x10; }
  std::uint64_t next_ = 0x1000;
  std::vector<std::uint64_t> bodyList_, constraintList_, controls_;
  std::vector<std::int32_t> bodyIndices_;
  struct Unit {
    std::string map, key;
    std::uint64_t address;
  };
  std::vector<Unit> units_;
  int moveAsWind_ = -1;  // -1: no engineParam
};

}  // namespace hv::test
