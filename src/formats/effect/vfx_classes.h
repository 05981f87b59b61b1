// The built-in table of the 93 node classes that effect node files (vfx) may
// name. A vfx file stores only a class id and, per parameter of that class,
// the values; which parameters a class carries, in which order and of which
// type comes from this table, so nothing in a vfx file can be read without it.
//
// Class ids are mostly the low 32 bits of HashName48(class name); a few
// classes keep ids that do not derive from their names. Parameter keys are
// always the low 32 bits of HashName48(parameter name).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace hv::vfx {

// How a parameter's values are stored in the file.
enum class ParamType : std::uint8_t {
  kBool = 0,      // 1 byte per value, kept as read (not reduced to 0 or 1)
  kUint = 1,      // u32
  kFloat = 2,     // f32
  kVector = 3,    // 4 x f32
  kString = 4,    // u16 length, the text, one more byte
  kCode = 5,      // u64
  kFileCode = 6,  // u64 path code of a referenced file ("modelFile")
};

struct ParamSpec {
  std::uint32_t key = 0;
  ParamType type = ParamType::kBool;
};

struct NodeClass {
  std::uint32_t id = 0;
  std::string_view name;
  std::vector<ParamSpec> params;  // in the order of the value blocks in a node record
};

// The name key of a parameter: the low 32 bits of HashName48(name).
std::uint32_t ParamKey(std::string_view name);

// The class with that id, or null. Thread-safe; the table is built on first use.
const NodeClass* FindNodeClass(std::uint32_t id);

// The whole table, in name order.
std::span<const NodeClass> NodeClasses();

}  // namespace hv::vfx
