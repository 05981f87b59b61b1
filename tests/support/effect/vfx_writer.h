// Writes effect node files (vfx) for tests: nodes by class name with
// parameter values set by name or key, edges by node index and input port.
// Parameters left unset are written with a value count of 0. The class table
// of the reader decides which parameters a node carries and in which order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/effect/vfx_classes.h"

namespace hv::test {

class VfxWriter {
 public:
  // Adds a node of a class of the table; returns its index. Throws
  // std::invalid_argument for a name that is not in the table.
  std::uint32_t AddNode(std::string_view className);
  // Adds a node with a raw 64-bit class code (which may name no class); such
  // a node is written with no value blocks.
  std::uint32_t AddRawNode(std::uint64_t classCode);

  // Sets the values of a parameter. The parameter must belong to the node's
  // class (std::invalid_argument otherwise); the values are written in the
  // parameter's type: integers for bool, uint and code parameters, the x of
  // each vector for float parameters, whole vectors for vector parameters.
  VfxWriter& Ints(std::uint32_t node, std::string_view name, std::vector<std::uint64_t> values);
  VfxWriter& Ints(std::uint32_t node, std::uint32_t key, std::vector<std::uint64_t> values);
  VfxWriter& Floats(std::uint32_t node, std::string_view name, std::vector<float> values);
  VfxWriter& Floats(std::uint32_t node, std::uint32_t key, std::vector<float> values);
  VfxWriter& Vectors(std::uint32_t node, std::string_view name, std::vector<glm::vec4> values);
  VfxWriter& Vectors(std::uint32_t node, std::uint32_t key, std::vector<glm::vec4> values);
  VfxWriter& Strings(std::uint32_t node, std::string_view name, std::vector<std::string> values);
  VfxWriter& Strings(std::uint32_t node, std::uint32_t key, std::vector<std::string> values);

  // One value: the common case.
  VfxWriter& Int(std::uint32_t node, std::string_view name, std::uint64_t v) { return Ints(node, name, {v}); }
  VfxWriter& Int(std::uint32_t node, std::uint32_t key, std::uint64_t v) { return Ints(node, key, {v}); }
  VfxWriter& Float(std::uint32_t node, std::string_view name, float v) { return Floats(node, name, {v}); }
  VfxWriter& Float(std::uint32_t node, std::uint32_t key, float v) { return Floats(node, key, {v}); }
  VfxWriter& Vector(std::uint32_t node, std::string_view name, glm::vec4 v) { return Vectors(node, name, {v}); }
  VfxWriter& Vector(std::uint32_t node, std::uint32_t key, glm::vec4 v) { return Vectors(node, key, {v}); }
  VfxWriter& String(std::uint32_t node, std::string_view name, std::string v) { return Strings(node, name, {v}); }
  VfxWriter& String(std::uint32_t node, std::uint32_t key, std::string v) { return Strings(node, key, {v}); }

  // An edge feeding input port `port` of `destination` from `source`; the
  // first three port bytes are free.
  VfxWriter& Connect(std::uint32_t source, std::uint32_t destination, std::uint8_t port,
                     std::array<std::uint8_t, 3> otherPorts = {0, 0, 0});

  void SetHeaderValue(std::uint16_t v) { headerValue_ = v; }
  std::uint32_t NodeCount() const { return static_cast<std::uint32_t>(nodes_.size()); }

  // The file bytes. Edge records are 6 bytes below 255 nodes, else 8.
  std::vector<std::uint8_t> Build() const;

 private:
  using Values = std::variant<std::vector<std::uint64_t>, std::vector<glm::vec4>, std::vector<std::string>>;
  struct Node {
    std::uint64_t code = 0;
    const vfx::NodeClass* cls = nullptr;
    std::map<std::uint32_t, Values> values;
  };
  struct Edge {
    std::uint32_t source, destination;
    std::array<std::uint8_t, 4> ports;
  };
  VfxWriter& SetValues(std::uint32_t node, std::uint32_t key, Values values);

  std::uint16_t headerValue_ = 1;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
};

// Little-endian appenders, for tests that write records by hand.
void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v);
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v);
void PutF32(std::vector<std::uint8_t>& out, float v);

}  // namespace hv::test
