/*
 * Turns the bytes of a UIGB file into flat lists of layout paths, start actions and keyed events.
 * Load works in passes: strings, then node heads, then the links turned round into a list of
 * sources per node, and last the event nodes, which collect actions from their sources. The node
 * pass must finish before links are followed, because a link may name the id of a later node.
 * FindEvent searches the finished list.
 */
#include "formats/ui/uigb.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "formats/pathcode/read_budget.h"
#include "formats/ui/ui_read.h"

namespace hv::ui {
namespace {

constexpr std::uint64_t kHeaderSize = 48;
constexpr std::uint32_t kUnset = 0xFFFFFFFF;
// Links allowed per byte of the file, plus a slack: a well-formed file stores
// each link in eight bytes of its own.
constexpr std::uint64_t kLinksPerByte = 1;
constexpr std::uint64_t kLinkSlack = std::uint64_t{1} << 12;

// The head of a node, kept only during Load. The defaults stand for fields that a short node
// lacks: a node of 16 bytes has a link table and a parameter size, but refBlock and paramBlock
// stay kUnset.
struct RawNode {
  std::uint64_t classCode = 0;
  std::uint16_t id = 0;
  std::uint8_t linkCount = 0;
  std::uint8_t paramSize = 0;
  std::uint32_t linkTable = kUnset;
  std::uint32_t refBlock = kUnset;
  std::uint32_t paramBlock = kUnset;  // from base
};

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

bool EndsWithLayout(std::string_view s) {
  constexpr std::string_view kEnding = ".uilb";
  return s.size() >= kEnding.size() && s.substr(s.size() - kEnding.size()) == kEnding;
}

}  // namespace

bool UigbGraph::Load(ByteSpan bytes, std::string* error) {
  // Clearing comes before the first check, so a failed call leaves nothing of an earlier file,
  // though it may leave layout paths already read from this one.
  layoutPaths.clear();
  startActions.clear();
  events.clear();

  const std::uint64_t size = bytes.size();
  if (size < kHeaderSize || ReadU32(bytes, 0) != kUigbMagic) return Fail(error, "not a UIGB file");

  const std::uint64_t nodeCount = ReadU16(bytes, 8);
  const std::uint64_t nameCount = ReadU16(bytes, 16);
  const std::uint64_t stringCount = ReadU16(bytes, 18);
  const std::uint64_t firstNode = ReadU32(bytes, 20);
  const std::uint64_t nameTable = ReadU32(bytes, 36);  // from base
  const std::uint64_t stringTable = ReadU32(bytes, 40);
  const std::uint64_t base = ReadU32(bytes, 44);
  if (!SpanHas(size, base + nameTable, nameCount * 8) || !SpanHas(size, stringTable, stringCount * 8)) {
    return Fail(error, "UIGB tables out of range");
  }
  const auto nameAt = [&](std::uint64_t index) {
    return detail::ReadNameCode(bytes, base + nameTable, nameCount, index);
  };

  ReadBudget textBudget = detail::TextBudget(size);
  for (std::uint64_t i = 0; i < stringCount; ++i) {
    const std::uint64_t maxLength = ReadU32LE(bytes.data() + stringTable + 8 * i);
    const std::uint64_t at = base + ReadU32LE(bytes.data() + stringTable + 8 * i + 4);
    if (!SpanHas(size, at, maxLength)) return Fail(error, "UIGB string out of range");
    std::string text;
    if (!detail::ReadText(bytes, at, maxLength, textBudget, text)) return Fail(error, "UIGB strings too large for the file");
    if (EndsWithLayout(text)) layoutPaths.push_back(std::move(text));
  }

  // Room for no more nodes than eight-byte heads fit behind the first one.
  const std::uint64_t nodeRoom = firstNode <= size ? (size - firstNode) / 8 : 0;
  std::vector<RawNode> nodes;
  nodes.reserve(std::min(nodeCount, nodeRoom));
  std::unordered_map<std::uint16_t, std::uint32_t> indexById;
  indexById.reserve(std::min(nodeCount, nodeRoom));
  std::uint64_t pos = firstNode;
  for (std::uint64_t i = 0; i < nodeCount; ++i) {
    if (!SpanHas(size, pos, 8)) return Fail(error, "UIGB node table out of range");
    const std::uint8_t nodeSize = bytes[pos + 4];
    // A size below 8 would not cover the head's own fields, and a size of 0 would never move `pos`
    // on. Sizes vary, so a node's place is known only by walking those before it.
    if (nodeSize < 8 || !SpanHas(size, pos, nodeSize)) return Fail(error, "UIGB node out of range");
    RawNode node;
    node.classCode = nameAt(ReadU16LE(bytes.data() + pos));
    node.id = ReadU16LE(bytes.data() + pos + 2);
    node.linkCount = bytes[pos + 7];
    if (nodeSize >= 12) node.linkTable = ReadU32LE(bytes.data() + pos + 8);
    if (nodeSize >= 16) node.paramSize = bytes[pos + 13];
    if (nodeSize >= 20) node.refBlock = ReadU32LE(bytes.data() + pos + 16);
    if (nodeSize >= 24) node.paramBlock = ReadU32LE(bytes.data() + pos + 20);
    // When two nodes share an id, the later one takes it and links to that id reach only the later
    // node.
    indexById[node.id] = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(node);
    pos += nodeSize;
  }

  // Sources of each node: the nodes whose links name it, in node order.
  std::vector<std::vector<std::uint32_t>> sources(nodes.size());
  ReadBudget budget = ReadBudget::ForBytes(size, kLinksPerByte, kLinkSlack);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const RawNode& node = nodes[n];
    // A link table that does not fit the file costs the node its links but does not fail the load.
    // For a file of 1000 bytes the allowance is 1000 * 1 + 4096 = 5096 links.
    if (node.linkTable == kUnset || !SpanHas(size, node.linkTable, std::uint64_t{node.linkCount} * 8)) continue;
    if (!budget.Take(node.linkCount)) return Fail(error, "UIGB links too many for the file");
    for (std::uint64_t l = 0; l < node.linkCount; ++l) {
      const auto target = indexById.find(ReadU16LE(bytes.data() + node.linkTable + 8 * l));
      // Links to unknown ids are dropped. A node that links twice to one event is entered twice,
      // so its action appears twice.
      if (target != indexById.end()) sources[target->second].push_back(static_cast<std::uint32_t>(n));
    }
  }

