/*
 * Reads a cutscene or motion node tree out of a byte span into one flat list of nodes, linked by
 * list index. Both public readers end in ReadList, which loops along siblings and recurses into
 * children, so a parent stands before its descendants. Each node's key layout or string table is
 * decoded first, then its properties, since a layout's end decides where the properties start. One
 * budget passes by reference through all of these steps, and running out of it fails the whole
 * read.
 */
#include "formats/demo/node_tree.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/name_hash.h"

namespace hv {

namespace {

// Offset plus a sign-extended 32-bit word; a result below zero wraps to a
// huge value that no span holds.
std::uint64_t AddSigned(std::uint64_t base, std::int32_t delta) {
  // 100 and -16 give 84, while 16 and -32 wrap to 2^64 - 16.
  return base + static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
}

std::string ReadString(ByteSpan span, std::uint64_t offset) {
  // Without this test the subtraction below would wrap for an offset past the end.
  if (offset >= span.size()) return {};
  const std::uint64_t avail = std::min<std::uint64_t>(span.size() - offset, kDemoStringMaxLength);
  const char* p = reinterpret_cast<const char*>(span.data() + offset);
  std::size_t n = 0;
  while (n < avail && p[n] != 0) ++n;
  return std::string(p, n);
}

struct ClassEntry {
  std::uint32_t code;
  std::string_view name;
};

// Hashes the names once, on the first call. The names view string literals, so views handed out
// stay valid for the life of the program.
const std::array<ClassEntry, 21>& ClassTable() {
  static const std::array<ClassEntry, 21> table = [] {
    static constexpr std::string_view kNames[21] = {
        "ROOT",    "DEMO",  "CAMERA",   "MOVE",    "CameraParam", "SI Frame",        "LOCATOR",
        "MESH_EVENT", "MOTION", "SKEL", "MODEL",   "SKELINFO",    "MTPINFO",         "MTEV",
        "SHADER",  "MTP",   "MTP_LIST", "MTP_PARENT_LIST", "UNIT", "SKL_LIST",      "Transform"};
    std::array<ClassEntry, 21> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {HashName32(kNames[i]), kNames[i]};
    return t;
  }();
  return table;
}

// Expects a group count the caller has already limited. False means either bytes that do not fit
// or a spent budget, and the layout may then be half filled, so ReadList checks the budget and
// resets the layout.
bool ReadLayout(ByteSpan span, std::uint64_t d, std::uint32_t groupCount, DemoKeyLayout& layout,
                ReadBudget& budget) {
  for (int i = 0; i < 5; ++i) layout.header[i] = ReadU32(span, d + 4ull * i);
  std::uint64_t end = d + 20 + 4ull * groupCount;
  if (!SpanHas(span.size(), d, 20 + 4ull * groupCount)) return false;
  if (!budget.Take(20 + 4ull * groupCount)) return false;
  layout.groups.reserve(groupCount);
  for (std::uint32_t i = 0; i < groupCount; ++i) {
    const std::uint64_t p = d + ReadU32(span, d + 20 + 4ull * i);
    // Covers the 8-byte group header alone. Entries past the end of the span read as zeros and so
    // get data offset -1.
    if (!SpanHas(span.size(), p, 8)) return false;
    DemoLayoutGroup group;
    group.id = ReadU32(span, p);
    const std::uint32_t entryCount = ReadU8(span, p + 4);
    group.flags = ReadU8(span, p + 5);
    // Charged before the resize, so a spent budget stops the allocation.
    if (!budget.Take(8 + 8ull * entryCount)) return false;
    group.entries.resize(entryCount);
    for (std::uint32_t j = 0; j < entryCount; ++j) {
      const std::uint64_t c = p + 8 + 8ull * j;
      DemoLayoutEntry& e = group.entries[j];
      const std::int32_t rel = static_cast<std::int32_t>(ReadU32(span, c));
      // The offset counts from the entry itself and may point backwards: an entry at 200 with -40
      // has its data at 160.
      e.dataOffset = rel == 0 ? -1 : static_cast<std::int64_t>(c) + rel;
      e.slot = ReadU16(span, c + 4);
      const std::uint8_t typeByte = ReadU8(span, c + 6);
      e.keyType = typeByte & 0x0F;
      e.channelFlag = (typeByte & 0x80) != 0;
      e.bits = ReadU8(span, c + 7);
    }
    // Groups may lie in any order, so the furthest end counts: groups ending at D+84 and then D+60
    // leave D+84.
    end = std::max<std::uint64_t>(end, p + 8 + 8ull * entryCount);
    layout.groups.push_back(std::move(group));
  }
  layout.endOffset = end;
  layout.hasLayout = true;
  return true;
}

bool ReadStringTable(ByteSpan span, std::uint64_t d, std::vector<DemoStringEntry>& table, ReadBudget& budget) {
  // The cap holds the table to 4096 entries whatever the file claims; a table outside the span
  // reads a count of 0.
  const std::uint32_t count = std::min(ReadU32(span, d), kDemoStringTableMax);
  if (!budget.Take(4 + 8ull * count)) return false;
  table.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t e = d + 4 + 8ull * i;
    table[i].code = ReadU32(span, e);
    const std::uint32_t rel = ReadU32(span, e + 4);
    if (rel != 0) {
      table[i].text = ReadString(span, e + rel);
      if (!budget.Take(table[i].text.size())) return false;
    }
  }
  return true;
}

// Reaching the entry limit or the end of the span ends the list without failing; false means a
// spent budget.
bool ReadProperties(ByteSpan span, std::uint64_t q, std::vector<DemoProperty>& props, ReadBudget& budget) {
  for (int n = 0; n < kDemoPropertyMax && SpanHas(span.size(), q, 16); ++n) {
    DemoProperty prop;
    prop.type = ReadU16(span, q);
    const std::uint16_t next = ReadU16(span, q + 2);
    prop.code = ReadU32(span, q + 4);
    const std::uint32_t nameRel = ReadU32(span, q + 8);
    if (nameRel != 0) prop.name = ReadString(span, q + 4 + nameRel);
    if (prop.type == 1) {
      prop.intValue = ReadU32(span, q + 12);
      // This word lies past the 16 bytes checked above. At the very end of the span it reads as 0,
      // which means no string.
      const std::uint32_t strRel = ReadU32(span, q + 16);
      if (strRel != 0) prop.stringValue = ReadString(span, q + 12 + strRel);
    } else if (prop.type == 2) {
      prop.floatValue = ReadF32(span, q + 12);
    }
    if (!budget.Take(16 + prop.name.size() + prop.stringValue.size())) return false;
    props.push_back(std::move(prop));
    if (next == 0) break;
    // The step is unsigned and not zero here, so the walk moves forward and cannot loop.
    q += next;
  }
  return true;
}

// Appends one sibling list and its subtrees. Offsets are signed and may lead back to an earlier
// node; such a cycle ends in false through the limits or the budget. Nodes appended before a
// failure stay in the list.
bool ReadList(ByteSpan span, std::uint64_t offset, int depth, std::int32_t parent,
              std::vector<game::DemoNode>& nodes, ReadBudget& budget) {
  std::uint64_t n = offset;
  for (std::uint32_t k = 0;; ++k) {
    // The node limit counts what the list already held when the caller passed it in.
    if (k >= kDemoNodeMaxSiblings || depth > kDemoNodeMaxDepth || !SpanHas(span.size(), n, 48) ||
        nodes.size() > kDemoNodeMaxNodes)
      return false;
    if (!budget.Take(48)) return false;

    game::DemoNode node;
    node.fileOffset = n;
    node.classCode = ReadU32(span, n);
    const std::uint32_t nameRel = ReadU32(span, n + 4);
    node.layoutMarker = ReadU32(span, n + 8);
    node.dataOffset = static_cast<std::int32_t>(ReadU32(span, n + 12));
    node.stringTableMarker = ReadU32(span, n + 16);
    const std::int32_t childRel = static_cast<std::int32_t>(ReadU32(span, n + 24));
    const std::int32_t nextRel = static_cast<std::int32_t>(ReadU32(span, n + 32));
    const std::uint32_t propSize = ReadU32(span, n + 36);
    node.depth = depth;
    node.parent = parent;

    std::uint64_t dataStart;
    if (nameRel != 0) {
      node.name = ReadString(span, n + nameRel);
      if (!budget.Take(node.name.size())) return false;
      dataStart = n + 64;
    } else {
      node.name = std::string(DemoNodeClassName(node.classCode));
      dataStart = n + 48;
    }

    std::uint64_t propStart = dataStart;
    const std::uint64_t d = AddSigned(n, node.dataOffset);
    if (node.layoutMarker != 0 && node.dataOffset != 0) {
      const std::uint32_t groupCount = ReadU32(span, d);
      if (groupCount >= 1 && groupCount <= kDemoLayoutMaxGroups) {
        // ReadLayout makes this test too. Making it here separates an offset table that does not
        // fit, which keeps the raw offset, from a bad group, which leaves neither offset nor
        // layout.
        if (!SpanHas(span.size(), d, 20 + 4ull * groupCount)) {
          node.rawDataOffset = d;
        } else if (ReadLayout(span, d, groupCount, node.layout, budget)) {
          // Properties follow the layout at the next multiple of 16, counted from the start of the
          // span: an end of 100 gives 112, and 96 stays 96.
          propStart = (node.layout.endOffset + 15) & ~std::uint64_t{15};
        } else {
          // A spent budget must fail the whole read; a malformed layout costs this node its layout
          // alone.
          if (budget.Exhausted()) return false;
          node.layout = DemoKeyLayout{};
        }
      } else {
        node.rawDataOffset = d;
      }
    } else if (node.layoutMarker != 0) {
      node.rawDataOffset = d;
    } else if (node.dataOffset != 0 && node.stringTableMarker != 0) {
      if (!ReadStringTable(span, d, node.stringTable, budget)) return false;
    }

    // The block may be used up by the layout. With data from 64 and size 48 it ends at 112, so a
    // layout ending at 100 moves the start to 112 and leaves no properties.
    if (propSize != 0 && propStart < dataStart + propSize) {
      if (!ReadProperties(span, propStart, node.properties, budget)) return false;
    }

    // Parents are named by index because later appends can reallocate the list and would break
    // pointers or references to nodes.
    const std::int32_t index = static_cast<std::int32_t>(nodes.size());
    nodes.push_back(std::move(node));
    // A caller of ReadDemoNodeList can pass any parent number; one outside the list is stored in
    // the node but gains no child.
    if (parent >= 0 && parent < index) nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<std::uint32_t>(index));

    // Descending before moving to the next sibling gives the order A, child of A, sibling of A.
    if (childRel != 0 && !ReadList(span, AddSigned(n, childRel), depth + 1, index, nodes, budget)) return false;
    if (nextRel == 0) return true;
    n = AddSigned(n, nextRel);
  }
}

}  // namespace

