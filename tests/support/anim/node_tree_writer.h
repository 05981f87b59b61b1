// Writes binary node trees, the one writer behind motion and DEMO fixtures.
//
// A tree is written as one position-independent block: every offset in it is
// relative (to a node, an entry or a property), so it can be embedded at any
// offset that is a multiple of 16 (property lists after a key layout start
// at an absolute multiple of 16). Nodes come first in pre-order, each
// followed by its key layout and its property list; names, strings, string
// tables, raw blocks and key data follow all nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/anim/byte_writer.h"

namespace hv::test::anim {

struct PropertySpec {
  std::uint16_t type = 2;  // 1 int and string, 2 float, other: name only
  std::uint32_t code = 0;
  std::string name;  // empty: no name
  std::uint32_t intValue = 0;
  float floatValue = 0.0f;
  std::optional<std::string> stringValue;  // type 1 only
};

struct ChannelSpec {
  std::uint16_t slot = 0;
  std::uint8_t keyType = 0;
  std::uint8_t bits = 16;
  bool flag = false;
  std::optional<std::vector<std::uint8_t>> keyData;  // none: data offset 0
};

struct GroupSpec {
  std::uint32_t id = 0;
  std::uint8_t flags = 0;
  std::vector<ChannelSpec> channels;
};

struct NodeSpec {
  std::string className;                 // class code = HashName32(className)
  std::optional<std::uint32_t> classCode;  // overrides the class name's code
  std::optional<std::string> name;       // own name (64-byte header)
  std::vector<PropertySpec> properties;

  // Key layout: written right after the header, properties after it.
  bool hasLayout = false;
  std::uint32_t layoutWords[4] = {};  // the words at +4, +8, +12, +16
  std::vector<GroupSpec> groups;
  // Writes only a layout header with this group count and no groups.
  std::optional<std::uint32_t> layoutCountOnly;

  // String table in the data area (string-table marker set).
  std::optional<std::vector<std::pair<std::uint32_t, std::string>>> stringTable;
  // A block of bytes the layout marker points at without being a layout.
  std::optional<std::vector<std::uint8_t>> raw;

  std::vector<NodeSpec> children;

  NodeSpec() = default;
  explicit NodeSpec(std::string cls) : className(std::move(cls)) {}
};

// Writes the sibling list `top` and everything it refers to at the end of
// `w` (whose size must be a multiple of 16). Returns the first node's offset.
std::size_t WriteNodeTree(ByteWriter& w, const std::vector<NodeSpec>& top);

// The tree alone, as a block that starts at offset 0.
std::vector<std::uint8_t> NodeTreeBytes(const std::vector<NodeSpec>& top);

}  // namespace hv::test::anim