  // Tests both the declared parameter size and the file range; minSize is where the field ends
  // within the block. With a paramSize of 16, a play action's speed at +12 is read, while its loop
  // flag at +20 needs 24 and stays false.
  const auto paramBlockHas = [&](const RawNode& node, std::uint64_t minSize, std::uint64_t field, std::uint64_t width) {
    return node.paramBlock != kUnset && node.paramSize >= minSize && SpanHas(size, base + node.paramBlock + field, width);
  };
  const auto firstName = [&](const RawNode& node) -> std::uint64_t {
    if (node.refBlock == kUnset || !SpanHas(size, node.refBlock, 8)) return 0;
    return nameAt(ReadU16LE(bytes.data() + node.refBlock));
  };
  const auto secondName = [&](const RawNode& node) -> std::uint64_t {
    if (node.refBlock == kUnset || !SpanHas(size, node.refBlock, 8)) return 0;
    const std::uint64_t at = ReadU32LE(bytes.data() + node.refBlock + 4);
    // The name table was checked against the file size, so an index that ends at or before it
    // needs no range check of its own.
    if (at + 2 > nameTable) return 0;  // the index lies in the data before the name table
    return nameAt(ReadU16LE(bytes.data() + base + at));
  };

  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const RawNode& event = nodes[n];
    if (event.classCode != kUigbStartEvent && event.classCode != kUigbKeyedEvent) continue;
    std::vector<UigbAction> actions;
    for (const std::uint32_t s : sources[n]) {
      const RawNode& source = nodes[s];
      UigbAction action;
      if (source.classCode == kUigbPlayAction) {
        action.kind = kUigbPlay;
        action.animation = firstName(source);
        // A play action without an animation name is dropped, whereas a show action without a
        // layout name is kept with layout 0.
        if (action.animation == 0) continue;
        action.secondName = secondName(source);
        if (paramBlockHas(source, 16, 12, 4)) action.speed = ReadF32LE(bytes.data() + base + source.paramBlock + 12);
        if (paramBlockHas(source, 24, 20, 4)) action.loop = ReadU32LE(bytes.data() + base + source.paramBlock + 20) != 0;
      } else if (source.classCode == kUigbShowAction) {
        if (!paramBlockHas(source, 12, 0, 12)) continue;
        action.kind = kUigbShow;
        action.layout = firstName(source);
        action.target = ReadU64LE(bytes.data() + base + source.paramBlock) & 0xFFFFFFFFFFFFULL;
        action.visible = ReadU32LE(bytes.data() + base + source.paramBlock + 8) != 0;
      } else {
        continue;
      }
      actions.push_back(action);
    }
    // The actions of all start events run together into one list. A keyed event with fewer than 8
    // parameter bytes has no key to be found by and is left out.
    if (event.classCode == kUigbStartEvent) {
      startActions.insert(startActions.end(), actions.begin(), actions.end());
    } else if (paramBlockHas(event, 8, 0, 8)) {
      const std::uint64_t key = ReadU64LE(bytes.data() + base + event.paramBlock) & 0xFFFFFFFFFFFFULL;
      events.push_back({key, std::move(actions)});
    }
  }
  return true;
}

const UigbEvent* UigbGraph::FindEvent(std::uint64_t key) const {
  // Stored keys hold 48 bits, so without this mask a key with higher bits set would match nothing.
  const std::uint64_t masked = key & 0xFFFFFFFFFFFFULL;
  for (const UigbEvent& event : events) {
    if (event.key == masked) return &event;
  }
  return nullptr;
}

}  // namespace hv::ui