// The first property wins when codes repeat. The pointer is good until the property list changes.
const DemoProperty* game::DemoNode::FindProperty(std::uint32_t code) const {
  for (const DemoProperty& p : properties)
    if (p.code == code) return &p;
  return nullptr;
}

// A property of a type other than 1 has no string, so it gives "" as well.
std::string game::DemoNode::TargetName() const {
  const DemoProperty* p = FindProperty(kDemoTargetNameCode);
  return p ? p->stringValue : std::string();
}

std::string_view DemoNodeClassName(std::uint32_t code) {
  for (const ClassEntry& e : ClassTable())
    if (e.code == code) return e.name;
  return {};
}

ReadBudget DemoNodeTreeBudget(ByteSpan span) { return ReadBudget::ForBytes(span.size(), 8, 1u << 16); }

// Pass one budget to several calls to bound them together; with null, each call starts afresh.
bool ReadDemoNodeList(ByteSpan span, std::uint64_t offset, int depth, std::int32_t parent,
                      std::vector<game::DemoNode>& nodes, ReadBudget* budget) {
  if (budget) return ReadList(span, offset, depth, parent, nodes, *budget);
  ReadBudget own = DemoNodeTreeBudget(span);
  return ReadList(span, offset, depth, parent, nodes, own);
}

// The old contents go even when the first header fails to read.
bool ReadDemoNodeTree(ByteSpan span, std::uint64_t offset, std::vector<game::DemoNode>& nodes) {
  nodes.clear();
  ReadBudget budget = DemoNodeTreeBudget(span);
  return ReadList(span, offset, 0, -1, nodes, budget);
}

}  // namespace hv
